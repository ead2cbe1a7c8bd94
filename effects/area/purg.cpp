// Reduce Noise: smooths flat areas and leaves edges alone. For every colour byte the activity
// of its 3 x 3 neighbourhood (how much the opposite neighbours differ, the byte itself left
// out) is compared with the level's threshold; below it the byte becomes the mean of its 3 x 3
// or 5 x 5 neighbourhood, otherwise it keeps its value. Rows and columns outside the picture
// repeat the edge rows and columns.
#include <cstdlib>

#include "area_common.h"

namespace {

// ---- Parameter block ------------------------------------------------------------------------

#pragma pack(push, 1)
struct ReduceNoiseParams {
  i16 level;  // 1..5
};
#pragma pack(pop)
static_assert(sizeof(ReduceNoiseParams) == 2);
static_assert(offsetof(ReduceNoiseParams, level) == 0);

// ---- Defaults and constants -------------------------------------------------------------------

constexpr ReduceNoiseParams kDefaultParams{5};

constexpr i16 kMinLevel = 1;
constexpr i16 kMaxLevel = 5;
constexpr StatusCode kLevelRangeMessage = IDS_FIRST_RANGE_MESSAGE;  // "The level must be ... (1..5)."
constexpr i16 kBytesPerPixel = 3;

// Per level: the activity threshold and the size of the mean that replaces a flat byte.
struct LevelSetting {
  u16 threshold;
  int meanSize;  // 3 or 5
};
constexpr LevelSetting kLevels[kMaxLevel] = {
    {6 * 30, 3}, {6 * 50, 3}, {6 * 30, 5}, {6 * 50, 5}, {6 * 70, 5},
};

// The top, middle and bottom bytes of one column of the 3 x 3 neighbourhood.
struct Column3 {
  u8 top, middle, bottom;
};

u16 Difference(u8 a, u8 b) { return static_cast<u16>(std::abs(a - b)); }

// 2|N - S| + |NW - SE| + |NE - SW| + 2|W - E|, from the columns left of, at and right of the
// pixel.
u16 Activity(const Column3& left, const Column3& centre, const Column3& right) {
  return static_cast<u16>(2 * Difference(centre.top, centre.bottom) + Difference(left.top, right.bottom) +
                          Difference(right.top, left.bottom) + 2 * Difference(left.middle, right.middle));
}

// The source rows around one destination row, edge rows repeated, and reads of one byte
// position of them with the edge columns repeated.
template <int Size>
struct Neighbourhood {
  static constexpr int kCentre = Size / 2;
  RowPointer rows[Size];
  i16 width;
  int position;  // the byte position: 0 blue, 1 green, 2 red

  // The offset of byte position `position` of column x, the edge column standing in outside.
  int Offset(i16 x) const {
    if (x < 0) x = 0;
    if (x >= width) x = static_cast<i16>(width - 1);
    return x * kBytesPerPixel + position;
  }
  Column3 Column(i16 x) const {
    const int offset = Offset(x);
    return {rows[kCentre - 1][offset], rows[kCentre][offset], rows[kCentre + 1][offset]};
  }
  u16 ColumnSum(i16 x) const {
    const int offset = Offset(x);
    u16 sum = 0;
    for (int row = 0; row < Size; ++row) sum = static_cast<u16>(sum + rows[row][offset]);
    return sum;
  }
};

// One byte position of one row with the 3 x 3 mean: the nine bytes shift one column to the
// left per step, the new right-hand column read from the three rows.
void ReduceNoiseRow3x3(const Neighbourhood<3> around, u8 FAR* dst, u16 threshold) {
  Column3 left = around.Column(-1);
  Column3 centre = around.Column(0);
  Column3 right = around.Column(1);
  for (i16 x = 0; x < around.width; ++x) {
    if (Activity(left, centre, right) < threshold) {
      const u16 sum = static_cast<u16>(left.top + left.middle + left.bottom + centre.top + centre.middle +
                                       centre.bottom + right.top + right.middle + right.bottom);
      dst[x * kBytesPerPixel + around.position] = static_cast<u8>(sum / 9);
    }
    left = centre;
    centre = right;
    right = around.Column(static_cast<i16>(x + 2));
  }
}

// One byte position of one row with the 5 x 5 mean: a running total of the five most recent
// 5-row column sums, the column two right of the pixel entering and the one two left leaving.
void ReduceNoiseRow5x5(const Neighbourhood<5> around, u8 FAR* dst, u16 threshold) {
  constexpr int kSpan = 5;
  u16 sums[kSpan];  // column x - 2 + k in slot (x + k) % 5
  u16 total = 0;
  int slot = 0;  // x % 5
  for (int k = 0; k < kSpan; ++k) {
    sums[k] = around.ColumnSum(static_cast<i16>(k - 2));
    total = static_cast<u16>(total + sums[k]);
  }
  Column3 left = around.Column(-1);
  Column3 centre = around.Column(0);
  Column3 right = around.Column(1);
  for (i16 x = 0; x < around.width; ++x) {
    if (Activity(left, centre, right) < threshold)
      dst[x * kBytesPerPixel + around.position] = static_cast<u8>(total / 25);
    // Column x - 2 leaves, column x + 3 enters in its slot.
    const u16 entering = around.ColumnSum(static_cast<i16>(x + 3));
    total = static_cast<u16>(total - sums[slot] + entering);
    sums[slot] = entering;
    slot = slot + 1 == kSpan ? 0 : slot + 1;
    left = centre;
    centre = right;
    right = around.Column(static_cast<i16>(x + 2));
  }
}

// Every row: the destination row starts as the source row, then each flat byte takes its mean.
template <int Size, typename FilterRow>
StatusCode ReduceNoise(RenderJob FAR* job, u16 threshold, FilterRow filterRow) {
  Neighbourhood<Size> around{};
  around.width = job->width;
  for (i16 y = 0; y < job->height; ++y) {
    u8 FAR* dst = GetRowPointer(Shell()->dstRows, y);
    GetRowsClamped(Shell()->srcRows, static_cast<i16>(y - Size / 2), Size, around.rows, job);
    hmemcpy(dst, around.rows[Size / 2], job->rowBytes);
    for (around.position = 0; around.position < kBytesPerPixel; ++around.position)
      filterRow(around, dst, threshold);
  }
  return 0;
}

StatusCode ReduceNoise3x3(RenderJob FAR* job, u16 threshold) {
  return ReduceNoise<3>(job, threshold, ReduceNoiseRow3x3);
}
StatusCode ReduceNoise5x5(RenderJob FAR* job, u16 threshold) {
  return ReduceNoise<5>(job, threshold, ReduceNoiseRow5x5);
}

// ---- Render -------------------------------------------------------------------------------------

// A level outside 1..5 (only from keys the host stored) renders nothing and gives the range
// message.
StatusCode CALLBACK ReduceNoiseRender(RenderJob FAR* job) {
  const i16 level = ReadBlockWord(job->params, 0);
  if (level < kMinLevel || level > kMaxLevel) return kLevelRangeMessage;
  const LevelSetting& setting = kLevels[level - 1];
  if (setting.meanSize == 3) return ReduceNoise3x3(job, setting.threshold);
  return ReduceNoise5x5(job, setting.threshold);
}

}  // namespace

const EffectDescriptor kEffect = {
    .library = "purg",
    .defaultParams = &kDefaultParams,
    .dialogHook = SingleValueDialogHook,
    .paneHook = nullptr,
    .interpolate = InterpolateWordRounded,
    .render = ReduceNoiseRender,
};
