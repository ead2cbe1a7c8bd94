// Tone High: every colour byte becomes the largest value of the same byte position over the
// pixel's cell, the a x a square of columns x - a/2 ... x + (a+1)/2 - 1 and the same rows,
// inside the picture. The cell size a is 2..50. A per-channel maximum filter that spreads
// light areas.
#include <immintrin.h>

#include <cstring>

#include "area_common.h"

namespace {

// ---- Parameter block ------------------------------------------------------------------------

#pragma pack(push, 1)
struct ToneHighParams {
  i16 cellSize;  // 2..50
};
#pragma pack(pop)
static_assert(sizeof(ToneHighParams) == 2);
static_assert(offsetof(ToneHighParams, cellSize) == 0);

// ---- Defaults and constants -------------------------------------------------------------------

constexpr ToneHighParams kDefaultParams{10};

constexpr i16 kMinCellSize = 2;
constexpr i16 kMaxCellSize = 50;
constexpr i16 kBytesPerPixel = 3;

// ---- Vector helpers ---------------------------------------------------------------------------

// Sixteen bytes a step (SSE2, any x86-64 processor) or thirty-two (AVX2).
typedef u8 Bytes16 __attribute__((vector_size(16)));
typedef u8 Bytes32 __attribute__((vector_size(32)));

// A thirty-two-byte vector never crosses a call between code built with and without AVX2 (the
// helper over V is always inlined), so the compiler's note on the ABI of such calls stays off.
#pragma GCC diagnostic ignored "-Wpsabi"

inline u8 Max(u8 a, u8 b) { return a > b ? a : b; }

template <typename V>
inline __attribute__((always_inline)) void MaxBytesIn(u8* out, const u8 FAR* a, const u8 FAR* b, int count) {
  int i = 0;
  for (; i + static_cast<int>(sizeof(V)) <= count; i += static_cast<int>(sizeof(V))) {
    V va, vb;
    std::memcpy(&va, a + i, sizeof va);
    std::memcpy(&vb, b + i, sizeof vb);
    const V larger = va > vb ? va : vb;
    std::memcpy(out + i, &larger, sizeof larger);
  }
  for (; i < count; ++i) out[i] = Max(a[i], b[i]);
}
void MaxBytesPlain(u8* out, const u8 FAR* a, const u8 FAR* b, int count) { MaxBytesIn<Bytes16>(out, a, b, count); }
__attribute__((target("avx2"))) void MaxBytesAvx2(u8* out, const u8 FAR* a, const u8 FAR* b, int count) {
  MaxBytesIn<Bytes32>(out, a, b, count);
}

// out[i] := the largest of in[i + offset[0]], ..., in[i + offset[K - 1]] for i < count (out may
// be in when every offset is 0 or more: every step reads ahead of what it writes).
template <int K>
struct Offsets {
  int of[K];
};
template <typename V, int K>
inline __attribute__((always_inline)) void MaxOfRunsIn(u8 FAR* out, const u8* in, Offsets<K> offsets, int count) {
  const u8* from[K];
  for (int k = 0; k < K; ++k) from[k] = in + offsets.of[k];
  int i = 0;
  for (; i + static_cast<int>(sizeof(V)) <= count; i += static_cast<int>(sizeof(V))) {
    V largest;
    std::memcpy(&largest, from[0] + i, sizeof largest);
#pragma GCC unroll 8
    for (int k = 1; k < K; ++k) {
      V v;
      std::memcpy(&v, from[k] + i, sizeof v);
      largest = largest > v ? largest : v;
    }
    std::memcpy(out + i, &largest, sizeof largest);
  }
  for (; i < count; ++i) {
    u8 largest = from[0][i];
#pragma GCC unroll 8
    for (int k = 1; k < K; ++k) largest = Max(largest, from[k][i]);
    out[i] = largest;
  }
}
template <int K>
void MaxOfRunsPlain(u8 FAR* out, const u8* in, Offsets<K> offsets, int count) {
  MaxOfRunsIn<Bytes16, K>(out, in, offsets, count);
}
template <int K>
__attribute__((target("avx2"))) void MaxOfRunsAvx2(u8 FAR* out, const u8* in, Offsets<K> offsets, int count) {
  MaxOfRunsIn<Bytes32, K>(out, in, offsets, count);
}

bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

// out[i] := max(a[i], b[i]) for i < count (out may be a, or b when b >= a).
void MaxBytes(u8* out, const u8 FAR* a, const u8 FAR* b, int count) {
  if (HasAvx2())
    MaxBytesAvx2(out, a, b, count);
  else
    MaxBytesPlain(out, a, b, count);
}

template <int K>
void MaxOfRuns(u8 FAR* out, const u8* in, Offsets<K> offsets, int count, bool avx2) {
  if (avx2)
    MaxOfRunsAvx2<K>(out, in, offsets, count);
  else
    MaxOfRunsPlain<K>(out, in, offsets, count);
}

// The largest of `runs` (2 ... 8) runs of `run` pixels each that together cover `cover` pixels
// (run <= cover <= runs x run): the runs from 0, run, 2 run, ... and the last one ending at
// `cover`, from the pixel's position on.
void MaxOfCover(u8 FAR* out, const u8* in, int run, int cover, int count, bool avx2) {
  const int runs = (cover + run - 1) / run;
  const auto offsetsOf = [&]<int K>() {
    Offsets<K> offsets{};
    for (int k = 0; k + 1 < K; ++k) offsets.of[k] = k * run * kBytesPerPixel;
    offsets.of[K - 1] = (cover - run) * kBytesPerPixel;
    return offsets;
  };
  switch (runs) {
    case 2: MaxOfRuns<2>(out, in, offsetsOf.template operator()<2>(), count, avx2); break;
    case 3: MaxOfRuns<3>(out, in, offsetsOf.template operator()<3>(), count, avx2); break;
    case 4: MaxOfRuns<4>(out, in, offsetsOf.template operator()<4>(), count, avx2); break;
    case 5: MaxOfRuns<5>(out, in, offsetsOf.template operator()<5>(), count, avx2); break;
    case 6: MaxOfRuns<6>(out, in, offsetsOf.template operator()<6>(), count, avx2); break;
    case 7: MaxOfRuns<7>(out, in, offsetsOf.template operator()<7>(), count, avx2); break;
    default: MaxOfRuns<8>(out, in, offsetsOf.template operator()<8>(), count, avx2); break;
  }
}

// ---- Runs along the row in registers (AVX2) ----------------------------------------------------

#define FX_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

FX_AVX2_INLINE __m256i Load32(const u8* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
FX_AVX2_INLINE void Store32(u8* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
FX_AVX2_INLINE __m256i Larger(__m256i a, __m256i b) { return _mm256_max_epu8(a, b); }

// The thirty-two bytes `Shift` (0 ... 32) on from `here`, from it and the next thirty-two
// bytes, given `middle`: the last sixteen of here and the first sixteen of next.
template <int Shift>
FX_AVX2_INLINE __m256i BytesOn(__m256i here, __m256i middle, __m256i next) {
  if constexpr (Shift < 16) return _mm256_alignr_epi8(middle, here, Shift);
  else return _mm256_alignr_epi8(next, middle, Shift - 16);
}
FX_AVX2_INLINE __m256i Middle(__m256i here, __m256i next) { return _mm256_permute2x128_si256(here, next, 0x21); }

// Runs of four pixels over thirty-two bytes of a row: the largest of the bytes 0, 3, 6 and 9 on.
FX_AVX2_INLINE __m256i RunsOfFour(__m256i here, __m256i next) {
  const __m256i middle = Middle(here, next);
  return Larger(Larger(here, BytesOn<3>(here, middle, next)),
                Larger(BytesOn<6>(here, middle, next), BytesOn<9>(here, middle, next)));
}

// The runs of `Run` pixels (4 or 16) along a row, thirty-two bytes a call, each step of the row
// loaded once: the next few steps of the row and of the runs of four are kept in registers.
template <int Run>
struct RowRuns {
  // Runs of four keep the row from the next call's step on; runs of sixteen the row 64 bytes
  // after it, the runs of four from it and 32 bytes after it, and Middle of those two.
  __m256i row1, row2;
  __m256i four0, four1, middle;

  FX_AVX2_INLINE void Start(const u8* row) {
    if constexpr (Run == 4) {
      row1 = Load32(row);
    } else {
      row2 = Load32(row + 64);
      four0 = RunsOfFour(Load32(row), Load32(row + 32));
      four1 = RunsOfFour(Load32(row + 32), row2);
      middle = Middle(four0, four1);
    }
  }
  // The runs starting at `at`, the row `at` bytes on; the next call takes at + 32.
  FX_AVX2_INLINE __m256i Next(const u8* row, int at) {
    if constexpr (Run == 4) {
      const __m256i here = row1;
      row1 = Load32(row + at + 32);
      return RunsOfFour(here, row1);
    } else {
      const __m256i row3 = Load32(row + at + 96);
      const __m256i four2 = RunsOfFour(row2, row3);
      const __m256i middleNext = Middle(four1, four2);
      // Runs of sixteen: the runs of four 0, 12, 24 and 36 bytes on.
      const __m256i runs = Larger(Larger(four0, BytesOn<12>(four0, middle, four1)),
                                  Larger(BytesOn<24>(four0, middle, four1), BytesOn<4>(four1, middleNext, four2)));
      row2 = row3;
      four0 = four1;
      four1 = four2;
      middle = middleNext;
      return runs;
    }
  }
};

// How far ahead of the cells the runs are formed, in place of the columns they came from: far
// enough that a cell's load, which straddles two of the runs' stores, finds them already in the
// cache; a load waiting on two stores still queued is held up until both are written.
constexpr int kRunsAhead = 1024;

// One destination row of `count` bytes from the column maxima in one pass: runs of `Run`
// pixels formed in registers kRunsAhead bytes ahead, in place, and each pixel's cell covered
// by K (1 ... 4) of them: every Run columns from the first and the last one ending at the
// cell's last column (cover pixels on). `columns` holds zeros far enough after the row.
template <int Run, int K>
__attribute__((target("avx2"))) void RowByRunsAvx2(u8 FAR* dst, u8* columns, int cover, int count) {
  const int last = (cover - Run) * kBytesPerPixel;
  const int steps = (count + 31) / 32;
  const int runsEnd = steps * 32 + last;  // runs needed up to here
  RowRuns<Run> runs;
  runs.Start(columns);
  int ahead = 0;
  for (; ahead < kRunsAhead && ahead < runsEnd; ahead += 32) Store32(columns + ahead, runs.Next(columns, ahead));
  for (int step = 0; step < steps; ++step) {
    if (ahead < runsEnd) {
      Store32(columns + ahead, runs.Next(columns, ahead));
      ahead += 32;
    }
    const u8* from = columns + step * 32;
    __m256i largest = Load32(from);
    if constexpr (K >= 2) largest = Larger(largest, Load32(from + last));
#pragma GCC unroll 8
    for (int k = 1; k + 1 < K; ++k) largest = Larger(largest, Load32(from + k * Run * kBytesPerPixel));
    if (step * 32 + 32 <= count) {
      Store32(dst + step * 32, largest);
    } else {
      alignas(32) u8 tail[32];
      Store32(tail, largest);
      std::memcpy(dst + step * 32, tail, static_cast<size_t>(count - step * 32));
    }
  }
}

template <int Run>
void RowByRuns(u8 FAR* dst, u8* columns, int cover, int count) {
  switch ((cover + Run - 1) / Run) {
    case 1: RowByRunsAvx2<Run, 1>(dst, columns, cover, count); break;
    case 2: RowByRunsAvx2<Run, 2>(dst, columns, cover, count); break;
    case 3: RowByRunsAvx2<Run, 3>(dst, columns, cover, count); break;
    default: RowByRunsAvx2<Run, 4>(dst, columns, cover, count); break;
  }
}

// ---- The band routine -------------------------------------------------------------------------

// The cell is a square, so its maximum is the maximum along the row of the maxima down the
// columns. Down the columns the rows pass through a queue of two stacks: the rows that entered
// the cell most recently are folded into one running maximum, the older ones into maxima of
// each row and all the rows after it (formed in one sweep when the older stack runs out), so
// that the maximum of the cell's rows is the larger of two rows whatever the cell size. Along
// the row, each pixel's cell is covered by a few runs of 1, 4 or 16 columns (the longer runs
// formed in registers with AVX2, in place otherwise, where the cell is wide).
struct MaximumScratch {
  u8* older;    // a rows: slot r % a holds row r while it is recent, then the maximum of rows
                // r ... of the older stack's end
  u8* recent;   // the running maximum of the recent stack's rows
  u8* columns;  // the column maxima of one row, a / 2 empty pixels before and the rest after
};

constexpr u32 kColumnSlack = 3 * 64 + 16;  // the runs read past the row into zeros
u32 ScratchBytes(i16 cellSize, i16 width) {
  const u32 rowBytes = static_cast<u32>(width) * kBytesPerPixel;
  return (static_cast<u32>(cellSize) + 1) * rowBytes + (static_cast<u32>(width) + cellSize) * kBytesPerPixel +
         kColumnSlack;
}
MaximumScratch ScratchIn(u8 FAR* block, i16 cellSize, i16 width) {
  const u32 rowBytes = static_cast<u32>(width) * kBytesPerPixel;
  return {block, block + cellSize * rowBytes, block + (cellSize + 1) * rowBytes};
}

// Rows [first, entered) are in the queue: [first, split) on the older stack, [split, entered)
// folded into `recent`.
struct RowQueue {
  int first, split, entered;
};

// The entering row goes to its slot (free: the queue holds fewer than a rows as a row enters)
// and into the running maximum.
void PushRow(const MaximumScratch& m, RowQueue& q, i16 cellSize, const u8 FAR* row, int rowBytes) {
  std::memcpy(m.older + (q.entered % cellSize) * rowBytes, row, static_cast<size_t>(rowBytes));
  if (q.entered == q.split)
    std::memcpy(m.recent, row, static_cast<size_t>(rowBytes));
  else
    MaxBytes(m.recent, m.recent, row, rowBytes);
  ++q.entered;
}

// Moves every recent row onto the older stack, forming the maxima from the last row back in
// the slots, which hold the rows themselves since they entered: each source row is read once,
// and the refill touches only the queue's own rows.
void RefillOlder(const MaximumScratch& m, RowQueue& q, i16 cellSize, int rowBytes) {
  const u8* later = nullptr;
  for (int r = q.entered - 1; r >= q.split; --r) {
    u8* slot = m.older + (r % cellSize) * rowBytes;
    if (later != nullptr) MaxBytes(slot, slot, later, rowBytes);
    later = slot;
  }
  q.split = q.entered;
}

void PopRow(const MaximumScratch& m, RowQueue& q, i16 cellSize, int rowBytes) {
  if (q.first == q.split) RefillOlder(m, q, cellSize, rowBytes);
  ++q.first;
}

// The column maxima of the queue's rows into the middle of `columns`.
void ColumnMaxima(const MaximumScratch& m, const RowQueue& q, i16 cellSize, int rowBytes, u8* out) {
  const u8* older = m.older + (q.first % cellSize) * rowBytes;
  if (q.first == q.split)
    std::memcpy(out, m.recent, static_cast<size_t>(rowBytes));
  else if (q.split == q.entered)
    std::memcpy(out, older, static_cast<size_t>(rowBytes));
  else
    MaxBytes(out, older, m.recent, rowBytes);
}

// One destination row from the column maxima (a / 2 empty pixels before them, the rest of the
// cell's width after, then zeros). With AVX2, a cell of up to kWidestDirectCover columns is
// covered by its columns straight from the column maxima, a wider one by runs of 4 or 16
// columns formed in registers in the same pass. The plain form makes runs of 4 and then 16
// columns in place, from four runs a quarter as long, as long as the cell is too wide for
// eight runs of the last length to cover it; then each pixel's cell is covered by at most
// eight runs from its first column on, the last one ending at the cell's last column.
constexpr i16 kWidestDirectCover = 6;
void RowMaxima(u8* columns, u8 FAR* dst, i16 cellSize, i16 width, bool avx2) {
  const int count = width * kBytesPerPixel;
  if (avx2 && cellSize > kWidestDirectCover) {
    if (cellSize > 16)
      RowByRuns<16>(dst, columns, cellSize, count);
    else
      RowByRuns<4>(dst, columns, cellSize, count);
    return;
  }
  const int length = (width + cellSize) * kBytesPerPixel;
  int run = 1;
  for (; 8 * run < cellSize; run *= 4) {
    const Offsets<4> quarters{{0, run * kBytesPerPixel, 2 * run * kBytesPerPixel, 3 * run * kBytesPerPixel}};
    MaxOfRuns<4>(columns, columns, quarters, length, avx2);
  }
  MaxOfCover(dst, columns, run, cellSize, count, avx2);
}

// Rows firstRow ... firstRow + rowCount - 1; the queue starts empty at the band's first row.
void MaximumBand(const RenderJob& job, i16 cellSize, u8 FAR* block, int firstRow, int rowCount) {
  const MaximumScratch m = ScratchIn(block, cellSize, job.width);
  const RowTable src = Shell()->srcRows;
  const int rowBytes = job.width * kBytesPerPixel;
  const int before = cellSize / 2;
  const int columnBytes = (job.width + cellSize) * kBytesPerPixel;
  const int first = firstRow - before < 0 ? 0 : firstRow - before;
  RowQueue q{first, first, first};
  for (int y = firstRow; y < firstRow + rowCount; ++y) {
    const int end = y - before + cellSize < job.height ? y - before + cellSize : job.height;
    // Leaving rows first, so that the queue never holds more than a rows.
    while (q.first < y - before) PopRow(m, q, cellSize, rowBytes);
    while (q.entered < end) PushRow(m, q, cellSize, GetRowPointer(src, static_cast<i16>(q.entered)), rowBytes);
    // The margins before and after the column maxima hold zeros (the runs of the last row wrote
    // into them); the maxima themselves are written whole.
    std::memset(m.columns, 0, static_cast<size_t>(before) * kBytesPerPixel);
    std::memset(m.columns + before * kBytesPerPixel + rowBytes, 0,
                static_cast<size_t>(columnBytes - before * kBytesPerPixel - rowBytes) + kColumnSlack);
    ColumnMaxima(m, q, cellSize, rowBytes, m.columns + before * kBytesPerPixel);
    RowMaxima(m.columns, GetRowPointer(Shell()->dstRows, static_cast<i16>(y)), cellSize, job.width, HasAvx2());
  }
}

// A band's first row reads the whole cell; longer bands spread that over more rows.
int MinimumBandRows(i16 cellSize) { return cellSize < 16 ? 16 : cellSize; }

// Every row of the picture with the cell size a, in bands; 0 when done, 2 without memory for
// the scratch blocks.
StatusCode ToneHighRgb(RenderJob FAR* job, i16 cellSize) {
  BandBlocks blocks;
  const int bands = PlanAreaBands(job->height, MinimumBandRows(cellSize));
  // Every byte of a block is written before it is read: the queue's rows as they enter, the
  // column maxima and their zeros at every row.
  if (OpenBandBlocks(blocks, bands, ScratchBytes(cellSize, job->width), false) != 0) return StatusNoMemory;
  const RenderJob& rows = *job;
  ForEachBandBlock(job->height, blocks, [&](u8 FAR* block, int firstRow, int rowCount) {
    MaximumBand(rows, cellSize, block, firstRow, rowCount);
  });
  CloseBandBlocks(blocks);
  return 0;
}

// ---- Render -------------------------------------------------------------------------------------

// A cell size outside 2..50 (only from keys the host stored) renders nothing and reports
// nothing. Pictures reach the filter as 24-bit only.
StatusCode CALLBACK ToneHighRender(RenderJob FAR* job) {
  const i16 cellSize = ReadBlockWord(job->params, 0);
  if (cellSize < kMinCellSize || cellSize > kMaxCellSize) return 0;
  return ToneHighRgb(job, cellSize);
}

}  // namespace

const EffectDescriptor kEffect = {
    .library = "maximum",
    .defaultParams = &kDefaultParams,
    .dialogHook = CellSizeDialogHook,
    .paneHook = nullptr,
    .interpolate = InterpolateWordRounded,
    .render = ToneHighRender,
};
