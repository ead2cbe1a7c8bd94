// Average: every colour byte becomes the mean of the same byte position over the pixel's cell,
// the a x a square of columns x - a/2 ... x + (a+1)/2 - 1 and the same rows, counting only the
// part of the cell inside the picture. The cell size a is 2..50.
#include <immintrin.h>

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

// Sixteen bytes, four 32-bit totals, four single-precision quotients and four bytes.
typedef u8 Bytes16 __attribute__((vector_size(16)));
typedef i32 Totals4 __attribute__((vector_size(16)));
typedef float Quotients4 __attribute__((vector_size(16)));
typedef u8 Bytes4 __attribute__((vector_size(4)));

using lanes::Load;
using lanes::Store;

// The column sums move down one row: sums[i] += entering[i] - leaving[i] for i < count, either
// row null when none enters or leaves. A column sum is at most 50 x 255, so 16 bits hold it.
// The scalar form, from i = from on.
void SlideSumsScalar(u16* sums, const u8 FAR* entering, const u8 FAR* leaving, int from, int count) {
  for (int i = from; i < count; ++i)
    sums[i] = static_cast<u16>(sums[i] + (entering != nullptr ? entering[i] : 0) -
                               (leaving != nullptr ? leaving[i] : 0));
}
void SlideSums(u16* sums, const u8 FAR* entering, const u8 FAR* leaving, int count) {
  const __m128i zero = _mm_setzero_si128();
  const auto widened = [&](const u8 FAR* row, int i) {
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + i)), zero);
  };
  int i = 0;
  if (entering != nullptr && leaving != nullptr) {
    for (; i + 8 <= count; i += 8)
      Store(sums + i, _mm_sub_epi16(_mm_add_epi16(Load<__m128i>(sums + i), widened(entering, i)), widened(leaving, i)));
  } else if (entering != nullptr) {
    for (; i + 8 <= count; i += 8) Store(sums + i, _mm_add_epi16(Load<__m128i>(sums + i), widened(entering, i)));
  } else if (leaving != nullptr) {
    for (; i + 8 <= count; i += 8) Store(sums + i, _mm_sub_epi16(Load<__m128i>(sums + i), widened(leaving, i)));
  } else {
    return;
  }
  SlideSumsScalar(sums, entering, leaving, i, count);
}
// Thirty-two bytes at p, and sixteen bytes at p widened to 16 bits.
__attribute__((target("avx2"), always_inline)) inline __m256i Load32(const void FAR* p) {
  return _mm256_loadu_si256(static_cast<const __m256i*>(p));
}
__attribute__((target("avx2"), always_inline)) inline void Store32(void FAR* p, __m256i v) {
  _mm256_storeu_si256(static_cast<__m256i*>(p), v);
}
__attribute__((target("avx2"), always_inline)) inline __m256i Widened16(const u8 FAR* p) {
  return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

__attribute__((target("avx2"))) void SlideSumsAvx2(u16* sums, const u8 FAR* entering, const u8 FAR* leaving,
                                                   int count) {
  int i = 0;
  if (entering != nullptr && leaving != nullptr) {
    for (; i + 16 <= count; i += 16)
      Store32(sums + i,
              _mm256_sub_epi16(_mm256_add_epi16(Load32(sums + i), Widened16(entering + i)), Widened16(leaving + i)));
  } else if (entering != nullptr) {
    for (; i + 16 <= count; i += 16) Store32(sums + i, _mm256_add_epi16(Load32(sums + i), Widened16(entering + i)));
  } else if (leaving != nullptr) {
    for (; i + 16 <= count; i += 16) Store32(sums + i, _mm256_sub_epi16(Load32(sums + i), Widened16(leaving + i)));
  } else {
    return;
  }
  SlideSumsScalar(sums, entering, leaving, i, count);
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

// out[i] := (high[i] - low[i]) x reciprocal, truncated, for i < count; from i = from on, the
// scalar twin of DivideTotals.
void DivideTotalsScalar(u8* out, const u32* high, const u32* low, float reciprocal, int from, int count) {
  for (int i = from; i < count; ++i)
    out[i] = static_cast<u8>(static_cast<i32>(static_cast<float>(static_cast<i32>(high[i] - low[i])) * reciprocal));
}
// The same in steps of sixteen while they last: the count done.
int DivideTotalsSteps(u8* out, const u32* high, const u32* low, float reciprocal, int count) {
  const Quotients4 r = {reciprocal, reciprocal, reciprocal, reciprocal};
  const auto quotients = [&](int i) {
    const Totals4 total = Load<Totals4>(high + i) - Load<Totals4>(low + i);
    return __builtin_convertvector(__builtin_convertvector(total, Quotients4) * r, Totals4);
  };
  int i = 0;
  for (; i + 16 <= count; i += 16) Store(out + i, NarrowToBytes(quotients(i), quotients(i + 4), quotients(i + 8), quotients(i + 12)));
  return i;
}
// And in steps of thirty-two.
__attribute__((target("avx2"), always_inline)) inline __m256i Quotients8(const u32* high, const u32* low,
                                                                         __m256 reciprocal) {
  const __m256i total = _mm256_sub_epi32(Load32(high), Load32(low));
  return _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(total), reciprocal));
}
__attribute__((target("avx2"))) int DivideTotalsStepsAvx2(u8* out, const u32* high, const u32* low, float reciprocal,
                                                          int count) {
  const __m256 r = _mm256_set1_ps(reciprocal);
  // The packs work within each half: eight bytes of four quotients each come out in the order
  // 0, 2, 4, 6, 1, 3, 5, 7.
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  int i = 0;
  for (; i + 32 <= count; i += 32) {
    const __m256i low16 =
        _mm256_packs_epi32(Quotients8(high + i, low + i, r), Quotients8(high + i + 8, low + i + 8, r));
    const __m256i high16 =
        _mm256_packs_epi32(Quotients8(high + i + 16, low + i + 16, r), Quotients8(high + i + 24, low + i + 24, r));
    Store32(out + i, _mm256_permutevar8x32_epi32(_mm256_packus_epi16(low16, high16), order));
  }
  return i;
}
// Every step of sixteen and four, then the scalar rest.
void DivideTotals(u8* out, const u32* high, const u32* low, float reciprocal, int count) {
  int i = DivideTotalsSteps(out, high, low, reciprocal, count);
  const Quotients4 r = {reciprocal, reciprocal, reciprocal, reciprocal};
  for (; i + 4 <= count; i += 4) {
    const Totals4 total = Load<Totals4>(high + i) - Load<Totals4>(low + i);
    const Quotients4 products = __builtin_convertvector(total, Quotients4) * r;
    Store(out + i, __builtin_convertvector(__builtin_convertvector(products, Totals4), Bytes4));
  }
  DivideTotalsScalar(out, high, low, reciprocal, i, count);
}

// out[i] := (high[i] - low[i]) x reciprocals[i], truncated, for i < count: the quotients of
// columns that each have their own divisor.
void DivideTotalsEach(u8* out, const u32* high, const u32* low, const float* reciprocals, int count) {
  int i = 0;
  for (; i + 4 <= count; i += 4) {
    const Totals4 total = Load<Totals4>(high + i) - Load<Totals4>(low + i);
    const Quotients4 products = __builtin_convertvector(total, Quotients4) * Load<Quotients4>(reciprocals + i);
    Store(out + i, __builtin_convertvector(__builtin_convertvector(products, Totals4), Bytes4));
  }
  for (; i < count; ++i)
    out[i] = static_cast<u8>(static_cast<i32>(static_cast<float>(static_cast<i32>(high[i] - low[i])) * reciprocals[i]));
}

// Running totals of interleaved blue, green and red sums: totals[b + 3] := totals[b] + sums[b]
// for from <= b < count. The scalar form.
void RunningTotalsScalar(u32* totals, const u16* sums, int from, int count) {
  for (int b = from; b < count; ++b) totals[b + 3] = totals[b] + sums[b];
}

// RunningTotalsScalar from b = from (a multiple of three) to count, carrying on from the totals
// already at totals[from ... from + 2]: the three totals move on in one register, two pixels at
// a time, by the sum of both pixels' sums, so that each step waits on one addition only. A
// pixel's four lanes hold its three sums and the next pixel's first; the store of the next
// pixel writes over that fourth total.
void RunningTotals(u32* totals, const u16* sums, int from, int count) {
  const u32* last = totals + from;
  __m128i carry = _mm_setr_epi32(int(last[0]), int(last[1]), int(last[2]), 0);
  const __m128i zero = _mm_setzero_si128();
  const auto pixel = [&](int b) {
    return _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(sums + b)), zero);
  };
  int b = from;
  for (; b + 9 <= count; b += 6) {
    const __m128i first = pixel(b), second = pixel(b + 3);
    Store(totals + b + 3, _mm_add_epi32(carry, first));
    carry = _mm_add_epi32(carry, _mm_add_epi32(first, second));
    Store(totals + b + 6, carry);
  }
  RunningTotalsScalar(totals, sums, b, count);
}

// The steps of one destination row on this processor: in sixteen-byte lanes (any x86-64
// processor) or in thirty-two (AVX2), the same sums and the same products, so the same bytes.
struct RowSteps {
  void (*slideSums)(u16* sums, const u8 FAR* entering, const u8 FAR* leaving, int count);
  int (*divideSteps)(u8* out, const u32* high, const u32* low, float reciprocal, int count);
};
constexpr RowSteps kPlainSteps = {SlideSums, DivideTotalsSteps};
constexpr RowSteps kAvx2Steps = {SlideSumsAvx2, DivideTotalsStepsAvx2};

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

// The reciprocals of the divisors of the columns whose cell reaches past the left or right side
// of a row that has whole cells, byte by byte, for the rows present: on the left, column
// x < a/2 has x + ceil(a/2) columns of its cell inside the picture; on the right, the j-th
// column after the last whole cell has a - 1 - j.
constexpr int kMaxEdgeBytes = kMaxCellSize / 2 * kBytesPerPixel;
struct EdgeReciprocals {
  u16 rowsPresent;  // 0 before the first fill
  float left[kMaxEdgeBytes];
  float right[kMaxEdgeBytes];
};
void FillEdgeReciprocals(EdgeReciprocals& edges, i16 cellSize, u16 rowsPresent) {
  const float* reciprocals = Reciprocals();
  const int before = cellSize / 2, from = cellSize - before;
  for (int x = 0; x < before; ++x)
    for (int c = 0; c < kBytesPerPixel; ++c) edges.left[x * kBytesPerPixel + c] = reciprocals[(x + from) * rowsPresent];
  for (int j = 0; j + 1 < from; ++j)
    for (int c = 0; c < kBytesPerPixel; ++c)
      edges.right[j * kBytesPerPixel + c] = reciprocals[(cellSize - 1 - j) * rowsPresent];
  edges.rowsPresent = rowsPresent;
}

// The quotients of a row narrower than its cell: every column has its own divisor.
void AverageNarrowRow(const u32* prefix, u8 FAR* dst, i16 cellSize, i16 width, u16 rowsPresent) {
  const int before = cellSize / 2, from = cellSize - before;
  const float* reciprocals = Reciprocals();
  for (int x = 0; x < width; ++x) {
    const int low = x - before < 0 ? 0 : x - before;
    const int high = x + from > width ? width : x + from;
    DivideTotalsScalar(dst + x * kBytesPerPixel, prefix + high * kBytesPerPixel, prefix + low * kBytesPerPixel,
                       reciprocals[(high - low) * rowsPresent], 0, kBytesPerPixel);
  }
}

// One destination row: the column sums moved down by the rows entering and leaving the cell
// (either null), their running totals and the quotients, a block of the row at a time so that
// each block's sums and totals are still at hand when they are used.
constexpr int kBlockBytes = 384;  // 128 pixels, a multiple of both the totals' and the quotients' steps
void AverageRow(const RowSteps& steps, const AverageScratch& scratch, EdgeReciprocals& edges, const u8 FAR* entering,
                const u8 FAR* leaving, u8 FAR* dst, i16 cellSize, i16 width, u16 rowsPresent,
                const u8 FAR* nextEntering, u8 FAR* nextDst) {
  const int before = cellSize / 2;
  const int from = cellSize - before;  // the pixel and the columns right of it
  const int rowBytes = width * kBytesPerPixel;
  u32* const prefix = scratch.prefix;

  // Columns whose whole cell lies inside the row share one divisor; the others have their own.
  // The quotient at byte b of such a column takes the totals at b + 3 from and b - 3 before.
  const bool whole = before <= width - from;  // the row has such columns
  const int shared = whole ? before * kBytesPerPixel : 0;
  const int sharedEnd = whole ? (width - from + 1) * kBytesPerPixel : 0;
  const int ahead = from * kBytesPerPixel, behind = before * kBytesPerPixel;
  const float reciprocal = Reciprocals()[cellSize * rowsPresent];
  prefix[0] = prefix[1] = prefix[2] = 0;
  int done = shared;
  for (int b = 0; b < rowBytes; b += kBlockBytes) {
    const int count = rowBytes - b < kBlockBytes ? rowBytes - b : kBlockBytes;
    for (int k = 0; k < count; k += 64) {
      if (nextEntering != nullptr) __builtin_prefetch(nextEntering + b + k);
      if (nextDst != nullptr) __builtin_prefetch(nextDst + b + k, 1);
    }
    if (entering != nullptr || leaving != nullptr)
      steps.slideSums(scratch.sums + b, entering != nullptr ? entering + b : nullptr,
                      leaving != nullptr ? leaving + b : nullptr, count);
    RunningTotals(prefix, scratch.sums, b, b + count);
    const int ready = b + count + kBytesPerPixel - ahead < sharedEnd ? b + count + kBytesPerPixel - ahead : sharedEnd;
    if (ready > done)
      done += steps.divideSteps(dst + done, prefix + done + ahead, prefix + done - behind, reciprocal, ready - done);
  }
  if (!whole) {
    AverageNarrowRow(prefix, dst, cellSize, width, rowsPresent);
    return;
  }
  DivideTotals(dst + done, prefix + done + ahead, prefix + done - behind, reciprocal, sharedEnd - done);

  // On the left the totals start from none; on the right they run to the row's end.
  if (edges.rowsPresent != rowsPresent) FillEdgeReciprocals(edges, cellSize, rowsPresent);
  static constexpr u32 kNoTotals[kMaxEdgeBytes] = {};
  DivideTotalsEach(dst, prefix + ahead, kNoTotals, edges.left, shared);
  u32 rowTotals[kMaxEdgeBytes];
  const int rightBytes = rowBytes - sharedEnd;
  for (int j = 0; j < rightBytes; ++j) rowTotals[j] = prefix[rowBytes + j % kBytesPerPixel];
  DivideTotalsEach(dst + sharedEnd, rowTotals, prefix + sharedEnd - behind, edges.right, rightBytes);
}

// Rows firstRow ... firstRow + rowCount - 1: the column sums are formed afresh for the first
// row, then slid down one row at a time, the row entering the cell added and the row leaving
// it taken away.
void AverageBand(const RowSteps& steps, RowTable src, RowTable dst, i16 width, i16 height, i16 cellSize, u8 FAR* block,
                 int firstRow, int rowCount) {
  const AverageScratch scratch = ScratchIn(block, width);
  EdgeReciprocals edges;
  edges.rowsPresent = 0;
  const int rowBytes = width * kBytesPerPixel;
  RowSpan span = CellRows(firstRow, cellSize, height);
  std::memset(scratch.sums, 0, static_cast<size_t>(rowBytes) * sizeof(u16));
  for (int r = span.first; r < span.last; ++r)
    steps.slideSums(scratch.sums, GetRowPointer(src, static_cast<i16>(r)), nullptr, rowBytes);
  for (int y = firstRow; y < firstRow + rowCount; ++y) {
    RowPointer entering = nullptr, leaving = nullptr;
    if (y != firstRow) {
      const RowSpan next = CellRows(y, cellSize, height);
      if (next.last > span.last) entering = GetRowPointer(src, static_cast<i16>(span.last));
      if (next.first > span.first) leaving = GetRowPointer(src, static_cast<i16>(span.first));
      span = next;
    }
    // The next row's entering row and destination row, to be fetched while this one is worked.
    const bool more = y + 1 < firstRow + rowCount;
    const bool enters = more && CellRows(y + 1, cellSize, height).last > span.last;
    const RowPointer nextEntering = enters ? GetRowPointer(src, static_cast<i16>(span.last)) : nullptr;
    const RowPointer nextDst = more ? GetRowPointer(dst, static_cast<i16>(y + 1)) : nullptr;
    AverageRow(steps, scratch, edges, entering, leaving, GetRowPointer(dst, static_cast<i16>(y)), cellSize, width,
               static_cast<u16>(span.last - span.first), nextEntering, nextDst);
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
  const RowSteps& steps = __builtin_cpu_supports("avx2") ? kAvx2Steps : kPlainSteps;
  const RowTable src = Shell()->srcRows, dst = Shell()->dstRows;
  const i16 width = job->width, height = job->height;
  ForEachBandBlock(height, blocks, [&](u8 FAR* block, int firstRow, int rowCount) {
    AverageBand(steps, src, dst, width, height, cellSize, block, firstRow, rowCount);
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
