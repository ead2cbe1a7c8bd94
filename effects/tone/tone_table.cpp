// The tone table engine: allocation of the work and final tables, the merge and composition
// with the master, and the mapping of a picture through the final tables.
//
// The one-table flag (formatCode 5) is never set for the pictures that reach the effects,
// which are all 24-bit: the engine always works with four slots.
#include "tone_table.h"

#include "shell/bands.h"

#include <cmath>
#include <cstdint>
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

namespace {

// Eight bytes of a row looked up at once, byte j of the word through the table of byte
// position (first + j) mod 3, and stored as one word.
template <int first>
uint64_t LookUpWord(uint64_t bytes, const u8 FAR* const (&tables)[3]) {
  uint64_t mapped = 0;
#pragma GCC unroll 8
  for (int j = 0; j < 8; ++j)
    mapped |= uint64_t{tables[(first + j) % 3][(bytes >> (8 * j)) & 0xFF]} << (8 * j);
  return mapped;
}

uint64_t LoadWord(const u8 FAR* p) {
  uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

void StoreWord(u8 FAR* p, uint64_t word) { std::memcpy(p, &word, sizeof word); }

// The plain form: every byte one look-up in the table of its byte position.
void LookUpBytes(u8 FAR* __restrict dst, const u8 FAR* __restrict src, int from, int to,
                 const u8 FAR* const (&tables)[3]) {
  for (int k = from; k < to; ++k) dst[k] = tables[k % 3][src[k]];
}

// Eight pixels (24 bytes, three words) per step, the rest byte by byte.
void LookUpRow(u8 FAR* __restrict dst, const u8 FAR* __restrict src, int bytes,
               const u8 FAR* const (&tables)[3]) {
  constexpr int kGroup = 24;
  int k = 0;
  for (; k + kGroup <= bytes; k += kGroup) {
    const uint64_t w0 = LoadWord(src + k), w1 = LoadWord(src + k + 8), w2 = LoadWord(src + k + 16);
    StoreWord(dst + k, LookUpWord<0>(w0, tables));
    StoreWord(dst + k + 8, LookUpWord<2>(w1, tables));
    StoreWord(dst + k + 16, LookUpWord<1>(w2, tables));
  }
  LookUpBytes(dst, src, k, bytes, tables);
}

// A table that holds one value below a level and another from the level up (a constant table
// has level 0). Its look-up is a compare: byte >= level gives `above`, else `below`.
bool IsStepTable(const u8 FAR* table, u8& level, u8& below, u8& above) {
  u16 v = 1;
  while (v < kToneTableSize && table[v] == table[0]) ++v;
  if (v == kToneTableSize) {
    level = 0;
    below = above = table[0];
    return true;
  }
  for (u16 w = v; w < kToneTableSize; ++w)
    if (table[w] != table[v]) return false;
  level = static_cast<u8>(v);
  below = table[0];
  above = table[v];
  return true;
}

// Thirty-two bytes stepped at once.
typedef u8 Lanes32 __attribute__((vector_size(32)));

void LoadLanes(Lanes32& lanes, const u8 FAR* p) { std::memcpy(&lanes, p, sizeof lanes); }

// Ninety-six bytes (thirty-two pixels, three vectors at phases 0, 2 and 1) per step; the rest
// through the tables, which give the same bytes. Built for the widest vector unit the
// processor offers, chosen when the module loads.
__attribute__((target_clones("avx2", "default")))
void StepRow(u8 FAR* __restrict dst, const u8 FAR* __restrict src, int bytes, const ToneRowMap& map) {
  constexpr int kGroup = sizeof map.stepLevel;
  static_assert(kGroup == 3 * sizeof(Lanes32));
  Lanes32 level[3], below[3], above[3];
  for (int v = 0; v < 3; ++v) {
    LoadLanes(level[v], map.stepLevel + v * sizeof(Lanes32));
    LoadLanes(below[v], map.stepBelow + v * sizeof(Lanes32));
    LoadLanes(above[v], map.stepAbove + v * sizeof(Lanes32));
  }
  int k = 0;
  for (; k + kGroup <= bytes; k += kGroup) {
    for (int v = 0; v < 3; ++v) {
      Lanes32 in;
      LoadLanes(in, src + k + v * sizeof(Lanes32));
      const Lanes32 atOrAbove = reinterpret_cast<Lanes32>(in >= level[v]);
      const Lanes32 out = (atOrAbove & above[v]) | (~atOrAbove & below[v]);
      std::memcpy(dst + k + v * sizeof(Lanes32), &out, sizeof out);
    }
  }
  LookUpBytes(dst, src, k, bytes, map.tables);
}

}  // namespace

ToneRowMap ChooseToneRowMap(const u8 FAR* finalTables) {
  ToneRowMap map{};
  for (int k = 0; k < 3; ++k) map.tables[k] = finalTables + k * kToneTableSize;
  map.identity = true;
  for (int k = 0; k < 3; ++k)
    for (u16 v = 0; v < kToneTableSize; ++v) map.identity = map.identity && map.tables[k][v] == v;
  u8 level[3], below[3], above[3];
  map.steps = true;
  for (int k = 0; k < 3; ++k) map.steps = map.steps && IsStepTable(map.tables[k], level[k], below[k], above[k]);
  if (map.steps) {
    for (int j = 0; j < static_cast<int>(sizeof map.stepLevel); ++j) {
      map.stepLevel[j] = level[j % 3];
      map.stepBelow[j] = below[j % 3];
      map.stepAbove[j] = above[j % 3];
    }
  }
  return map;
}

void MapToneRow(const ToneRowMap& map, u8 FAR* dst, const u8 FAR* src, i16 width) {
  const int bytes = 3 * width;
  if (map.identity) {
    std::memcpy(dst, src, static_cast<size_t>(bytes));
    return;
  }
  if (map.steps) {
    StepRow(dst, src, bytes, map);
    return;
  }
  LookUpRow(dst, src, bytes, map.tables);
}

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
