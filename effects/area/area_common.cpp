// Routines shared by the area filters (see area_common.h).
#include "area_common.h"

#include <cmath>
#include <cstring>

namespace {

// Offset of the row-pointer array in the window's block: past the scratch area and a gap of
// at least one byte, up to the next multiple of a pointer's size so that the pointers are
// aligned.
u32 RowPointersOffset(i16 scratchBytes) {
  constexpr u32 kAlign = sizeof(RowPointer);
  const u32 scratch = static_cast<u32>(scratchBytes);
  return scratch + kAlign - scratch % kAlign;
}

// Loads the window for its (already advanced) current row and returns 1, or 0 past the last
// row. `load` fills the row pointers from the source table.
template <typename LoadRows>
i16 AdvanceRowWindow(RowWindow FAR* window, const RenderJob FAR* job, LoadRows load) {
  window->current = static_cast<i16>(window->current + 1);
  if (window->current >= job->height) return 0;
  const i16 top = static_cast<i16>(window->current - window->count / 2);
  const i16 status = load(Shell()->srcRows, top, window->count, window->rows, job);
  if (status < 0) return status;
  window->destRow = GetRowPointer(Shell()->dstRows, window->current);
  return 1;
}

}  // namespace

StatusCode OpenRowWindow(RowWindow FAR* window, i16 count, i16 scratchBytes) {
  const u32 offset = RowPointersOffset(scratchBytes);
  const u32 bytes = offset + (static_cast<u32>(count) + 1) * sizeof(RowPointer);
  const HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
  if (handle == 0) return StatusNoMemory;
  u8 FAR* block = static_cast<u8 FAR*>(GlobalLock(handle));
  if (block == nullptr) {
    GlobalFree(handle);
    return StatusNoMemory;
  }
  window->handle = handle;
  window->block = block;
  window->rows = reinterpret_cast<RowPointer FAR*>(block + offset);
  window->destRow = nullptr;
  window->count = count;
  window->current = -1;
  window->first = 0;
  window->last = 0;
  return 0;
}

void CloseRowWindow(RowWindow FAR* window) {
  GlobalUnlock(window->handle);
  GlobalFree(window->handle);
}

i16 AdvanceRowWindowClamped(RowWindow FAR* window, const RenderJob FAR* job) {
  return AdvanceRowWindow(window, job, GetRowsClamped);
}

i16 AdvanceRowWindowBounded(RowWindow FAR* window, const RenderJob FAR* job) {
  const i16 result = AdvanceRowWindow(window, job, GetRowsOrNull);
  if (result != 1) return result;
  // The current row is always present, so the present rows form one run.
  i16 first = 0;
  while (window->rows[first] == nullptr) ++first;
  i16 last = window->count;
  while (window->rows[last - 1] == nullptr) --last;
  window->first = first;
  window->last = last;
  return 1;
}

StatusCode OpenBandBlocks(BandBlocks& blocks, int count, u32 bytes, bool zeroed) {
  blocks.count = 0;
  for (int band = 0; band < count; ++band) {
    const HGLOBAL handle = GlobalAlloc(zeroed ? GMEM_MOVEABLE | GMEM_ZEROINIT : GMEM_MOVEABLE, bytes);
    u8 FAR* block = handle != 0 ? static_cast<u8 FAR*>(GlobalLock(handle)) : nullptr;
    if (block == nullptr) {
      if (handle != 0) GlobalFree(handle);
      CloseBandBlocks(blocks);
      return StatusNoMemory;
    }
    blocks.handle[band] = handle;
    blocks.block[band] = block;
    blocks.count = band + 1;
  }
  return 0;
}

void CloseBandBlocks(BandBlocks& blocks) {
  for (int band = blocks.count - 1; band >= 0; --band) {
    GlobalUnlock(blocks.handle[band]);
    GlobalFree(blocks.handle[band]);
  }
  blocks.count = 0;
}

int PlanAreaBands(int rows, int minRows) {
  const int bands = PlanRowBands(rows, minRows);
  return bands < kMaxRowBands ? bands : kMaxRowBands;
}

void FillBytes(void FAR* buffer, u8 value, u16 count) {
  if (count != 0) std::memset(buffer, value, count);
}

void FAR* CALLBACK InterpolateWordRounded(void FAR* out, u32 frame, u32 frameCount) {
  const i16 start = ReadBlockWord(StartKeyBlock(), 0);
  const i16 end = ReadBlockWord(EndKeyBlock(), 0);
  WriteBlockWord(out, 0, start);
  if (frameCount == 1) return out;
  // The fraction of the clip in extended precision, times the 16-bit difference; the whole
  // part of the step is added, and one more when its fraction is a half or more.
  const long double fraction = static_cast<long double>(frame) / (frameCount - 1.0L);
  const i16 difference = static_cast<i16>(end - start);
  const long double step = difference * fraction;
  const long double whole = std::trunc(step);
  const long long rounded = static_cast<long long>(whole) + (step - whole >= 0.5L ? 1 : 0);
  WriteBlockWord(out, 0, static_cast<i16>(start + rounded));
  return out;
}
