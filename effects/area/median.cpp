// Tone Medium: every colour byte becomes a low-middle rank of the same byte position over the
// pixel's cell (the a x a square of columns x - a/2 ... x + (a+1)/2 - 1 and the same rows,
// counting only the part inside the picture): with n samples, the floor(n/2)-th smallest, at
// least the first. The cell size a is 2..50.
#include "area_common.h"

namespace {

// ---- Parameter block ------------------------------------------------------------------------

#pragma pack(push, 1)
struct ToneMediumParams {
  i16 cellSize;  // 2..50
};
#pragma pack(pop)
static_assert(sizeof(ToneMediumParams) == 2);
static_assert(offsetof(ToneMediumParams, cellSize) == 0);

// ---- Defaults and constants -------------------------------------------------------------------

constexpr ToneMediumParams kDefaultParams{10};

constexpr i16 kMinCellSize = 2;
constexpr i16 kMaxCellSize = 50;
// A cell size outside 2..50 (only from stored keys) reports "The cell size must be within the
// range (2..50)."
constexpr StatusCode kCellSizeOutOfRange = IDS_FIRST_RANGE_MESSAGE;
constexpr u16 kLargestValue = 255;
// The scratch area of the row window: one 16-bit count per byte value. At most 2500 samples,
// so the counts fit 16 bits.
constexpr u16 kHistogramBytes = 256 * sizeof(u16);

// The cell rows of the current row that lie inside the picture.
struct PresentRows {
  const u8 FAR* row[kMaxCellSize];
  u16 count;
};

PresentRows CollectPresentRows(const RowWindow& window) {
  PresentRows present{};
  for (i16 k = window.first; k < window.last; ++k) present.row[present.count++] = window.rows[k];
  return present;
}

// The histogram of one byte position over the current cell, with the running rank: m is the
// current result value and below the number of samples whose value is m or less.
struct RankedHistogram {
  u16 FAR* count;
  u16 m;
  u16 below;
};

// The target rank of a cell of `samples` in-picture samples.
u16 TargetRank(u16 samples) {
  const u16 t = static_cast<u16>(samples / 2);
  return t < 1 ? 1 : t;
}

void AddColumn(RankedHistogram& h, const PresentRows& present, i16 offset) {
  for (u16 k = 0; k < present.count; ++k) {
    const u8 v = present.row[k][offset];
    ++h.count[v];
    if (v <= h.m) ++h.below;
  }
}

void RemoveColumn(RankedHistogram& h, const PresentRows& present, i16 offset) {
  for (u16 k = 0; k < present.count; ++k) {
    const u8 v = present.row[k][offset];
    --h.count[v];
    if (v <= h.m) --h.below;
  }
}

// The smallest value whose cumulative count reaches t.
void FindRank(RankedHistogram& h, u16 t) {
  h.m = 0;
  h.below = h.count[0];
  while (h.below < t && h.m < kLargestValue) {
    ++h.m;
    h.below = static_cast<u16>(h.below + h.count[h.m]);
  }
}

// Moves m by as many values as the rank has changed since the last pixel.
void MoveRank(RankedHistogram& h, u16 t) {
  if (h.below < t) {
    while (h.below < t && h.m < kLargestValue) {
      ++h.m;
      h.below = static_cast<u16>(h.below + h.count[h.m]);
    }
    return;
  }
  while (h.m > 0 && h.below - h.count[h.m] >= t) {
    h.below = static_cast<u16>(h.below - h.count[h.m]);
    --h.m;
  }
}

// One byte position c of one destination row: the cell slides along the row, the leaving
// column's samples taken out of the histogram and the entering column's put in.
void RankBytePosition(const RowWindow& window, const PresentRows& present, u16 FAR* histogram,
                      const RenderJob& job, i16 cellSize, i16 c) {
  const i16 before = static_cast<i16>(cellSize / 2);     // columns left of the pixel
  const i16 from = static_cast<i16>(cellSize - before);  // the pixel and the columns right of it
  const i16 step = job.bytesPerPixel;
  const u16 rowsPresent = present.count;

  FillBytes(histogram, 0, kHistogramBytes);
  RankedHistogram h{histogram, kLargestValue, 0};
  i16 cols = 0;
  i16 next = c;  // byte position of the next column to enter
  while (cols < from && next < job.rowBytes) {
    AddColumn(h, present, next);
    ++cols;
    next = static_cast<i16>(next + step);
  }
  i16 oldest = c;  // byte position of the oldest column still in the cell
  FindRank(h, TargetRank(static_cast<u16>(cols * rowsPresent)));

  u8 FAR* dst = window.destRow;
  for (i16 x = 0; x < job.width; ++x) {
    dst[c + x * step] = static_cast<u8>(h.m);
    if (x >= before) {
      RemoveColumn(h, present, oldest);
      oldest = static_cast<i16>(oldest + step);
    } else {
      ++cols;
    }
    if (next < job.rowBytes) {
      AddColumn(h, present, next);
      next = static_cast<i16>(next + step);
    } else {
      --cols;
    }
    MoveRank(h, TargetRank(static_cast<u16>(cols * rowsPresent)));
  }
}

// ---- Render -------------------------------------------------------------------------------------

StatusCode CALLBACK ToneMediumRender(RenderJob FAR* job) {
  const i16 cellSize = ReadBlockWord(job->params, 0);
  if (cellSize < kMinCellSize || cellSize > kMaxCellSize) return kCellSizeOutOfRange;
  RowWindow window;
  const StatusCode opened = OpenRowWindow(&window, cellSize, static_cast<i16>(kHistogramBytes));
  if (opened == StatusNoMemory) return opened;
  u16 FAR* histogram = reinterpret_cast<u16 FAR*>(window.block);
  while (AdvanceRowWindowBounded(&window, job) > 0) {
    const PresentRows present = CollectPresentRows(window);
    for (i16 c = 0; c < job->bytesPerPixel; ++c)
      RankBytePosition(window, present, histogram, *job, cellSize, c);
  }
  CloseRowWindow(&window);
  return 0;
}

}  // namespace

const EffectDescriptor kEffect = {
    .library = "median",
    .defaultParams = &kDefaultParams,
    .dialogHook = CellSizeDialogHook,
    .paneHook = nullptr,
    .interpolate = InterpolateWordRounded,
    .render = ToneMediumRender,
};
