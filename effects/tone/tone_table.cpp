// The tone table engine: allocation of the work and final tables, the merge and composition
// with the master, and the mapping of a picture through the final tables.
//
// The one-table flag (formatCode 5) is never set for the pictures that reach the effects,
// which are all 24-bit: the engine always works with four slots.
#include "tone_table.h"
#include "tone_rows.h"

#include "shell/bands.h"

#include <cmath>
#include <cstring>

ToneTables toneTables = {};

namespace {

constexpr DWORD kSetBytes = DWORD(kToneSlots) * kToneTableSize;
constexpr DWORD kFinalBytes = DWORD(kFinalMaster + 1) * kToneTableSize;

// A movable, zero-initialised block, locked; null (and no handle kept) when there is none.
u8 FAR* AllocateTableBlock(DWORD bytes, HGLOBAL* handle) {
  *handle = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
  if (*handle == 0) return nullptr;
  u8 FAR* block = static_cast<u8 FAR*>(GlobalLock(*handle));
  if (block == nullptr) {
    GlobalFree(*handle);
    *handle = 0;
  }
  return block;
}

void FreeTableBlock(HGLOBAL* handle, u8 FAR** block) {
  if (*handle != 0) {
    GlobalUnlock(*handle);
    GlobalFree(*handle);
  }
  *handle = 0;
  *block = nullptr;
}

void FillIdentityTables(u8 FAR* tables, DWORD count) {
  for (DWORD t = 0; t < count; ++t) FillIdentityTable(tables + t * kToneTableSize);
}

bool ValidSlot(i16 slot) { return slot >= 0 && slot < kToneSlots; }

// The double nearest to 1/255: 255 x kOneOver255 is exactly 1.0.
constexpr double kOneOver255 = 1.0 / 255.0;
constexpr i16 kNeutralGammaPos = 128;

}  // namespace

void FillIdentityTable(u8 FAR* table) {
  for (u16 i = 0; i < kToneTableSize; ++i) table[i] = static_cast<u8>(i);
}

u8 FAR* SlotLevelsTable(i16 slot) {
  if (toneTables.work == nullptr || !ValidSlot(slot)) return nullptr;
  return toneTables.work + DWORD(slot) * kToneTableSize;
}

u8 FAR* SlotGammaTable(i16 slot) {
  if (toneTables.work == nullptr || toneTables.sets != WorkTableSets::LevelsAndGamma ||
      !ValidSlot(slot))
    return nullptr;
  return toneTables.work + kSetBytes + DWORD(slot) * kToneTableSize;
}

u8 FAR* FinalTable(i16 k) {
  if (toneTables.finalTables == nullptr || k < 0 || k > kFinalMaster) return nullptr;
  return toneTables.finalTables + DWORD(k) * kToneTableSize;
}

// ---- Allocation -----------------------------------------------------------------------------

i16 AllocWorkTables(i16, i16, WorkTableSets sets) {
  FreeWorkTables();
  const DWORD setCount = sets == WorkTableSets::LevelsAndGamma ? 2 : 1;
  toneTables.work = AllocateTableBlock(setCount * kSetBytes, &toneTables.workBlock);
  if (toneTables.work == nullptr) return 0;
  toneTables.sets = sets;
  FillIdentityTables(toneTables.work, setCount * kToneSlots);
  return 1;
}

void FreeWorkTables() { FreeTableBlock(&toneTables.workBlock, &toneTables.work); }

i16 AllocFinalTables(i16, i16) {
  FreeFinalTables();
  toneTables.finalTables = AllocateTableBlock(kFinalBytes, &toneTables.finalBlock);
  if (toneTables.finalTables == nullptr) return 0;
  FillIdentityTables(toneTables.finalTables, kFinalMaster + 1);
  return 1;
}

void FreeFinalTables() { FreeTableBlock(&toneTables.finalBlock, &toneTables.finalTables); }

// ---- Merge and composition ------------------------------------------------------------------

void MergeSlotTables(i16 formatCode, i16) {
  if (toneTables.work == nullptr || toneTables.finalTables == nullptr) return;
  for (i16 k = 0; k < kFinalMaster; ++k)
    std::memcpy(FinalTable(k), SlotLevelsTable(static_cast<i16>(k + 1)), kToneTableSize);
  std::memcpy(FinalTable(kFinalMaster), SlotLevelsTable(kMasterSlot), kToneTableSize);
  ComposeWithMaster(formatCode);
}

void ComposeWithMaster(i16) {
  if (toneTables.finalTables == nullptr) return;
  const u8 FAR* master = FinalTable(kFinalMaster);
  for (i16 k = 0; k < kFinalMaster; ++k) {
    u8 FAR* table = FinalTable(k);
    for (u16 v = 0; v < kToneTableSize; ++v) table[v] = master[table[v]];
  }
}

// ---- Mapping --------------------------------------------------------------------------------

void ApplyTablesToRow(u8 FAR* row, const u8 FAR* finalTables, i16 bytesPerPixel, i16 pixelCount) {
  // Only 24-bit pictures reach the engine.
  if (bytesPerPixel != 3) return;
  // The row never overlaps the tables: the lookups need not wait for the stores before them.
  u8 FAR* __restrict bytes = row;
  const u8 FAR* __restrict table0 = finalTables;
  const u8 FAR* __restrict table1 = finalTables + kToneTableSize;
  const u8 FAR* __restrict table2 = finalTables + 2 * kToneTableSize;
  for (i16 x = 0; x < pixelCount; ++x, bytes += 3) {
    const u8 b0 = bytes[0], b1 = bytes[1], b2 = bytes[2];
    bytes[0] = table0[b0];
    bytes[1] = table1[b1];
    bytes[2] = table2[b2];
  }
}

StatusCode ApplyTablesToPicture(RenderJob FAR* job) {
  if (toneTables.finalTables == nullptr) return 0;
  const RowTable src = Shell()->srcRows;
  const RowTable dst = Shell()->dstRows;
  ClaimDestination(job);
  const ToneRowMap map = ChooseToneRowMap(toneTables.finalTables);
  // The mapping ends at the first row from the top without a pointer; the rows above it are
  // mapped bottom row first, which walks the bottom-up picture forwards through memory.
  i16 rows = 0;
  while (rows < job->height && GetRowPointer(src, rows) != nullptr && GetRowPointer(dst, rows) != nullptr)
    ++rows;
  const i16 width = job->width;
  ForEachRowBand(rows, PlanRowBands(rows), [&](int first, int count, int) {
    for (int row = first + count - 1; row >= first; --row)
      MapToneRow(map, GetRowPointer(dst, static_cast<i16>(row)), GetRowPointer(src, static_cast<i16>(row)), width);
  });
  return 0;
}

// ---- Levels curves shaped by gamma ----------------------------------------------------------

void FillPowerTable(u8 FAR* table, double exponent) {
  if (exponent == 1.0) {
    FillIdentityTable(table);
    return;
  }
  for (u16 i = 0; i < kToneTableSize; ++i) {
    const double x = i * kOneOver255;
    table[i] = static_cast<u8>(std::trunc(std::pow(x, exponent) * 255.0));
  }
}

void BuildSlotGammaTable(i16, i16) {
  const i16 slot = toneTables.currentSlot;
  u8 FAR* gamma = SlotGammaTable(slot);
  if (gamma == nullptr) return;
  FillPowerTable(gamma, toneTables.exponent[slot]);
}

void MapLevels(u8 FAR* out, const u8 FAR* gamma, u8 inBlack, u8 inWhite, u8 outBlack, u8 outWhite) {
  for (u16 j = 0; j < inBlack; ++j) out[j] = outBlack;
  // The gamma table is walked with an error accumulator instead of a division per entry.
  const u16 span = static_cast<u16>(inWhite - inBlack);
  const u16 step = span == 0 ? 0 : static_cast<u16>(255 / span);
  const u16 rem = span == 0 ? 0 : static_cast<u16>(255 % span);
  const u16 outRange = static_cast<u16>(outWhite - outBlack);
  u16 err = static_cast<u16>(span >> 1);
  u16 f = 0;
  for (u16 j = inBlack; j <= inWhite; ++j) {
    // f runs from 0 at inBlack to exactly 255 at inWhite.
    const u16 scaled = static_cast<u16>(static_cast<u16>(gamma[f] * outRange + 127) / 255);
    out[j] = static_cast<u8>(outBlack + scaled);
    f = static_cast<u16>(f + step);
    err = static_cast<u16>(err + rem);
    if (err > span) {
      f = static_cast<u16>(f + 1);
      err = static_cast<u16>(err - span);
    }
  }
  for (u16 j = static_cast<u16>(inWhite + 1); j < kToneTableSize; ++j) out[j] = outWhite;
}

void BuildSlotLevelsTable(i16 formatCode, i16 oneTable) {
  const i16 slot = toneTables.currentSlot;
  u8 FAR* levels = SlotLevelsTable(slot);
  const u8 FAR* gamma = SlotGammaTable(slot);
  if (levels != nullptr && gamma != nullptr) {
    const LevelsCurve& c = toneTables.levels[slot];
    MapLevels(levels, gamma, c.inBlack, c.inWhite, c.outBlack, c.outWhite);
  }
  MergeSlotTables(formatCode, oneTable);
}

// ---- Gamma positions ------------------------------------------------------------------------

double GammaPosToExponent(i16 position) {
  const i16 complement = static_cast<i16>(255 - position);
  if (complement == 127) return 1.0;
  return std::log(0.5) / std::log(complement * kOneOver255);
}

i16 ExponentToGammaPos(double exponent) {
  // Exactly 1.0 is the neutral position (the formula below would give 127).
  if (exponent == 1.0) return kNeutralGammaPos;
  const double position = std::trunc((1.0 - std::exp(std::log(0.5) / exponent)) * 255.0);
  // Exponents of 0.125 to 100 give 254 down to 1; anything beyond saturates to 16 bits.
  if (!(position > -32768.0)) return -32768;
  if (position > 32767.0) return 32767;
  return static_cast<i16>(position);
}
