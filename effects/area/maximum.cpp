// Tone High: every colour byte becomes the largest value of the same byte position over the
// pixel's cell, the a x a square of columns x - a/2 ... x + (a+1)/2 - 1 and the same rows,
// inside the picture. The cell size a is 2..50. A per-channel maximum filter that spreads
// light areas.
#include "area_common.h"

namespace {

// ---- Parameter block ------------------------------------------------------------------------

#pragma pack(push, 1)
struct ToneHighParams {
  i16 cellSize;  // 2..50
};
#pragma pack(pop)
static_assert(sizeof(ToneHighParams) == 2);
static_assert(offsetof(ToneHighParams, cellSize) == 0);

// ---- Defaults and constants -------------------------------------------------------------------

constexpr ToneHighParams kDefaultParams{10};

constexpr i16 kMinCellSize = 2;
constexpr i16 kMaxCellSize = 50;
constexpr i16 kBytesPerPixel = 3;
constexpr u16 kSpareBytes = 8;

// The working block from the local heap: the maxima ring (one slot of blue, green and red per
// cell column, 3 bytes a slot) and behind it the cell's source row pointers. Room is reserved
// for a cell size rounded up to even; the pointer array starts on a pointer boundary, within
// the spare bytes.
struct WorkLayout {
  u16 pointersOffset;
  u16 bytes;
};

constexpr WorkLayout LayoutFor(i16 cellSize) {
  const u16 even = static_cast<u16>((cellSize + 1) & ~1);
  const u16 ringBytes = static_cast<u16>(kBytesPerPixel * even);
  constexpr u16 kAlign = sizeof(RowPointer);
  const u16 offset = static_cast<u16>((ringBytes + kAlign - 1) / kAlign * kAlign);
  return {offset, static_cast<u16>(ringBytes + sizeof(RowPointer) * even + kSpareBytes)};
}
static_assert(LayoutFor(kMaxCellSize).pointersOffset + sizeof(RowPointer) * kMaxCellSize <=
              LayoutFor(kMaxCellSize).bytes);

// The blue, green and red maxima of one cell column.
struct ColumnMaxima {
  u8 value[3];
};
static_assert(sizeof(ColumnMaxima) == 3);

// The maxima of the column under the row pointers, which then move on to the next column.
ColumnMaxima ConsumeColumn(RowPointer FAR* rows, i16 count) {
  ColumnMaxima maxima{{0, 0, 0}};
  for (i16 k = 0; k < count; ++k) {
    for (int c = 0; c < 3; ++c)
      if (rows[k][c] > maxima.value[c]) maxima.value[c] = rows[k][c];
    rows[k] += kBytesPerPixel;
  }
  return maxima;
}

// The first slot of the ring holding the largest value of channel c.
i16 RescanMaximum(const ColumnMaxima FAR* ring, i16 cellSize, int c) {
  i16 best = 0;
  for (i16 k = 1; k < cellSize; ++k)
    if (ring[k].value[c] > ring[best].value[c]) best = k;
  return best;
}

// One destination row: the cell slides along the row, each column's maxima taken once, when
// it enters the cell, into the ring slot of the column that leaves it. The slot holding each
// channel's maximum is remembered and the ring rescanned only when that slot is overwritten.
void ToneHighRow(ColumnMaxima FAR* ring, RowPointer FAR* rows, u8 FAR* dst, i16 cellSize, i16 width) {
  const i16 before = static_cast<i16>(cellSize / 2);     // columns left of the pixel
  const i16 from = static_cast<i16>(cellSize - before);  // the pixel and the columns right of it

  FillBytes(ring, 0, static_cast<u16>(sizeof(ColumnMaxima) * cellSize));
  ring[0] = ConsumeColumn(rows, cellSize);
  i16 maxSlot[3] = {0, 0, 0};
  const i16 filled = from < width ? from : width;
  for (i16 k = 1; k < filled; ++k) {
    ring[k] = ConsumeColumn(rows, cellSize);
    for (int c = 0; c < 3; ++c)
      if (ring[maxSlot[c]].value[c] <= ring[k].value[c]) maxSlot[c] = k;  // the newer wins a tie
  }
  i16 next = filled;
  i16 slot = filled;

  for (i16 x = 0; x < width; ++x) {
    for (int c = 0; c < 3; ++c) dst[x * kBytesPerPixel + c] = ring[maxSlot[c]].value[c];
    if (x + 1 == width) break;

    // This slot held column x - before, which leaves the cell.
    if (next < width) {
      ring[slot] = ConsumeColumn(rows, cellSize);
      ++next;
    } else {
      ring[slot] = ColumnMaxima{{0, 0, 0}};
    }

    for (int c = 0; c < 3; ++c) {
      if (slot == maxSlot[c])
        maxSlot[c] = RescanMaximum(ring, cellSize, c);
      else if (ring[slot].value[c] >= ring[maxSlot[c]].value[c])
        maxSlot[c] = slot;
    }
    slot = static_cast<i16>((slot + 1) % cellSize);
  }
}

// Every row of the picture with the cell size a; 0 when done, 2 without the local block.
// Rows above or below the picture repeat the edge row, which leaves every maximum as it is.
StatusCode ToneHighRgb(RenderJob FAR* job, i16 cellSize) {
  const WorkLayout layout = LayoutFor(cellSize);
  const HLOCAL handle = LocalAlloc(LMEM_MOVEABLE, layout.bytes);
  if (handle == 0) return StatusNoMemory;
  u8 NEAR* block = static_cast<u8 NEAR*>(LocalLock(handle));
  if (block == nullptr) {
    LocalFree(handle);
    return StatusNoMemory;
  }
  ColumnMaxima FAR* ring = reinterpret_cast<ColumnMaxima FAR*>(block);
  RowPointer FAR* rows = reinterpret_cast<RowPointer FAR*>(block + layout.pointersOffset);
  const i16 before = static_cast<i16>(cellSize / 2);

  for (i16 y = 0; y < job->height; ++y) {
    u8 FAR* dst = GetRowPointer(Shell()->dstRows, y);
    GetRowsClamped(Shell()->srcRows, static_cast<i16>(y - before), cellSize, rows, job);
    ToneHighRow(ring, rows, dst, cellSize, job->width);
  }

  LocalUnlock(handle);
  LocalFree(handle);
  return 0;
}

// ---- Render -------------------------------------------------------------------------------------

// A cell size outside 2..50 (only from keys the host stored) renders nothing and reports
// nothing. Pictures reach the filter as 24-bit only.
StatusCode CALLBACK ToneHighRender(RenderJob FAR* job) {
  const i16 cellSize = ReadBlockWord(job->params, 0);
  if (cellSize < kMinCellSize || cellSize > kMaxCellSize) return 0;
  return ToneHighRgb(job, cellSize);
}

}  // namespace

const EffectDescriptor kEffect = {
    .library = "maximum",
    .defaultParams = &kDefaultParams,
    .dialogHook = CellSizeDialogHook,
    .paneHook = nullptr,
    .interpolate = InterpolateWordRounded,
    .render = ToneHighRender,
};
