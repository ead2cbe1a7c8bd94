// The fixed-kernel filters of Blur and Sharpen: one square kernel of 3 or 5 rows applied to
// every colour byte of every pixel, rows and columns beyond the picture repeating its edge
// rows and columns, and the render routine that picks the kernel by the block's level.
#pragma once

#include "area_common.h"

// A kernel: its size (3 or 5), its weights (symmetric; rows top to bottom), and how a
// weighted sum becomes a byte.
//   struct K { static constexpr int kSize; static constexpr i8 kWeights[kSize][kSize];
//              static u8 ToByte(int sum); };

// A kernel routine of one level: writes every destination row; 0 done, 2 out of memory.
typedef StatusCode (*KernelRoutine)(RenderJob FAR* job);

constexpr i16 kLevelRangeMessage = IDS_FIRST_RANGE_MESSAGE;  // "The level must be ... (1..5)."
constexpr i16 kLevelCount = 5;

namespace level_kernel {

// The weighted terms of one source column for each distance from the centre column: term j
// is what the column adds to the sum of the pixel j columns away (the kernel is symmetric).
template <typename K>
struct ColumnTerms {
  static constexpr int kRadius = K::kSize / 2;
  int term[kRadius + 1];
};

// Terms of the column whose bytes start at `at` in each of the window's rows.
template <typename K>
ColumnTerms<K> TermsOfColumn(const RowPointer FAR* rows, int at) {
  ColumnTerms<K> terms;
  for (int j = 0; j <= ColumnTerms<K>::kRadius; ++j) {
    int sum = 0;
    for (int i = 0; i < K::kSize; ++i) sum += K::kWeights[i][ColumnTerms<K>::kRadius + j] * rows[i][at];
    terms.term[j] = sum;
  }
  return terms;
}

// One byte position of one row: the columns' terms are formed once each, as the walk reaches
// them, and kept for the pixels they still contribute to.
template <typename K>
void FilterBytePosition(const RowPointer FAR* rows, RowPointer dst, int width, int bytesPerPixel,
                        int position) {
  constexpr int kRadius = ColumnTerms<K>::kRadius;
  constexpr int kSpan = 2 * kRadius + 1;
  auto columnAt = [&](int x) {
    const int clamped = x < 0 ? 0 : (x >= width ? width - 1 : x);
    return TermsOfColumn<K>(rows, position + clamped * bytesPerPixel);
  };
  // window[k] holds the terms of column x - kRadius + k.
  ColumnTerms<K> window[kSpan];
  for (int k = 0; k < kSpan - 1; ++k) window[k + 1] = columnAt(k - kRadius);
  for (int x = 0; x < width; ++x) {
    for (int k = 0; k < kSpan - 1; ++k) window[k] = window[k + 1];
    window[kSpan - 1] = columnAt(x + kRadius);
    int sum = 0;
    for (int k = 0; k < kSpan; ++k) sum += window[k].term[k < kRadius ? kRadius - k : k - kRadius];
    dst[position + x * bytesPerPixel] = K::ToByte(sum);
  }
}

}  // namespace level_kernel

// Filters the whole picture with kernel K through a clamped row window.
template <typename K>
StatusCode ApplyKernel(RenderJob FAR* job) {
  RowWindow window;
  const StatusCode opened = OpenRowWindow(&window, K::kSize, 0);
  if (opened == StatusNoMemory) return opened;
  while (AdvanceRowWindowClamped(&window, job) > 0) {
    for (int c = 0; c < job->bytesPerPixel; ++c)
      level_kernel::FilterBytePosition<K>(window.rows, window.destRow, job->width,
                                          job->bytesPerPixel, c);
  }
  CloseRowWindow(&window);
  return 0;
}

// The render routine of both filters: the level of the block picks one of the five kernel
// routines; any other level is refused with the range message before anything is written.
inline StatusCode RenderLevelKernel(RenderJob FAR* job, const KernelRoutine (&routines)[kLevelCount]) {
  const i16 level = ReadBlockWord(job->params, 0);
  if (level < 1 || level > kLevelCount) return kLevelRangeMessage;
  return routines[level - 1](job);
}
