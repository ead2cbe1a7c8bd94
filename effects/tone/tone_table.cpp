// The tone table engine: allocation of the work and final tables, the merge and composition
// with the master, and the mapping of a picture through the final tables.
//
// The one-table flag (formatCode 5) is never set for the pictures that reach the effects,
// which are all 24-bit: the engine always works with four slots.
#include "tone_table.h"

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
  for (i16 row = 0; row < job->height; ++row) {
    const RowPointer s = GetRowPointer(src, row);
    const RowPointer d = GetRowPointer(dst, row);
    if (s == nullptr || d == nullptr) break;
    hmemcpy(d, s, job->rowBytes);
    ApplyTablesToRow(d, toneTables.finalTables, job->bytesPerPixel, job->width);
  }
  return 0;
}
