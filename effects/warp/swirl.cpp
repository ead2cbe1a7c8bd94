// Whirlpool: turns the picture inside the ellipse inscribed in it. Every pixel inside the
// ellipse is rotated about the picture's centre by an angle that is the full twist at the centre
// and falls to zero at the ellipse with the square of (1 - normalised radius); pixels outside
// the ellipse and the outermost rows and columns keep the source. The twist (1..720 degrees) is
// animated; the direction comes from the Start key. Tables and per-pixel working values are
// single precision.
#include <cmath>
#include <cstring>

#include <emmintrin.h>

#include "shell/bands.h"
#include "warp_common.h"

namespace {

// ---- Parameter block ------------------------------------------------------------------------

#pragma pack(push, 1)
struct WhirlpoolParams {
  i16 twist;      // the angle at the centre, in degrees, 1..720
  i16 direction;  // 0 counter-clockwise, 1 clockwise
};
#pragma pack(pop)
static_assert(sizeof(WhirlpoolParams) == 4);
static_assert(offsetof(WhirlpoolParams, twist) == 0);
static_assert(offsetof(WhirlpoolParams, direction) == 2);

// ---- Defaults and constants -------------------------------------------------------------------

constexpr WhirlpoolParams kDefaultParams{280, 1};

constexpr i16 kMinTwist = 1;
constexpr i16 kMaxTwist = 720;
constexpr StatusCode kTwistRangeMessage = IDS_FIRST_RANGE_MESSAGE;
constexpr i16 kCounterClockwise = 0;

// The degrees-to-radians factor of the table, as the effect has always used it.
constexpr double kRadiansPerDegree = 0.017453293;

// Sine and cosine tables of 258 floats each, sine first. Entries 0..255 hold the angle at
// normalised radius i / 255, entry 256 repeats entry 255 (a radius that rounds up to the ellipse
// reads it), entry 257 stays 0.
constexpr int kTwistEntries = 258;
constexpr u32 kTwistTablesBytes = 2 * kTwistEntries * sizeof(float);
static_assert(kTwistTablesBytes == 2064);

constexpr int kPixelBytes = 3;

// ---- Tables ----------------------------------------------------------------------------------

void BuildTwistTables(float FAR* sine, float FAR* cosine, i16 twist, i16 direction) {
  const double d = twist * kRadiansPerDegree;
  for (int i = 0; i <= 255; ++i) {
    const double f = 1.0 - i * (1.0 / 255);
    const double a = f * f * d;
    const float s = static_cast<float>(std::sin(a));
    sine[i] = direction == kCounterClockwise ? -s : s;
    cosine[i] = static_cast<float>(std::cos(a));
  }
  sine[256] = sine[255];
  cosine[256] = cosine[255];
}

// ---- Warp ------------------------------------------------------------------------------------

// The helpers of the row routine are inlined into it: it is built for more than one instruction
// set, and each build takes them with it.
#define SWIRL_INLINE inline __attribute__((always_inline))

SWIRL_INLINE const u8 FAR* PixelAt(RowPointer row, int column) { return row + column * kPixelBytes; }

// The picture's centre and the ratios of its half-axes, in single precision, and the squared
// half-axes in double precision.
struct EllipseFrame {
  float cx, cy, kx, ky;
  double cx2, cy2;
  int width, height;
  const float FAR* sine;
  const float FAR* cosine;
};

// One pixel of a row: where the turn reads it from, and the four weights of that sample.
struct SamplePlan {
  int ix, iy;
  BilinearWeights w;
};

// The bilinear sample at (ix, iy) with the pair words of its weights into out, blended by
// Pairs (PairBlendBaseline or PairBlendAvx2). The rotation keeps the normalised radius below 1,
// so the sample lies inside the picture; the neighbour column and row are still held to the
// last ones, so that a position rounded onto the right or bottom edge never reads past the
// picture (its neighbour weight is then 0 or nearly so).
template <class Pairs>
SWIRL_INLINE void TakeSample(u8 FAR* out, int ix, int iy, u32 upper, u32 lower, RowTable src, int width, int height) {
  const int iy1 = iy + 1 < height ? iy + 1 : iy;
  const RowPointer top = src[iy];
  const RowPointer bottom = src[iy1];
  // The two pairs where the eight bytes from column ix lie in the row.
  if (ix + 2 < width) {
    Pairs::Blend(out, PixelAt(top, ix), upper, PixelAt(bottom, ix), lower);
    return;
  }
  const int ix1 = ix + 1 < width ? ix + 1 : ix;
  const BilinearWeights w{static_cast<u16>(upper), static_cast<u16>(upper >> 16), static_cast<u16>(lower),
                          static_cast<u16>(lower >> 16)};
  BlendPixels(out, w, PixelAt(top, ix), PixelAt(top, ix1), PixelAt(bottom, ix), PixelAt(bottom, ix1));
}

template <class Pairs>
SWIRL_INLINE void TakeSample(u8 FAR* out, const SamplePlan& s, RowTable src, int width, int height) {
  TakeSample<Pairs>(out, s.ix, s.iy, PairWord(s.w.w00, s.w.w10), PairWord(s.w.w01, s.w.w11), src, width, height);
}

// The turn of one pixel at (dx, dy) from the centre, one at a time; false outside the ellipse.
SWIRL_INLINE bool PlanPixel(const EllipseFrame& f, float dx, float dy, double qy, SamplePlan* plan) {
  const double q = dx * dx / f.cx2 + qy;
  if (q >= 1.0) return false;
  const float r = static_cast<float>(255 * std::sqrt(q));
  const int m = static_cast<int>(r);
  const float t = r - static_cast<float>(m);
  const float cosA = f.cosine[m] * (1.0f - t) + f.cosine[m + 1] * t;
  const float sinA = f.sine[m] * (1.0f - t) + f.sine[m + 1] * t;
  const float srcX = f.cx + dx * cosA + dy * sinA * f.kx;
  const float srcY = f.cy + dy * cosA - dx * sinA * f.ky;
  i16 ix = 0, iy = 0;
  plan->w = ComputeBilinearWeights(srcX, srcY, &ix, &iy);
  plan->ix = ix;
  plan->iy = iy;
  return true;
}

// ---- Eight pixels of a row at a time ----
//
// The same steps in vector lanes, each lane rounding as the scalar step does: the products and
// sums of single values in single precision, the ellipse test and the square root in double
// precision, conversions truncating.

#pragma GCC diagnostic ignored "-Wpsabi"
using namespace warp_lanes;

// Plans pixels x0 .. x0 + 7 of a row; returns the lanes inside the ellipse as bits. The positions
// and weights of the lanes inside lie in the picture and in 0..256, so no 16-bit step changes them.
template <class Roots>
SWIRL_INLINE unsigned PlanPixels8(const EllipseFrame& f, int x0, float dy, double qy, SamplePlans8* plan) {
  const Floats8 dx = Floats8{0, 1, 2, 3, 4, 5, 6, 7} + static_cast<float>(x0) - f.cx;
  Floats8 r;
  const unsigned inside = EllipseRadii8<Roots>(dx, f.cx2, qy, &r);
  if (inside == 0) return 0;
  const Ints8 m = __builtin_convertvector(r, Ints8);
  const Floats8 t = r - __builtin_convertvector(m, Floats8);
  Floats8 c0, c1, s0, s1;
  Gather(f.cosine, m, &c0, &c1);
  Gather(f.sine, m, &s0, &s1);
  const Floats8 cosA = c0 * (1.0f - t) + c1 * t;
  const Floats8 sinA = s0 * (1.0f - t) + s1 * t;
  const Floats8 srcX = f.cx + dx * cosA + dy * sinA * f.kx;
  const Floats8 srcY = f.cy + dy * cosA - dx * sinA * f.ky;
  // ComputeBilinearWeights in lanes (lanes outside the ellipse are planned but not used).
  plan->ix = __builtin_convertvector(srcX, Ints8);
  plan->iy = __builtin_convertvector(srcY, Ints8);
  PairWeights8(srcX, srcY, plan->ix, plan->iy, &plan->upper, &plan->lower);
  return inside;
}

// Columns 1 .. W - 2 of row y (dy from the centre), turned; the rest of the row keeps the
// copied source.
template <class Pairs, class Roots>
SWIRL_INLINE void TurnRowLanes(const EllipseFrame& f, float dy, u8 FAR* out, RowTable src) {
  const double qy = dy * dy / f.cy2;
  const int last = f.width - 2;
  int x = 1;
  // Some groups are planned before any of them is blended, so that the blends' reads of the
  // source follow each other closely.
  constexpr int kGroupsPlanned = 8;
  while (x + kLanes - 1 <= last) {
    SamplePlans8 plans[kGroupsPlanned];
    unsigned inside[kGroupsPlanned];
    int groups = 0;
    for (; groups < kGroupsPlanned && x + (groups + 1) * kLanes - 1 <= last; ++groups)
      inside[groups] = PlanPixels8<Roots>(f, x + groups * kLanes, dy, qy, &plans[groups]);
    for (int g = 0; g < groups; ++g) {
      const SamplePlans8& plan = plans[g];
      for (unsigned lanes = inside[g]; lanes != 0; lanes &= lanes - 1) {
        const int j = __builtin_ctz(lanes);
        TakeSample<Pairs>(out + (x + g * kLanes + j) * kPixelBytes, plan.ix[j], plan.iy[j],
                          static_cast<u32>(plan.upper[j]), static_cast<u32>(plan.lower[j]), src, f.width, f.height);
      }
    }
    x += groups * kLanes;
  }
  for (float dx = static_cast<float>(x) - f.cx; x <= last; ++x, dx += 1.0f) {
    SamplePlan plan;
    if (PlanPixel(f, dx, dy, qy, &plan)) TakeSample<Pairs>(out + x * kPixelBytes, plan, src, f.width, f.height);
  }
}

// The same row routine built for the baseline instruction set and for AVX2, each with its blend
// and square roots.
void TurnRowPlain(const EllipseFrame& f, float dy, u8 FAR* out, RowTable src) {
  TurnRowLanes<PairBlendBaseline, SquareRootsBaseline>(f, dy, out, src);
}

__attribute__((target("avx2"))) void TurnRowAvx2(const EllipseFrame& f, float dy, u8 FAR* out, RowTable src) {
  TurnRowLanes<PairBlendAvx2, SquareRootsAvx2>(f, dy, out, src);
}

// Rows 1 .. H - 2, in bands; each band copies its own rows from the source first.
i16 WhirlpoolWarpRgb(RenderJob FAR* job, const float FAR* sine, const float FAR* cosine) {
  const i16 w = job->width, h = job->height;
  // Without an inner pixel there is nothing to turn (and no centre to divide by).
  if (w < 3 || h < 3) return 0;
  EllipseFrame f;
  f.cx = 0.5f * static_cast<float>(w - 1);
  f.cy = 0.5f * static_cast<float>(h - 1);
  f.cx2 = static_cast<double>(f.cx) * f.cx;
  f.cy2 = static_cast<double>(f.cy) * f.cy;
  f.kx = f.cx / f.cy;
  f.ky = f.cy / f.cx;
  f.width = w;
  f.height = h;
  f.sine = sine;
  f.cosine = cosine;
  const RowTable src = Shell()->srcRows;
  const RowTable dst = Shell()->dstRows;
  const auto turnRow = UseAvx2Rows() ? TurnRowAvx2 : TurnRowPlain;
  ForEachRowBand(h - 2, UnevenRowBands(h - 2), [&](int first, int count, int) {
    for (int y = 1 + first; y < 1 + first + count; ++y) {
      // dy = y - cy, exact: cy is a whole or half number.
      turnRow(f, static_cast<float>(y) - f.cy, GetRowPointer(dst, static_cast<i16>(y)), src);
    }
  });
  return 0;
}

StatusCode WhirlpoolWarp(RenderJob FAR* job, const float FAR* sine, const float FAR* cosine) {
  const i16 copied = CopySourceRows(job);
  if (copied < 0) return copied;
  if (job->formatCode == FormatDirect) return WhirlpoolWarpRgb(job, sine, cosine);
  return 0;
}

// ---- The four routines -----------------------------------------------------------------------

StatusCode CALLBACK WhirlpoolRender(RenderJob FAR* job) {
  WhirlpoolParams params;
  std::memcpy(&params, job->params, sizeof params);
  if (params.twist < kMinTwist || params.twist > kMaxTwist) return kTwistRangeMessage;

  const HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, kTwistTablesBytes);
  if (handle == 0) return StatusNoMemory;
  float FAR* tables = static_cast<float FAR*>(GlobalLock(handle));
  if (tables == nullptr) {
    GlobalFree(handle);
    return StatusNoMemory;
  }
  float FAR* sine = tables;
  float FAR* cosine = tables + kTwistEntries;
  BuildTwistTables(sine, cosine, params.twist, params.direction);
  const StatusCode status = WhirlpoolWarp(job, sine, cosine);
  GlobalUnlock(handle);
  GlobalFree(handle);
  return status;
}

}  // namespace

const EffectDescriptor kEffect = {
    .library = "swirl",
    .defaultParams = &kDefaultParams,
    .dialogHook = ValueRadioDialogHook,
    .paneHook = nullptr,
    .interpolate = InterpolateWord,
    .render = WhirlpoolRender,
};
