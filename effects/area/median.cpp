// Tone Medium: every colour byte becomes a low-middle rank of the same byte position over the
// pixel's cell (the a x a square of columns x - a/2 ... x + (a+1)/2 - 1 and the same rows,
// counting only the part inside the picture): with n samples, the floor(n/2)-th smallest, at
// least the first. The cell size a is 2..50.
#include <emmintrin.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <utility>

#include "area_common.h"
#include "median_histogram.h"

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

// The target rank and the histogram band routine of cells of 5 and more.
using median_histogram::TargetRank;

// ---- Small cells ------------------------------------------------------------------------------

// Cells of 2 x 2 to 4 x 4 are ranked directly: where the whole cell lies inside the picture by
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

// Batcher's odd-even merge sort of sixteen, and of its exchanges only those that lead to
// position 7, where the 8th smallest lands: the rank of a whole 4 x 4 cell.
struct Network16 {
  Exchange exchange[64];
  int count;
};
constexpr Network16 OddEvenMergeSort16() {
  Network16 net{};
  for (int p = 1; p < 16; p *= 2)
    for (int k = p; k >= 1; k /= 2)
      for (int j = k % p; j + k < 16; j += 2 * k)
        for (int i = 0; i < k && i + j + k < 16; ++i)
          if ((i + j) / (2 * p) == (i + j + k) / (2 * p)) net.exchange[net.count++] = {i + j, i + j + k};
  return net;
}
constexpr Network16 LeadingTo(const Network16& full, int position) {
  bool needed[16] = {};
  bool kept[64] = {};
  needed[position] = true;
  for (int e = full.count - 1; e >= 0; --e) {
    const Exchange x = full.exchange[e];
    if (needed[x.low] || needed[x.high]) kept[e] = needed[x.low] = needed[x.high] = true;
  }
  Network16 net{};
  for (int e = 0; e < full.count; ++e)
    if (kept[e]) net.exchange[net.count++] = full.exchange[e];
  return net;
}
constexpr Network16 kEighthOfSixteen = LeadingTo(OddEvenMergeSort16(), 7);

// Every one of the 65536 inputs of zeros and ones, 64 at a time (a lane per input: positions
// 0-5 from the lane's number, 6-15 from the block's), puts its 8th smallest in position 7
// (1 when at least nine are 1), so every input does. An exchange of zeros and ones is an AND
// and an OR.
constexpr bool SelectsEighthOfSixteen() {
  constexpr uint64_t kLaneBits[6] = {0xAAAAAAAAAAAAAAAAull, 0xCCCCCCCCCCCCCCCCull, 0xF0F0F0F0F0F0F0F0ull,
                                0xFF00FF00FF00FF00ull, 0xFFFF0000FFFF0000ull, 0xFFFFFFFF00000000ull};
  for (int block = 0; block < 1024; ++block) {
    uint64_t v[16] = {};
    for (int i = 0; i < 6; ++i) v[i] = kLaneBits[i];
    for (int i = 6; i < 16; ++i) v[i] = ((block >> (i - 6)) & 1) != 0 ? ~0ull : 0;
    for (int e = 0; e < kEighthOfSixteen.count; ++e) {
      const Exchange x = kEighthOfSixteen.exchange[e];
      const uint64_t low = v[x.low] & v[x.high];
      v[x.high] |= v[x.low];
      v[x.low] = low;
    }
    uint64_t expected = 0;
    for (int lane = 0; lane < 64; ++lane)
      if (__builtin_popcount(static_cast<unsigned>(lane)) + __builtin_popcount(static_cast<unsigned>(block)) >= 9)
        expected |= 1ull << lane;
    if (v[7] != expected) return false;
  }
  return true;
}
static_assert(SelectsEighthOfSixteen());

template <typename T>
T EighthOfSixteen(T (&v)[16]) {
  [&]<size_t... k>(std::index_sequence<k...>) {
    (Order(v[kEighthOfSixteen.exchange[k].low], v[kEighthOfSixteen.exchange[k].high]), ...);
  }(std::make_index_sequence<kEighthOfSixteen.count>{});
  return v[7];
}

// The rank of one byte over the in-picture part of its cell, by sorting the samples.
u8 RankBySorting(const RowTable src, int x, int y, int c, i16 cellSize, i16 width, i16 height) {
  const int before = cellSize / 2;
  u8 samples[16];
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

// The N x N bytes of a cell lying inside the picture, by column and then by row: columns
// x - N / 2 ... of the rows `rows`, each read by `load` at its byte position.
template <int N, typename T, typename Load>
void GatherCell(T (&v)[N * N], const RowPointer* rows, int b, Load load) {
  for (int k = 0; k < N; ++k)
    for (int r = 0; r < N; ++r) v[N * k + r] = load(rows[r] + b + (k - N / 2) * kBytesPerPixel);
}

// Byte positions b ... end - 1 of a row whose N x N cells lie inside the picture, each the
// rank `select` takes of its cell: sixteen positions at a time, then one at a time.
template <int N, typename Select>
void RankInsideCells(const RowPointer* rows, u8 FAR* dst, int b, int end, Select select) {
  for (; b + 16 <= end; b += 16) {
    Bytes16 v[N * N];
    GatherCell<N>(v, rows, b, [](const u8 FAR* p) { return LoadBytes(p); });
    StoreBytes(dst + b, select(v));
  }
  for (; b < end; ++b) {
    u8 v[N * N];
    GatherCell<N>(v, rows, b, [](const u8 FAR* p) { return *p; });
    dst[b] = select(v);
  }
}

// Rows firstRow ... firstRow + rowCount - 1 with a cell of 2, 3 or 4.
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
    RowPointer rows[4];
    for (int k = 0; k < cellSize; ++k) rows[k] = GetRowPointer(src, static_cast<i16>(y - before + k));
    const int end = (inLast + 1) * kBytesPerPixel;
    const int b = inFirst * kBytesPerPixel;
    if (cellSize == 2)
      RankInsideCells<2>(rows, dst, b, end, [](auto& v) { return SecondOfFour(v[0], v[1], v[2], v[3]); });
    else if (cellSize == 3)
      RankInsideCells<3>(rows, dst, b, end, [](auto& v) { return FourthOfNine(v); });
    else
      RankInsideCells<4>(rows, dst, b, end, [](auto& v) { return EighthOfSixteen(v); });
  }
}

// ---- Render -------------------------------------------------------------------------------------

// The band blocks of a render, handed to the running tasks: a task takes a free block, works in
// it and gives it back. There are as many blocks as tasks can run at once.
static_assert(kMaxRowBands <= 64, "one bit of a word per block");
class FreeBlocks {
 public:
  explicit FreeBlocks(const BandBlocks& blocks)
      : blocks_(blocks), free_(blocks.count >= kMaxRowBands ? ~uint64_t{0} : (uint64_t{1} << blocks.count) - 1) {}

  int Take() {
    uint64_t free = free_.load(std::memory_order_relaxed);
    for (;;) {
      if (free == 0) {
        // Not reached while no more tasks run than there are blocks; waits for one to come back.
        __builtin_ia32_pause();
        free = free_.load(std::memory_order_relaxed);
        continue;
      }
      if (free_.compare_exchange_weak(free, free & (free - 1), std::memory_order_acquire,
                                      std::memory_order_relaxed))
        return __builtin_ctzll(free);
    }
  }
  u8 FAR* Block(int index) const { return blocks_.block[index]; }
  void Give(int index) { free_.fetch_or(uint64_t{1} << index, std::memory_order_release); }

 private:
  const BandBlocks& blocks_;
  std::atomic<uint64_t> free_;
};

// Cells of 5 and more: the picture is cut into tasks of a row band and a run of stripes, taken
// by the threads as they come free. A band's first row counts the whole cell into the column
// histograms, so the bands are few and long, and the stripes give the threads enough tasks to
// share. With one thread, one task: the whole picture.
constexpr int kTasksPerThread = 3;

StatusCode RankLargeCells(const RenderJob& job, i16 cellSize) {
  const int stripes = median_histogram::StripeCount(cellSize, job.width);
  const int threads = PlanAreaBands(job.height * stripes, 1);
  const int minRows = cellSize < 16 ? 16 : cellSize;
  const int columnRuns = threads == 1 ? 1 : stripes;
  int rowBands = threads == 1 ? 1 : (kTasksPerThread * threads + columnRuns - 1) / columnRuns;
  if (rowBands > job.height / minRows) rowBands = job.height / minRows;
  if (rowBands < 1) rowBands = 1;
  const int tasks = rowBands * columnRuns;
  BandBlocks blocks;
  // Each stripe empties the counts it reads before it reads them, so the blocks need not be zeroed.
  if (OpenBandBlocks(blocks, tasks < threads ? tasks : threads, median_histogram::kBlockBytes, false) != 0)
    return StatusNoMemory;
  FreeBlocks free(blocks);
  const median_histogram::BandRoutine rankBand = median_histogram::ChooseBandRoutine(__builtin_cpu_supports("avx2"));
  ForEachRowBand(tasks, tasks, [&](int firstTask, int taskCount, int) {
    for (int task = firstTask; task < firstTask + taskCount; ++task) {
      const int band = task / columnRuns, run = task % columnRuns;
      const int firstRow = job.height * band / rowBands, lastRow = job.height * (band + 1) / rowBands;
      const int index = free.Take();
      rankBand(Shell()->srcRows, Shell()->dstRows, job.width, job.height, cellSize, free.Block(index), firstRow,
               lastRow - firstRow, stripes * run / columnRuns, stripes * (run + 1) / columnRuns);
      free.Give(index);
    }
  });
  CloseBandBlocks(blocks);
  return 0;
}

StatusCode CALLBACK ToneMediumRender(RenderJob FAR* job) {
  const i16 cellSize = ReadBlockWord(job->params, 0);
  if (cellSize < kMinCellSize || cellSize > kMaxCellSize) return kCellSizeOutOfRange;
  if (cellSize >= 5) return RankLargeCells(*job, cellSize);
  const RenderJob& rows = *job;
  ForEachRowBand(job->height, PlanAreaBands(job->height, 16),
                 [&](int firstRow, int rowCount, int) { RankSmallCells(rows, cellSize, firstRow, rowCount); });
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
