// Average: every colour byte becomes the mean of the same byte position over the pixel's cell,
// the a x a square of columns x - a/2 ... x + (a+1)/2 - 1 and the same rows, counting only the
// part of the cell inside the picture. The cell size a is 2..50.
#include "area_common.h"

namespace {

// ---- Parameter block ------------------------------------------------------------------------

#pragma pack(push, 1)
struct AverageParams {
  i16 cellSize;  // 2..50
};
#pragma pack(pop)
static_assert(sizeof(AverageParams) == 2);
static_assert(offsetof(AverageParams, cellSize) == 0);

// ---- Defaults and constants -------------------------------------------------------------------

constexpr AverageParams kDefaultParams{10};

constexpr i16 kMinCellSize = 2;
constexpr i16 kMaxCellSize = 50;
// Up to this cell size a total of one byte position over the cell (at most 16 x 16 x 255)
// fits 16 bits; larger cells keep 32-bit totals.
constexpr i16 kLargestSmallCell = 16;
constexpr i16 kBytesPerPixel = 3;
// The scratch area is a ring of one slot per cell column, each slot the column's three sums.
constexpr i16 kSlotBytes = 3 * sizeof(u16);

// The blue, green and red sums of one column of the cell.
struct ColumnSums {
  u16 sum[3];
};

// The cell rows of the current row that lie inside the picture, copied out of the window so
// that the column sums read them from local memory.
struct PresentRows {
  const u8 FAR* row[kMaxCellSize];
  u16 count;
};

PresentRows CollectPresentRows(const RowWindow& window) {
  PresentRows present{};
  for (i16 k = window.first; k < window.last; ++k) present.row[present.count++] = window.rows[k];
  return present;
}

// The sums of column `column` over the present rows.
ColumnSums SumColumn(const PresentRows& present, i16 column) {
  const i16 offset = static_cast<i16>(column * kBytesPerPixel);
  u16 blue = 0, green = 0, red = 0;
  for (u16 k = 0; k < present.count; ++k) {
    const u8 FAR* pixel = present.row[k] + offset;
    blue = static_cast<u16>(blue + pixel[0]);
    green = static_cast<u16>(green + pixel[1]);
    red = static_cast<u16>(red + pixel[2]);
  }
  return {{blue, green, red}};
}

// One destination row: the cell slides along the row, each column entering the totals once,
// when it enters the cell, and leaving through its ring slot. Total is u16 or u32.
template <typename Total>
void AverageRow(const RowWindow& window, ColumnSums FAR* ring, i16 cellSize, i16 width) {
  const i16 before = static_cast<i16>(cellSize / 2);       // columns left of the pixel
  const i16 from = static_cast<i16>(cellSize - before);    // the pixel and the columns right of it
  const PresentRows present = CollectPresentRows(window);
  const u16 rowsPresent = present.count;
  Total totals[3] = {0, 0, 0};

  i16 filled = 0;
  for (; filled < from && filled < width; ++filled) {
    ring[filled] = SumColumn(present, filled);
    for (int c = 0; c < 3; ++c) totals[c] = static_cast<Total>(totals[c] + ring[filled].sum[c]);
  }
  i16 slot = filled;
  i16 next = filled;
  u16 divisor = static_cast<u16>(filled * rowsPresent);

  u8 FAR* dst = window.destRow;
  for (i16 x = 0; x < width; ++x) {
    for (int c = 0; c < 3; ++c) dst[x * kBytesPerPixel + c] = static_cast<u8>(totals[c] / divisor);

    if (x >= before) {
      // Column x - before leaves the cell; it lies in this slot.
      for (int c = 0; c < 3; ++c) totals[c] = static_cast<Total>(totals[c] - ring[slot].sum[c]);
    } else {
      divisor = static_cast<u16>(divisor + rowsPresent);
    }

    ColumnSums entering{{0, 0, 0}};
    if (next < width) {
      entering = SumColumn(present, next);
      for (int c = 0; c < 3; ++c) totals[c] = static_cast<Total>(totals[c] + entering.sum[c]);
      ++next;
    } else {
      divisor = static_cast<u16>(divisor - rowsPresent);
    }

    ring[slot] = entering;
    slot = static_cast<i16>((slot + 1) % cellSize);
  }
}

// Every row of the picture with the cell size a; 0 when done, 2 without memory for the window.
template <typename Total>
StatusCode AverageRgb(RenderJob FAR* job, i16 cellSize) {
  RowWindow window;
  const StatusCode opened = OpenRowWindow(&window, cellSize, static_cast<i16>(cellSize * kSlotBytes));
  if (opened == StatusNoMemory) return opened;
  ColumnSums FAR* ring = reinterpret_cast<ColumnSums FAR*>(window.block);
  while (AdvanceRowWindowBounded(&window, job) > 0) AverageRow<Total>(window, ring, cellSize, job->width);
  CloseRowWindow(&window);
  return 0;
}

StatusCode AverageRgbSmall(RenderJob FAR* job, i16 cellSize) { return AverageRgb<u16>(job, cellSize); }
StatusCode AverageRgbLarge(RenderJob FAR* job, i16 cellSize) { return AverageRgb<u32>(job, cellSize); }

// ---- Render -------------------------------------------------------------------------------------

// A cell size outside 2..50 (only from keys the host stored) renders nothing and reports
// nothing.
StatusCode CALLBACK AverageRender(RenderJob FAR* job) {
  const i16 cellSize = ReadBlockWord(job->params, 0);
  if (cellSize < kMinCellSize || cellSize > kMaxCellSize) return 0;
  if (cellSize <= kLargestSmallCell) return AverageRgbSmall(job, cellSize);
  return AverageRgbLarge(job, cellSize);
}

}  // namespace

const EffectDescriptor kEffect = {
    .library = "average",
    .defaultParams = &kDefaultParams,
    .dialogHook = CellSizeDialogHook,
    .paneHook = nullptr,
    .interpolate = InterpolateWord,
    .render = AverageRender,
};
