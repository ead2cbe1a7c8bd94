// Row tables: for each picture row counted from the top, a pointer at which the whole row can
// be read or written with 16-bit offsets. A row that reaches a 64 KB boundary of the picture's
// memory (a row ending exactly at it included) gets a private copy instead; the copies of the
// destination are written back when the tables are released.
//
// Global blocks start on 64 KB boundaries, so the 16-bit offset of a pointer into a picture is
// its address modulo 65536. The table does not record which entries are copies: building and
// releasing walk the picture in the same order with the same test.
#include <cstdint>

#include "shell/shell.h"

namespace {

constexpr u32 kSegmentSize = 65536;

u32 SegmentOffset(const u8 FAR* p) { return static_cast<u32>(reinterpret_cast<uintptr_t>(p) & 0xFFFF); }

// Whether the row that starts at p reaches the end of its 64 KB segment.
bool IsSplitRow(const u8 FAR* p, u16 stride) { return SegmentOffset(p) + stride >= kSegmentSize; }

// A movable block, locked; null when there is no memory.
void FAR* AllocateLocked(UINT flags, DWORD bytes) {
  const HGLOBAL handle = GlobalAlloc(flags, bytes);
  if (handle == 0) return nullptr;
  return GlobalLock(handle);
}

void FreeLocked(const void FAR* block) {
  const HGLOBAL handle = GlobalHandle(block);
  GlobalUnlock(handle);
  GlobalFree(handle);
}

// Walks the memory rows of a picture bottom row first, as BuildRowTable did, up to the first
// null entry; writes each split row's copy back into the picture when asked, and frees it.
// Then frees the table.
void ReleaseTable(RowTable table, u8 FAR* bits, u16 stride, u16 rows, bool writeBack) {
  u8 FAR* p = bits;
  for (u16 k = 0; k < rows; ++k) {
    const RowPointer entry = table[rows - 1 - k];
    if (entry == nullptr) break;
    if (IsSplitRow(p, stride)) {
      if (writeBack) hmemcpy(p, entry, stride);
      FreeLocked(entry);
    }
    p += stride;
  }
  FreeLocked(table);
}

}  // namespace

StatusCode BuildRowTable(RowTable FAR* table, void FAR* bits, u16 stride, u16 rows) {
  void FAR* block = AllocateLocked(GMEM_MOVEABLE | GMEM_ZEROINIT,
                                   (static_cast<DWORD>(rows) + 1) * sizeof(RowPointer));
  if (block == nullptr) return StatusNoMemory;
  RowTable entries = static_cast<RowTable>(block);
  *table = entries;

  u8 FAR* p = static_cast<u8 FAR*>(bits);
  for (u16 k = 0; k < rows; ++k) {
    const u16 index = static_cast<u16>(rows - 1 - k);
    if (!IsSplitRow(p, stride)) {
      entries[index] = p;
    } else {
      void FAR* copy = AllocateLocked(GMEM_MOVEABLE, static_cast<DWORD>(stride) + 2);
      if (copy == nullptr) return StatusNoMemory;
      hmemcpy(copy, p, stride);
      entries[index] = static_cast<RowPointer>(copy);
    }
    p += stride;
  }
  return StatusDone;
}

StatusCode BuildRenderRowTable(RowTable FAR* table, void FAR* bits, u16 stride, u16 rows) {
  void FAR* block = AllocateLocked(GMEM_MOVEABLE | GMEM_ZEROINIT,
                                   (static_cast<DWORD>(rows) + 1) * sizeof(RowPointer));
  if (block == nullptr) return StatusNoMemory;
  RowTable entries = static_cast<RowTable>(block);
  *table = entries;

  u8 FAR* p = static_cast<u8 FAR*>(bits);
  for (u16 k = 0; k < rows; ++k) {
    if (IsSplitRow(p, stride)) {
      void FAR* copy = AllocateLocked(GMEM_MOVEABLE, static_cast<DWORD>(stride) + 2);
      if (copy == nullptr) return StatusNoMemory;
      FreeLocked(copy);
    }
    entries[rows - 1 - k] = p;
    p += stride;
  }
  return StatusDone;
}

void ReleaseRenderRowTables() {
  ShellContext FAR* context = Shell();
  if (context->dstRows != nullptr) FreeLocked(context->dstRows);
  if (context->srcRows != nullptr) FreeLocked(context->srcRows);
}

void ReleaseRowTables(RenderJob FAR* job) {
  ShellContext FAR* context = Shell();
  const u16 stride = static_cast<u16>(job->stride);
  const u16 rows = static_cast<u16>(job->height);
  if (context->dstRows != nullptr) ReleaseTable(context->dstRows, job->dstBits, stride, rows, true);
  if (context->srcRows != nullptr) ReleaseTable(context->srcRows, job->srcBits, stride, rows, false);
}

RowPointer GetRowPointer(RowTable table, i16 index) { return table[index]; }

i16 GetRowsClamped(RowTable table, i16 start, i16 count, RowPointer FAR* out, const RenderJob FAR* job) {
  for (int j = 0; j < count; ++j) {
    int row = start + j;
    if (row < 0) row = 0;
    if (row >= job->height) row = job->height - 1;
    out[j] = table[row];
  }
  return 0;
}

i16 GetRowsOrNull(RowTable table, i16 start, i16 count, RowPointer FAR* out, const RenderJob FAR* job) {
  for (int j = 0; j < count; ++j) {
    const int row = start + j;
    out[j] = row >= 0 && row < job->height ? table[row] : nullptr;
  }
  return 0;
}

i16 GetRowPair(RowTable table, i16 rowA, i16 rowB, RowPointer FAR* outA, RowPointer FAR* outB) {
  *outA = table[rowA];
  *outB = table[rowB];
  return 1;
}
