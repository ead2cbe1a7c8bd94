// Reduce Noise: smooths flat areas and leaves edges alone. For every colour byte the activity
// of its 3 x 3 neighbourhood (how much the opposite neighbours differ, the byte itself left
// out) is compared with the level's threshold; below it the byte becomes the mean of its 3 x 3
// or 5 x 5 neighbourhood, otherwise it keeps its value. Rows and columns outside the picture
// repeat the edge rows and columns.
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "area_common.h"
#include "lanes.h"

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

// ---- Vector helpers ---------------------------------------------------------------------------

// Bytes widened to 16-bit lanes (lanes.h); every activity (at most 1530) and every sum (at most
// 25 x 255) fits them.
using lanes::Word16;
using lanes::Word8;

#define FX_INLINE FX_LANES_INLINE

// One byte or sum (T = int) or the lanes from p on (T = V).
using lanes::LoadBytes;
using lanes::Load;

template <typename T>
FX_INLINE T Difference(T a, T b) {
  return (a > b ? a : b) - (a > b ? b : a);
}

// ---- One row -------------------------------------------------------------------------------------

// A row is filtered in spans of up to this many pixels. A span reads its source rows from two
// pixels before it to two pixels after it; inside the picture straight from the rows, at the
// picture's edges from copies in which the columns beyond the edge stand for its first or last
// column, so that every neighbour is read without a test.
constexpr int kPiecePixels = 512;
constexpr int kReach = 2;  // pixels read beyond the pixel on either side
constexpr int kPieceBytes = (kPiecePixels + 2 * kReach) * kBytesPerPixel;

// A span's source rows: entry r points at the span's first byte in row r, with kReach pixels
// readable before the span and after it.
template <int Size>
struct SpanRows {
  const u8* row[Size];
};

template <int Size>
struct Piece {
  u8 row[Size][kPieceBytes];   // copies of the source rows at the picture's edges
  u16 columnSum[kPieceBytes];  // of each byte over the Size rows, from kReach pixels before the span
};

// Pixels x0 ... x1 - 1 of the rows, with the reach beyond them, copied into the piece;
// returns the span's rows in the copies.
template <int Size>
SpanRows<Size> CopyPiece(Piece<Size>& piece, const RowPointer (&rows)[Size], int x0, int x1, i16 width) {
  const int first = x0 - kReach < 0 ? 0 : x0 - kReach;
  const int last = x1 + kReach > width ? width : x1 + kReach;  // columns first ... last - 1 exist
  SpanRows<Size> span;
  for (int r = 0; r < Size; ++r) {
    u8* out = piece.row[r];
    const int at = (first - (x0 - kReach)) * kBytesPerPixel;
    std::memcpy(out + at, rows[r] + first * kBytesPerPixel, static_cast<size_t>(last - first) * kBytesPerPixel);
    for (int x = x0 - kReach; x < first; ++x)
      std::memcpy(out + (x - (x0 - kReach)) * kBytesPerPixel, rows[r], kBytesPerPixel);
    for (int x = last; x < x1 + kReach; ++x)
      std::memcpy(out + (x - (x0 - kReach)) * kBytesPerPixel, rows[r] + (width - 1) * kBytesPerPixel,
                  kBytesPerPixel);
    span.row[r] = out + kReach * kBytesPerPixel;
  }
  return span;
}

// The span's rows read in place (the span and its reach lie inside the picture).
template <int Size>
SpanRows<Size> RowsInPlace(const RowPointer (&rows)[Size], int x0) {
  SpanRows<Size> span;
  for (int r = 0; r < Size; ++r) span.row[r] = rows[r] + x0 * kBytesPerPixel;
  return span;
}

// The column sums of `bytes` bytes from kReach pixels before the span on.
template <int Size, typename V>
FX_INLINE void SumColumns(const SpanRows<Size>& span, u16* columnSum, int bytes) {
  constexpr int kLanes = lanes::Count<V>();
  const int origin = -kReach * kBytesPerPixel;
  int i = 0;
  for (; i + kLanes <= bytes; i += kLanes) {
    V sum = LoadBytes<V>(span.row[0] + origin + i);
#pragma GCC unroll 8
    for (int r = 1; r < Size; ++r) sum += LoadBytes<V>(span.row[r] + origin + i);
    lanes::Store(columnSum + i, sum);
  }
  for (; i < bytes; ++i) {
    u16 sum = 0;
    for (int r = 0; r < Size; ++r) sum = static_cast<u16>(sum + span.row[r][origin + i]);
    columnSum[i] = sum;
  }
}

// Byte i of the span: its activity, 2|N - S| + |NW - SE| + |NE - SW| + 2|W - E|, and the sum of
// its 3 x 3 or 5 x 5 neighbourhood; for one byte (T = int) or the lanes from there (T = V).
template <int Size, typename T>
FX_INLINE void Measure(const SpanRows<Size>& span, const u16* columnSum, int i, T& activity, T& sum) {
  constexpr int kCentre = Size / 2;
  constexpr int kStep = kBytesPerPixel;
  const u8* up = span.row[kCentre - 1] + i;
  const u8* middle = span.row[kCentre] + i;
  const u8* down = span.row[kCentre + 1] + i;
  activity = 2 * Difference(LoadBytes<T>(up), LoadBytes<T>(down)) +
             Difference(LoadBytes<T>(up - kStep), LoadBytes<T>(down + kStep)) +
             Difference(LoadBytes<T>(up + kStep), LoadBytes<T>(down - kStep)) +
             2 * Difference(LoadBytes<T>(middle - kStep), LoadBytes<T>(middle + kStep));
  const u16* sums = columnSum + kReach * kBytesPerPixel + i;
  sum = Load<T>(sums);
  for (int dx = 1; dx <= Size / 2; ++dx) sum += Load<T>(sums - dx * kStep) + Load<T>(sums + dx * kStep);
}

// The pixels of one span of a destination row: every flat byte (activity below the threshold)
// takes its mean, every other byte its source value.
template <int Size, typename V>
FX_INLINE void ReduceSpan(const SpanRows<Size>& span, u16* columnSum, u8 FAR* out, int pixels, u16 threshold) {
  constexpr int kLanes = lanes::Count<V>();
  constexpr u16 kDivisor = Size * Size;
  const int count = pixels * kBytesPerPixel;
  SumColumns<Size, V>(span, columnSum, count + 2 * kReach * kBytesPerPixel);
  int i = 0;
  const V limit = V{} + threshold;
  for (; i + kLanes <= count; i += kLanes) {
    V activity, sum;
    Measure<Size, V>(span, columnSum, i, activity, sum);
    const V source = LoadBytes<V>(span.row[Size / 2] + i);
    lanes::StoreBytes(out + i, activity < limit ? sum / kDivisor : source);
  }
  for (; i < count; ++i) {
    int activity, sum;
    Measure<Size, int>(span, columnSum, i, activity, sum);
    out[i] = activity < threshold ? static_cast<u8>(sum / kDivisor) : span.row[Size / 2][i];
  }
}

// One destination row from its source rows (edge rows repeated), span by span: the edge
// pixels from copies, the pixels between them in place.
template <int Size, typename V>
FX_INLINE void ReduceRowIn(const RowPointer (&rows)[Size], u8 FAR* dst, i16 width, u16 threshold) {
  Piece<Size> piece;
  const auto reduceCopied = [&](int x0, int x1) __attribute__((always_inline)) {
    ReduceSpan<Size, V>(CopyPiece(piece, rows, x0, x1, width), piece.columnSum, dst + x0 * kBytesPerPixel,
                        x1 - x0, threshold);
  };
  if (width <= 2 * kReach) {
    reduceCopied(0, width);
    return;
  }
  reduceCopied(0, kReach);
  for (int x0 = kReach; x0 < width - kReach; x0 += kPiecePixels) {
    const int x1 = x0 + kPiecePixels < width - kReach ? x0 + kPiecePixels : width - kReach;
    ReduceSpan<Size, V>(RowsInPlace(rows, x0), piece.columnSum, dst + x0 * kBytesPerPixel, x1 - x0, threshold);
  }
  reduceCopied(width - kReach, width);
}

#undef FX_INLINE

// The row routine in eight lanes (any x86-64 processor) and in sixteen (AVX2): the same sums in
// the same 16-bit lanes, so the same bytes.
template <int Size>
void ReduceRowPlain(const RowPointer (&rows)[Size], u8 FAR* dst, i16 width, u16 threshold) {
  ReduceRowIn<Size, Word8>(rows, dst, width, threshold);
}
template <int Size>
__attribute__((target("avx2"))) void ReduceRowAvx2(const RowPointer (&rows)[Size], u8 FAR* dst, i16 width,
                                                   u16 threshold) {
  ReduceRowIn<Size, Word16>(rows, dst, width, threshold);
}

// Every row, in bands: each destination byte is its source byte, or its mean where it is flat;
// the bytes after the row's pixels are the source row's.
template <int Size>
StatusCode ReduceNoise(RenderJob FAR* job, u16 threshold) {
  const RowTable src = Shell()->srcRows;
  const RowTable dst = Shell()->dstRows;
  const auto reduceRow = __builtin_cpu_supports("avx2") ? ReduceRowAvx2<Size> : ReduceRowPlain<Size>;
  const int pixelBytes = job->width * kBytesPerPixel;
  ForEachRowBand(job->height, PlanAreaBands(job->height, 8), [&](int firstRow, int rowCount, int) {
    RowPointer rows[Size];
    for (int y = firstRow; y < firstRow + rowCount; ++y) {
      u8 FAR* out = GetRowPointer(dst, static_cast<i16>(y));
      GetRowsClamped(src, static_cast<i16>(y - Size / 2), Size, rows, job);
      if (job->rowBytes > pixelBytes)
        std::memcpy(out + pixelBytes, rows[Size / 2] + pixelBytes, static_cast<size_t>(job->rowBytes - pixelBytes));
      reduceRow(rows, out, job->width, threshold);
    }
  });
  return 0;
}

StatusCode ReduceNoise3x3(RenderJob FAR* job, u16 threshold) { return ReduceNoise<3>(job, threshold); }
StatusCode ReduceNoise5x5(RenderJob FAR* job, u16 threshold) { return ReduceNoise<5>(job, threshold); }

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
