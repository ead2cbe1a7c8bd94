// Punch and Pinch: the scale table and the radial warp (see punch_pinch.h).
#include "punch_pinch.h"

#include <cmath>
#include <cstring>

#include <emmintrin.h>

#include "shell/bands.h"
#include "warp_common.h"

namespace {

// The bump exp(-x^2 / 0.1568) over x = -0.5..0.5 and its value at the ends.
constexpr double kBumpWidth = 6.377551020408164;  // 1 / 0.1568
constexpr double kBumpEnd = 1.594387755102041;    // 0.25 / 0.1568
constexpr int kPixelBytes = 3;

// Displacement along the radius at table step i (1..255): the destination radius is i - D, the
// source radius i + D.
double Displacement(int i, double k, double e0, RadialProfile profile) {
  const double x = i * (1.0 / 255) - 0.5;
  const double t = std::exp(-(x * x * kBumpWidth));
  if (profile == RadialProfile::Pinch) return k * (t - e0);
  return 1 - k * (t - e0) - e0;
}

// The warp's helpers are inlined into its row routine, which is built for more than one
// instruction set.
#define RADIAL_INLINE inline __attribute__((always_inline))

RADIAL_INLINE u8 FAR* PixelAt(RowPointer row, int column) { return row + column * kPixelBytes; }

struct Mirror {
  i16 width, height;
  int X(int x) const { return width - 1 - x; }
  int Y(int y) const { return height - 1 - y; }
};

// The four destination pixels of one quadrant sample: (x, y) and its mirrors, blended by Pairs
// (PairBlendBaseline or PairBlendAvx2) from the pair words of the weights. The sample's
// neighbours are pixel pairs: columns ix, ix + 1 for the left half, and W - 2 - ix, W - 1 - ix
// (the mirrored neighbours in memory order, so with the weights of a pair swapped) for the
// right half. The sample lies in columns 1 .. W - 3, so the eight bytes read from either pair's
// first column lie in the row.
template <class Pairs>
RADIAL_INLINE void WriteMirroredSamples(RowTable src, const Mirror& m, int x, RowPointer dstTop,
                                        RowPointer dstBottom, int ix, int iy, u32 upper, u32 lower) {
  const u32 upperSwapped = SwappedPair(upper), lowerSwapped = SwappedPair(lower);
  const int mirroredPair = m.X(ix) - 1;
  // Source rows iy and iy + 1 for the top half of the picture.
  RowPointer a = src[iy], b = src[iy + 1];
  Pairs::Blend(PixelAt(dstTop, x), PixelAt(a, ix), upper, PixelAt(b, ix), lower);
  Pairs::Blend(PixelAt(dstTop, m.X(x)), PixelAt(a, mirroredPair), upperSwapped, PixelAt(b, mirroredPair), lowerSwapped);
  // Their mirrors H - 1 - iy and H - 2 - iy for the bottom half.
  a = src[m.Y(iy)];
  b = src[m.Y(iy) - 1];
  Pairs::Blend(PixelAt(dstBottom, x), PixelAt(a, ix), upper, PixelAt(b, ix), lower);
  Pairs::Blend(PixelAt(dstBottom, m.X(x)), PixelAt(a, mirroredPair), upperSwapped, PixelAt(b, mirroredPair),
               lowerSwapped);
}

template <class Pairs>
RADIAL_INLINE void WriteMirroredSamples(RowTable src, const Mirror& m, int x, RowPointer dstTop,
                                        RowPointer dstBottom, int ix, int iy, const BilinearWeights& w) {
  WriteMirroredSamples<Pairs>(src, m, x, dstTop, dstBottom, ix, iy, PairWord(w.w00, w.w10), PairWord(w.w01, w.w11));
}

// The centre and squared half-axes of the ellipse, and the scale table.
struct QuadrantFrame {
  float cx, cy;
  double cx2, cy2;
  int width, height;
  const float FAR* table;
};

// One quadrant sample at (dx, dy) from the centre, one at a time; false when its pixels keep
// the source (outside the ellipse, or a sample position outside columns and rows 1 .. size - 3).
RADIAL_INLINE bool PlanSample(const QuadrantFrame& f, float dx, float dy, double qy, int* ix, int* iy,
                              BilinearWeights* w) {
  const double q = dx * dx / f.cx2 + qy;
  if (q >= 1.0) return false;
  const float r = static_cast<float>(255 * std::sqrt(q));
  const int m = static_cast<int>(r);
  const float fr = r - static_cast<float>(m);
  const float s = f.table[m] * (1.0f - fr) + f.table[m + 1] * fr;
  const float srcY = f.cy + s * dy;
  *iy = static_cast<i16>(srcY);
  if (*iy < 1 || *iy > f.height - 3) return false;
  const float srcX = f.cx + s * dx;
  *ix = static_cast<i16>(srcX);
  if (*ix < 1 || *ix > f.width - 3) return false;
  i16 bx = 0, by = 0;
  *w = ComputeBilinearWeights(srcX, srcY, &bx, &by);
  return true;
}

// ---- Eight samples of a row at a time ----
//
// The same steps in vector lanes, each lane rounding as the scalar step does: single values in
// single precision, the ellipse test and the square root in double precision, conversions
// truncating.

#pragma GCC diagnostic ignored "-Wpsabi"
using namespace warp_lanes;

// Plans the samples x0 .. x0 + 7 of a quadrant row; returns the lanes with a valid sample as bits.
template <class Roots>
RADIAL_INLINE unsigned PlanSamples8(const QuadrantFrame& f, int x0, float dy, double qy, SamplePlans8* plan) {
  const Floats8 dx = Floats8{0, 1, 2, 3, 4, 5, 6, 7} + static_cast<float>(x0) - f.cx;
  Floats8 r;
  unsigned inside = EllipseRadii8<Roots>(dx, f.cx2, qy, &r);
  if (inside == 0) return 0;
  const Ints8 m = __builtin_convertvector(r, Ints8);
  const Floats8 fr = r - __builtin_convertvector(m, Floats8);
  Floats8 t0, t1;
  Gather(f.table, m, &t0, &t1);
  const Floats8 s = t0 * (1.0f - fr) + t1 * fr;
  const Floats8 srcY = f.cy + s * dy;
  const Floats8 srcX = f.cx + s * dx;
  // Positions far outside the picture (lanes outside the ellipse are planned but not used)
  // stay well inside the range of an int.
  const Ints8 iy = __builtin_convertvector(srcY, Ints8);
  const Ints8 ix = __builtin_convertvector(srcX, Ints8);
  // The positions as the 16-bit coordinates of the one-at-a-time steps take them; a lane keeps
  // its sample only where they lie in columns and rows 1 .. size - 3 (and its weights then lie
  // in 0..256).
  const Ints8 x16 = ix << 16 >> 16, y16 = iy << 16 >> 16;
  const Ints8 valid = y16 >= 1 && y16 <= f.height - 3 && x16 >= 1 && x16 <= f.width - 3;
  for (int j = 0; j < kLanes; ++j)
    if (!valid[j]) inside &= ~(1u << j);
  plan->ix = x16;
  plan->iy = y16;
  PairWeights8(srcX, srcY, ix, iy, &plan->upper, &plan->lower);
  return inside;
}

// Columns 1 .. icx of quadrant row y (dy from the centre) and their three mirrors.
template <class Pairs, class Roots>
RADIAL_INLINE void WarpQuadrantRowLanes(const QuadrantFrame& f, int icx, int y, float dy, RowTable src,
                                        RowTable dst) {
  const Mirror mirror{static_cast<i16>(f.width), static_cast<i16>(f.height)};
  const RowPointer dstTop = dst[y], dstBottom = dst[mirror.Y(y)];
  const double qy = dy * dy / f.cy2;
  int x = 1;
  for (; x + kLanes - 1 <= icx; x += kLanes) {
    SamplePlans8 plan;
    const unsigned valid = PlanSamples8<Roots>(f, x, dy, qy, &plan);
    for (int j = 0; j < kLanes; ++j) {
      if ((valid >> j) & 1)
        WriteMirroredSamples<Pairs>(src, mirror, x + j, dstTop, dstBottom, plan.ix[j], plan.iy[j],
                                    static_cast<u32>(plan.upper[j]), static_cast<u32>(plan.lower[j]));
    }
  }
  for (float dx = static_cast<float>(x) - f.cx; x <= icx; ++x, dx += 1.0f) {
    int ix = 0, iy = 0;
    BilinearWeights w;
    if (PlanSample(f, dx, dy, qy, &ix, &iy, &w)) WriteMirroredSamples<Pairs>(src, mirror, x, dstTop, dstBottom, ix, iy, w);
  }
}

// The same row routine built for the baseline instruction set and for AVX2, each with its blend
// and square roots.
void WarpQuadrantRowPlain(const QuadrantFrame& f, int icx, int y, float dy, RowTable src, RowTable dst) {
  WarpQuadrantRowLanes<PairBlendBaseline, SquareRootsBaseline>(f, icx, y, dy, src, dst);
}

__attribute__((target("avx2"))) void WarpQuadrantRowAvx2(const QuadrantFrame& f, int icx, int y, float dy,
                                                         RowTable src, RowTable dst) {
  WarpQuadrantRowLanes<PairBlendAvx2, SquareRootsAvx2>(f, icx, y, dy, src, dst);
}

}  // namespace

void BuildRadialScaleTable(float FAR* table, i16 factor, RadialProfile profile) {
  const double e0 = std::exp(-kBumpEnd);
  const double k = 0.5 * factor / (1 - e0);
  double prevA = 0, prevB = 0;
  for (int i = 1; i <= 255; ++i) {
    const double d = Displacement(i, k, e0, profile);
    const double a = i - d;  // destination radius
    const double b = i + d;  // source radius
    const double slope = (b - prevB) / (a - prevA);
    const int last = static_cast<int>(a);
    const int first = static_cast<int>(prevA) + 1;
    if (last == first - 1) continue;
    // Resample the curve (a, b) onto the integer destination radii it passed. For factors
    // 1..100 the radius a grows with i from below 1 to at least 254, so j stays in 1..255.
    for (int j = first; j <= last; ++j) table[j] = static_cast<float>(prevB + (j - prevA) * slope);
    prevA = a;
    prevB = b;
  }
  for (int j = 1; j <= 255; ++j) table[j] = static_cast<float>(static_cast<double>(table[j]) / j);
  table[0] = 0.0f;
  table[256] = 1.0f;
  table[255] = 1.0f;
}

i16 RadialWarpRgb(RenderJob FAR* job, const float FAR* table) {
  const i16 w = job->width, h = job->height;
  QuadrantFrame f;
  f.cx = 0.5f * static_cast<float>(w - 1);
  f.cy = 0.5f * static_cast<float>(h - 1);
  f.cx2 = static_cast<double>(f.cx) * f.cx;
  f.cy2 = static_cast<double>(f.cy) * f.cy;
  f.width = w;
  f.height = h;
  f.table = table;
  const int icx = static_cast<int>(f.cx), icy = static_cast<int>(f.cy);
  const RowTable src = Shell()->srcRows;
  const RowTable dst = Shell()->dstRows;
  // Only the top-left quadrant is computed; every sample serves its three mirror pixels too.
  // Its rows go in bands: a band writes its rows y and their mirrors H - 1 - y.
  const auto warpRow = UseAvx2Rows() ? WarpQuadrantRowAvx2 : WarpQuadrantRowPlain;
  ForEachRowBand(icy, UnevenRowBands(icy), [&](int first, int count, int) {
    for (int y = 1 + first; y <= first + count; ++y) {
      // dy = y - cy, exact: cy is a whole or half number.
      warpRow(f, icx, y, static_cast<float>(y) - f.cy, src, dst);
    }
  });
  return 0;
}

StatusCode RadialWarp(RenderJob FAR* job, const float FAR* table) {
  const i16 copied = CopySourceRows(job);
  if (copied < 0) return copied;
  if (job->formatCode == FormatDirect) return RadialWarpRgb(job, table);
  return 0;
}

StatusCode RenderRadialWarp(RenderJob FAR* job, RadialProfile profile) {
  RadialWarpParams params;
  std::memcpy(&params, job->params, sizeof params);
  if (params.factor < kMinFactor || params.factor > kMaxFactor) return kFactorRangeMessage;

  const HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, kRadialScaleTableBytes);
  if (handle == 0) return StatusNoMemory;
  float FAR* table = static_cast<float FAR*>(GlobalLock(handle));
  if (table == nullptr) {
    GlobalFree(handle);
    return StatusNoMemory;
  }
  BuildRadialScaleTable(table, params.factor, profile);
  const StatusCode status = RadialWarp(job, table);
  GlobalUnlock(handle);
  GlobalFree(handle);
  return status;
}
