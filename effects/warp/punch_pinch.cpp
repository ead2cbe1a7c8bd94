// Punch and Pinch: the scale table and the radial warp (see punch_pinch.h).
#include "punch_pinch.h"

#include <cmath>
#include <cstring>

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

u8 FAR* PixelAt(RowPointer row, int column) { return row + column * kPixelBytes; }

struct Mirror {
  i16 width, height;
  int X(int x) const { return width - 1 - x; }
  int Y(int y) const { return height - 1 - y; }
};

// The four destination pixels of one quadrant sample: (x, y) and its mirrors.
void WriteMirroredSamples(RowTable src, const Mirror& m, int x, RowPointer dstTop,
                          RowPointer dstBottom, i16 ix, i16 iy, const BilinearWeights& w) {
  RowPointer a = nullptr, b = nullptr;
  // Source rows iy and iy + 1 for the top half of the picture.
  GetRowPair(src, iy, static_cast<i16>(iy + 1), &a, &b);
  BlendPixels(PixelAt(dstTop, x), w, PixelAt(a, ix), PixelAt(a, ix + 1), PixelAt(b, ix), PixelAt(b, ix + 1));
  BlendPixels(PixelAt(dstTop, m.X(x)), w, PixelAt(a, m.X(ix)), PixelAt(a, m.X(ix) - 1),
              PixelAt(b, m.X(ix)), PixelAt(b, m.X(ix) - 1));
  // Their mirrors H - 1 - iy and H - 2 - iy for the bottom half.
  GetRowPair(src, static_cast<i16>(m.Y(iy)), static_cast<i16>(m.Y(iy) - 1), &a, &b);
  BlendPixels(PixelAt(dstBottom, x), w, PixelAt(a, ix), PixelAt(a, ix + 1), PixelAt(b, ix), PixelAt(b, ix + 1));
  BlendPixels(PixelAt(dstBottom, m.X(x)), w, PixelAt(a, m.X(ix)), PixelAt(a, m.X(ix) - 1),
              PixelAt(b, m.X(ix)), PixelAt(b, m.X(ix) - 1));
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
  const Mirror mirror{w, h};
  const float cx = 0.5f * static_cast<float>(w - 1);
  const float cy = 0.5f * static_cast<float>(h - 1);
  const int icx = static_cast<int>(cx), icy = static_cast<int>(cy);
  const double cx2 = static_cast<double>(cx) * cx;
  const double cy2 = static_cast<double>(cy) * cy;
  const RowTable src = Shell()->srcRows;
  const RowTable dst = Shell()->dstRows;

  // Only the top-left quadrant is computed; every sample serves its three mirror pixels too.
  // Its rows go in bands: a band writes its rows y and their mirrors H - 1 - y.
  ForEachRowBand(icy, PlanRowBands(icy), [&](int firstRow, int rowCount, int) {
    for (int y = 1 + firstRow; y <= firstRow + rowCount; ++y) {
      // dy = y - cy, exact: cy is a whole or half number.
      const float dy = static_cast<float>(y) - cy;
      RowPointer dstTop = nullptr, dstBottom = nullptr;
      GetRowPair(dst, static_cast<i16>(y), static_cast<i16>(mirror.Y(y)), &dstTop, &dstBottom);
      float dx = 1.0f - cx;
      for (int x = 1; x <= icx; ++x, dx += 1.0f) {
        const double q = dx * dx / cx2 + dy * dy / cy2;
        if (q >= 1.0) continue;  // outside the ellipse: the copied source stays
        const float r = static_cast<float>(255 * std::sqrt(q));
        const int m = static_cast<int>(r);
        const float f = r - static_cast<float>(m);
        const float s = table[m] * (1.0f - f) + table[m + 1] * f;
        const float srcY = cy + s * dy;
        const i16 iy = static_cast<i16>(srcY);
        if (iy < 1 || iy > h - 3) continue;
        const float srcX = cx + s * dx;
        const i16 ix = static_cast<i16>(srcX);
        if (ix < 1 || ix > w - 3) continue;
        i16 bx = 0, by = 0;
        const BilinearWeights weights = ComputeBilinearWeights(srcX, srcY, &bx, &by);
        WriteMirroredSamples(src, mirror, x, dstTop, dstBottom, ix, iy, weights);
      }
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
