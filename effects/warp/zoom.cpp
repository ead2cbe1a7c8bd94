// Zoom Motion: radial streaks out of the picture's centre. Digital rays run from the centre to
// every pixel of the border; along each ray every pixel becomes the mean of itself and up to
// speed - 1 samples before it, towards the centre. In Camera mode the mean replaces the pixel;
// in Light mode it replaces only the bytes that it brightens, so bright parts streak outwards
// over darker ones. Only the rays of the upper-left quarter are traced: each ray point serves
// two columns (mirrored about the centre) in an upper and a lower pass.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include <immintrin.h>

#include "shell/bands.h"
#include "warp_common.h"

namespace {

// ---- Parameter block ------------------------------------------------------------------------

#pragma pack(push, 1)
struct ZoomMotionParams {
  i16 mode;   // 0 Camera, 1 Light
  i16 speed;  // length of the averaging window, in samples, 1..100
};
#pragma pack(pop)
static_assert(sizeof(ZoomMotionParams) == 4);
static_assert(offsetof(ZoomMotionParams, mode) == 0);
static_assert(offsetof(ZoomMotionParams, speed) == 2);

// ---- Defaults and constants -------------------------------------------------------------------

constexpr i16 kCameraMode = 0;
constexpr i16 kLightMode = 1;
constexpr ZoomMotionParams kDefaultParams{kLightMode, 20};

constexpr i16 kMinSpeed = 1;
constexpr i16 kMaxSpeed = 100;
constexpr StatusCode kSpeedRangeMessage = IDS_FIRST_RANGE_MESSAGE;

// The longest ray the 16-bit sample arithmetic allows.
constexpr i16 kMaxRayPoints = 31999;

constexpr int kPixelBytes = 3;

// ---- Digital lines -----------------------------------------------------------------------------

// The points of the digital line from (x0, y0) to (x1, y1), both ends included, stored as pairs
// of i16 when a buffer is given; returns their count. A tie between the two spans is x-major.
i16 ZoomMotionTraceLine(i16 x0, i16 y0, i16 x1, i16 y1, i16 FAR* buffer) {
  const int dxa = x1 >= x0 ? x1 - x0 : x0 - x1;
  const int dya = y1 >= y0 ? y1 - y0 : y0 - y1;
  const int sx = x1 >= x0 ? 1 : -1;
  const int sy = y1 >= y0 ? 1 : -1;
  const bool yMajor = dya > dxa;
  const int major = yMajor ? dya : dxa;
  const int minor = yMajor ? dxa : dya;
  const i16 count = static_cast<i16>(major + 1);
  if (buffer == nullptr) return count;

  int x = x0, y = y0;
  int err = 2 * minor - major;
  for (i16 k = 0; k < count; ++k) {
    buffer[2 * k] = static_cast<i16>(x);
    buffer[2 * k + 1] = static_cast<i16>(y);
    if (err < 0) {
      err += 2 * minor;
    } else {
      err += 2 * (minor - major);
      if (yMajor) {
        x += sx;
      } else {
        y += sy;
      }
    }
    if (yMajor) {
      y += sy;
    } else {
      x += sx;
    }
  }
  return count;
}

// The same line from the centre (0, 0) in closed form, so that any stretch of it can be reached
// without walking it from the start: point k steps k along the major axis and
// floor((2 k minor + major) / (2 major)) along the minor one, which is where the error term of
// ZoomMotionTraceLine puts it.
struct RayShape {
  bool yMajor;
  int major, minor;
  int majorSign, minorSign;
};

RayShape ShapeOfRay(i16 endX, i16 endY) {
  const int dxa = endX >= 0 ? endX : -endX;
  const int dya = endY >= 0 ? endY : -endY;
  RayShape s;
  s.yMajor = dya > dxa;
  s.major = s.yMajor ? dya : dxa;
  s.minor = s.yMajor ? dxa : dya;
  const int sx = endX >= 0 ? 1 : -1, sy = endY >= 0 ? 1 : -1;
  s.majorSign = s.yMajor ? sy : sx;
  s.minorSign = s.yMajor ? sx : sy;
  return s;
}

// The minor offset (unsigned) of point k.
int MinorOffset(const RayShape& s, int k) {
  if (s.major == 0) return 0;
  return static_cast<int>((2 * int64_t{k} * s.minor + s.major) / (2 * int64_t{s.major}));
}

// The first point whose minor offset exceeds c.
int NextMinorStep(const RayShape& s, int c) {
  if (s.minor == 0) return INT32_MAX;
  const int64_t num = int64_t{s.major} * (2 * c + 1);
  const int64_t den = 2 * int64_t{s.minor};
  return static_cast<int>((num + den - 1) / den);
}

// The minor offsets along a ray one step at a time: offset c holds from its first point up to
// (not including) point next. NextMinorStep's quotient and remainder are carried on from one
// offset to the next rather than divided afresh.
struct MinorSteps {
  int c, next;
  int64_t quotient, remainder, divisor, stepQuotient, stepRemainder;
};

[[gnu::always_inline]] inline void SetNextStep(MinorSteps& m) {
  const int64_t next = m.quotient + (m.remainder != 0 ? 1 : 0);
  m.next = next < INT32_MAX ? static_cast<int>(next) : INT32_MAX;
}

MinorSteps StepsFrom(const RayShape& s, int c) {
  MinorSteps m{c, INT32_MAX, 0, 0, 0, 0, 0};
  if (s.minor == 0) return m;
  m.divisor = 2 * int64_t{s.minor};
  const int64_t num = int64_t{s.major} * (2 * c + 1);
  m.quotient = num / m.divisor;
  m.remainder = num % m.divisor;
  m.stepQuotient = 2 * int64_t{s.major} / m.divisor;
  m.stepRemainder = 2 * int64_t{s.major} % m.divisor;
  SetNextStep(m);
  return m;
}

[[gnu::always_inline]] inline void Advance(MinorSteps& m) {
  ++m.c;
  if (m.divisor == 0) return;
  m.quotient += m.stepQuotient;
  m.remainder += m.stepRemainder;
  if (m.remainder >= m.divisor) {
    m.remainder -= m.divisor;
    ++m.quotient;
  }
  SetNextStep(m);
}

// Points first..last of the ray as pairs of i16 at their own index in the buffer.
void StorePoints(const RayShape& s, int first, int last, i16 FAR* points) {
  MinorSteps steps = StepsFrom(s, MinorOffset(s, first));
  for (int k = first; k <= last; ++k) {
    if (k >= steps.next) Advance(steps);
    const int c = steps.c;
    const int along = s.majorSign * k, across = s.minorSign * c;
    points[2 * k] = static_cast<i16>(s.yMajor ? across : along);
    points[2 * k + 1] = static_cast<i16>(s.yMajor ? along : across);
  }
}

// The points of a ray one after another from a given one on, as StorePoints gives them: the
// offset along the major axis steps at every point, the one across it where the minor offset
// does.
class PointWalk {
 public:
  PointWalk(const RayShape& s, int first) : steps_(StepsFrom(s, MinorOffset(s, first))), k_(first) {
    const int along = s.majorSign * first, across = s.minorSign * steps_.c;
    px_ = s.yMajor ? across : along;
    py_ = s.yMajor ? along : across;
    majorX_ = s.yMajor ? 0 : s.majorSign;
    majorY_ = s.yMajor ? s.majorSign : 0;
    minorX_ = s.yMajor ? s.minorSign : 0;
    minorY_ = s.yMajor ? 0 : s.minorSign;
  }
  int px() const { return px_; }
  int py() const { return py_; }
  void Next() {
    ++k_;
    px_ += majorX_;
    py_ += majorY_;
    if (k_ >= steps_.next) {
      Advance(steps_);
      px_ += minorX_;
      py_ += minorY_;
    }
  }

 private:
  MinorSteps steps_;
  int k_;
  int px_, py_;
  int majorX_, majorY_, minorX_, minorY_;
};

// ---- Which points of a ray count --------------------------------------------------------------
//
// A ray's write at point k is overwritten by the next ray whenever that ray has the same point at
// the same index and the same window behind it (the same samples, so the same mean: in Light
// mode the later write then gives the same byte wherever the earlier one did). In Camera mode
// the same point is enough. Only the remaining stretches of a ray are traced; rays that run
// close together over a long picture share most of their points, and this keeps the work in
// proportion to the picture rather than to the rays' combined length.

struct Span {
  i16 first, last;
};

// The stretches of points within from .. to where `ray` and `next` differ (the points of `ray`
// beyond the end of `next` included), widened by `reach` points forward and joined when less
// than `join` points apart; returns their number.
int LiveSpans(const RayShape& ray, const RayShape* next, int reach, int join, int from, int to,
              Span FAR* spans) {
  to = std::min(to, ray.major);
  int count = 0;
  if (from > to) return 0;
  auto add = [&](int a, int b) {
    a = std::max(a, from);
    b = std::min(to, b + reach);
    if (a > b) return;
    if (count > 0 && a <= spans[count - 1].last + join) {
      spans[count - 1].last = static_cast<i16>(std::max<int>(spans[count - 1].last, b));
    } else {
      spans[count++] = Span{static_cast<i16>(a), static_cast<i16>(b)};
    }
  };
  if (next == nullptr || next->yMajor != ray.yMajor || next->majorSign != ray.majorSign) {
    add(from, to);
    return count;
  }
  // A difference reaches `reach` points on, so the walk starts that far before `from`.
  const int start = std::max(0, from - reach);
  const int shared = std::min(to, next->major);
  auto differsAt = [&](int j) {
    return ray.minorSign * MinorOffset(ray, j) != next->minorSign * MinorOffset(*next, j);
  };
  MinorSteps s1 = StepsFrom(ray, MinorOffset(ray, start)), s2 = StepsFrom(*next, MinorOffset(*next, start));
  for (int k = start; k <= shared;) {
    const int end = std::min({s1.next, s2.next, shared + 1});
    if (ray.minorSign * s1.c != next->minorSign * s2.c) {
      add(k, end - 1);
      // Where the rays differ densely, a point `reach` on that differs too carries the stretch
      // as far as every difference in between would: the walk jumps there, and goes on from
      // the last such point.
      int differing = end - 1;
      while (reach > 0 && differing + reach <= shared && differsAt(differing + reach)) {
        differing += reach;
        add(differing, differing);
      }
      if (differing != end - 1) {
        k = differing + 1;
        s1 = StepsFrom(ray, MinorOffset(ray, k));
        s2 = StepsFrom(*next, MinorOffset(*next, k));
        continue;
      }
    }
    k = end;
    if (k == s1.next) Advance(s1);
    if (k == s2.next) Advance(s2);
  }
  if (to > shared) add(std::max(start, shared + 1), to);
  return count;
}

// The stretches to smooth for the given stretches to write: joined when less than `join` points
// apart, so that the samples behind a stretch are read once for both. Returns their number.
int JoinSpans(const Span FAR* writes, int count, int join, Span FAR* joined) {
  int n = 0;
  for (int s = 0; s < count; ++s) {
    if (n > 0 && writes[s].first <= joined[n - 1].last + join) {
      joined[n - 1].last = writes[s].last;
    } else {
      joined[n++] = writes[s];
    }
  }
  return n;
}

// The points of a ray whose distance |py| from the centre row lies in a .. b: first .. last
// (first > last: none). |py| grows with the point's index.
void PointsAtRowDistances(const RayShape& s, int a, int b, int* first, int* last) {
  if (s.yMajor) {
    *first = std::max(a, 0);
    *last = std::min(b, s.major);
    return;
  }
  *first = a <= 0 ? 0 : NextMinorStep(s, a - 1);
  *last = std::min(s.major, NextMinorStep(s, b) - 1);
}

// ---- Smoothing ---------------------------------------------------------------------------------

// floor(sum / d) for the sums of up to 100 bytes (below 25501) and d in 1..100, as a product
// with ceil(2^22 / d): the error of the rounded-up factor stays below 1 / d as long as
// sum x d < 2^22, so no quotient is ever one too high.
constexpr int kQuotientShift = 22;
static_assert(25500 * kMaxSpeed < (1 << kQuotientShift));

struct Reciprocals {
  u32 factor[kMaxSpeed + 1];
};
constexpr Reciprocals MakeReciprocals() {
  Reciprocals r{};
  for (u32 d = 1; d <= kMaxSpeed; ++d) r.factor[d] = ((1u << kQuotientShift) + d - 1) / d;
  return r;
}
constexpr Reciprocals kReciprocals = MakeReciprocals();

u8 MeanOf(int sum, int count) {
  return static_cast<u8>((static_cast<uint64_t>(sum) * kReciprocals.factor[count]) >> kQuotientShift);
}

// Outputs first..last of each run: output k is the mean of the input samples from
// max(0, k - speed + 1) to k (up to speed samples back towards the centre), each byte on its
// own, dropping the remainder. The inputs are needed from the start of the first window on.
// The running sums stay below 100 x 255 + 1.
void ZoomMotionSmoothSpanRgb(u8 FAR* outA, const u8 FAR* inA, u8 FAR* outB, const u8 FAR* inB, int first,
                             int last, int speed) {
  int sumA[kPixelBytes] = {}, sumB[kPixelBytes] = {};
  for (int j = std::max(0, first - speed + 1); j <= first; ++j) {
    for (int c = 0; c < kPixelBytes; ++c) {
      sumA[c] += inA[j * kPixelBytes + c];
      sumB[c] += inB[j * kPixelBytes + c];
    }
  }
  for (int k = first; k <= last; ++k) {
    if (k > first) {
      for (int c = 0; c < kPixelBytes; ++c) {
        const int at = k * kPixelBytes + c;
        sumA[c] += inA[at];
        sumB[c] += inB[at];
        if (k >= speed) {
          sumA[c] -= inA[at - speed * kPixelBytes];
          sumB[c] -= inB[at - speed * kPixelBytes];
        }
      }
    }
    const int samples = std::min(k + 1, speed);
    for (int c = 0; c < kPixelBytes; ++c) {
      outA[k * kPixelBytes + c] = MeanOf(sumA[c], samples);
      outB[k * kPixelBytes + c] = MeanOf(sumB[c], samples);
    }
  }
}

// ---- Rays --------------------------------------------------------------------------------------

// One 3-byte destination pixel from its smoothed sample: Camera takes the sample; Light takes
// only the bytes that the sample makes brighter than the input at the same point.
template <bool kLight>
[[gnu::always_inline]] inline void WritePixel(u8 FAR* dst, const u8 FAR* smoothed, const u8 FAR* input) {
  if constexpr (kLight) {
    for (int c = 0; c < kPixelBytes; ++c) {
      if (smoothed[c] > input[c]) dst[c] = smoothed[c];
    }
  } else {
    std::memcpy(dst, smoothed, kPixelBytes);
  }
}

struct RayGeometry {
  i16 ex, ey;  // the centre of the upper-left part
  i16 xr, yr;  // the mirror axes of the right and lower parts
};

// Where one pass of a ray reads and writes: point (px, py) is in row rowBase + rowStep x py of
// both pictures (through the row tables), in columns ex + px and xr - px.
struct PassPlaces {
  RowTable src, dst;
  int rowBase, rowStep;
  int ex, xr;
};

// The work of one pass of a ray: the ray, or the points of its stretches, each at its own index; the
// stretches to smooth (each needs the samples of the window behind its first point) and, inside
// them, the stretches whose points are written; room for the input samples of both columns and
// for their means, by point.
struct PassWork {
  const RayShape* ray;
  const i16 FAR* points;  // only where the pass keeps its order
  const Span FAR* spans;
  int spanCount;
  const Span FAR* writes;
  int writeCount;
  u8 FAR* inA;
  u8 FAR* inB;
  u8 FAR* outA;
  u8 FAR* outB;
  int speed;
};

// The first point whose sample a stretch's first mean needs.
int WindowStart(const Span& s, int speed) { return std::max(0, s.first - speed + 1); }

// One pass of one ray, each point written as soon as its means are known (from the centre out).
// Only the two columns of one point can be the same pixel (the middle column of an odd width),
// and the left one is written first, so this gives the pixels what the pass's order gives them
// wherever the rows of the pass are not all one row.
//
// Each point's two samples are read from the source and kept by index for the end of their
// window; the running sums of each byte start afresh at each stretch's window.
template <bool kLight>
void SmoothAndWriteRgb(const PassPlaces& at, const PassWork& w) {
  int live = 0;
  for (int s = 0; s < w.spanCount; ++s) {
    const Span span = w.spans[s];
    const int start = WindowStart(span, w.speed);
    int sumA[kPixelBytes] = {}, sumB[kPixelBytes] = {};
    PointWalk point(*w.ray, start);
    for (int k = start; k <= span.last; ++k, point.Next()) {
      const int px = point.px(), py = point.py();
      const int row = at.rowBase + at.rowStep * py;
      const RowPointer srcRow = at.src[row];
      u8 FAR* inA = w.inA + k * kPixelBytes;
      u8 FAR* inB = w.inB + k * kPixelBytes;
      std::memcpy(inA, srcRow + (at.ex + px) * kPixelBytes, kPixelBytes);
      std::memcpy(inB, srcRow + (at.xr - px) * kPixelBytes, kPixelBytes);
      const bool windowFull = k - w.speed >= start;
      for (int c = 0; c < kPixelBytes; ++c) {
        sumA[c] += inA[c];
        sumB[c] += inB[c];
        if (windowFull) {
          sumA[c] -= inA[c - w.speed * kPixelBytes];
          sumB[c] -= inB[c - w.speed * kPixelBytes];
        }
      }
      if (k < span.first) continue;
      // Every stretch to smooth ends with a stretch to write.
      while (w.writes[live].last < k) ++live;
      if (w.writes[live].first > k) continue;
      const int samples = std::min(k + 1, w.speed);
      u8 meanA[kPixelBytes], meanB[kPixelBytes];
      for (int c = 0; c < kPixelBytes; ++c) {
        meanA[c] = MeanOf(sumA[c], samples);
        meanB[c] = MeanOf(sumB[c], samples);
      }
      u8 FAR* dstRow = at.dst[row];
      WritePixel<kLight>(dstRow + (at.ex + px) * kPixelBytes, meanA, inA);
      WritePixel<kLight>(dstRow + (at.xr - px) * kPixelBytes, meanB, inB);
    }
  }
}

// The same with the sums of both columns in eight 32-bit lanes (AVX2): the three bytes of a
// sample of each column side by side, and a fourth lane of each that stays 0. The samples are
// kept in words of their own (4 n bytes of each sample buffer), so that each is read back as it
// was stored.
constexpr int kKeptSampleBytes = 4;

__attribute__((target("avx2"))) inline __m256i SampleLanes(u32 a, u32 b) {
  return _mm256_cvtepu8_epi32(_mm_set_epi32(0, 0, static_cast<int>(b), static_cast<int>(a)));
}

__attribute__((target("avx2"))) inline __m256i KeptSampleLanes(const u8 FAR* inA, const u8 FAR* inB) {
  u32 a, b;
  std::memcpy(&a, inA, sizeof a);
  std::memcpy(&b, inB, sizeof b);
  return SampleLanes(a, b);
}

// MeanOf in every lane.
__attribute__((target("avx2"))) inline __m256i MeanLanes(__m256i sums, int count) {
  const __m256i factor = _mm256_set1_epi64x(kReciprocals.factor[count]);
  const __m256i even = _mm256_srli_epi64(_mm256_mul_epu32(sums, factor), kQuotientShift);
  const __m256i odd = _mm256_srli_epi64(_mm256_mul_epu32(_mm256_srli_epi64(sums, 32), factor), kQuotientShift);
  return _mm256_blend_epi32(even, _mm256_slli_epi64(odd, 32), 0xAA);
}

// The three bytes of a pixel in the low bytes of a word.
inline u32 LoadPixel(const u8 FAR* p) {
  u16 low;
  std::memcpy(&low, p, sizeof low);
  return u32{low} | u32{p[2]} << 16;
}

inline void StorePixel(u8 FAR* p, u32 v) {
  p[0] = static_cast<u8>(v);
  p[1] = static_cast<u8>(v >> 8);
  p[2] = static_cast<u8>(v >> 16);
}

// WritePixel with the three bytes in the low bytes of words. Light mode chooses its bytes in
// vector lanes: a pixel that keeps all three is left alone, one that takes all three is stored
// whole, and the others take their chosen bytes from a blend with the destination.
template <bool kLight>
__attribute__((target("avx2"))) inline void WritePixelWord(u8 FAR* dst, u32 smoothed, u32 input) {
  if constexpr (kLight) {
    const __m128i s = _mm_cvtsi32_si128(static_cast<int>(smoothed));
    const __m128i in = _mm_cvtsi32_si128(static_cast<int>(input));
    const __m128i kept = _mm_cmpeq_epi8(_mm_max_epu8(s, in), in);
    const int keptBytes = _mm_movemask_epi8(kept) & 7;
    if (keptBytes == 7) return;
    if (keptBytes == 0) {
      StorePixel(dst, smoothed);
      return;
    }
    const __m128i d = _mm_cvtsi32_si128(static_cast<int>(LoadPixel(dst)));
    StorePixel(dst, static_cast<u32>(_mm_cvtsi128_si32(_mm_blendv_epi8(s, d, kept))));
  } else {
    StorePixel(dst, smoothed);
  }
}

// A Light pixel from its mean, given the bytes that keep the destination's (0xFF in the low
// three bytes of keep): all three, none, or a blend.
inline void WritePixelWordKept(u8 FAR* dst, u32 smoothed, u32 keep) {
  keep &= 0xFFFFFFu;
  if (keep == 0xFFFFFFu) return;
  if (keep == 0) {
    StorePixel(dst, smoothed);
    return;
  }
  StorePixel(dst, (LoadPixel(dst) & keep) | (smoothed & ~keep));
}

// One point's two samples from the source, added to the sums and kept for the end of their
// window.
struct PointSamples {
  u32 a, b;
  int row, px;
};

__attribute__((target("avx2"), always_inline)) inline PointSamples AddSamples(const PassPlaces& at,
                                                                                    const PassWork& w,
                                                                                    const PointWalk& point, int k,
                                                                                    __m256i* sums) {
  PointSamples p;
  p.px = point.px();
  p.row = at.rowBase + at.rowStep * point.py();
  const RowPointer srcRow = at.src[p.row];
  p.a = LoadPixel(srcRow + (at.ex + p.px) * kPixelBytes);
  p.b = LoadPixel(srcRow + (at.xr - p.px) * kPixelBytes);
  std::memcpy(w.inA + k * kKeptSampleBytes, &p.a, sizeof p.a);
  std::memcpy(w.inB + k * kKeptSampleBytes, &p.b, sizeof p.b);
  *sums = _mm256_add_epi32(*sums, SampleLanes(p.a, p.b));
  return p;
}

template <bool kLight>
__attribute__((target("avx2"))) void SmoothAndWriteAvx2(const PassPlaces& at, const PassWork& w) {
  int live = 0;
  for (int s = 0; s < w.spanCount; ++s) {
    const Span span = w.spans[s];
    const int start = WindowStart(span, w.speed);
    __m256i sums = _mm256_setzero_si256();
    PointWalk point(*w.ray, start);
    int k = start;
    // The samples behind the stretch's first point fill its first window.
    for (; k < span.first; ++k, point.Next()) AddSamples(at, w, point, k, &sums);
    for (; k <= span.last; ++k, point.Next()) {
      const PointSamples p = AddSamples(at, w, point, k, &sums);
      if (k - w.speed >= start) {
        const int end = (k - w.speed) * kKeptSampleBytes;
        sums = _mm256_sub_epi32(sums, KeptSampleLanes(w.inA + end, w.inB + end));
      }
      while (w.writes[live].last < k) ++live;
      if (w.writes[live].first > k) continue;
      const __m256i means = MeanLanes(sums, std::min(k + 1, w.speed));
      const __m256i words = _mm256_packus_epi32(means, means);
      const __m256i bytes = _mm256_packus_epi16(words, words);
      const u32 meanA = static_cast<u32>(_mm_cvtsi128_si32(_mm256_castsi256_si128(bytes)));
      const u32 meanB = static_cast<u32>(_mm_cvtsi128_si32(_mm256_extracti128_si256(bytes, 1)));
      u8 FAR* dstRow = at.dst[p.row];
      WritePixelWord<kLight>(dstRow + (at.ex + p.px) * kPixelBytes, meanA, p.a);
      WritePixelWord<kLight>(dstRow + (at.xr - p.px) * kPixelBytes, meanB, p.b);
    }
  }
}

// ---- Both passes of a ray at once -------------------------------------------------------------
//
// Both passes of a band take the same stretches of a ray, so they go through it together: the
// four samples of a point (both columns in the upper and the lower row) side by side, their
// sums in sixteen 16-bit lanes. The upper and the lower pass share a pixel only in the centre
// row of an odd height, and there both read that row: the same samples, the same means, so the
// writes of the two passes may interleave point by point.

// floor(sum / d) for 16-bit sums and d in 1 .. 100 by a product and shifts, without a divider:
// with l = ceil(log2 d) and m = floor(2^16 (2^l - d) / d) + 1, t = (sum m) >> 16 and
// (t + ((sum - t) >> 1)) >> (l - 1) is the quotient for every sum below 2^16; d = 1 takes m = 0
// and no shifts. The form never decreases as the sum grows (t rises by at most 1 a step, so
// sum - t never falls), so it is the quotient for every sum up to kMaxSpeed x 255 as soon as it
// is at each multiple of d and one below the next; that is what is checked below.
struct WordDivision {
  u16 factor;
  u8 firstShift, secondShift;
};
struct WordDivisions {
  WordDivision by[kMaxSpeed + 1];
};
constexpr WordDivisions MakeWordDivisions() {
  WordDivisions t{};
  t.by[1] = WordDivision{0, 0, 0};
  for (u32 d = 2; d <= kMaxSpeed; ++d) {
    u32 l = 0;
    while ((1u << l) < d) ++l;
    t.by[d] = WordDivision{static_cast<u16>((u32{1} << 16) * ((1u << l) - d) / d + 1), 1, static_cast<u8>(l - 1)};
  }
  return t;
}
constexpr WordDivisions kWordDivisions = MakeWordDivisions();

constexpr u32 DivideWord(u32 sum, const WordDivision& v) {
  const u32 t = (sum * v.factor) >> 16;
  return (t + ((sum - t) >> v.firstShift)) >> v.secondShift;
}
constexpr bool WordDivisionsHold() {
  for (u32 d = 1; d <= kMaxSpeed; ++d) {
    for (u32 q = 0; q * d <= kMaxSpeed * 255u; ++q) {
      if (DivideWord(q * d, kWordDivisions.by[d]) != q || DivideWord(q * d + d - 1, kWordDivisions.by[d]) != q)
        return false;
    }
  }
  return true;
}
static_assert(WordDivisionsHold());

// DivideWord in every lane.
__attribute__((target("avx2"), always_inline)) inline __m256i MeanWordLanes(__m256i sums, int count) {
  const WordDivision& v = kWordDivisions.by[count];
  const __m256i t = _mm256_mulhi_epu16(sums, _mm256_set1_epi16(static_cast<short>(v.factor)));
  const __m256i half = _mm256_srl_epi16(_mm256_sub_epi16(sums, t), _mm_cvtsi32_si128(v.firstShift));
  return _mm256_srl_epi16(_mm256_add_epi16(t, half), _mm_cvtsi32_si128(v.secondShift));
}

// The four samples of a point, one word each: upper left, upper mirrored, lower left, lower
// mirrored; the point they were read at follows all of them, one word each (HeldPointWord).
// Rays close together share most points at the same index, so a point is read from the source
// only when it is not the one already held there.
constexpr int kPointSampleBytes = 16;
constexpr int kHeldPointBytes = 4;

// A point as a word that no point of a ray gives 0, so that a cleared block holds none.
inline u32 HeldPointWord(int px, int py) {
  return (static_cast<u32>(static_cast<u16>(px)) | static_cast<u32>(static_cast<u16>(py)) << 16) ^ 0x80008000u;
}

// A pixel of the left column (ex + px, at most ex <= W - 2) in one load of four bytes, which
// stay in its row, and one of the mirrored column (xr - px, at least xr >= 1) in one load that
// starts a byte before it.
inline u32 LoadLeftPixel(const u8 FAR* p) {
  u32 v;
  std::memcpy(&v, p, sizeof v);
  return v & 0xFFFFFFu;
}

inline u32 LoadRightPixel(const u8 FAR* p) {
  u32 v;
  std::memcpy(&v, p - 1, sizeof v);
  return v >> 8;
}

// A point's four samples, held or read from the source (and then held), added to the sums,
// and those of the point a window back, within the stretch's window from start on, taken off.
__attribute__((target("avx2"), always_inline)) inline __m128i AddPointSamples(
    const PassPlaces& up, const PassPlaces& low, const PointWalk& point, int k, int start, int speed,
    u8 FAR* held, u32 FAR* heldPoints, __m256i& sums) {
  const int px = point.px(), py = point.py();
  u8 FAR* here = held + k * kPointSampleBytes;
  const u32 pointWord = HeldPointWord(px, py);
  __m128i samples;
  if (heldPoints[k] == pointWord) {
    samples = _mm_loadu_si128(reinterpret_cast<const __m128i*>(here));
  } else {
    const int left = (up.ex + px) * kPixelBytes, right = (up.xr - px) * kPixelBytes;
    const RowPointer upRow = up.src[up.rowBase + py], lowRow = low.src[low.rowBase - py];
    const u32 upA = LoadLeftPixel(upRow + left), upB = LoadRightPixel(upRow + right);
    const u32 lowA = LoadLeftPixel(lowRow + left), lowB = LoadRightPixel(lowRow + right);
    samples = _mm_set_epi32(static_cast<int>(lowB), static_cast<int>(lowA), static_cast<int>(upB),
                            static_cast<int>(upA));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(here), samples);
    heldPoints[k] = pointWord;
  }
  sums = _mm256_add_epi16(sums, _mm256_cvtepu8_epi16(samples));
  if (k - speed >= start) {
    const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(here - speed * kPointSampleBytes));
    sums = _mm256_sub_epi16(sums, _mm256_cvtepu8_epi16(old));
  }
  return samples;
}

template <bool kLight>
__attribute__((target("avx2"))) void SmoothAndWriteBothAvx2(const PassPlaces& up, const PassPlaces& low,
                                                            const PassWork& w, u8 FAR* held,
                                                            u32 FAR* heldPoints) {
  int live = 0;
  for (int s = 0; s < w.spanCount; ++s) {
    const Span span = w.spans[s];
    const int start = WindowStart(span, w.speed);
    __m256i sums = _mm256_setzero_si256();
    PointWalk point(*w.ray, start);
    int k = start;
    // The window behind the stretch's first point, then its stretches to write, each after the
    // points since the one before; every stretch to smooth ends with a stretch to write.
    for (; k < span.first; ++k, point.Next())
      AddPointSamples(up, low, point, k, start, w.speed, held, heldPoints, sums);
    for (; live < w.writeCount && w.writes[live].first <= span.last; ++live) {
      const Span write = w.writes[live];
      for (; k < write.first; ++k, point.Next())
        AddPointSamples(up, low, point, k, start, w.speed, held, heldPoints, sums);
      for (; k <= write.last; ++k, point.Next()) {
        const __m128i samples = AddPointSamples(up, low, point, k, start, w.speed, held, heldPoints, sums);
        const int px = point.px(), py = point.py();
        const int left = (up.ex + px) * kPixelBytes, right = (up.xr - px) * kPixelBytes;
        const __m256i means = MeanWordLanes(sums, std::min(k + 1, w.speed));
        // The bytes of the four means in the words of the samples.
        const __m128i bytes = _mm256_castsi256_si128(
            _mm256_permute4x64_epi64(_mm256_packus_epi16(means, means), 0x08));
        u8 FAR* upDst = up.dst[up.rowBase + py];
        u8 FAR* lowDst = low.dst[low.rowBase - py];
        if constexpr (kLight) {
          const __m128i kept = _mm_cmpeq_epi8(_mm_max_epu8(bytes, samples), samples);
          if (_mm_movemask_epi8(kept) == 0xFFFF) continue;
          const uint64_t keptUp = static_cast<uint64_t>(_mm_cvtsi128_si64(kept));
          const uint64_t keptLow = static_cast<uint64_t>(_mm_extract_epi64(kept, 1));
          const uint64_t meanUp = static_cast<uint64_t>(_mm_cvtsi128_si64(bytes));
          const uint64_t meanLow = static_cast<uint64_t>(_mm_extract_epi64(bytes, 1));
          WritePixelWordKept(upDst + left, static_cast<u32>(meanUp), static_cast<u32>(keptUp));
          WritePixelWordKept(upDst + right, static_cast<u32>(meanUp >> 32), static_cast<u32>(keptUp >> 32));
          WritePixelWordKept(lowDst + left, static_cast<u32>(meanLow), static_cast<u32>(keptLow));
          WritePixelWordKept(lowDst + right, static_cast<u32>(meanLow >> 32), static_cast<u32>(keptLow >> 32));
        } else {
          StorePixel(upDst + left, static_cast<u32>(_mm_cvtsi128_si32(bytes)));
          StorePixel(upDst + right, static_cast<u32>(_mm_extract_epi32(bytes, 1)));
          StorePixel(lowDst + left, static_cast<u32>(_mm_extract_epi32(bytes, 2)));
          StorePixel(lowDst + right, static_cast<u32>(_mm_extract_epi32(bytes, 3)));
        }
      }
    }
  }
}

typedef void (*SmoothAndWriteProc)(const PassPlaces& at, const PassWork& w);
typedef void (*SmoothAndWriteBothProc)(const PassPlaces& up, const PassPlaces& low, const PassWork& w,
                                       u8 FAR* held, u32 FAR* heldPoints);

// The AVX2 form where the processor has it.
SmoothAndWriteProc ChooseSmoothAndWrite(bool light) {
  if (UseAvx2Rows()) return light ? SmoothAndWriteAvx2<true> : SmoothAndWriteAvx2<false>;
  return light ? SmoothAndWriteRgb<true> : SmoothAndWriteRgb<false>;
}

// Both passes at once where the processor has AVX2; otherwise null, and they go one by one.
SmoothAndWriteBothProc ChooseSmoothAndWriteBoth(bool light) {
  if (UseAvx2Rows()) return light ? SmoothAndWriteBothAvx2<true> : SmoothAndWriteBothAvx2<false>;
  return nullptr;
}

// One pass of one ray in the pass's own order, for the rows where that order can matter (a
// picture of one or two rows, whose rays all run along the centre row and can meet themselves):
// sample the two columns of every needed point, smooth both runs over each stretch, then write
// from the ray's end back to the centre, each point's left column first.
template <bool kLight>
void SmoothRayBackwards(const PassPlaces& at, const PassWork& w) {
  for (int s = 0; s < w.spanCount; ++s) {
    const Span span = w.spans[s];
    for (int k = WindowStart(span, w.speed); k <= span.last; ++k) {
      const i16 px = w.points[2 * k], py = w.points[2 * k + 1];
      const RowPointer row = at.src[at.rowBase + at.rowStep * py];
      std::memcpy(w.inA + k * kPixelBytes, row + (at.ex + px) * kPixelBytes, kPixelBytes);
      std::memcpy(w.inB + k * kPixelBytes, row + (at.xr - px) * kPixelBytes, kPixelBytes);
    }
    ZoomMotionSmoothSpanRgb(w.outA, w.inA, w.outB, w.inB, span.first, span.last, w.speed);
  }
  for (int s = w.writeCount - 1; s >= 0; --s) {
    for (int k = w.writes[s].last; k >= w.writes[s].first; --k) {
      const i16 px = w.points[2 * k], py = w.points[2 * k + 1];
      u8 FAR* row = at.dst[at.rowBase + at.rowStep * py];
      const int i = k * kPixelBytes;
      WritePixel<kLight>(row + (at.ex + px) * kPixelBytes, w.outA + i, w.inA + i);
      WritePixel<kLight>(row + (at.xr - px) * kPixelBytes, w.outB + i, w.inB + i);
    }
  }
}

struct RayBuffers {
  i16 FAR* points;  // the points of the traced stretches, each at its own index
  u8 FAR* a;        // input samples, then the smoothed ones, of the left column of each point
  u8 FAR* b;        // the same for the mirrored column
  Span FAR* spans;  // the stretches of the ray being traced, joined for smoothing
  Span FAR* writes; // the stretches whose points are written
  i16 n;            // room for n samples in each half
  SmoothAndWriteProc smoothAndWrite;
  u8 FAR* held;     // the samples of both passes taken together, kPointSampleBytes a point,
  u32 FAR* heldPoints;  // and the points they were read at (0 for none)
  SmoothAndWriteBothProc smoothAndWriteBoth;  // null: the passes go one by one
};

// The end point of ray i: up the left border from the centre row to the top-left corner, then
// along the top border to one column right of the centre.
RayShape RayToBorder(const RayGeometry& g, int i) {
  const i16 endX = static_cast<i16>(i <= g.ey ? -g.ex : i - g.ex - g.ey);
  const i16 endY = static_cast<i16>(i <= g.ey ? -i : -g.ey);
  return ShapeOfRay(endX, endY);
}

// The rays i = 0 .. ex + ey + 1 in order, for the destination rows nearest .. farthest rows
// from the centre only (rows ey - d and yr + d for d in nearest .. farthest): every write to those
// rows, in the order of the rays. Each ray serves an upper pass (rows ey + py, written from the
// end back to the centre) and a lower pass (rows yr - py, written from the centre out); a pass
// takes the stretch of the ray that falls in the rows, the same in both.
void TraceRays(const RayGeometry& g, const RayBuffers& buf, int speed, bool light, int nearest, int farthest) {
  const int rays = g.ex + g.ey + 1;
  // Light mode: a differing point changes the means of the speed - 1 points after it too.
  const int reach = light ? speed - 1 : 0;
  // Ray i reaches i rows from the centre row (up to the corner), so the rays before the nearest
  // of the rows have no point in them.
  const int firstRay = std::min(nearest, rays + 1);
  // The upper pass writes from the end of the ray back; where all the ray's points are in one
  // row, that order is kept, and the passes go one by one.
  const bool together = buf.smoothAndWriteBoth != nullptr && g.ey > 0;
  const PassPlaces upper{Shell()->srcRows, Shell()->dstRows, g.ey, 1, g.ex, g.xr};
  const PassPlaces lower{Shell()->srcRows, Shell()->dstRows, g.yr, -1, g.ex, g.xr};
  RayShape ray = RayToBorder(g, firstRay);
  for (int i = firstRay; i <= rays; ++i) {
    const RayShape next = RayToBorder(g, i + 1);
    const RayShape* following = i < rays ? &next : nullptr;
    int first = 0, last = -1;
    PointsAtRowDistances(ray, nearest, farthest, &first, &last);
    const int writeCount = LiveSpans(ray, following, reach, 1, first, last, buf.writes);
    if (writeCount > 0) {
      const int spanCount = JoinSpans(buf.writes, writeCount, speed, buf.spans);
      const PassWork work{&ray, buf.points, buf.spans, spanCount, buf.writes, writeCount, buf.a, buf.b,
                          buf.a + buf.n * kPixelBytes, buf.b + buf.n * kPixelBytes, speed};
      if (together) {
        buf.smoothAndWriteBoth(upper, lower, work, buf.held, buf.heldPoints);
      } else {
        if (g.ey == 0) {
          for (int s = 0; s < spanCount; ++s)
            StorePoints(ray, WindowStart(buf.spans[s], speed), buf.spans[s].last, buf.points);
          if (light) SmoothRayBackwards<true>(upper, work);
          else SmoothRayBackwards<false>(upper, work);
        } else {
          buf.smoothAndWrite(upper, work);
        }
        buf.smoothAndWrite(lower, work);
      }
    }
    ray = next;
  }
}

// A movable block, locked, zero-initialised unless asked otherwise; null (and nothing kept)
// when either step fails.
void FAR* AllocLocked(u32 bytes, HGLOBAL* handle, UINT flags = GMEM_ZEROINIT) {
  *handle = GlobalAlloc(GMEM_MOVEABLE | flags, bytes);
  if (*handle == 0) return nullptr;
  void FAR* p = GlobalLock(*handle);
  if (p == nullptr) {
    GlobalFree(*handle);
    *handle = 0;
  }
  return p;
}

void FreeLocked(HGLOBAL handle) {
  if (handle == 0) return;
  GlobalUnlock(handle);
  GlobalFree(handle);
}

StatusCode ZoomMotionBlurRgb(RenderJob FAR* job) {
  ZoomMotionParams params;
  std::memcpy(&params, job->params, sizeof params);
  // Any stored mode but Camera's 0 is taken as Light, which starts from the copied source.
  const bool light = params.mode != kCameraMode;
  const i16 speed = params.speed;
  const i16 w = job->width, h = job->height;
  if (light || w <= 2) {
    const i16 copied = CopySourceRows(job);
    if (copied < 0) return copied;
    if (w <= 2) return 0;
  }

  const RayGeometry g{static_cast<i16>((w - 1) >> 1), static_cast<i16>((h - 1) >> 1), static_cast<i16>(w >> 1),
                      static_cast<i16>(h >> 1)};
  int n = ZoomMotionTraceLine(0, 0, g.ex, g.ey, nullptr);
  if (n % 2 != 0) n += 1;
  if (n < 0 || n > kMaxRayPoints) return StatusTooLarge;

  // The rows go in bands by their distance from the centre row: band rows ey - d and yr + d
  // for the band's d, so that both passes of a ray take the same stretch of it. Each band
  // traces every ray over its own rows, with buffers of its own taken before the bands start.
  const int distances = g.ey + 1;
  const int bands = PlanRowBands(distances);
  const u32 pointBytes = static_cast<u32>(n + 2) * 4, sampleBytes = 6u * static_cast<u32>(n) + 8;
  // The stretches of one ray, written and joined: at most one per two points, and one more.
  const u32 spanBytes = 2 * static_cast<u32>(n + 2) * sizeof(Span);
  // The samples of both passes taken together, and their points, which each band clears.
  const u32 heldSampleBytes = static_cast<u32>(n) * kPointSampleBytes;
  const u32 heldBytes = heldSampleBytes + static_cast<u32>(n) * kHeldPointBytes;
  HGLOBAL pointHandle = 0, aHandle = 0, bHandle = 0, spanHandle = 0, heldHandle = 0;
  u8 FAR* points = static_cast<u8 FAR*>(AllocLocked(pointBytes * bands, &pointHandle));
  u8 FAR* a = points ? static_cast<u8 FAR*>(AllocLocked(sampleBytes * bands, &aHandle)) : nullptr;
  u8 FAR* b = a ? static_cast<u8 FAR*>(AllocLocked(sampleBytes * bands, &bHandle)) : nullptr;
  u8 FAR* spans = b ? static_cast<u8 FAR*>(AllocLocked(spanBytes * bands, &spanHandle)) : nullptr;
  u8 FAR* held = spans ? static_cast<u8 FAR*>(AllocLocked(heldBytes * bands, &heldHandle, 0)) : nullptr;
  if (held == nullptr) {
    FreeLocked(spanHandle);
    FreeLocked(bHandle);
    FreeLocked(aHandle);
    FreeLocked(pointHandle);
    return StatusNoMemory;
  }

  const SmoothAndWriteProc smoothAndWrite = ChooseSmoothAndWrite(light);
  const SmoothAndWriteBothProc smoothAndWriteBoth = ChooseSmoothAndWriteBoth(light);
  ForEachRowBand(distances, bands, [&](int first, int count, int band) {
    u8 FAR* bandHeld = held + heldBytes * band;
    u32 FAR* heldPoints = reinterpret_cast<u32 FAR*>(bandHeld + heldSampleBytes);
    std::memset(heldPoints, 0, heldBytes - heldSampleBytes);
    const RayBuffers buffers{reinterpret_cast<i16 FAR*>(points + pointBytes * band), a + sampleBytes * band,
                             b + sampleBytes * band, reinterpret_cast<Span FAR*>(spans + spanBytes * band),
                             reinterpret_cast<Span FAR*>(spans + spanBytes * band) + n + 2, static_cast<i16>(n),
                             smoothAndWrite, bandHeld, heldPoints, smoothAndWriteBoth};
    TraceRays(g, buffers, speed, light, first, first + count - 1);
  });

  FreeLocked(heldHandle);
  FreeLocked(spanHandle);
  FreeLocked(bHandle);
  FreeLocked(aHandle);
  FreeLocked(pointHandle);
  return 0;
}

// ---- The four routines -----------------------------------------------------------------------

StatusCode CALLBACK ZoomMotionRender(RenderJob FAR* job) {
  ZoomMotionParams params;
  std::memcpy(&params, job->params, sizeof params);
  if (params.speed < kMinSpeed || params.speed > kMaxSpeed) return kSpeedRangeMessage;
  return ZoomMotionBlurRgb(job);
}

}  // namespace

const EffectDescriptor kEffect = {
    .library = "zoom",
    .defaultParams = &kDefaultParams,
    .dialogHook = ValueRadioDialogHook,
    .paneHook = nullptr,
    .interpolate = InterpolateWord,
    .render = ZoomMotionRender,
};
