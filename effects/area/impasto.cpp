// Oil Paint: stretches the contrast of every byte into a scratch picture, scatters the pixels
// randomly within a square of radius `stroke`, takes the 3 x 3 median of every byte position,
// scatters again with half the radius and blends the result with the source by `level` per cent.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "area_common.h"
#include "lanes.h"
#include "hostlibs/pk3dui.h"

namespace {

// ---- Parameter block ------------------------------------------------------------------------

#pragma pack(push, 1)
struct ImpastoParams {
  i16 stroke;  // 0..10
  i16 level;   // 0..100
};
#pragma pack(pop)
static_assert(sizeof(ImpastoParams) == 4);
static_assert(offsetof(ImpastoParams, stroke) == 0);
static_assert(offsetof(ImpastoParams, level) == 2);

// ---- Defaults and constants -------------------------------------------------------------------

constexpr ImpastoParams kDefaultParams{5, 50};

constexpr i16 kBlockSize = 4;
constexpr u16 kStrokeWord = 0;
constexpr u16 kLevelWord = 1;
constexpr i16 kMinStroke = 0;
constexpr i16 kMaxStroke = 10;
constexpr i16 kMinLevel = 0;
constexpr i16 kMaxLevel = 100;
// "The stroke must be within the range (0..10)." and "The level must be within the range (0..100)."
constexpr StatusCode kStrokeOutOfRange = IDS_FIRST_RANGE_MESSAGE;
constexpr StatusCode kLevelOutOfRange = IDS_FIRST_RANGE_MESSAGE + 1;

enum : u16 {
  IDC_STROKE_EDIT = 210,
  IDC_LEVEL_EDIT = 211,
  IDC_STROKE_SLIDER = 260,
  IDC_LEVEL_SLIDER = 261,
  IDC_STROKE_SPIN = 270,
  IDC_LEVEL_SPIN = 271,
};

constexpr i16 kPixelBytes = 3;
// Contrast stretch: bytes up to 50 go to 0, from 205 to 255, between them linearly by 255 / 155;
// then everything is lifted by 15 (at most 255).
constexpr int kStretchLow = 50;
constexpr int kStretchHigh = 205;
constexpr double kStretchSlope = 1.6451612903225807;
constexpr int kStretchLift = 15;

// ---- Pseudo-random numbers --------------------------------------------------------------------

// The generator: state := state x 214013 + 2531011 (mod 2^32), each draw bits 16 to 30 of the
// new state (0..32767). A run of n steps is itself such a step, state := state x A + C, so a
// band can start its draws where the sequence stands at its first pixel.
constexpr u32 kRandomMultiplier = 214013u;
constexpr u32 kRandomIncrement = 2531011u;

struct RandomStep {
  u32 multiplier, increment;
};

// The step of `count` draws: the single step composed with itself by squaring.
constexpr RandomStep StepsOf(uint64_t count) {
  RandomStep result{1, 0};
  RandomStep power{kRandomMultiplier, kRandomIncrement};
  for (; count != 0; count >>= 1) {
    if (count & 1) result = {result.multiplier * power.multiplier, result.increment * power.multiplier + power.increment};
    power = {power.multiplier * power.multiplier, power.increment * power.multiplier + power.increment};
  }
  return result;
}
constexpr RandomStep kOneStep = StepsOf(1);
static_assert(kOneStep.multiplier == kRandomMultiplier && kOneStep.increment == kRandomIncrement);

constexpr u32 Advance(u32 state, const RandomStep& step) { return state * step.multiplier + step.increment; }
constexpr u16 DrawOf(u32 state) { return static_cast<u16>((state >> 16) & 0x7FFF); }

// ---- Scratch picture --------------------------------------------------------------------------

// One block of row pointers and one block per row of 3 x (width + 1) bytes, all locked.
struct ScratchPicture {
  HGLOBAL tableHandle;
  u8 FAR* FAR* rows;
  i16 height;
};

void FreeScratchRows(ScratchPicture& scratch, i16 taken) {
  for (i16 y = static_cast<i16>(taken - 1); y >= 0; --y) {
    const HGLOBAL handle = GlobalHandle(scratch.rows[y]);
    GlobalUnlock(handle);
    GlobalFree(handle);
  }
  GlobalUnlock(scratch.tableHandle);
  GlobalFree(scratch.tableHandle);
}

// 0 when every block was had; 2 (with everything taken so far given back) when one was not.
StatusCode OpenScratchPicture(ScratchPicture& scratch, i16 width, i16 height) {
  scratch.height = height;
  const DWORD tableBytes = static_cast<DWORD>(height) * sizeof(u8 FAR*);
  scratch.tableHandle = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, tableBytes);
  if (scratch.tableHandle == 0) return StatusNoMemory;
  scratch.rows = static_cast<u8 FAR* FAR*>(GlobalLock(scratch.tableHandle));
  if (scratch.rows == nullptr) {
    GlobalFree(scratch.tableHandle);
    return StatusNoMemory;
  }
  const DWORD rowBytes = static_cast<DWORD>(kPixelBytes) * (static_cast<DWORD>(width) + 1);
  for (i16 y = 0; y < height; ++y) {
    const HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, rowBytes);
    u8 FAR* row = handle != 0 ? static_cast<u8 FAR*>(GlobalLock(handle)) : nullptr;
    if (row == nullptr) {
      if (handle != 0) GlobalFree(handle);
      FreeScratchRows(scratch, y);
      return StatusNoMemory;
    }
    scratch.rows[y] = row;
  }
  return 0;
}

void CloseScratchPicture(ScratchPicture& scratch) { FreeScratchRows(scratch, scratch.height); }

// ---- Render steps -----------------------------------------------------------------------------

u8 StretchByte(u8 v) {
  int s;
  if (v >= kStretchHigh) {
    s = 255;
  } else if (v <= kStretchLow) {
    s = 0;
  } else {
    s = static_cast<int>((v - kStretchLow) * kStretchSlope);
  }
  const int lifted = s + kStretchLift;
  return static_cast<u8>(lifted > 255 ? 255 : lifted);
}

// The stretch of every byte value, formed once per render.
struct StretchTable {
  u8 value[256];
};
StretchTable MakeStretchTable() {
  StretchTable table;
  for (int v = 0; v < 256; ++v) table.value[v] = StretchByte(static_cast<u8>(v));
  return table;
}

// The remainder of a draw (0..32767) divided by a span of 1..21 (2 x stroke + 1), by a
// multiplication with the span's rounded-up reciprocal instead of a division.
struct SpanDivisor {
  u32 span;
  uint64_t reciprocal;  // ceil(2^32 / span)
};
constexpr int kReciprocalShift = 32;
constexpr SpanDivisor DivisorFor(u32 span) {
  return {span, ((uint64_t{1} << kReciprocalShift) + span - 1) / span};
}
constexpr u32 Remainder(u32 draw, const SpanDivisor& d) {
  return draw - static_cast<u32>((draw * d.reciprocal) >> kReciprocalShift) * d.span;
}
// Every draw of every span, checked when the module is compiled (one span per check keeps
// each within the compilers' evaluation limits).
constexpr bool RemaindersExact(u32 span) {
  for (u32 draw = 0; draw <= 0x7FFF; ++draw)
    if (Remainder(draw, DivisorFor(span)) != draw % span) return false;
  return true;
}
static_assert(2 * kMaxStroke + 1 == 21, "the checks below cover the spans 1, 3, ..., 21");
static_assert(RemaindersExact(1));
static_assert(RemaindersExact(3));
static_assert(RemaindersExact(5));
static_assert(RemaindersExact(7));
static_assert(RemaindersExact(9));
static_assert(RemaindersExact(11));
static_assert(RemaindersExact(13));
static_assert(RemaindersExact(15));
static_assert(RemaindersExact(17));
static_assert(RemaindersExact(19));
static_assert(RemaindersExact(21));

// ---- Offsets ------------------------------------------------------------------------------------

// The offsets of the next `count` draws of the sequence at `state`: each draw's remainder
// divided by the span 2 x radius + 1, less the radius, in order. kSpan is the span known when
// compiling (0: use `span`). The draws step in lanes of 32 bits, eight at a time (AVX2) or four,
// each lane kLanes draws ahead of the last; their remainders by a constant span are formed in
// 16-bit lanes.
typedef u32 States4 __attribute__((vector_size(16)));
typedef u32 States8 __attribute__((vector_size(32)));
typedef u16 Draws4 __attribute__((vector_size(8)));
typedef u16 Draws8 __attribute__((vector_size(16)));
typedef i16 Offsets4 __attribute__((vector_size(8)));
typedef i16 Offsets8 __attribute__((vector_size(16)));
template <typename States>
struct LanesOf;  // the draws and the offsets of a vector of states
template <>
struct LanesOf<States4> {
  typedef Draws4 Draws;
  typedef Offsets4 Offsets;
};
template <>
struct LanesOf<States8> {
  typedef Draws8 Draws;
  typedef Offsets8 Offsets;
};

template <int kSpan, typename States>
inline __attribute__((always_inline)) void OffsetsIn(u32& state, i16* out, int count, const SpanDivisor& span) {
  constexpr int kLanes = static_cast<int>(sizeof(States) / sizeof(u32));
  typedef typename LanesOf<States>::Draws Draws;
  typedef typename LanesOf<States>::Offsets Offsets;
  constexpr RandomStep kLaneStep = StepsOf(kLanes);
  const i16 radius = static_cast<i16>(span.span / 2);
  int i = 0;
  if (count >= kLanes) {
    States lane;
    u32 s = state;
    for (int k = 0; k < kLanes; ++k) lane[k] = s = Advance(s, kOneStep);
    for (; i + kLanes <= count; i += kLanes) {
      const Draws draws = __builtin_convertvector((lane >> 16) & 0x7FFF, Draws);
      Offsets offsets;
      if constexpr (kSpan != 0) {
        offsets = reinterpret_cast<Offsets>(draws % static_cast<u16>(kSpan)) - radius;
      } else {
        for (int k = 0; k < kLanes; ++k) offsets[k] = static_cast<i16>(static_cast<int>(Remainder(draws[k], span)) - radius);
      }
      std::memcpy(out + i, &offsets, sizeof offsets);
      lane = lane * kLaneStep.multiplier + kLaneStep.increment;
    }
    state = Advance(state, StepsOf(static_cast<uint64_t>(i)));
  }
  for (; i < count; ++i) {
    state = Advance(state, kOneStep);
    out[i] = static_cast<i16>(static_cast<int>(Remainder(DrawOf(state), span)) - radius);
  }
}

typedef void (*OffsetRoutine)(u32& state, i16* out, int count, const SpanDivisor& span);

template <int kSpan>
void OffsetsPlain(u32& state, i16* out, int count, const SpanDivisor& span) {
  OffsetsIn<kSpan, States4>(state, out, count, span);
}
template <int kSpan>
__attribute__((target("avx2"))) void OffsetsAvx2(u32& state, i16* out, int count, const SpanDivisor& span) {
  OffsetsIn<kSpan, States8>(state, out, count, span);
}

// The offset routine of a radius 0..10, for this processor.
OffsetRoutine ChooseOffsets(i16 radius, bool avx2) {
  static_assert(kMaxStroke == 10, "a routine per radius 0..10");
  static constexpr OffsetRoutine kPlain[] = {OffsetsPlain<1>,  OffsetsPlain<3>,  OffsetsPlain<5>,  OffsetsPlain<7>,
                                             OffsetsPlain<9>,  OffsetsPlain<11>, OffsetsPlain<13>, OffsetsPlain<15>,
                                             OffsetsPlain<17>, OffsetsPlain<19>, OffsetsPlain<21>};
  static constexpr OffsetRoutine kAvx2[] = {OffsetsAvx2<1>,  OffsetsAvx2<3>,  OffsetsAvx2<5>,  OffsetsAvx2<7>,
                                            OffsetsAvx2<9>,  OffsetsAvx2<11>, OffsetsAvx2<13>, OffsetsAvx2<15>,
                                            OffsetsAvx2<17>, OffsetsAvx2<19>, OffsetsAvx2<21>};
  if (radius < 0 || radius > kMaxStroke) return avx2 ? OffsetsAvx2<0> : OffsetsPlain<0>;
  return avx2 ? kAvx2[radius] : kPlain[radius];
}

// ---- Scatter ------------------------------------------------------------------------------------

// Row y of a scatter, whose draws start at `state` (left where the row's last draw leaves it):
// each pixel (x, y) takes the source pixel (sx, sy) up to `radius` away in each direction, its
// two draws taken in row order (horizontal offset first); an offset above or left of the
// picture takes row or column 0, one below or right of it the pixel's own. The offsets of a run
// of pixels are formed ahead of them; take(x, sx, sy) takes one pixel.
template <typename Take>
void ScatterRow(u32& state, i16 width, i16 height, i16 radius, i16 y, OffsetRoutine offsetsOf, Take take) {
  const SpanDivisor span = DivisorFor(static_cast<u32>(2 * radius + 1));
  constexpr int kRun = 256;
  i16 offsets[2 * kRun];
  for (int x0 = 0; x0 < width; x0 += kRun) {
    const int pixels = width - x0 < kRun ? width - x0 : kRun;
    offsetsOf(state, offsets, 2 * pixels, span);
    for (int i = 0; i < pixels; ++i) {
      const i16 x = static_cast<i16>(x0 + i);
      i16 sx = static_cast<i16>(x + offsets[2 * i]);
      i16 sy = static_cast<i16>(y + offsets[2 * i + 1]);
      if (sy < 0) sy = 0;
      if (sy > height - 1) sy = y;
      if (sx < 0) sx = 0;
      if (sx > width - 1) sx = x;
      take(x, sx, sy);
    }
  }
}

// The rows a scatter at row y can take pixels from, y - radius ... y + radius (those inside the
// picture), looked up once per row: entry sy - (y - radius) is row sy.
struct NearRows {
  RowPointer row[2 * kMaxStroke + 1];
  int top;
  RowPointer operator[](i16 sy) const { return row[sy - top]; }
};
template <typename RowOf>
NearRows RowsNear(i16 y, i16 radius, i16 height, RowOf rowOf) {
  NearRows near{};
  near.top = y - radius;
  for (int sy = y - radius; sy <= y + radius; ++sy)
    if (sy >= 0 && sy < height) near.row[sy - near.top] = rowOf(static_cast<i16>(sy));
  return near;
}

// Where the sequence stands at the first draw of row y of a scatter that starts `before` draws
// into it: every pixel takes two draws.
u32 StateAtRow(u32 seed, uint64_t before, i16 width, int y) {
  return Advance(seed, StepsOf(before + uint64_t{2} * static_cast<uint64_t>(width) * static_cast<uint64_t>(y)));
}

// ---- The 3 x 3 median ---------------------------------------------------------------------------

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

// The 5th of nine values in order, by a network of 19 exchanges; the same value as sorting
// them.
template <typename T>
T MedianOfNine(T p0, T p1, T p2, T p3, T p4, T p5, T p6, T p7, T p8) {
  Order(p1, p2), Order(p4, p5), Order(p7, p8);
  Order(p0, p1), Order(p3, p4), Order(p6, p7);
  Order(p1, p2), Order(p4, p5), Order(p7, p8);
  Order(p0, p3), Order(p5, p8), Order(p4, p7);
  Order(p3, p6), Order(p1, p4), Order(p2, p5);
  Order(p4, p7), Order(p4, p2), Order(p6, p4);
  Order(p4, p2);
  return p4;
}

// One inner row of the median: every byte of the inner pixels takes the median of its byte
// position over the 3 x 3 neighbourhood; the first and the last pixel are copied.
void MedianRow(const RowPointer (&rows)[3], u8 FAR* out, i16 width) {
  std::memcpy(out, rows[1], kPixelBytes);
  std::memcpy(out + (width - 1) * kPixelBytes, rows[1] + (width - 1) * kPixelBytes, kPixelBytes);
  // A row of one or two pixels has no inner pixel; its window would reach past the row.
  if (width < 3) return;
  const int end = (width - 1) * kPixelBytes;
  int b = kPixelBytes;
  const auto at = [&](int r, int offset) { return LoadBytes(rows[r] + b + offset); };
  for (; b + 16 <= end; b += 16)
    StoreBytes(out + b, MedianOfNine(at(0, -3), at(0, 0), at(0, 3), at(1, -3), at(1, 0), at(1, 3), at(2, -3),
                                     at(2, 0), at(2, 3)));
  for (; b < end; ++b)
    out[b] = MedianOfNine(rows[0][b - 3], rows[0][b], rows[0][b + 3], rows[1][b - 3], rows[1][b], rows[1][b + 3],
                          rows[2][b - 3], rows[2][b], rows[2][b + 3]);
}

// Rows of the median, the scattered destination into the scratch picture: the first and the
// last row are copied unchanged.
void MedianRows(const RenderJob& job, const ScratchPicture& scratch, RowTable dst, int firstRow, int rowCount) {
  const size_t rowBytes = static_cast<size_t>(job.width) * kPixelBytes;
  for (int y = firstRow; y < firstRow + rowCount; ++y) {
    if (y == 0 || y == job.height - 1) {
      std::memcpy(scratch.rows[y], GetRowPointer(dst, static_cast<i16>(y)), rowBytes);
      continue;
    }
    const RowPointer rows[3] = {GetRowPointer(dst, static_cast<i16>(y - 1)), GetRowPointer(dst, static_cast<i16>(y)),
                                GetRowPointer(dst, static_cast<i16>(y + 1))};
    MedianRow(rows, scratch.rows[y], job.width);
  }
}

// ---- Render -------------------------------------------------------------------------------------

// The steps, each over every row in bands before the next starts: the first scatter (of the
// stretched source, into the destination), the median (into the scratch picture), and the
// second scatter blended with the source (into the destination). The stretch commutes with the
// scatter, so it is applied as the pixels are taken.
struct PaintJob {
  const RenderJob* job;
  RowTable src, dst;
  ScratchPicture* scratch;
  StretchTable stretch;
  u32 seed;
  i16 stroke, level;
  bool avx2;  // the processor has AVX2
};

void FirstScatter(const PaintJob& paint, int firstRow, int rowCount) {
  const RenderJob& job = *paint.job;
  const u8* stretch = paint.stretch.value;
  const OffsetRoutine offsetsOf = ChooseOffsets(paint.stroke, paint.avx2);
  u32 state = StateAtRow(paint.seed, 0, job.width, firstRow);
  for (int row = firstRow; row < firstRow + rowCount; ++row) {
    const i16 y = static_cast<i16>(row);
    const NearRows near = RowsNear(y, paint.stroke, job.height, [&](i16 sy) { return GetRowPointer(paint.src, sy); });
    u8 FAR* const out = GetRowPointer(paint.dst, y);
    ScatterRow(state, job.width, job.height, paint.stroke, y, offsetsOf, [&](i16 x, i16 sx, i16 sy) {
      const u8 FAR* in = near[sy] + sx * kPixelBytes;
      for (int c = 0; c < kPixelBytes; ++c) out[x * kPixelBytes + c] = stretch[in[c]];
    });
  }
}

// The blend of a scattered row with the source: (level x painted + (100 - level) x source)
// / 100 for every byte, truncating. Every sum (at most 100 x 255) fits 16 bits, so the bytes
// are blended in 16-bit lanes (lanes.h); T is int for one byte, V for lanes.
template <typename T>
inline __attribute__((always_inline)) T Blend(T painted, T source, u16 level) {
  return (static_cast<u16>(level) * painted + static_cast<u16>(100 - level) * source) / static_cast<u16>(100);
}
template <typename V>
inline __attribute__((always_inline)) void BlendRowIn(u8 FAR* out, const u8 FAR* source, int bytes, u16 level) {
  constexpr int kLanes = lanes::Count<V>();
  int i = 0;
  for (; i + kLanes <= bytes; i += kLanes)
    lanes::StoreBytes(out + i, Blend(lanes::LoadBytes<V>(out + i), lanes::LoadBytes<V>(source + i), level));
  for (; i < bytes; ++i) out[i] = static_cast<u8>(Blend(int{out[i]}, int{source[i]}, level));
}
typedef void (*BlendRoutine)(u8 FAR* out, const u8 FAR* source, int bytes, u16 level);
void BlendRowPlain(u8 FAR* out, const u8 FAR* source, int bytes, u16 level) {
  BlendRowIn<lanes::Word8>(out, source, bytes, level);
}
__attribute__((target("avx2"))) void BlendRowAvx2(u8 FAR* out, const u8 FAR* source, int bytes, u16 level) {
  BlendRowIn<lanes::Word16>(out, source, bytes, level);
}

// The second scatter takes the pixels of the scratch picture into the destination row, which
// is then blended with the source row.
void SecondScatterAndBlend(const PaintJob& paint, int firstRow, int rowCount) {
  const RenderJob& job = *paint.job;
  const uint64_t firstScatterDraws = uint64_t{2} * static_cast<uint64_t>(job.width) * static_cast<uint64_t>(job.height);
  const i16 radius = static_cast<i16>(paint.stroke / 2);
  const OffsetRoutine offsetsOf = ChooseOffsets(radius, paint.avx2);
  const BlendRoutine blendRow = paint.avx2 ? BlendRowAvx2 : BlendRowPlain;
  const ScratchPicture& scratch = *paint.scratch;
  u32 state = StateAtRow(paint.seed, firstScatterDraws, job.width, firstRow);
  for (int row = firstRow; row < firstRow + rowCount; ++row) {
    const i16 y = static_cast<i16>(row);
    const NearRows near = RowsNear(y, radius, job.height, [&](i16 sy) { return scratch.rows[sy]; });
    u8 FAR* const out = GetRowPointer(paint.dst, y);
    ScatterRow(state, job.width, job.height, radius, y, offsetsOf, [&](i16 x, i16 sx, i16 sy) {
      const u8 FAR* in = near[sy] + sx * kPixelBytes;
      for (int c = 0; c < kPixelBytes; ++c) out[x * kPixelBytes + c] = in[c];
    });
    blendRow(out, GetRowPointer(paint.src, y), job.width * kPixelBytes, static_cast<u16>(paint.level));
  }
}

StatusCode CALLBACK ImpastoRender(RenderJob FAR* job) {
  const i16 stroke = ReadBlockWord(job->params, kStrokeWord);
  const i16 level = ReadBlockWord(job->params, kLevelWord);
  if (stroke < kMinStroke || stroke > kMaxStroke) return kStrokeOutOfRange;
  if (level < kMinLevel || level > kMaxLevel) return kLevelOutOfRange;
  const u32 seed = GetCalendarSeconds() & 0xFFFF;
  if (job->width <= 0 || job->height <= 0) return 0;

  ScratchPicture scratch{};
  const StatusCode opened = OpenScratchPicture(scratch, job->width, job->height);
  if (opened != 0) return opened;

  const PaintJob paint{job, Shell()->srcRows, Shell()->dstRows, &scratch, MakeStretchTable(), seed, stroke, level,
                        __builtin_cpu_supports("avx2") != 0};
  const int bands = PlanAreaBands(job->height, 8);
  ForEachRowBand(job->height, bands, [&](int first, int count, int) { FirstScatter(paint, first, count); });
  ForEachRowBand(job->height, bands,
                 [&](int first, int count, int) { MedianRows(*job, scratch, paint.dst, first, count); });
  ForEachRowBand(job->height, bands, [&](int first, int count, int) { SecondScatterAndBlend(paint, first, count); });

  CloseScratchPicture(scratch);
  return 0;
}

// ---- Interpolation ------------------------------------------------------------------------------

// As InterpolateWordRounded, for each word: an increase rounded half up, a decrease truncated
// toward the Start value.
i16 InterpolateRounded(i16 start, i16 end, long double fraction) {
  const i16 difference = static_cast<i16>(end - start);
  const long double step = difference * fraction;
  const long double whole = static_cast<long double>(static_cast<long long>(step));
  const long long rounded = static_cast<long long>(whole) + (step - whole >= 0.5L ? 1 : 0);
  return static_cast<i16>(start + rounded);
}

void FAR* CALLBACK ImpastoInterpolate(void FAR* out, u32 frame, u32 frameCount) {
  const u8 FAR* start = StartKeyBlock();
  const u8 FAR* end = EndKeyBlock();
  std::memcpy(out, start, kBlockSize);
  if (frameCount == 1) return out;
  const long double fraction = static_cast<long double>(frame) / (frameCount - 1.0L);
  for (u16 word : {kStrokeWord, kLevelWord})
    WriteBlockWord(out, word,
                   InterpolateRounded(ReadBlockWord(start, word), ReadBlockWord(end, word), fraction));
  return out;
}

// ---- Dialog -------------------------------------------------------------------------------------

// One edited word with its controls, range, message and guard flag.
struct ImpastoField {
  u16 word;
  u16 edit;
  u16 slider;
  u16 spin;
  i16 minimum;
  i16 maximum;
  u16 message;
  u16* guard;
};

u16 strokeGuard = 0;
u16 levelGuard = 0;

const ImpastoField kStrokeField{kStrokeWord,     IDC_STROKE_EDIT, IDC_STROKE_SLIDER, IDC_STROKE_SPIN,
                                kMinStroke,      kMaxStroke,      kStrokeOutOfRange, &strokeGuard};
const ImpastoField kLevelField{kLevelWord,     IDC_LEVEL_EDIT, IDC_LEVEL_SLIDER, IDC_LEVEL_SPIN,
                               kMinLevel,      kMaxLevel,      kLevelOutOfRange, &levelGuard};

i16 StoredValue(const ImpastoField& field) { return ReadBlockWord(editedParams, field.word); }
void StoreValue(const ImpastoField& field, i16 value) { WriteBlockWord(editedParams, field.word, value); }
BOOL InRange(const ImpastoField& field, i16 value) { return value >= field.minimum && value <= field.maximum; }

// Stored values are shown as they are; the sliders stay where they are.
void ReloadField(HWND hDlg, const ImpastoField& field) {
  const i16 value = StoredValue(field);
  Pk3dSetupSpin(GetDlgItem(hDlg, field.spin), field.minimum, field.maximum, field.edit, value);
  SetEditValueGuarded(hDlg, field.edit, value, FALSE, field.guard);
}

BOOL Reload(HWND hDlg) {
  ReloadField(hDlg, kStrokeField);
  ReloadField(hDlg, kLevelField);
  return 0;
}

// A refused entry restores the stored value. A stored value that is itself out of range (from
// a key the host kept) is restored under the edit's guard, so that its change notice does not
// refuse it again and again.
BOOL RefuseFieldEntry(HWND hDlg, const ImpastoField& field) {
  const i16 stored = StoredValue(field);
  if (InRange(field, stored)) return RefuseEntry(hDlg, field.edit, field.message, stored);
  char text[128];
  if (GetDlgItemText(hDlg, field.edit, text, sizeof text) > 0) ShowStatusMessage(field.message);
  *field.guard = 1;
  SetDlgItemInt(hDlg, field.edit, static_cast<UINT>(stored), TRUE);
  *field.guard = 0;
  FocusAndSelectAll(hDlg, field.edit);
  return 1;
}

BOOL ValidateFieldEdit(HWND hDlg, const ImpastoField& field, LPARAM lParam) {
  if (HIWORD(lParam) != EN_CHANGE) return 0;
  if (*field.guard == 1) return 0;
  BOOL ok = FALSE;
  const i16 value = static_cast<i16>(GetDlgItemInt(hDlg, field.edit, &ok, FALSE));
  if (ok && InRange(field, value)) {
    StoreValue(field, value);
    MoveFieldSlider(hDlg, field.slider, value);
    return 1;
  }
  return RefuseFieldEntry(hDlg, field);
}

BOOL TrackSlider(HWND hDlg, const ImpastoField& field, LPARAM lParam) {
  i16 value = StoredValue(field);
  TrackFieldSlider(hDlg, lParam, field.edit, &value, field.guard);
  StoreValue(field, value);
  return 0;
}

BOOL ImpastoCommand(HWND hDlg, WPARAM id, LPARAM lParam) {
  switch (id) {
    case IDOK:
    case IDCANCEL:
      return EndEffectDialog(hDlg, id);
    case IDC_STROKE_EDIT:
      return ValidateFieldEdit(hDlg, kStrokeField, lParam);
    case IDC_LEVEL_EDIT:
      return ValidateFieldEdit(hDlg, kLevelField, lParam);
    case IDC_STROKE_SLIDER:
      return TrackSlider(hDlg, kStrokeField, lParam);
    case IDC_LEVEL_SLIDER:
      return TrackSlider(hDlg, kLevelField, lParam);
    case IDC_HELP:
      return OpenEffectHelp(hDlg, ThisPlugin().helpContext);
    case IDC_START_KEY:
    case IDC_END_KEY:
      if (SwitchShownKey(id, kBlockSize) == 0) return 0;
      return Reload(hDlg);
    default:
      return 0;
  }
}

BOOL CALLBACK ImpastoDialogHook(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG:
      SetFocus(GetDlgItem(hDlg, IDC_STROKE_EDIT));
      startShown = 1;
      return Reload(hDlg);
    case WM_COMMAND:
      return ImpastoCommand(hDlg, wParam, lParam);
    default:
      return 0;
  }
}

}  // namespace

const EffectDescriptor kEffect = {
    .library = "impasto",
    .defaultParams = &kDefaultParams,
    .dialogHook = ImpastoDialogHook,
    .paneHook = nullptr,
    .interpolate = ImpastoInterpolate,
    .render = ImpastoRender,
};
