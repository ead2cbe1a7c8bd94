// Average: every colour byte becomes the mean of the same byte position over the pixel's cell,
// the a x a square of columns x - a/2 ... x + (a+1)/2 - 1 and the same rows, counting only the
// part of the cell inside the picture. The cell size a is 2..50.
#include <emmintrin.h>

#include <array>
#include <cstring>

#include "area_common.h"
#include "lanes.h"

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
constexpr i16 kBytesPerPixel = 3;

// ---- Vector helpers ---------------------------------------------------------------------------

// Sixteen bytes, eight 16-bit sums, four 32-bit totals and four single-precision quotients.
typedef u8 Bytes16 __attribute__((vector_size(16)));
typedef u16 Sums8 __attribute__((vector_size(16)));
typedef u8 Bytes8 __attribute__((vector_size(8)));
typedef i32 Totals4 __attribute__((vector_size(16)));
typedef float Quotients4 __attribute__((vector_size(16)));
typedef u8 Bytes4 __attribute__((vector_size(4)));

using lanes::Load;
using lanes::Store;

// sums[i] += row[i] for i < count. A column sum is at most 50 x 255, so 16 bits hold it.
void AddRow(u16* sums, const u8 FAR* row, int count) {
  int i = 0;
  for (; i + 8 <= count; i += 8)
    Store(sums + i, Load<Sums8>(sums + i) + __builtin_convertvector(Load<Bytes8>(row + i), Sums8));
  for (; i < count; ++i) sums[i] = static_cast<u16>(sums[i] + row[i]);
}

// sums[i] += entering[i] - leaving[i] for i < count: the cell moves down one row.
void ReplaceRow(u16* sums, const u8 FAR* entering, const u8 FAR* leaving, int count) {
  int i = 0;
  for (; i + 8 <= count; i += 8)
    Store(sums + i, Load<Sums8>(sums + i) + __builtin_convertvector(Load<Bytes8>(entering + i), Sums8) -
                        __builtin_convertvector(Load<Bytes8>(leaving + i), Sums8));
  for (; i < count; ++i) sums[i] = static_cast<u16>(sums[i] + entering[i] - leaving[i]);
}

// sums[i] -= row[i] for i < count.
void SubtractRow(u16* sums, const u8 FAR* row, int count) {
  int i = 0;
  for (; i + 8 <= count; i += 8)
    Store(sums + i, Load<Sums8>(sums + i) - __builtin_convertvector(Load<Bytes8>(row + i), Sums8));
  for (; i < count; ++i) sums[i] = static_cast<u16>(sums[i] - row[i]);
}

// Sixteen values 0..255 in four lanes of 32 bits, as bytes.
Bytes16 NarrowToBytes(Totals4 a, Totals4 b, Totals4 c, Totals4 d) {
  const __m128i low = _mm_packs_epi32(__m128i(a), __m128i(b));
  const __m128i high = _mm_packs_epi32(__m128i(c), __m128i(d));
  return Bytes16(_mm_packus_epi16(low, high));
}

// The reciprocal of every divisor a cell can have (1..50 columns times 1..50 rows): for such a
// divisor and a total at most 255 times it, the product of the two, truncated, is exactly the
// integer quotient.
constexpr int kMaxDivisor = kMaxCellSize * kMaxCellSize;
const float* Reciprocals() {
  static const std::array<float, kMaxDivisor + 1> table = [] {
    std::array<float, kMaxDivisor + 1> t{};
    for (int d = 1; d <= kMaxDivisor; ++d) t[d] = lanes::Reciprocal(static_cast<u16>(d));
    return t;
  }();
  return table.data();
}

// out[i] := (high[i] - low[i]) / divisor, truncated, for i < count; from i = from on, the
// scalar twin of DivideTotals.
void DivideTotalsScalar(u8* out, const u32* high, const u32* low, u16 divisor, int from, int count) {
  const float reciprocal = Reciprocals()[divisor];
  for (int i = from; i < count; ++i)
    out[i] = static_cast<u8>(static_cast<i32>(static_cast<float>(static_cast<i32>(high[i] - low[i])) * reciprocal));
}
void DivideTotals(u8* out, const u32* high, const u32* low, u16 divisor, int count) {
  const float reciprocal = Reciprocals()[divisor];
  const Quotients4 r = {reciprocal, reciprocal, reciprocal, reciprocal};
  const auto quotients = [&](int i) {
    const Totals4 total = Load<Totals4>(high + i) - Load<Totals4>(low + i);
    return __builtin_convertvector(__builtin_convertvector(total, Quotients4) * r, Totals4);
  };
  int i = 0;
  for (; i + 16 <= count; i += 16) Store(out + i, NarrowToBytes(quotients(i), quotients(i + 4), quotients(i + 8), quotients(i + 12)));
  for (; i + 4 <= count; i += 4) Store(out + i, __builtin_convertvector(quotients(i), Bytes4));
  DivideTotalsScalar(out, high, low, divisor, i, count);
}

// Running totals of interleaved blue, green and red sums: totals[0..2] := 0 and
// totals[b + 3] := totals[b] + sums[b] for b < count (a multiple of three). The scalar form.
void RunningTotalsScalar(u32* totals, const u16* sums, int from, int count) {
  for (int b = from; b < count; ++b) totals[b + 3] = totals[b] + sums[b];
}

// The totals of four pixels (twelve sums in three lanes of four) with the three channels'
// totals so far, carry = {blue, green, red, blue}, {green, red, blue, green},
// {red, blue, green, red}; the carry moves on by the four pixels.
inline __attribute__((always_inline)) void FourPixelTotals(__m128i (&t)[3], __m128i (&carry)[3]) {
  // Add each value three places back, then the pair sums six places back: each lane then holds
  // its channel's sum over the four pixels up to its own.
  const __m128i by3[3] = {_mm_slli_si128(t[0], 12), _mm_or_si128(_mm_srli_si128(t[0], 4), _mm_slli_si128(t[1], 12)),
                          _mm_or_si128(_mm_srli_si128(t[1], 4), _mm_slli_si128(t[2], 12))};
  for (int i = 0; i < 3; ++i) t[i] = _mm_add_epi32(t[i], by3[i]);
  const __m128i by6[2] = {_mm_slli_si128(t[0], 8), _mm_or_si128(_mm_srli_si128(t[0], 8), _mm_slli_si128(t[1], 8))};
  t[1] = _mm_add_epi32(t[1], by6[0]);
  t[2] = _mm_add_epi32(t[2], by6[1]);
  for (int i = 0; i < 3; ++i) t[i] = _mm_add_epi32(t[i], carry[i]);
  carry[0] = _mm_shuffle_epi32(t[2], _MM_SHUFFLE(1, 3, 2, 1));
  carry[1] = _mm_shuffle_epi32(t[2], _MM_SHUFFLE(2, 1, 3, 2));
  carry[2] = _mm_shuffle_epi32(t[2], _MM_SHUFFLE(3, 2, 1, 3));
}

// RunningTotalsScalar over the whole row, eight pixels at a time while they last.
void RunningTotals(u32* totals, const u16* sums, int count) {
  totals[0] = totals[1] = totals[2] = 0;
  __m128i carry[3] = {_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()};
  const __m128i zero = _mm_setzero_si128();
  int b = 0;
  for (; b + 24 <= count; b += 24) {
    const __m128i s[3] = {Load<__m128i>(sums + b), Load<__m128i>(sums + b + 8), Load<__m128i>(sums + b + 16)};
    __m128i first[3] = {_mm_unpacklo_epi16(s[0], zero), _mm_unpackhi_epi16(s[0], zero), _mm_unpacklo_epi16(s[1], zero)};
    __m128i second[3] = {_mm_unpackhi_epi16(s[1], zero), _mm_unpacklo_epi16(s[2], zero), _mm_unpackhi_epi16(s[2], zero)};
    FourPixelTotals(first, carry);
    FourPixelTotals(second, carry);
    for (int i = 0; i < 3; ++i) Store(totals + b + 3 + 4 * i, first[i]);
    for (int i = 0; i < 3; ++i) Store(totals + b + 15 + 4 * i, second[i]);
  }
  RunningTotalsScalar(totals, sums, b, count);
}

// ---- The band routine -------------------------------------------------------------------------

// The scratch block of one band: the column sums of one row (one 16-bit sum per byte of the
// row, over the cell's rows inside the picture), then their running totals along the row
// (entry 3x + c is the sum of byte position c over columns 0 ... x - 1).
struct AverageScratch {
  u16* sums;
  u32* prefix;
};

u32 SumsBytes(i16 width) { return (static_cast<u32>(width) * kBytesPerPixel * sizeof(u16) + 15) / 16 * 16; }
u32 ScratchBytes(i16 width) {
  return SumsBytes(width) + (static_cast<u32>(width) + 1) * kBytesPerPixel * sizeof(u32);
}
AverageScratch ScratchIn(u8 FAR* block, i16 width) {
  return {reinterpret_cast<u16*>(block), reinterpret_cast<u32*>(block + SumsBytes(width))};
}

// The rows of the cell of row y that lie inside the picture: first ... last - 1.
struct RowSpan {
  int first, last;
};
RowSpan CellRows(int y, i16 cellSize, i16 height) {
  const int before = cellSize / 2;
  const int first = y - before < 0 ? 0 : y - before;
  const int last = y - before + cellSize > height ? height : y - before + cellSize;
  return {first, last};
}

// One destination row from the column sums of its present rows.
void AverageRow(const AverageScratch& scratch, u8 FAR* dst, i16 cellSize, i16 width, u16 rowsPresent) {
  const int before = cellSize / 2;
  const int from = cellSize - before;  // the pixel and the columns right of it
  const int rowBytes = width * kBytesPerPixel;
  RunningTotals(scratch.prefix, scratch.sums, rowBytes);

  // Columns whose whole cell lies inside the row share one divisor; the others have their own.
  const int inFirst = before, inLast = width - from;  // first and last such column
  const auto edgeColumn = [&](int x) {
    const int low = x - before < 0 ? 0 : x - before;
    const int high = x + from > width ? width : x + from;
    const u16 divisor = static_cast<u16>((high - low) * rowsPresent);
    DivideTotalsScalar(dst + x * kBytesPerPixel, scratch.prefix + high * kBytesPerPixel,
                       scratch.prefix + low * kBytesPerPixel, divisor, 0, kBytesPerPixel);
  };
  if (inFirst > inLast) {
    for (int x = 0; x < width; ++x) edgeColumn(x);
    return;
  }
  for (int x = 0; x < inFirst; ++x) edgeColumn(x);
  const int b = inFirst * kBytesPerPixel;
  DivideTotals(dst + b, scratch.prefix + b + from * kBytesPerPixel, scratch.prefix + b - before * kBytesPerPixel,
               static_cast<u16>(cellSize * rowsPresent), (inLast - inFirst + 1) * kBytesPerPixel);
  for (int x = inLast + 1; x < width; ++x) edgeColumn(x);
}

// Rows firstRow ... firstRow + rowCount - 1: the column sums are formed afresh for the first
// row, then slid down one row at a time, the row entering the cell added and the row leaving
// it taken away.
void AverageBand(const RenderJob& job, i16 cellSize, u8 FAR* block, int firstRow, int rowCount) {
  const AverageScratch scratch = ScratchIn(block, job.width);
  const RowTable src = Shell()->srcRows;
  const int rowBytes = job.width * kBytesPerPixel;
  RowSpan span = CellRows(firstRow, cellSize, job.height);
  std::memset(scratch.sums, 0, static_cast<size_t>(rowBytes) * sizeof(u16));
  for (int r = span.first; r < span.last; ++r)
    AddRow(scratch.sums, GetRowPointer(src, static_cast<i16>(r)), rowBytes);
  for (int y = firstRow; y < firstRow + rowCount; ++y) {
    if (y != firstRow) {
      const RowSpan next = CellRows(y, cellSize, job.height);
      const RowPointer entering = next.last > span.last ? GetRowPointer(src, static_cast<i16>(span.last)) : nullptr;
      const RowPointer leaving = next.first > span.first ? GetRowPointer(src, static_cast<i16>(span.first)) : nullptr;
      if (entering != nullptr && leaving != nullptr)
        ReplaceRow(scratch.sums, entering, leaving, rowBytes);
      else if (entering != nullptr)
        AddRow(scratch.sums, entering, rowBytes);
      else if (leaving != nullptr)
        SubtractRow(scratch.sums, leaving, rowBytes);
      span = next;
    }
    AverageRow(scratch, GetRowPointer(Shell()->dstRows, static_cast<i16>(y)), cellSize, job.width,
               static_cast<u16>(span.last - span.first));
  }
}

// A band's first row sums the whole cell; longer bands spread that over more rows.
int MinimumBandRows(i16 cellSize) { return cellSize < 16 ? 16 : cellSize; }

// Every row of the picture with the cell size a, in bands; 0 when done, 2 without memory for
// the scratch blocks.
StatusCode AverageRgb(RenderJob FAR* job, i16 cellSize) {
  BandBlocks blocks;
  const int bands = PlanAreaBands(job->height, MinimumBandRows(cellSize));
  if (OpenBandBlocks(blocks, bands, ScratchBytes(job->width)) != 0) return StatusNoMemory;
  const RenderJob& rows = *job;
  ForEachBandBlock(job->height, blocks, [&](u8 FAR* block, int firstRow, int rowCount) {
    AverageBand(rows, cellSize, block, firstRow, rowCount);
  });
  CloseBandBlocks(blocks);
  return 0;
}

// ---- Render -------------------------------------------------------------------------------------

// A cell size outside 2..50 (only from keys the host stored) renders nothing and reports
// nothing.
StatusCode CALLBACK AverageRender(RenderJob FAR* job) {
  const i16 cellSize = ReadBlockWord(job->params, 0);
  if (cellSize < kMinCellSize || cellSize > kMaxCellSize) return 0;
  return AverageRgb(job, cellSize);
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
