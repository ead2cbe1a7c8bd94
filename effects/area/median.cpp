// Tone Medium: every colour byte becomes a low-middle rank of the same byte position over the
// pixel's cell (the a x a square of columns x - a/2 ... x + (a+1)/2 - 1 and the same rows,
// counting only the part inside the picture): with n samples, the floor(n/2)-th smallest, at
// least the first. The cell size a is 2..50.
#include <emmintrin.h>

#include <cstring>
#include <utility>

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
constexpr i16 kBytesPerPixel = 3;
constexpr int kValues = 256;
constexpr int kCoarseBins = 16;  // value / 16
constexpr int kFineBins = 16;    // value % 16

// ---- Column histograms ------------------------------------------------------------------------

// Sixteen 16-bit counts in two registers: the coarse histogram of one column, or one coarse
// bin's fine counts.
typedef u16 Counts8 __attribute__((vector_size(16)));
struct Counts16 {
  Counts8 low, high;
};
inline Counts16 operator+(Counts16 a, Counts16 b) { return {a.low + b.low, a.high + b.high}; }
inline Counts16 operator-(Counts16 a, Counts16 b) { return {a.low - b.low, a.high - b.high}; }
inline Counts16& operator+=(Counts16& a, Counts16 b) { return a = a + b; }

inline Counts16 LoadCounts(const u16* p) {
  Counts16 v;
  std::memcpy(&v.low, p, sizeof v.low);
  std::memcpy(&v.high, p + 8, sizeof v.high);
  return v;
}
inline void StoreCounts(u16* p, Counts16 v) {
  std::memcpy(p, &v.low, sizeof v.low);
  std::memcpy(p + 8, &v.high, sizeof v.high);
}

// A row is ranked in stripes of pixel columns narrow enough that their column histograms stay
// in the core's cache. For every pixel column that the cells of a stripe reach and every byte
// position c, the histogram of the column's bytes over the cell rows inside the picture, kept
// as running counts: coarse count k is the number of samples whose value / 16 is k or less,
// and fine count 16k + i the number of samples from 16k to 16k + i. Column p is pixel column
// x0 - a / 2 + p for the stripe from x0 on; columns outside the picture stay empty, so that the
// cell of the stripe's pixel x covers columns x - x0 ... x - x0 + a - 1 whatever the edges. A
// column holds at most 50 samples, a cell at most 2500, so 16 bits hold every count.
constexpr int kStripeColumns = 160;  // a stripe's pixels plus a - 1 columns its cells reach
constexpr int kStripeEntries = kStripeColumns * kBytesPerPixel;
struct ColumnHistograms {
  u16* fine;    // kStripeEntries x 256
  u16* coarse;  // kStripeEntries x 16

  u16* Fine(int column, int c) const { return fine + (column * kBytesPerPixel + c) * kValues; }
  u16* Coarse(int column, int c) const { return coarse + (column * kBytesPerPixel + c) * kCoarseBins; }
};

constexpr u32 kHistogramBytes = kStripeEntries * (kValues + kCoarseBins) * sizeof(u16);
ColumnHistograms HistogramsIn(u8 FAR* block) {
  u16* fine = reinterpret_cast<u16*>(block);
  return {fine, fine + kStripeEntries * kValues};
}

// Row j: 1 in the lanes from j on, what one sample of bin j adds to sixteen running counts.
struct StepTable {
  alignas(32) u16 from[16][16];
};
constexpr StepTable MakeStepTable() {
  StepTable table{};
  for (int j = 0; j < 16; ++j)
    for (int k = 0; k < 16; ++k) table.from[j][k] = k >= j ? 1 : 0;
  return table;
}
constexpr StepTable kSteps = MakeStepTable();

// The pixel columns x0 ... x1 - 1 of a stripe and the picture columns its cells reach.
struct Stripe {
  int x0, x1;
  int reachFirst, reachLast;  // picture columns reachFirst ... reachLast - 1
  int origin;                 // the pixel column of entry 0
};
Stripe StripeAt(int x0, i16 cellSize, i16 width) {
  const int before = cellSize / 2, from = cellSize - before;
  const int pixels = kStripeColumns - (cellSize - 1);
  const int x1 = x0 + pixels < width ? x0 + pixels : width;
  const int reachFirst = x0 - before < 0 ? 0 : x0 - before;
  const int reachLast = x1 - 1 + from < width ? x1 - 1 + from : width;
  return {x0, x1, reachFirst, reachLast, x0 - before};
}

// Counts one sample of value v into a column's histogram (Sign +1) or out of it (-1).
template <int Sign>
void CountSample(u16* fine, u16* coarse, u8 v) {
  u16* run = fine + (v >> 4) * kFineBins;
  const Counts16 fineStep = LoadCounts(kSteps.from[v & 15]);
  const Counts16 coarseStep = LoadCounts(kSteps.from[v >> 4]);
  StoreCounts(run, Sign > 0 ? LoadCounts(run) + fineStep : LoadCounts(run) - fineStep);
  StoreCounts(coarse, Sign > 0 ? LoadCounts(coarse) + coarseStep : LoadCounts(coarse) - coarseStep);
}

// Puts one source row into the histograms of the stripe's columns, and/or takes another row
// out (either may be null).
void UpdateColumns(const ColumnHistograms& h, const Stripe& stripe, const u8 FAR* entering,
                   const u8 FAR* leaving) {
  for (int x = stripe.reachFirst; x < stripe.reachLast; ++x) {
    for (int c = 0; c < kBytesPerPixel; ++c) {
      u16* fine = h.Fine(x - stripe.origin, c);
      u16* coarse = h.Coarse(x - stripe.origin, c);
      if (entering != nullptr) CountSample<+1>(fine, coarse, entering[x * kBytesPerPixel + c]);
      if (leaving != nullptr) CountSample<-1>(fine, coarse, leaving[x * kBytesPerPixel + c]);
    }
  }
}

// ---- Finding the bin of a rank ---------------------------------------------------------------

// Where the t-th sample lies among sixteen bins given as running counts (t at least 1, at most
// the last): the bin, and the number of samples in the bins before it.
struct BinOfRank {
  int bin;
  u16 before;
};

[[maybe_unused]] BinOfRank FindBinScalar(const u16* running, u16 t) {
  int bin = 0;
  while (running[bin] < t) ++bin;
  return {bin, bin == 0 ? u16{0} : running[bin - 1]};
}

// The same with one comparison of the sixteen counts: the bin is the number of them below t.
inline __attribute__((always_inline)) BinOfRank FindBin(const u16* running, u16 t) {
  const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(running));
  const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(running + 8));
  // Counts are at most 2500, so the signed comparison is exact.
  const __m128i target = _mm_set1_epi16(static_cast<i16>(t));
  const __m128i below = _mm_packs_epi16(_mm_cmplt_epi16(low, target), _mm_cmplt_epi16(high, target));
  // The counts rise, so the lanes below t are the first ones.
  const int bin = __builtin_ctz(~static_cast<unsigned>(_mm_movemask_epi8(below)));
  return {bin, bin == 0 ? u16{0} : running[bin - 1]};
}

// ---- The rank along one row -------------------------------------------------------------------

// The histogram of one byte position over the current cell, as running counts: the coarse
// counts are kept up to date as the cell moves; the fine counts of a coarse bin only when the
// rank falls in it, from the position at which they were last brought up to date.
struct CellHistogram {
  alignas(32) u16 coarse[kCoarseBins];
  alignas(32) u16 fine[kCoarseBins][kFineBins];
  int updatedAt[kCoarseBins];
};

// The t-th smallest sample of byte position c over the cell at column x (columns x ... x + a - 1).
inline u8 RankAt(CellHistogram& cell, const ColumnHistograms& h, int x, int c, i16 cellSize, u16 t) {
  const BinOfRank inCoarse = FindBin(cell.coarse, t);
  const int k = inCoarse.bin;
  u16* fine = cell.fine[k];
  const int fineOffset = k * kFineBins;
  if (x - cell.updatedAt[k] >= cellSize) {
    Counts16 counts = {};
    for (int p = x; p < x + cellSize; ++p) counts += LoadCounts(h.Fine(p, c) + fineOffset);
    StoreCounts(fine, counts);
  } else {
    Counts16 counts = LoadCounts(fine);
    for (int p = cell.updatedAt[k]; p < x; ++p)
      counts += LoadCounts(h.Fine(p + cellSize, c) + fineOffset) - LoadCounts(h.Fine(p, c) + fineOffset);
    StoreCounts(fine, counts);
  }
  cell.updatedAt[k] = x;
  return static_cast<u8>(fineOffset + FindBin(fine, static_cast<u16>(t - inCoarse.before)).bin);
}

// The target rank of a cell of `samples` in-picture samples.
u16 TargetRank(u32 samples) {
  const u32 t = samples / 2;
  return static_cast<u16>(t < 1 ? 1 : t);
}

// The stripe's pixels in one destination row, the three byte positions side by side so that
// their work overlaps; x counts from the stripe's first pixel.
void RankRow(const ColumnHistograms& h, const Stripe& stripe, u8 FAR* dst, i16 cellSize, i16 width,
             u16 rowsPresent) {
  const int before = cellSize / 2;
  const int from = cellSize - before;
  CellHistogram cells[kBytesPerPixel];
  for (int c = 0; c < kBytesPerPixel; ++c) {
    Counts16 coarse = {};
    for (int p = 0; p < cellSize; ++p) coarse += LoadCounts(h.Coarse(p, c));
    StoreCounts(cells[c].coarse, coarse);
    for (int& at : cells[c].updatedAt) at = -2 * kMaxCellSize;
  }
  const int pixels = stripe.x1 - stripe.x0;
  for (int x = 0; x < pixels; ++x) {
    const int column = stripe.x0 + x;
    const int low = column - before < 0 ? 0 : column - before;
    const int high = column + from > width ? width : column + from;
    const u16 t = TargetRank(static_cast<u32>(high - low) * rowsPresent);
    for (int c = 0; c < kBytesPerPixel; ++c) dst[column * kBytesPerPixel + c] = RankAt(cells[c], h, x, c, cellSize, t);
    if (x + 1 == pixels) break;
    for (int c = 0; c < kBytesPerPixel; ++c)
      StoreCounts(cells[c].coarse, LoadCounts(cells[c].coarse) + LoadCounts(h.Coarse(x + cellSize, c)) -
                                       LoadCounts(h.Coarse(x, c)));
  }
}

// ---- The band routine -------------------------------------------------------------------------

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

// Rows firstRow ... firstRow + rowCount - 1, one stripe at a time: the
// column histograms are emptied, filled for the first row and then slid down one row at a
// time.
void RankBand(const RenderJob& job, i16 cellSize, u8 FAR* block, int firstRow, int rowCount) {
  const ColumnHistograms h = HistogramsIn(block);
  const RowTable src = Shell()->srcRows;
  {
    for (int x0 = 0; x0 < job.width;) {
      const Stripe stripe = StripeAt(x0, cellSize, job.width);
      std::memset(block, 0, kHistogramBytes);
      RowSpan span = CellRows(firstRow, cellSize, job.height);
      for (int r = span.first; r < span.last; ++r)
        UpdateColumns(h, stripe, GetRowPointer(src, static_cast<i16>(r)), nullptr);
      for (int y = firstRow; y < firstRow + rowCount; ++y) {
        if (y != firstRow) {
          const RowSpan next = CellRows(y, cellSize, job.height);
          const RowPointer entering = next.last > span.last ? GetRowPointer(src, static_cast<i16>(span.last)) : nullptr;
          const RowPointer leaving = next.first > span.first ? GetRowPointer(src, static_cast<i16>(span.first)) : nullptr;
          UpdateColumns(h, stripe, entering, leaving);
          span = next;
        }
        RankRow(h, stripe, GetRowPointer(Shell()->dstRows, static_cast<i16>(y)), cellSize, job.width,
                static_cast<u16>(span.last - span.first));
      }
      x0 = stripe.x1;
    }
  }
}

// ---- Small cells ------------------------------------------------------------------------------

// Cells of 2 x 2 and 3 x 3 are ranked directly: where the whole cell lies inside the picture by
// a network of exchanges over sixteen bytes at a time, elsewhere by sorting the few samples
// the cell has inside the picture.
typedef u8 Bytes16 __attribute__((vector_size(16)));

inline Bytes16 LoadBytes(const u8 FAR* p) {
  Bytes16 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void StoreBytes(u8 FAR* p, Bytes16 v) { std::memcpy(p, &v, sizeof v); }

// a := the smaller, b := the larger, for one byte or sixteen at a time.
inline void Order(u8& a, u8& b) {
  const u8 low = a < b ? a : b;
  b = a < b ? b : a;
  a = low;
}
inline void Order(Bytes16& a, Bytes16& b) {
  const Bytes16 low = a < b ? a : b;
  b = a < b ? b : a;
  a = low;
}

// The 2nd smallest of four: the larger of the two minima of the pairs, unless the smaller
// maximum is below it.
template <typename T>
T SecondOfFour(T a, T b, T c, T d) {
  Order(a, b);
  Order(c, d);
  Order(a, c);  // c: the larger of the two minima
  Order(b, d);  // b: the smaller of the two maxima
  Order(c, b);
  return c;
}

// The exchanges of a sorting network of nine (each column of three sorted, then merged); the
// 4th smallest lands in position 3.
struct Exchange {
  int low, high;
};
constexpr Exchange kSortNine[] = {{0, 1}, {3, 4}, {6, 7}, {1, 2}, {4, 5}, {7, 8}, {0, 1}, {3, 4}, {6, 7},
                                  {0, 3}, {3, 6}, {0, 3}, {1, 4}, {4, 7}, {1, 4}, {2, 5}, {5, 8}, {2, 5},
                                  {1, 3}, {5, 7}, {2, 6}, {4, 6}, {2, 4}, {2, 3}, {5, 6}};

// Every one of the 512 inputs of zeros and ones comes out sorted, so every input does.
constexpr bool SortsNine() {
  for (int bits = 0; bits < 512; ++bits) {
    int v[9] = {};
    for (int i = 0; i < 9; ++i) v[i] = (bits >> i) & 1;
    for (const Exchange& e : kSortNine)
      if (v[e.low] > v[e.high]) {
        const int t = v[e.low];
        v[e.low] = v[e.high];
        v[e.high] = t;
      }
    for (int i = 1; i < 9; ++i)
      if (v[i - 1] > v[i]) return false;
  }
  return true;
}
static_assert(SortsNine());

template <typename T>
T FourthOfNine(T (&v)[9]) {
  [&]<size_t... k>(std::index_sequence<k...>) {
    (Order(v[kSortNine[k].low], v[kSortNine[k].high]), ...);
  }(std::make_index_sequence<sizeof kSortNine / sizeof kSortNine[0]>{});
  return v[3];
}

// The rank of one byte over the in-picture part of its cell, by sorting the samples.
u8 RankBySorting(const RowTable src, int x, int y, int c, i16 cellSize, i16 width, i16 height) {
  const int before = cellSize / 2;
  u8 samples[9];
  int n = 0;
  for (int sy = y - before; sy < y - before + cellSize; ++sy) {
    if (sy < 0 || sy >= height) continue;
    const RowPointer row = GetRowPointer(src, static_cast<i16>(sy));
    for (int sx = x - before; sx < x - before + cellSize; ++sx)
      if (sx >= 0 && sx < width) samples[n++] = row[sx * kBytesPerPixel + c];
  }
  for (int i = 1; i < n; ++i)
    for (int j = i; j > 0 && samples[j - 1] > samples[j]; --j) Order(samples[j - 1], samples[j]);
  return samples[TargetRank(static_cast<u32>(n)) - 1];
}

// Rows firstRow ... firstRow + rowCount - 1 with a cell of 2 or 3.
void RankSmallCells(const RenderJob& job, i16 cellSize, int firstRow, int rowCount) {
  const RowTable src = Shell()->srcRows;
  const int before = cellSize / 2, from = cellSize - before;
  const int inFirst = before, inLast = job.width - from;  // columns whose cell lies inside
  for (int y = firstRow; y < firstRow + rowCount; ++y) {
    u8 FAR* dst = GetRowPointer(Shell()->dstRows, static_cast<i16>(y));
    const bool rowInside = y >= before && y + from <= job.height;
    const auto bySorting = [&](int x) {
      for (int c = 0; c < kBytesPerPixel; ++c)
        dst[x * kBytesPerPixel + c] = RankBySorting(src, x, y, c, cellSize, job.width, job.height);
    };
    if (!rowInside || inFirst > inLast) {
      for (int x = 0; x < job.width; ++x) bySorting(x);
      continue;
    }
    for (int x = 0; x < inFirst; ++x) bySorting(x);
    for (int x = inLast + 1; x < job.width; ++x) bySorting(x);
    RowPointer rows[3];
    for (int k = 0; k < cellSize; ++k) rows[k] = GetRowPointer(src, static_cast<i16>(y - before + k));
    const int end = (inLast + 1) * kBytesPerPixel;
    int b = inFirst * kBytesPerPixel;
    if (cellSize == 2) {
      // Columns x - 1 and x of rows y - 1 and y.
      for (; b + 16 <= end; b += 16)
        StoreBytes(dst + b, SecondOfFour(LoadBytes(rows[0] + b - 3), LoadBytes(rows[0] + b), LoadBytes(rows[1] + b - 3),
                                         LoadBytes(rows[1] + b)));
      for (; b < end; ++b) dst[b] = SecondOfFour(rows[0][b - 3], rows[0][b], rows[1][b - 3], rows[1][b]);
    } else {
      for (; b + 16 <= end; b += 16) {
        Bytes16 v[9];
        for (int k = 0; k < 3; ++k)
          for (int r = 0; r < 3; ++r) v[3 * k + r] = LoadBytes(rows[r] + b + (k - 1) * kBytesPerPixel);
        StoreBytes(dst + b, FourthOfNine(v));
      }
      for (; b < end; ++b) {
        u8 v[9];
        for (int k = 0; k < 3; ++k)
          for (int r = 0; r < 3; ++r) v[3 * k + r] = rows[r][b + (k - 1) * kBytesPerPixel];
        dst[b] = FourthOfNine(v);
      }
    }
  }
}

// ---- Render -------------------------------------------------------------------------------------

StatusCode CALLBACK ToneMediumRender(RenderJob FAR* job) {
  const i16 cellSize = ReadBlockWord(job->params, 0);
  if (cellSize < kMinCellSize || cellSize > kMaxCellSize) return kCellSizeOutOfRange;
  BandBlocks blocks;
  // A band's first row counts the whole cell into the column histograms; longer bands spread
  // that over more rows.
  const int bands = PlanAreaBands(job->height, cellSize < 16 ? 16 : cellSize);
  if (OpenBandBlocks(blocks, bands, kHistogramBytes) != 0) return StatusNoMemory;
  const RenderJob& rows = *job;
  ForEachBandBlock(job->height, blocks, [&](u8 FAR* block, int firstRow, int rowCount) {
    if (cellSize <= 3)
      RankSmallCells(rows, cellSize, firstRow, rowCount);
    else
      RankBand(rows, cellSize, block, firstRow, rowCount);
  });
  CloseBandBlocks(blocks);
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
