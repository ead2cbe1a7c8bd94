// The fixed-kernel filters of Blur and Sharpen: one square kernel of 3 or 5 rows applied to
// every colour byte of every pixel, rows and columns beyond the picture repeating its edge
// rows and columns, and the render routine that picks the kernel by the block's level.
#pragma once

#include <cstring>
#include <type_traits>

#include "area_common.h"
#include "lanes.h"

// A kernel: its size (3 or 5), its weights (symmetric; rows top to bottom), and how a
// weighted sum becomes a byte value 0..255 (see ToByte):
//   struct K { static constexpr int kSize; static constexpr i8 kWeights[kSize][kSize];
//              static constexpr int kDivisor; static constexpr bool kClamps; };
// Every partial and whole sum of every kernel fits 16 bits, so the sums are formed in 16-bit
// lanes.

// A kernel routine of one level: writes every destination row; 0 done, 2 out of memory.
typedef StatusCode (*KernelRoutine)(RenderJob FAR* job);

constexpr i16 kLevelRangeMessage = IDS_FIRST_RANGE_MESSAGE;  // "The level must be ... (1..5)."
constexpr i16 kLevelCount = 5;

namespace level_kernel {

// Sums in 16-bit lanes (lanes.h).
using lanes::Int16;
using lanes::Int8;

#define FX_INLINE FX_LANES_INLINE

// One byte or term (T = int) or the lanes from there (T = V).
using lanes::Load;
using lanes::LoadBytes;
using lanes::Store;

// A row is filtered in pieces of at most this many bytes (a whole number of pixels), so that
// the column terms of a piece fit a small buffer on the stack.
constexpr int kPieceBytes = 3 * 512;
constexpr int kMaxBytesPerPixel = 4;

// Byte b of a row of `width` pixels, where bytes before the row or past its end stand for the
// same colour byte of the first or the last column.
inline int EdgeByte(int b, int width, int bytesPerPixel) {
  const int rowBytes = width * bytesPerPixel;
  if (b < 0) return ((b % bytesPerPixel) + bytesPerPixel) % bytesPerPixel;
  if (b >= rowBytes) return (width - 1) * bytesPerPixel + (b - rowBytes) % bytesPerPixel;
  return b;
}

template <typename K>
constexpr bool IsSymmetric() {
  for (int i = 0; i < K::kSize; ++i)
    for (int j = 0; j < K::kSize; ++j)
      if (K::kWeights[i][j] != K::kWeights[K::kSize - 1 - i][j] || K::kWeights[i][j] != K::kWeights[i][K::kSize - 1 - j])
        return false;
  return true;
}

// The first column term that equals term j (the kernel's columns R + j' and R + j hold the same
// weights), so that equal terms are formed once.
template <typename K>
constexpr int FirstEqualTerm(int j) {
  constexpr int kRadius = K::kSize / 2;
  for (int earlier = 0; earlier < j; ++earlier) {
    bool same = true;
    for (int i = 0; i < K::kSize; ++i) same = same && K::kWeights[i][kRadius + earlier] == K::kWeights[i][kRadius + j];
    if (same) return earlier;
  }
  return j;
}

// A kernel's weighted sum as a byte: divided by kDivisor, truncating; a kernel that clamps
// gives 0 for a sum of at most 0 and 255 for one of 255 x kDivisor or more. T: int for one sum,
// V for lanes.
template <typename K, typename T>
FX_INLINE T ToByte(T sum) {
  if constexpr (K::kClamps) {
    const T zero = sum - sum;
    const T positive = sum > 0 ? sum : zero;
    const T quotient = positive / static_cast<i16>(K::kDivisor);
    return quotient < 255 ? quotient : zero + 255;
  } else {
    return sum / static_cast<i16>(K::kDivisor);
  }
}

// The source rows of the window, as plain byte pointers.
template <typename K>
struct Rows {
  const u8* row[K::kSize];
};

// Weight `w` times v, for a weight known when compiling (a sum or a difference for 1 and -1).
template <int w, typename T>
FX_INLINE T Weighted(T v) {
  if constexpr (w == 1) return v;
  else if constexpr (w == -1) return -v;
  else return v * static_cast<i16>(w);
}
template <int w, typename T>
FX_INLINE void AddWeighted(T& sum, T v) {
  if constexpr (w == 1) sum += v;
  else if constexpr (w == -1) sum -= v;
  else if constexpr (w != 0) sum += v * static_cast<i16>(w);
}

// The kernel's rows taken in mirrored pairs: pair i (i < R) is row i plus row size - 1 - i of a
// column, pair R the middle row alone. The kernels are symmetric, so a column term needs only
// these R + 1 sums, and they are shared by every term. T: int for one byte, V for lanes.
template <typename K, typename T>
struct Pairs {
  T sum[K::kSize / 2 + 1];
};

template <typename K, typename T>
FX_INLINE Pairs<K, T> PairsAt(const Rows<K>& rows, int b) {
  constexpr int kRadius = K::kSize / 2;
  Pairs<K, T> pairs;
  for (int i = 0; i < kRadius; ++i) pairs.sum[i] = LoadBytes<T>(rows.row[i] + b) + LoadBytes<T>(rows.row[K::kSize - 1 - i] + b);
  pairs.sum[kRadius] = LoadBytes<T>(rows.row[kRadius] + b);
  return pairs;
}

// Term j of a column: what the column adds, through the kernel's column R + j, to the sum of
// the pixel j columns away (left and right agree).
template <typename K, int j, int i = 0, typename T>
FX_INLINE T ColumnTerm(const Pairs<K, T>& pairs) {
  constexpr int kRadius = K::kSize / 2;
  constexpr int w = K::kWeights[i][kRadius + j];
  if constexpr (i == kRadius) {
    return Weighted<w>(pairs.sum[i]);
  } else {
    T sum = ColumnTerm<K, j, i + 1>(pairs);
    AddWeighted<w>(sum, pairs.sum[i]);
    return sum;
  }
}

template <typename K>
struct Piece {
  static constexpr int kRadius = K::kSize / 2;
  static constexpr int kReach = kRadius * kMaxBytesPerPixel;  // bytes beyond a piece's edge
  i16 terms[kRadius + 1][kPieceBytes + 2 * kReach];
};

// Every distinct term of the column of byte b (a byte of the row) into the term rows at `at`.
template <typename K, typename T>
FX_INLINE void FormColumnTerms(const Rows<K>& rows, int b, Piece<K>& piece, int at) {
  const Pairs<K, T> pairs = PairsAt<K, T>(rows, b);
  Store(piece.terms[0] + at, ColumnTerm<K, 0>(pairs));
  if constexpr (Piece<K>::kRadius >= 1)
    if constexpr (FirstEqualTerm<K>(1) == 1) Store(piece.terms[1] + at, ColumnTerm<K, 1>(pairs));
  if constexpr (Piece<K>::kRadius >= 2)
    if constexpr (FirstEqualTerm<K>(2) == 2) Store(piece.terms[2] + at, ColumnTerm<K, 2>(pairs));
}

// The sum of the byte whose own column's terms are at `at` in the term rows (T: int for one
// byte, V for the lanes from there).
template <typename K, typename T>
FX_INLINE T NeighbourhoodSum(const Piece<K>& piece, int at, int step) {
  T sum = Load<T>(piece.terms[0] + at);
  if constexpr (Piece<K>::kRadius >= 1) {
    const i16* t = piece.terms[FirstEqualTerm<K>(1)] + at;
    sum += Load<T>(t - step) + Load<T>(t + step);
  }
  if constexpr (Piece<K>::kRadius >= 2) {
    const i16* t = piece.terms[FirstEqualTerm<K>(2)] + at;
    sum += Load<T>(t - 2 * step) + Load<T>(t + 2 * step);
  }
  return sum;
}

// The destination bytes from..to of one row: each is the sum, over the columns of its
// neighbourhood, of the term for that column's distance, turned into a byte. kBytesPerPixel
// is the pixel size when known at compile time (0: use bytesPerPixel); V the lanes.
template <typename K, int kBytesPerPixel, typename V>
FX_INLINE void FilterPiece(const Rows<K>& rows, u8* dst, int from, int to, int width, int bytesPerPixel) {
  static_assert(K::kSize == 3 || K::kSize == 5);
  static_assert(IsSymmetric<K>());
  constexpr int kRadius = Piece<K>::kRadius;
  constexpr int kLanes = lanes::Count<V>();
  const int step = kBytesPerPixel != 0 ? kBytesPerPixel : bytesPerPixel;
  const int rowBytes = width * step;
  Piece<K> piece;
  // The column terms of the piece widened by the kernel's reach on either side; term row entry
  // b - first belongs to byte b.
  const int first = from - kRadius * step, last = to + kRadius * step;
  const int inside = last < rowBytes ? last : rowBytes;
  int b = first;
  for (; b < last && b < 0; ++b)
    FormColumnTerms<K, int>(rows, EdgeByte(b, width, step), piece, b - first);
  for (; b + kLanes <= inside; b += kLanes) FormColumnTerms<K, V>(rows, b, piece, b - first);
  for (; b < inside; ++b) FormColumnTerms<K, int>(rows, b, piece, b - first);
  for (; b < last; ++b) FormColumnTerms<K, int>(rows, EdgeByte(b, width, step), piece, b - first);

  const int count = to - from, origin = kRadius * step;
  int k = 0;
  for (; k + kLanes <= count; k += kLanes)
    lanes::StoreBytes(dst + from + k, ToByte<K>(NeighbourhoodSum<K, V>(piece, origin + k, step)));
  for (; k < count; ++k)
    dst[from + k] = static_cast<u8>(ToByte<K>(NeighbourhoodSum<K, int>(piece, origin + k, step)));
}

// Every colour byte of one row; the padding after the row is not touched.
template <typename K, int kBytesPerPixel, typename V>
FX_INLINE void FilterRowIn(const RowPointer FAR* window, RowPointer dst, int width, int bytesPerPixel) {
  Rows<K> rows;
  for (int i = 0; i < K::kSize; ++i) rows.row[i] = window[i];
  const int rowBytes = width * bytesPerPixel;
  const int pieceBytes = kPieceBytes / bytesPerPixel * bytesPerPixel;
  for (int from = 0; from < rowBytes; from += pieceBytes) {
    const int to = from + pieceBytes < rowBytes ? from + pieceBytes : rowBytes;
    FilterPiece<K, kBytesPerPixel, V>(rows, dst, from, to, width, bytesPerPixel);
  }
}

#undef FX_INLINE

// The row filter in eight lanes (any x86-64 processor) and in sixteen (AVX2): the same sums in
// the same 16-bit lanes, so the same bytes.
template <typename K, int kBytesPerPixel>
void FilterRowPlain(const RowPointer FAR* window, RowPointer dst, int width, int bytesPerPixel) {
  FilterRowIn<K, kBytesPerPixel, Int8>(window, dst, width, bytesPerPixel);
}
template <typename K, int kBytesPerPixel>
__attribute__((target("avx2"))) void FilterRowAvx2(const RowPointer FAR* window, RowPointer dst, int width,
                                                   int bytesPerPixel) {
  FilterRowIn<K, kBytesPerPixel, Int16>(window, dst, width, bytesPerPixel);
}

typedef void (*RowFilter)(const RowPointer FAR* window, RowPointer dst, int width, int bytesPerPixel);

// The row filter of kernel K for this processor and pixel size (null for a size the filters
// never receive).
template <typename K>
RowFilter ChooseRowFilter(int bytesPerPixel, bool avx2) {
  // Pictures reach the filters at 24 bits; the three-byte pixel is the fast case.
  if (bytesPerPixel == 3) return avx2 ? FilterRowAvx2<K, 3> : FilterRowPlain<K, 3>;
  if (bytesPerPixel >= 1 && bytesPerPixel <= kMaxBytesPerPixel) return avx2 ? FilterRowAvx2<K, 0> : FilterRowPlain<K, 0>;
  return nullptr;
}

}  // namespace level_kernel

// Filters the whole picture with kernel K, its rows in bands, each band through a clamped row
// window of its own opened before any band starts.
template <typename K>
StatusCode ApplyKernel(RenderJob FAR* job) {
  const level_kernel::RowFilter filter =
      level_kernel::ChooseRowFilter<K>(job->bytesPerPixel, __builtin_cpu_supports("avx2"));
  const int bands = PlanAreaBands(job->height, 8);
  RowWindow windows[kMaxRowBands];
  for (int band = 0; band < bands; ++band) {
    if (OpenRowWindow(&windows[band], K::kSize, 0) == StatusNoMemory) {
      while (band > 0) CloseRowWindow(&windows[--band]);
      return StatusNoMemory;
    }
  }
  ForEachRowBand(job->height, bands, [&](int firstRow, int rowCount, int band) {
    RowWindow& window = windows[band];
    window.current = static_cast<i16>(firstRow - 1);
    for (int y = firstRow; y < firstRow + rowCount && AdvanceRowWindowClamped(&window, job) > 0; ++y)
      if (filter != nullptr) filter(window.rows, window.destRow, job->width, job->bytesPerPixel);
  });
  for (int band = bands - 1; band >= 0; --band) CloseRowWindow(&windows[band]);
  return 0;
}

// The render routine of both filters: the level of the block picks one of the five kernel
// routines; any other level is refused with the range message before anything is written.
inline StatusCode RenderLevelKernel(RenderJob FAR* job, const KernelRoutine (&routines)[kLevelCount]) {
  const i16 level = ReadBlockWord(job->params, 0);
  if (level < 1 || level > kLevelCount) return kLevelRangeMessage;
  return routines[level - 1](job);
}
