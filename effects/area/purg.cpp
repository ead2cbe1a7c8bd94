// Reduce Noise: smooths flat areas and leaves edges alone. For every colour byte the activity
// of its 3 x 3 neighbourhood (how much the opposite neighbours differ, the byte itself left
// out) is compared with the level's threshold; below it the byte becomes the mean of its 3 x 3
// or 5 x 5 neighbourhood, otherwise it keeps its value. Rows and columns outside the picture
// repeat the edge rows and columns.
#include <cstdlib>
#include <cstring>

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

// ---- Vector helpers ---------------------------------------------------------------------------

// Eight bytes widened to 16-bit lanes; every activity (at most 1530) and every sum (at most
// 25 x 255) fits them.
typedef u16 Lanes __attribute__((vector_size(16)));
typedef u8 ByteLanes __attribute__((vector_size(8)));
constexpr int kLanes = 8;

inline Lanes LoadLanes(const u8* p) {
  ByteLanes bytes;
  std::memcpy(&bytes, p, sizeof bytes);
  return __builtin_convertvector(bytes, Lanes);
}
inline void StoreLanes(u8 FAR* p, Lanes v) {
  const ByteLanes bytes = __builtin_convertvector(v, ByteLanes);
  std::memcpy(p, &bytes, sizeof bytes);
}
inline Lanes LoadSums(const u16* p) {
  Lanes v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline Lanes Difference(Lanes a, Lanes b) { return a > b ? a - b : b - a; }
inline int Difference(int a, int b) { return a > b ? a - b : b - a; }

// ---- One row -------------------------------------------------------------------------------------

// A row is filtered in pieces of up to this many pixels. Each piece's source rows are copied
// with two pixels more on either side, the columns beyond the picture's edges standing for its
// first or last column, so that every neighbour is read without a test.
constexpr int kPiecePixels = 512;
constexpr int kReach = 2;  // pixels read beyond the pixel on either side
constexpr int kPieceBytes = (kPiecePixels + 2 * kReach) * kBytesPerPixel;

template <int Size>
struct Piece {
  u8 row[Size][kPieceBytes];
  u16 columnSum[kPieceBytes];  // of each byte over the Size rows
};

// Pixels x0 ... x1 - 1 of the rows, with the reach beyond them; entry (x - x0 + 2) x 3 + c is
// byte c of column x.
template <int Size>
void CopyPiece(Piece<Size>& piece, const RowPointer (&rows)[Size], int x0, int x1, i16 width) {
  const int first = x0 - kReach < 0 ? 0 : x0 - kReach;
  const int last = x1 + kReach > width ? width : x1 + kReach;  // columns first ... last - 1 exist
  for (int r = 0; r < Size; ++r) {
    u8* out = piece.row[r];
    const int at = (first - (x0 - kReach)) * kBytesPerPixel;
    std::memcpy(out + at, rows[r] + first * kBytesPerPixel, static_cast<size_t>(last - first) * kBytesPerPixel);
    for (int x = x0 - kReach; x < first; ++x)
      std::memcpy(out + (x - (x0 - kReach)) * kBytesPerPixel, rows[r], kBytesPerPixel);
    for (int x = last; x < x1 + kReach; ++x)
      std::memcpy(out + (x - (x0 - kReach)) * kBytesPerPixel, rows[r] + (width - 1) * kBytesPerPixel,
                  kBytesPerPixel);
  }
}

// The byte at `at` of a piece, its activity, and the sum of its 3 x 3 or 5 x 5 neighbourhood,
// for one byte (int) or eight at a time (Lanes).
template <int Size, typename T, typename Load, typename LoadSum>
void Measure(const Piece<Size>& piece, int at, Load load, LoadSum loadSum, T& activity, T& sum) {
  constexpr int kCentre = Size / 2;
  constexpr int kStep = kBytesPerPixel;
  const u8* up = piece.row[kCentre - 1] + at;
  const u8* middle = piece.row[kCentre] + at;
  const u8* down = piece.row[kCentre + 1] + at;
  // 2|N - S| + |NW - SE| + |NE - SW| + 2|W - E|
  activity = 2 * Difference(load(up), load(down)) + Difference(load(up - kStep), load(down + kStep)) +
             Difference(load(up + kStep), load(down - kStep)) + 2 * Difference(load(middle - kStep), load(middle + kStep));
  sum = T{};
  for (int dx = -(Size / 2); dx <= Size / 2; ++dx) sum += loadSum(piece.columnSum + at + dx * kStep);
}

// The column sums of every byte of a piece, eight at a time.
template <int Size>
void SumColumns(Piece<Size>& piece, int bytes) {
  int i = 0;
  for (; i + kLanes <= bytes; i += kLanes) {
    Lanes sum = LoadLanes(piece.row[0] + i);
    for (int r = 1; r < Size; ++r) sum += LoadLanes(piece.row[r] + i);
    std::memcpy(piece.columnSum + i, &sum, sizeof sum);
  }
  for (; i < bytes; ++i) {
    u16 sum = 0;
    for (int r = 0; r < Size; ++r) sum = static_cast<u16>(sum + piece.row[r][i]);
    piece.columnSum[i] = sum;
  }
}

// Pixels x0 ... x1 - 1 of one destination row, which holds the source row: every flat byte
// (activity below the threshold) takes its mean.
template <int Size>
void ReducePiece(const Piece<Size>& piece, u8 FAR* dst, int x0, int x1, u16 threshold) {
  constexpr u16 kDivisor = Size * Size;
  const int count = (x1 - x0) * kBytesPerPixel;
  const int origin = kReach * kBytesPerPixel;
  u8 FAR* out = dst + x0 * kBytesPerPixel;
  int i = 0;
  const Lanes limit = Lanes{} + threshold;
  for (; i + kLanes <= count; i += kLanes) {
    Lanes activity, sum;
    Measure<Size, Lanes>(piece, origin + i, LoadLanes, LoadSums, activity, sum);
    const Lanes source = LoadLanes(piece.row[Size / 2] + origin + i);
    StoreLanes(out + i, activity < limit ? sum / kDivisor : source);
  }
  for (; i < count; ++i) {
    int activity, sum;
    Measure<Size, int>(
        piece, origin + i, [](const u8* p) { return int{*p}; }, [](const u16* p) { return int{*p}; }, activity, sum);
    if (activity < threshold) out[i] = static_cast<u8>(sum / kDivisor);
  }
}

// One destination row from its source rows (edge rows repeated), piece by piece.
template <int Size>
void ReduceRow(const RowPointer (&rows)[Size], u8 FAR* dst, i16 width, u16 threshold) {
  Piece<Size> piece;
  for (int x0 = 0; x0 < width; x0 += kPiecePixels) {
    const int x1 = x0 + kPiecePixels < width ? x0 + kPiecePixels : width;
    CopyPiece(piece, rows, x0, x1, width);
    SumColumns(piece, (x1 - x0 + 2 * kReach) * kBytesPerPixel);
    ReducePiece(piece, dst, x0, x1, threshold);
  }
}

// Every row, in bands: the destination row starts as the source row, then each flat byte takes
// its mean.
template <int Size>
StatusCode ReduceNoise(RenderJob FAR* job, u16 threshold) {
  const RowTable src = Shell()->srcRows;
  const RowTable dst = Shell()->dstRows;
  ForEachRowBand(job->height, PlanAreaBands(job->height, 8), [&](int firstRow, int rowCount, int) {
    RowPointer rows[Size];
    for (int y = firstRow; y < firstRow + rowCount; ++y) {
      u8 FAR* out = GetRowPointer(dst, static_cast<i16>(y));
      GetRowsClamped(src, static_cast<i16>(y - Size / 2), Size, rows, job);
      std::memcpy(out, rows[Size / 2], static_cast<size_t>(job->rowBytes));
      ReduceRow(rows, out, job->width, threshold);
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
