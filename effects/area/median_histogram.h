// Tone Medium's rank for cells of 5 and more: a histogram per pixel column, slid down the rows,
// and per pixel the histogram of the cell, slid along the row, each at two levels (coarse: the
// value / 16; fine: the value within its coarse bin), so that the work per byte does not grow
// with the cell. The same counts are kept in eight 16-bit lanes per register (any x86-64
// processor) or sixteen (AVX2), so both give the same bytes.
#pragma once

#include <immintrin.h>

#include <cstring>
#include <type_traits>

#include "area_common.h"

namespace median_histogram {

constexpr int kBytesPerPixel = 3;
constexpr int kValues = 256;
constexpr int kCoarseBins = 16;  // value / 16
constexpr int kFineBins = 16;    // value % 16
constexpr int kMaxCellSize = 50;

// The target rank of a cell of `samples` in-picture samples: floor(samples / 2), at least 1.
inline u16 TargetRank(u32 samples) {
  const u32 t = samples / 2;
  return static_cast<u16>(t < 1 ? 1 : t);
}

// ---- Counts in lanes ----------------------------------------------------------------------------

// Sixteen 8-bit counts: one column's coarse histogram or one coarse bin's fine counts.
typedef u8 Bytes16 __attribute__((vector_size(16)));
typedef i8 SignedBytes16 __attribute__((vector_size(16)));

// Sixteen 16-bit counts of a cell: in two registers of eight lanes, or one of sixteen.
typedef u16 Counts8 __attribute__((vector_size(16)));
struct PairedCounts {
  Counts8 low, high;
};
typedef u16 WideCounts __attribute__((vector_size(32)));
typedef i16 SignedWideCounts __attribute__((vector_size(32)));

// The helpers below are always inlined into the band routines, so a sixteen-lane vector never
// crosses a call between code built with and without AVX2: g++'s note that such a call would
// change the ABI does not apply. (g++ gives the note at the end of the including file, where
// the templates are instantiated, so it stays off from here on.)
#pragma GCC diagnostic ignored "-Wpsabi"
#define FX_INLINE inline __attribute__((always_inline))

FX_INLINE PairedCounts operator+(PairedCounts a, PairedCounts b) { return {a.low + b.low, a.high + b.high}; }
FX_INLINE PairedCounts operator-(PairedCounts a, PairedCounts b) { return {a.low - b.low, a.high - b.high}; }
FX_INLINE PairedCounts& operator+=(PairedCounts& a, PairedCounts b) { return a = a + b; }

FX_INLINE Bytes16 LoadBytes(const u8* p) {
  Bytes16 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
FX_INLINE void StoreBytes(u8* p, Bytes16 v) { std::memcpy(p, &v, sizeof v); }

template <typename C>
FX_INLINE C LoadCounts(const u16* p) {
  C v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <typename C>
FX_INLINE void StoreCounts(u16* p, C v) {
  std::memcpy(p, &v, sizeof v);
}
template <typename C>
FX_INLINE C NoCounts() {
  C v;
  std::memset(&v, 0, sizeof v);
  return v;
}

// A column's counts, widened to cell counts.
template <typename C>
FX_INLINE C Widened(Bytes16 counts);
template <>
FX_INLINE PairedCounts Widened(Bytes16 counts) {
  const __m128i v = reinterpret_cast<__m128i>(counts), zero = _mm_setzero_si128();
  return {reinterpret_cast<Counts8>(_mm_unpacklo_epi8(v, zero)), reinterpret_cast<Counts8>(_mm_unpackhi_epi8(v, zero))};
}
template <>
FX_INLINE WideCounts Widened(Bytes16 counts) {
  // Interleaved with zeros: one widening instruction (a conversion is split in halves).
  typedef u8 Bytes32 __attribute__((vector_size(32)));
  const Bytes16 zero = {};
  const Bytes32 wide = __builtin_shufflevector(counts, zero, 0, 16, 1, 16, 2, 16, 3, 16, 4, 16, 5, 16, 6, 16, 7, 16, 8,
                                               16, 9, 16, 10, 16, 11, 16, 12, 16, 13, 16, 14, 16, 15, 16);
  return reinterpret_cast<WideCounts>(wide);
}

// The counts of one column less those of another, widened: at most 50 apart either way, so the
// 8-bit difference is exact.
template <typename C>
FX_INLINE C WidenedDifference(Bytes16 entering, Bytes16 leaving);
template <>
FX_INLINE PairedCounts WidenedDifference(Bytes16 entering, Bytes16 leaving) {
  const __m128i d = reinterpret_cast<__m128i>(entering - leaving);
  const __m128i sign = _mm_cmpgt_epi8(_mm_setzero_si128(), d);
  return {reinterpret_cast<Counts8>(_mm_unpacklo_epi8(d, sign)), reinterpret_cast<Counts8>(_mm_unpackhi_epi8(d, sign))};
}
// In sixteen lanes both are widened first, one instruction each (a signed widening of the 8-bit
// difference is split in halves), and the 16-bit difference wraps to the same counts.
template <>
FX_INLINE WideCounts WidenedDifference(Bytes16 entering, Bytes16 leaving) {
  return Widened<WideCounts>(entering) - Widened<WideCounts>(leaving);
}

// How many of sixteen running counts (which rise) lie below t: the bin that holds the t-th
// sample. Counts are at most 2500, so the signed comparison is exact.
FX_INLINE int CountsBelow(PairedCounts running, u16 t) {
  const __m128i target = _mm_set1_epi16(static_cast<i16>(t));
  const __m128i below = _mm_packs_epi16(_mm_cmplt_epi16(reinterpret_cast<__m128i>(running.low), target),
                                        _mm_cmplt_epi16(reinterpret_cast<__m128i>(running.high), target));
  // The lanes below t are the first ones.
  return __builtin_ctz(~static_cast<unsigned>(_mm_movemask_epi8(below)));
}

// ---- Column histograms ------------------------------------------------------------------------

// A row is ranked in stripes of pixel columns narrow enough that their column histograms stay
// in the core's cache. For every pixel column that the cells of a stripe reach and every byte
// position c, the histogram of the column's bytes over the cell rows inside the picture, kept
// as running counts: coarse count k is the number of samples whose value / 16 is k or less,
// and fine count 16k + i the number of samples from 16k to 16k + i. The coarse counts are
// kept at the width of a cell's, so that the cell takes them as they are. Column p is pixel column
// x0 - a / 2 + p for the stripe from x0 on; columns outside the picture stay empty, so that the
// cell of the stripe's pixel x covers columns x - x0 ... x - x0 + a - 1 whatever the edges. A
// column holds at most 50 samples, so 8 bits hold its fine counts; a cell's (at most 2500)
// take 16. The fine counts of one coarse bin lie side by side for all the columns, so that
// a cell moving along the row with its rank in one bin reads them in order.
constexpr int kStripeColumns = 384;  // a stripe's pixels plus a - 1 columns its cells reach
// One more, always empty: what the cell's last step along the row reads past the stripe.
constexpr int kColumnSlots = kStripeColumns + 1;
constexpr int kBinStride = kColumnSlots * kFineBins;  // from one coarse bin's fine counts to the next
struct ColumnHistograms {
  u8* fine;     // 3 byte positions x 16 coarse bins x kColumnSlots x 16
  u16* coarse;  // 3 byte positions x kColumnSlots x 16

  u8* Fine(int c) const { return fine + c * kColumnSlots * kValues; }
  u16* Coarse(int c) const { return coarse + c * kColumnSlots * kCoarseBins; }
};

constexpr u32 kBlockBytes = kBytesPerPixel * kColumnSlots * (kValues + kCoarseBins * sizeof(u16));
inline ColumnHistograms HistogramsIn(u8* block) {
  return {block, reinterpret_cast<u16*>(block + kBytesPerPixel * kColumnSlots * kValues)};
}

// Row j: 1 in the lanes from j on, what one sample of bin j adds to sixteen running counts.
template <typename T>
struct StepTable {
  alignas(32) T from[16][16];
};
template <typename T>
constexpr StepTable<T> MakeStepTable() {
  StepTable<T> table{};
  for (int j = 0; j < 16; ++j)
    for (int k = 0; k < 16; ++k) table.from[j][k] = k >= j ? 1 : 0;
  return table;
}
inline constexpr StepTable<u8> kFineSteps = MakeStepTable<u8>();
inline constexpr StepTable<u16> kCoarseSteps = MakeStepTable<u16>();

// The pixel columns x0 ... x1 - 1 of a stripe and the picture columns its cells reach.
struct Stripe {
  int x0, x1;
  int reachFirst, reachLast;  // picture columns reachFirst ... reachLast - 1
  int origin;                 // the pixel column of entry 0
};
// How many stripes a row has, and the pixels of each (the last one's may be fewer): the row
// shared out evenly, so that the stripes of a row band are tasks of one size, each at most the
// columns its histograms hold less the a - 1 its cells reach beyond its pixels.
inline int StripeCount(int cellSize, int width) {
  const int most = kStripeColumns - (cellSize - 1);
  return (width + most - 1) / most;
}
inline int StripePixels(int cellSize, int width) {
  const int stripes = StripeCount(cellSize, width);
  return stripes == 0 ? 0 : (width + stripes - 1) / stripes;
}

inline Stripe StripeAt(int x0, int cellSize, int width) {
  const int before = cellSize / 2, from = cellSize - before;
  const int pixels = StripePixels(cellSize, width);
  const int x1 = x0 + pixels < width ? x0 + pixels : width;
  const int reachFirst = x0 - before < 0 ? 0 : x0 - before;
  const int reachLast = x1 - 1 + from < width ? x1 - 1 + from : width;
  return {x0, x1, reachFirst, reachLast, x0 - before};
}

// For each value, where its coarse bin's fine counts start from those of bin 0.
struct RunOffsets {
  int of[kValues];
};
constexpr RunOffsets MakeRunOffsets() {
  RunOffsets offsets{};
  for (int v = 0; v < kValues; ++v) offsets.of[v] = (v >> 4) * kBinStride;
  return offsets;
}
inline constexpr RunOffsets kRunOffsets = MakeRunOffsets();

// One sample of value v into a column's counts (Sign +1) or out of them (-1): v & 0xF0 is
// the row of its coarse step, (v & 15) x 16 where the row of its fine step starts.
template <typename C, int Sign>
FX_INLINE void CountSample(u8* fine, C& coarse, u8 v) {
  const int bin = v & 0xF0;
  u8* run = fine + kRunOffsets.of[v];
  const Bytes16 step = LoadBytes(&kFineSteps.from[0][0] + (v & 15) * kFineBins);
  const C coarseStep = LoadCounts<C>(&kCoarseSteps.from[0][0] + bin);
  StoreBytes(run, Sign > 0 ? LoadBytes(run) + step : LoadBytes(run) - step);
  coarse = Sign > 0 ? coarse + coarseStep : coarse - coarseStep;
}

// Puts one source row into the histograms of the stripe's columns (Entering), and/or takes
// another row out (Leaving).
template <typename C, bool Entering, bool Leaving>
FX_INLINE void UpdateColumns(const ColumnHistograms& h, const Stripe& stripe, const u8* entering, const u8* leaving) {
  for (int c = 0; c < kBytesPerPixel; ++c) {
    u8* fine = h.Fine(c) + (stripe.reachFirst - stripe.origin) * kFineBins;
    u16* coarse = h.Coarse(c) + (stripe.reachFirst - stripe.origin) * kCoarseBins;
    for (int b = stripe.reachFirst * kBytesPerPixel + c; b < stripe.reachLast * kBytesPerPixel;
         b += kBytesPerPixel, fine += kFineBins, coarse += kCoarseBins) {
      C coarseCounts = LoadCounts<C>(coarse);
      if (Entering) CountSample<C, +1>(fine, coarseCounts, entering[b]);
      if (Leaving) CountSample<C, -1>(fine, coarseCounts, leaving[b]);
      StoreCounts(coarse, coarseCounts);
    }
  }
}

// The same in sixteen lanes, written out for AVX2: the coarse counts of a column stay in one
// register while its samples go in and out, and each sample's steps are found from v x 16.
struct StepsByValue {
  alignas(64) u8 fine[kValues][kFineBins];       // row v: kFineSteps' row for v % 16
  alignas(64) u16 coarse[kValues][kCoarseBins];  // row v: kCoarseSteps' row for v / 16
};
constexpr StepsByValue MakeStepsByValue() {
  StepsByValue steps{};
  for (int v = 0; v < kValues; ++v)
    for (int k = 0; k < kFineBins; ++k) {
      steps.fine[v][k] = kFineSteps.from[v & 15][k];
      steps.coarse[v][k] = kCoarseSteps.from[v >> 4][k];
    }
  return steps;
}
inline constexpr StepsByValue kStepsByValue = MakeStepsByValue();

template <int Sign>
__attribute__((target("avx2"))) FX_INLINE void CountSampleAvx2(u8* fine, __m256i& coarse, unsigned v) {
  // One shift finds both rows: the coarse rows are twice as long as the fine ones.
  const size_t row = size_t{v} << 4;
  u8* run = fine + kRunOffsets.of[v];
  const u8* fineSteps = &kStepsByValue.fine[0][0];
  const u8* coarseSteps = reinterpret_cast<const u8*>(&kStepsByValue.coarse[0][0]);
  const __m128i step = _mm_load_si128(reinterpret_cast<const __m128i*>(fineSteps + row));
  const __m128i counts = _mm_loadu_si128(reinterpret_cast<const __m128i*>(run));
  const __m256i coarseStep = _mm256_load_si256(reinterpret_cast<const __m256i*>(coarseSteps + 2 * row));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(run), Sign > 0 ? _mm_add_epi8(counts, step) : _mm_sub_epi8(counts, step));
  coarse = Sign > 0 ? _mm256_add_epi16(coarse, coarseStep) : _mm256_sub_epi16(coarse, coarseStep);
}

template <bool Entering, bool Leaving>
__attribute__((target("avx2"))) inline void UpdateColumnsAvx2(const ColumnHistograms& h, const Stripe& stripe,
                                                             const u8* entering, const u8* leaving) {
  const int columns = stripe.reachLast - stripe.reachFirst;
  for (int c = 0; c < kBytesPerPixel; ++c) {
    u8* fine = h.Fine(c) + (stripe.reachFirst - stripe.origin) * kFineBins;
    u16* coarse = h.Coarse(c) + (stripe.reachFirst - stripe.origin) * kCoarseBins;
    const u8* in = Entering ? entering + stripe.reachFirst * kBytesPerPixel + c : nullptr;
    const u8* out = Leaving ? leaving + stripe.reachFirst * kBytesPerPixel + c : nullptr;
    const u8* const end = (Entering ? in : out) + columns * kBytesPerPixel;
    for (; (Entering ? in : out) != end; fine += kFineBins, coarse += kCoarseBins) {
      __m256i counts = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(coarse));
      if (Entering) CountSampleAvx2<+1>(fine, counts, *in), in += kBytesPerPixel;
      if (Leaving) CountSampleAvx2<-1>(fine, counts, *out), out += kBytesPerPixel;
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(coarse), counts);
    }
  }
}

template <typename C>
FX_INLINE void UpdateColumns(const ColumnHistograms& h, const Stripe& stripe, const u8* entering, const u8* leaving) {
  if constexpr (std::is_same_v<C, WideCounts>) {
    if (entering != nullptr && leaving != nullptr) UpdateColumnsAvx2<true, true>(h, stripe, entering, leaving);
    else if (entering != nullptr) UpdateColumnsAvx2<true, false>(h, stripe, entering, nullptr);
    else if (leaving != nullptr) UpdateColumnsAvx2<false, true>(h, stripe, nullptr, leaving);
    return;
  }
  if (entering != nullptr && leaving != nullptr) UpdateColumns<C, true, true>(h, stripe, entering, leaving);
  else if (entering != nullptr) UpdateColumns<C, true, false>(h, stripe, entering, nullptr);
  else if (leaving != nullptr) UpdateColumns<C, false, true>(h, stripe, nullptr, leaving);
}

// ---- The rank along one row -------------------------------------------------------------------

// The fine counts of one byte position over the cell, a coarse bin at a time: the bin the rank
// fell in last is kept in a register and moved along with the cell; the others wait in memory
// at the column where they were left, and are brought up to date when the rank falls in them
// again, column by column or afresh, whichever is shorter.
template <typename C>
struct FineCounts {
  // One more: where the row's first pixel, which falls in no kept bin, leaves its counts.
  alignas(32) u16 counts[kCoarseBins + 1][kFineBins];
  int updatedAt[kCoarseBins + 1];
};

// Coarse bin k's fine counts over the cell at column x (columns x ... x + a - 1) of byte
// position c, from those stored at the column where the bin was left. The counts go out by
// reference: the AVX2 row calls this too, and no vector crosses between instruction sets.
template <typename C>
FX_INLINE void FineCountsFrom(const FineCounts<C>& cell, const u8* fine, int x, int k, int cellSize, C* out) {
  const u8* run = fine + k * kBinStride;
  const int behind = x - cell.updatedAt[k];
  if (2 * behind >= cellSize) {
    C counts = NoCounts<C>();
    for (int p = x; p < x + cellSize; ++p) counts += Widened<C>(LoadBytes(run + p * kFineBins));
    *out = counts;
    return;
  }
  C counts = LoadCounts<C>(cell.counts[k]);
  for (int p = cell.updatedAt[k]; p < x; ++p)
    counts += WidenedDifference<C>(LoadBytes(run + (p + cellSize) * kFineBins), LoadBytes(run + p * kFineBins));
  *out = counts;
}

// The stripe's pixels of one byte position in one destination row (dst: that byte of the
// stripe's first pixel), given each pixel's target rank.
template <typename C>
FX_INLINE void RankRowBytes(const u8* fine, const u16* coarse, u8* dst, int pixels, int cellSize, const u16* targets) {
  FineCounts<C> cell;
  for (int& at : cell.updatedAt) at = -2 * kMaxCellSize;
  C window = NoCounts<C>();
  for (int p = 0; p < cellSize; ++p) window += LoadCounts<C>(coarse + p * kCoarseBins);
  // The cell's coarse counts after a 0: entry k is the number of samples below bin k (and one
  // more entry, so that the bin that holds no rank can be tested like the others).
  u16 below[kCoarseBins + 2] = {};
  int kept = kCoarseBins;  // the bin whose fine counts are in `counts`, at column x - 1
  const u8* keptRun = fine + kept * kBinStride;
  C counts = NoCounts<C>();
  const int entering = cellSize * kFineBins;  // from a column's fine counts to those a cell further
  const int coarseEntering = cellSize * kCoarseBins;
  for (int x = 0; x < pixels; ++x, coarse += kCoarseBins, dst += kBytesPerPixel) {
    const u16 t = targets[x];
    StoreCounts(below + 1, window);
    if (below[kept] >= t || below[kept + 1] < t) {
      const int k = CountsBelow(window, t);
      StoreCounts(cell.counts[kept], counts);
      cell.updatedAt[kept] = x - 1;
      FineCountsFrom(cell, fine, x, k, cellSize, &counts);
      kept = k;
      keptRun = fine + kept * kBinStride;
    } else {
      // The usual case, the rank in the same bin as before: two of the counts tell, and what
      // is read here depends on the bin kept, not on them.
      const u8* run = keptRun + (x - 1) * kFineBins;
      counts += WidenedDifference<C>(LoadBytes(run + entering), LoadBytes(run));
    }
    *dst = static_cast<u8>(kept * kFineBins + CountsBelow(counts, static_cast<u16>(t - below[kept])));
    window += LoadCounts<C>(coarse + coarseEntering) - LoadCounts<C>(coarse);
  }
}

// The same in sixteen lanes, written out for AVX2. The cell's coarse counts are stored each
// step where the bounds of the kept bin are read back (entry 15 + k: the samples below bin k;
// entry 15 is 0, and entry 32, past the counts, 0 for the bin that holds no rank).
__attribute__((target("avx2"))) FX_INLINE int LanesBelow(__m256i running, int t) {
  const __m256i below = _mm256_cmpgt_epi16(_mm256_set1_epi16(static_cast<i16>(t)), running);
  // Two mask bits a lane.
  return __builtin_popcount(static_cast<unsigned>(_mm256_movemask_epi8(below))) >> 1;
}

__attribute__((target("avx2"))) inline void RankRowBytesAvx2(const u8* fine, const u16* coarse, u8* dst, int pixels,
                                                            int cellSize, const u16* targets) {
  FineCounts<WideCounts> cell;
  for (int& at : cell.updatedAt) at = -2 * kMaxCellSize;
  __m256i window = _mm256_setzero_si256();
  for (int p = 0; p < cellSize; ++p)
    window = _mm256_add_epi16(window, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(coarse + p * kCoarseBins)));
  alignas(32) u16 bounds[48] = {};
  int kept = kCoarseBins;
  const u16* keptBounds = bounds + 15 + kept;  // the samples below the kept bin, then below the next
  int keptBase = kept * kFineBins;             // the kept bin's first value
  const u8* run = fine + kept * kBinStride - kFineBins;  // the kept bin's fine counts at column x - 1
  __m256i counts = _mm256_setzero_si256();
  const ptrdiff_t entering = cellSize * kFineBins;
  const ptrdiff_t coarseEntering = cellSize * kCoarseBins;
  const u16* const lastTarget = targets + pixels;
  for (; targets != lastTarget; ++targets, coarse += kCoarseBins, run += kFineBins, dst += kBytesPerPixel) {
    const int t = *targets;
    _mm256_store_si256(reinterpret_cast<__m256i*>(bounds + 16), window);
    const int low = keptBounds[0];
    if (__builtin_expect(static_cast<unsigned>(t - low - 1) < static_cast<unsigned>(keptBounds[1] - low), 1)) {
      // The usual case, the rank in the same bin as before.
      const __m256i in = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(run + entering)));
      const __m256i out = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(run)));
      counts = _mm256_add_epi16(counts, _mm256_sub_epi16(in, out));
      *dst = static_cast<u8>(keptBase + LanesBelow(counts, t - low));
    } else {
      const int x = static_cast<int>(pixels - (lastTarget - targets));
      const int k = LanesBelow(window, t);
      _mm256_store_si256(reinterpret_cast<__m256i*>(cell.counts[kept]), counts);
      cell.updatedAt[kept] = x - 1;
      WideCounts fineCounts;
      FineCountsFrom(cell, fine, x, k, cellSize, &fineCounts);
      counts = reinterpret_cast<__m256i>(fineCounts);
      kept = k;
      keptBounds = bounds + 15 + kept;
      keptBase = kept * kFineBins;
      run = fine + kept * kBinStride + (x - 1) * kFineBins;
      *dst = static_cast<u8>(keptBase + LanesBelow(counts, t - keptBounds[0]));
    }
    const __m256i enteringCoarse = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(coarse + coarseEntering));
    const __m256i leavingCoarse = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(coarse));
    window = _mm256_add_epi16(window, _mm256_sub_epi16(enteringCoarse, leavingCoarse));
  }
}

// The stripe's pixels in one destination row.
template <typename C>
FX_INLINE void RankRow(const ColumnHistograms& h, const Stripe& stripe, u8* dst, int cellSize, int width,
                       u16 rowsPresent) {
  const int before = cellSize / 2;
  const int from = cellSize - before;
  const int pixels = stripe.x1 - stripe.x0;
  u16 targets[kStripeColumns];
  for (int x = 0; x < pixels; ++x) {
    const int column = stripe.x0 + x;
    const int low = column - before < 0 ? 0 : column - before;
    const int high = column + from > width ? width : column + from;
    targets[x] = TargetRank(static_cast<u32>(high - low) * rowsPresent);
  }
  for (int c = 0; c < kBytesPerPixel; ++c) {
    u8* out = dst + stripe.x0 * kBytesPerPixel + c;
    if constexpr (std::is_same_v<C, WideCounts>)
      RankRowBytesAvx2(h.Fine(c), h.Coarse(c), out, pixels, cellSize, targets);
    else
      RankRowBytes<C>(h.Fine(c), h.Coarse(c), out, pixels, cellSize, targets);
  }
}

// ---- The band routine -------------------------------------------------------------------------

// Empties the columns a stripe's cells read: its pixels' and the a columns after the first
// pixel's cell start (the last pixel's cell reaches a - 1 columns further, and the last step of
// the cell along the row one more).
inline void ClearColumns(const ColumnHistograms& h, const Stripe& stripe, int cellSize) {
  const int slots = stripe.x1 - stripe.x0 + cellSize;
  for (int c = 0; c < kBytesPerPixel; ++c) {
    for (int bin = 0; bin < kCoarseBins; ++bin) std::memset(h.Fine(c) + bin * kBinStride, 0, slots * kFineBins);
    std::memset(h.Coarse(c), 0, slots * kCoarseBins * sizeof(u16));
  }
}

// The rows of the cell of row y that lie inside the picture: first ... last - 1.
struct RowSpan {
  int first, last;
};
inline RowSpan CellRows(int y, int cellSize, int height) {
  const int before = cellSize / 2;
  const int first = y - before < 0 ? 0 : y - before;
  const int last = y - before + cellSize > height ? height : y - before + cellSize;
  return {first, last};
}

// Rows firstRow ... firstRow + rowCount - 1 of a picture of width x height pixels of three
// bytes, in stripes firstStripe ... lastStripe - 1 of the row, one stripe at a time: the column
// histograms are emptied, filled for the band's first row and then slid down one row at a
// time. block: kBlockBytes.
template <typename C>
FX_INLINE void RankBandIn(const RowPointer FAR* src, const RowPointer FAR* dst, int width, int height, int cellSize,
                          u8* block, int firstRow, int rowCount, int firstStripe, int lastStripe) {
  const ColumnHistograms h = HistogramsIn(block);
  const int pixels = StripePixels(cellSize, width);
  const int end = lastStripe * pixels < width ? lastStripe * pixels : width;
  for (int x0 = firstStripe * pixels; x0 < end;) {
    const Stripe stripe = StripeAt(x0, cellSize, width);
    ClearColumns(h, stripe, cellSize);
    RowSpan span = CellRows(firstRow, cellSize, height);
    for (int r = span.first; r < span.last; ++r) UpdateColumns<C>(h, stripe, src[r], nullptr);
    for (int y = firstRow; y < firstRow + rowCount; ++y) {
      if (y != firstRow) {
        const RowSpan next = CellRows(y, cellSize, height);
        const u8* entering = next.last > span.last ? src[span.last] : nullptr;
        const u8* leaving = next.first > span.first ? src[span.first] : nullptr;
        UpdateColumns<C>(h, stripe, entering, leaving);
        span = next;
      }
      RankRow<C>(h, stripe, dst[y], cellSize, width, static_cast<u16>(span.last - span.first));
    }
    x0 = stripe.x1;
  }
}

#undef FX_INLINE

// The band routine in eight lanes (any x86-64 processor) and in sixteen (AVX2): the same counts,
// so the same bytes.
inline void RankBandPlain(const RowPointer FAR* src, const RowPointer FAR* dst, int width, int height, int cellSize,
                          u8* block, int firstRow, int rowCount, int firstStripe, int lastStripe) {
  RankBandIn<PairedCounts>(src, dst, width, height, cellSize, block, firstRow, rowCount, firstStripe, lastStripe);
}
__attribute__((target("avx2"))) inline void RankBandAvx2(const RowPointer FAR* src, const RowPointer FAR* dst,
                                                          int width, int height, int cellSize, u8* block,
                                                          int firstRow, int rowCount, int firstStripe,
                                                          int lastStripe) {
  RankBandIn<WideCounts>(src, dst, width, height, cellSize, block, firstRow, rowCount, firstStripe, lastStripe);
}

typedef void (*BandRoutine)(const RowPointer FAR* src, const RowPointer FAR* dst, int width, int height,
                            int cellSize, u8* block, int firstRow, int rowCount, int firstStripe, int lastStripe);

inline BandRoutine ChooseBandRoutine(bool avx2) { return avx2 ? RankBandAvx2 : RankBandPlain; }

}  // namespace median_histogram
