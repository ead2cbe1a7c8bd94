// The fixed-kernel filters of Blur and Sharpen: one square kernel of 3 or 5 rows applied to
// every colour byte of every pixel, rows and columns beyond the picture repeating its edge
// rows and columns, and the render routine that picks the kernel by the block's level.
#pragma once

#include <cstring>
#include <utility>

#include "area_common.h"

// A kernel: its size (3 or 5), its weights (symmetric; rows top to bottom), and how a
// weighted sum becomes a byte value 0..255, for one sum (int) or several at once (Lanes):
//   struct K { static constexpr int kSize; static constexpr i8 kWeights[kSize][kSize];
//              template <typename T> static T ToByte(T sum); };
// Every partial and whole sum of every kernel fits 16 bits, so the sums are formed in 16-bit
// lanes.

// A kernel routine of one level: writes every destination row; 0 done, 2 out of memory.
typedef StatusCode (*KernelRoutine)(RenderJob FAR* job);

constexpr i16 kLevelRangeMessage = IDS_FIRST_RANGE_MESSAGE;  // "The level must be ... (1..5)."
constexpr i16 kLevelCount = 5;

namespace level_kernel {

// Eight 16-bit sums, and eight bytes (one SSE2 register of sums).
typedef i16 Lanes __attribute__((vector_size(16)));
typedef u8 ByteLanes __attribute__((vector_size(8)));
constexpr int kLanes = 8;

inline Lanes LoadBytes(const u8* p) {
  ByteLanes bytes;
  std::memcpy(&bytes, p, sizeof bytes);
  return __builtin_convertvector(bytes, Lanes);
}
inline Lanes LoadLanes(const i16* p) {
  Lanes lanes;
  std::memcpy(&lanes, p, sizeof lanes);
  return lanes;
}
inline void StoreLanes(i16* p, Lanes lanes) { std::memcpy(p, &lanes, sizeof lanes); }
inline void StoreBytes(u8* p, Lanes values) {
  const ByteLanes bytes = __builtin_convertvector(values, ByteLanes);
  std::memcpy(p, &bytes, sizeof bytes);
}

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

// The source rows of the window, as plain byte pointers.
template <typename K>
struct Rows {
  const u8* row[K::kSize];
};

// Term j of byte b: what the column of that byte adds, through the kernel's column R + j, to
// the sum of the pixel j columns away (the kernel is symmetric, so left and right agree).
template <typename K, int j>
i16 ColumnTerm(const Rows<K>& rows, int b) {
  constexpr int kRadius = K::kSize / 2;
  int sum = 0;
  for (int i = 0; i < K::kSize; ++i) sum += K::kWeights[i][kRadius + j] * rows.row[i][b];
  return static_cast<i16>(sum);
}

// The same for the kLanes bytes from b on.
template <typename K, int j>
Lanes ColumnTerms(const Rows<K>& rows, int b) {
  constexpr int kRadius = K::kSize / 2;
  Lanes sum = {};
  for (int i = 0; i < K::kSize; ++i) {
    if (K::kWeights[i][kRadius + j] != 0)
      sum += static_cast<i16>(K::kWeights[i][kRadius + j]) * LoadBytes(rows.row[i] + b);
  }
  return sum;
}

// The terms of every column of a piece, the piece's bytes from..to (end excluded) widened by
// the kernel's reach on either side, each term formed once.
template <typename K, int j>
void FormTerms(const Rows<K>& rows, int from, int to, int width, int bytesPerPixel, i16* terms) {
  const int rowBytes = width * bytesPerPixel;
  // terms[b - from] is the term of byte b.
  int b = from;
  for (; b < to && b < 0; ++b) terms[b - from] = ColumnTerm<K, j>(rows, EdgeByte(b, width, bytesPerPixel));
  const int inside = to < rowBytes ? to : rowBytes;
  for (; b + kLanes <= inside; b += kLanes) StoreLanes(terms + (b - from), ColumnTerms<K, j>(rows, b));
  for (; b < inside; ++b) terms[b - from] = ColumnTerm<K, j>(rows, b);
  for (; b < to; ++b) terms[b - from] = ColumnTerm<K, j>(rows, EdgeByte(b, width, bytesPerPixel));
}

template <typename K>
struct Piece {
  static constexpr int kRadius = K::kSize / 2;
  static constexpr int kReach = kRadius * kMaxBytesPerPixel;  // bytes beyond a piece's edge
  i16 terms[kRadius + 1][kPieceBytes + 2 * kReach];
};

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

// The sum of the byte whose own column's terms are at `at` in the term rows (T: int for one
// byte, Lanes for the kLanes bytes from there).
template <typename K, typename T, typename Load>
inline __attribute__((always_inline)) T NeighbourhoodSum(const Piece<K>& piece, int at, int step, Load load) {
  T sum = load(piece.terms[0] + at);
  [&]<int... j>(std::integer_sequence<int, j...>) {
    ((sum += load(piece.terms[FirstEqualTerm<K>(j + 1)] + at - (j + 1) * step) +
             load(piece.terms[FirstEqualTerm<K>(j + 1)] + at + (j + 1) * step)),
     ...);
  }(std::make_integer_sequence<int, Piece<K>::kRadius>{});
  return sum;
}

// The destination bytes from..to of one row: each is the sum, over the columns of its
// neighbourhood, of the term for that column's distance, turned into a byte. kBytesPerPixel
// is the pixel size when known at compile time (0: use bytesPerPixel).
template <typename K, int kBytesPerPixel>
void FilterPiece(const Rows<K>& rows, u8* dst, int from, int to, int width, int bytesPerPixel) {
  constexpr int kRadius = Piece<K>::kRadius;
  const int step = kBytesPerPixel != 0 ? kBytesPerPixel : bytesPerPixel;
  Piece<K> piece;
  const int first = from - kRadius * step, last = to + kRadius * step;
  [&]<int... j>(std::integer_sequence<int, j...>) {
    ((FirstEqualTerm<K>(j) == j ? FormTerms<K, j>(rows, first, last, width, step, piece.terms[j]) : void()), ...);
  }(std::make_integer_sequence<int, kRadius + 1>{});
  const int count = to - from, origin = kRadius * step;
  int k = 0;
  for (; k + kLanes <= count; k += kLanes)
    StoreBytes(dst + from + k, K::ToByte(NeighbourhoodSum<K, Lanes>(piece, origin + k, step,
                                                                    [](const i16* p) { return LoadLanes(p); })));
  for (; k < count; ++k)
    dst[from + k] = static_cast<u8>(
        K::ToByte(NeighbourhoodSum<K, int>(piece, origin + k, step, [](const i16* p) { return int{*p}; })));
}

// Every colour byte of one row; the padding after the row is not touched.
template <typename K, int kBytesPerPixel>
void FilterRow(const RowPointer FAR* window, RowPointer dst, int width, int bytesPerPixel) {
  Rows<K> rows;
  for (int i = 0; i < K::kSize; ++i) rows.row[i] = window[i];
  const int rowBytes = width * bytesPerPixel;
  const int pieceBytes = kPieceBytes / bytesPerPixel * bytesPerPixel;
  for (int from = 0; from < rowBytes; from += pieceBytes) {
    const int to = from + pieceBytes < rowBytes ? from + pieceBytes : rowBytes;
    FilterPiece<K, kBytesPerPixel>(rows, dst, from, to, width, bytesPerPixel);
  }
}

}  // namespace level_kernel

// Filters the whole picture with kernel K, its rows in bands, each band through a clamped row
// window of its own opened before any band starts.
template <typename K>
StatusCode ApplyKernel(RenderJob FAR* job) {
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
    for (int y = firstRow; y < firstRow + rowCount && AdvanceRowWindowClamped(&window, job) > 0; ++y) {
      // Pictures reach the filters at 24 bits; the three-byte pixel is the fast case.
      if (job->bytesPerPixel == 3)
        level_kernel::FilterRow<K, 3>(window.rows, window.destRow, job->width, 3);
      else if (job->bytesPerPixel >= 1 && job->bytesPerPixel <= level_kernel::kMaxBytesPerPixel)
        level_kernel::FilterRow<K, 0>(window.rows, window.destRow, job->width, job->bytesPerPixel);
    }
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
