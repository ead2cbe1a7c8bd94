// Mirrorscope's render: pixels inside the mirror triangle keep their values, every other pixel
// takes the pixel that the three mirrors carry onto it. The tests render a picture whose
// pixels hold their own coordinates (blue = x, green = y), so each output pixel tells where it
// was read from, and compare that with a plain fold written here: reflect the point in any
// mirror it lies beyond until it lies in the triangle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "effect_harness.h"
#include "host/picture.h"

namespace {

using fxhost::Picture;

struct Key {
  i16 angle, radius, stationary, x, y;
};

void PutWord(std::vector<u8>& out, i16 v) {
  out.push_back(u8(v & 0xFF));
  out.push_back(u8(u16(v) >> 8));
}

std::vector<u8> Keys(const Key& start, const Key& end) {
  std::vector<u8> keys;
  for (const Key& k : {start, end})
    for (i16 v : {k.angle, k.radius, k.stationary, k.x, k.y}) PutWord(keys, v);
  return keys;
}

// Blue = x, green = y, red = 77: every pixel names its own place.
Picture CoordinatePicture(int width, int height) {
  Picture p = fxhost::MakePicture(width, height, 24);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) fxhost::PutPixel(p, x, y, RGBQUAD{u8(x), u8(y), 77, 0});
  return p;
}

// The triangle as the effect places it, in the test's own words: the centre at position x 1/800
// of the width, pulled in so that the circle of radius R fits; vertices at the angle and at 120
// and 240 degrees more, y downwards.
struct Triangle {
  double vx[3], vy[3];
};

Triangle PlaceTriangle(const Key& k, int W, int H) {
  int R = (std::min(W, H) / 2) * k.radius / 100;
  if (R == 0) R = 1;
  int cx = int(k.x * W * 0.00125), cy = int(k.y * H * 0.00125);
  cx = std::clamp(cx, R, W - R);
  cy = std::clamp(cy, R, H - R);
  Triangle t;
  const double pi = std::acos(-1.0);
  for (int i = 0; i < 3; ++i) {
    const double a = k.angle * pi / 180 + i * 2 * pi / 3;
    t.vx[i] = cx + R * std::cos(a);
    t.vy[i] = cy + R * std::sin(a);
  }
  return t;
}

// The signed distance of (x, y) from side i (vertex i to i + 1), positive inside.
double Inside(const Triangle& t, int i, double x, double y) {
  const int j = (i + 1) % 3, m = (i + 2) % 3;
  const double ex = t.vx[j] - t.vx[i], ey = t.vy[j] - t.vy[i];
  const double len = std::hypot(ex, ey);
  const double side = ex * (y - t.vy[i]) - ey * (x - t.vx[i]);
  const double third = ex * (t.vy[m] - t.vy[i]) - ey * (t.vx[m] - t.vx[i]);
  return (third > 0 ? side : -side) / len;
}

// Reflects the point in the side it lies furthest beyond until it lies in the triangle.
void Fold(const Triangle& t, double& x, double& y) {
  for (int guard = 0; guard < 10000; ++guard) {
    int worst = -1;
    double depth = -1e-9;
    for (int i = 0; i < 3; ++i) {
      const double d = Inside(t, i, x, y);
      if (d < depth) depth = d, worst = i;
    }
    if (worst < 0) return;
    const int j = (worst + 1) % 3;
    const double ex = t.vx[j] - t.vx[worst], ey = t.vy[j] - t.vy[worst];
    const double len = std::hypot(ex, ey);
    const double nx = -ey / len, ny = ex / len;
    const double s = (x - t.vx[worst]) * nx + (y - t.vy[worst]) * ny;
    x -= 2 * s * nx;
    y -= 2 * s * ny;
  }
}

class Mirrorscope : public testing::Test {
 protected:
  Picture RenderOne(const Picture& in, const Key& key) { return host_.Render(in, Keys(key, key), 0, 1); }
  fxtest::EffectHost host_{"mirror"};
};

struct FoldCase {
  const char* what;
  int width, height;
  Key key;
};

// Every output pixel came from within a pixel of where the plain fold of its centre lands,
// and pixels well inside the triangle kept their own value.
TEST_F(Mirrorscope, EveryPixelTakesTheFoldedSourcePixel) {
  const FoldCase cases[] = {
      {"default keys", 120, 80, {0, 40, 0, 400, 400}},
      {"one side horizontal (angle 90)", 96, 96, {90, 50, 0, 300, 500}},
      {"one side horizontal (angle 30)", 90, 70, {30, 35, 0, 400, 400}},
      {"angle 330", 90, 70, {330, 60, 0, 500, 300}},
      {"radius 100, wider than high: centred vertically", 140, 60, {17, 100, 0, 100, 90}},
      {"centre 0, 0 moved to R, R", 100, 90, {45, 30, 0, 0, 0}},
      {"centre at the far corner", 100, 90, {200, 30, 0, 800, 800}},
      {"angle 360, turned off the axes", 64, 100, {360, 70, 0, 423, 611}},
      {"small triangle, many folds", 150, 120, {123, 8, 0, 250, 700}},
  };
  for (const FoldCase& c : cases) {
    SCOPED_TRACE(c.what);
    const Picture out = RenderOne(CoordinatePicture(c.width, c.height), c.key);
    const Triangle t = PlaceTriangle(c.key, c.width, c.height);
    int far = 0;
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        const RGBQUAD q = fxhost::PixelAt(out, x, y);
        ASSERT_EQ(q.rgbRed, 77);
        double fx = x, fy = y;
        Fold(t, fx, fy);
        const bool wellInside = Inside(t, 0, x, y) > 1 && Inside(t, 1, x, y) > 1 && Inside(t, 2, x, y) > 1;
        if (wellInside) {
          ASSERT_EQ(q.rgbBlue, x) << x << ", " << y;
          ASSERT_EQ(q.rgbGreen, y) << x << ", " << y;
        }
        // Every pixel is read from the triangle or its edge.
        for (int i = 0; i < 3; ++i)
          ASSERT_GE(Inside(t, i, q.rgbBlue, q.rgbGreen), -2) << x << ", " << y << " side " << i;
        if (std::abs(q.rgbBlue - fx) > 2 || std::abs(q.rgbGreen - fy) > 2) ++far;
      }
    }
    // Truncation moves a source by a pixel. A mirror image that lands a hair short of its row
    // reads a pixel just outside the triangle, folded a moment before; along a side that is
    // nearly level with the rows this carries one value on along the row.
    EXPECT_LE(far, c.width * c.height / 50);
  }
}

// ---- the exact fold, pixel by pixel in reading order ----------------------------------------

// The render as its steps read: every pixel in reading order, the destination read back for the
// folded source pixel, so that a source pixel just outside the triangle gives its folded value
// when it came earlier. Same arithmetic, same order, same precision.
namespace exact {

int Trunc(double v) {
  if (v != v) return 0;
  if (v <= -2147483648.0) return INT32_MIN;
  if (v >= 2147483647.0) return INT32_MAX;
  return int(v);
}

Picture Fold(const Picture& in, const Key& key) {
  Picture out = in;
  const int W = in.width, H = in.height;
  // The result picture starts zero-initialised: its row padding stays 0.
  const size_t stride = fxhost::Stride(W, 24);
  for (int y = 0; y < H; ++y)
    for (size_t k = size_t(W) * 3; k < stride; ++k) out.bits[y * stride + k] = 0;
  int cx = Trunc(double(key.x * W) * 0.00125), cy = Trunc(double(key.y * H) * 0.00125);
  int R = int((static_cast<long long>(std::min(W, H) / 2) * key.radius) / 100);
  if (R == 0) R = 1;
  auto clampCircle = [R](int p, int size) {
    if (p + R > size) p = size - R;
    if (p - R < 0) p = R;
    return p;
  };
  cx = clampCircle(cx, W);
  cy = clampCircle(cy, H);
  const double th = key.angle * 0.005555555555555556 * 3.14159265359;
  double X[3], Y[3], A[3], B[3], L[3], C[3];
  for (int k = 0; k < 3; ++k) {
    const double a = 2.0943951023933334 * k + th;
    X[k] = R * std::cos(a) + cx;
    Y[k] = R * std::sin(a) + cy;
  }
  for (int k = 0; k < 3; ++k) {
    const int j = (k + 1) % 3;
    A[k] = Y[k] - Y[j];
    B[k] = X[k] - X[j];
    L[k] = std::sqrt(B[k] * B[k] + A[k] * A[k]);
    C[k] = A[k] * X[k] - B[k] * Y[k];
  }
  const double Hh = 1.5 * R;
  struct P {
    double x, y;
  };
  auto point = [&](double e0, double e1) {
    const double det = A[0] * B[1] - A[1] * B[0];
    return P{(e0 * B[1] - e1 * B[0]) / det, (e0 * A[1] - e1 * A[0]) / det};
  };
  auto mirror = [&](int k, P p) {
    const double L2 = L[k] * L[k];
    return P{(2 * A[k] * (B[k] * p.y + C[k]) + p.x * (B[k] * B[k] - A[k] * A[k])) / L2,
             (2 * B[k] * (A[k] * p.x - C[k]) + p.y * (A[k] * A[k] - B[k] * B[k])) / L2};
  };
  static const int next[6][3] = {{1, 2, 3}, {0, 5, 4}, {4, 0, 5}, {5, 4, 0}, {2, 3, 1}, {3, 1, 2}};
  auto index = [](double v, int size) {
    if (v > size - 1) v = size - 1;
    if (!(v >= 0)) v = 0;
    return int(v);
  };
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) {
      double D[3];
      int K[3];
      bool beyond[3];
      for (int k = 0; k < 3; ++k) {
        const double U = A[k] * x - B[k] * y;
        const double d = std::fabs(U - C[k]) / L[k];
        K[k] = Trunc(d / Hh) + 1;
        D[k] = d - (K[k] - 1) * Hh;
        beyond[k] = U < C[k];
      }
      // The table of cases: start state when the parity holds, steps, columns for m >= 0.
      int s0, m, c1, c2;
      auto odd = [](int k) { return (k & 1) != 0; };
      const int pattern = beyond[0] | beyond[1] << 1 | beyond[2] << 2;
      switch (pattern) {
        case 4: s0 = odd(K[2]) ? 3 : 0; m = s0 == 0 ? K[0] - K[1] : K[1] - K[0]; c1 = 1, c2 = 0; break;
        case 2: s0 = odd(K[1]) ? 2 : 0; m = s0 == 0 ? K[0] - K[2] : K[2] - K[0]; c1 = 2, c2 = 0; break;
        case 6: s0 = !odd(K[0]) ? 1 : 0; m = s0 == 0 ? K[2] - K[1] : K[1] - K[2]; c1 = 2, c2 = 1; break;
        case 1: s0 = odd(K[0]) ? 1 : 0; m = s0 == 0 ? K[1] - K[2] : K[2] - K[1]; c1 = 2, c2 = 1; break;
        case 5: s0 = !odd(K[1]) ? 2 : 0; m = s0 == 0 ? K[2] - K[0] : K[0] - K[2]; c1 = 2, c2 = 0; break;
        case 3: s0 = !odd(K[2]) ? 3 : 0; m = s0 == 0 ? K[1] - K[0] : K[0] - K[1]; c1 = 1, c2 = 0; break;
        default: continue;  // inside, or beyond all three
      }
      if (m < 0) std::swap(c1, c2);
      for (int k = 0; k < 3; ++k)
        if (beyond[k]) D[k] = Hh - D[k];
      int state = s0;
      for (int j = 1; j <= std::abs(m) % 6; ++j) state = next[state][j % 2 == 1 ? c1 : c2];
      const double e0 = C[0] + D[0] * L[0], e1 = C[1] + D[1] * L[1];
      P s;
      switch (state) {
        case 1: s = mirror(0, point(C[0] - (Hh - D[0]) * L[0], e1)); break;
        case 2: s = mirror(1, point(e0, C[1] - (Hh - D[1]) * L[1])); break;
        case 3: s = mirror(2, point(e0, e1)); break;
        case 4: s = mirror(0, mirror(2, point(e0, C[1] + (Hh + D[1]) * L[1]))); break;
        case 5: s = mirror(1, mirror(2, point(C[0] + (Hh + D[0]) * L[0], e1))); break;
        default: s = point(e0, e1);
      }
      fxhost::PutPixel(out, x, y, fxhost::PixelAt(out, index(s.x, W), index(s.y, H)));
    }
  }
  return out;
}

}  // namespace exact

// The rows folded from the source alone, four pixels at a time and in bands, give exactly the
// pixel-by-pixel fold: odd and tiny sizes, tall and wide pictures, rows over 64 KB boundaries,
// keys in and far outside their ranges, at several thread counts.
TEST_F(Mirrorscope, RowsGiveThePixelByPixelFoldAtEveryThreadCount) {
  const FoldCase cases[] = {
      {"default keys", 37, 23, {0, 40, 0, 400, 400}},
      {"small triangle, many folds", 150, 121, {123, 8, 0, 250, 700}},
      {"angle 30, one side level", 91, 70, {30, 35, 0, 400, 400}},
      {"one column", 1, 7, {0, 40, 0, 400, 400}},
      {"two rows", 7, 2, {200, 100, 0, 800, 0}},
      {"tall and narrow", 3, 257, {77, 60, 0, 100, 600}},
      {"wide and low", 301, 5, {310, 90, 0, 700, 200}},
      {"rows over 64 KB boundaries", 701, 61, {45, 100, 0, 0, 0}},
      {"default keys, bands many pixels wide", 241, 180, {0, 40, 0, 400, 400}},
      {"narrow bands, many folds along each row", 400, 301, {123, 10, 0, 250, 700}},
      {"angle 90, one side level", 203, 157, {90, 55, 0, 330, 610}},
      {"tiny triangle", 131, 97, {0, 1, 0, 400, 400}},
      {"outside the ranges", 50, 41, {-720, 300, 0, -5000, 9000}},
      {"outside the ranges, largest", 50, 41, {32767, 32767, 7, 32767, -32768}},
      {"three columns, a triangle far larger than the picture", 3, 257, {45, 32767, 0, 400, 400}},
      {"seven by five, a triangle far larger than the picture", 7, 5, {200, 5000, 0, 0, 800}},
  };
  for (const FoldCase& c : cases) {
    const Picture in = fxtest::PinnedPicture(c.width, c.height);
    const Picture expected = exact::Fold(in, c.key);
    for (const char* threads : {"1", "2", "3", static_cast<const char*>(nullptr)}) {
      if (threads) setenv("FX_THREADS", threads, 1);
      else unsetenv("FX_THREADS");
      EXPECT_TRUE(RenderOne(in, c.key).bits == expected.bits)
          << c.what << ", FX_THREADS=" << (threads ? threads : "(cores)");
    }
    unsetenv("FX_THREADS");
  }
}

// The rows worked with AVX2 (where the processor has it) give the bytes of the module built for
// the baseline instruction set: every row size class, a tall narrow picture and rows over 64 KB
// boundaries, keys that fold many times and keys far outside their ranges, at one thread and
// at three.
TEST_F(Mirrorscope, VectorRowsGiveTheBytesOfTheBaselineBuild) {
  if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no AVX2 on this processor: both builds take the plain rows";
  fxtest::EffectHost baseline(fxtest::TestModulePath("baseline_mirror"));
  std::vector<std::pair<int, int>> sizes = fxtest::RowSizeClasses();
  sizes.insert(sizes.end(), {{5, 301}, {701, 61}, {203, 157}});
  const Key keys[] = {{0, 40, 0, 400, 400}, {123, 8, 0, 250, 700}, {30, 100, 0, 0, 0}, {-720, 300, 0, -5000, 9000}};
  for (auto [width, height] : sizes) {
    const Picture in = fxtest::PinnedPicture(width, height);
    for (const Key& key : keys) {
      for (const char* threads : {"1", "3"}) {
        EXPECT_TRUE(fxtest::RenderWithThreads(host_, threads, in, Keys(key, key), 0, 1).bits ==
                    fxtest::RenderWithThreads(baseline, threads, in, Keys(key, key), 0, 1).bits)
            << width << " x " << height << ", angle " << key.angle << " radius " << key.radius
            << ", FX_THREADS=" << threads;
      }
    }
  }
}

// Radius 1 on a picture whose shorter side is below 200 gives R = 0, raised to 1: the triangle
// is about a pixel and every pixel takes a value from next to the centre.
TEST_F(Mirrorscope, TinyTriangleFillsTheFrameFromAroundTheCentre) {
  const Picture out = RenderOne(CoordinatePicture(150, 100), {0, 1, 0, 400, 400});
  for (int y = 0; y < 100; ++y) {
    for (int x = 0; x < 150; ++x) {
      const RGBQUAD q = fxhost::PixelAt(out, x, y);
      ASSERT_LE(std::abs(q.rgbBlue - 75), 2) << x << ", " << y;
      ASSERT_LE(std::abs(q.rgbGreen - 50), 2) << x << ", " << y;
    }
  }
}

// The fold is continuous: neighbouring output pixels read source points about a pixel apart,
// also across the mirror lines.
TEST_F(Mirrorscope, NeighboursReadNeighbouringSources) {
  const Picture out = RenderOne(CoordinatePicture(160, 120), {77, 45, 0, 380, 420});
  int jumps = 0;
  for (int y = 0; y < 120; ++y) {
    for (int x = 1; x < 160; ++x) {
      const RGBQUAD a = fxhost::PixelAt(out, x - 1, y), b = fxhost::PixelAt(out, x, y);
      const int d = std::abs(a.rgbBlue - b.rgbBlue) + std::abs(a.rgbGreen - b.rgbGreen);
      ASSERT_LE(d, 4) << x << ", " << y;
      if (d > 2) ++jumps;
    }
  }
  EXPECT_LE(jumps, 160 * 120 / 100);
}

// Frame i of n renders as the key start + trunc((end - start) x i / (n - 1)) on its own.
TEST_F(Mirrorscope, FramesRenderTheInterpolatedKey) {
  const Key start{100, 20, 0, 200, 700}, end{37, 90, 1, 650, 100};
  struct Case {
    int frame, count;
    Key expected;
  };
  const Case cases[] = {
      {0, 1, start},
      {4, 5, {37, 90, 0, 650, 100}},
      // Falling values stay nearer the Start value: 100 - trunc(31.5) = 69.
      {1, 3, {69, 55, 0, 425, 400}},
      {1, 5, {85, 37, 0, 312, 550}},
  };
  const Picture in = CoordinatePicture(120, 90);
  for (const Case& c : cases) {
    const Picture animated = host_.Render(in, Keys(start, end), c.frame, c.count);
    EXPECT_EQ(animated.bits, RenderOne(in, c.expected).bits) << c.frame << " of " << c.count;
  }
}

// Keys outside every range (not written by the dialog) render without reading outside the
// picture; every output pixel is one of the picture's.
TEST_F(Mirrorscope, KeysOutsideTheirRangesStayInsideThePicture) {
  const Key keys[] = {
      {0, -40, 0, 400, 400},      {-720, 300, 0, -5000, 9000}, {32767, 32767, 7, 32767, -32768},
      {360, 0, 0, 400, 400},      {-32768, -32768, -1, -32768, 32767},
  };
  const Picture in = CoordinatePicture(50, 40);
  for (const Key& k : keys) {
    const Picture out = RenderOne(in, k);
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 50; ++x) {
        const RGBQUAD q = fxhost::PixelAt(out, x, y);
        ASSERT_TRUE(q.rgbBlue < 50 && q.rgbGreen < 40 && q.rgbRed == 77) << k.angle << ", " << k.radius;
      }
  }
}

using fxtest::PinnedCase;

const PinnedCase kPinned[] = {
    {"mirror", "default keys, one frame", {}, 0, 1, 0xaaed3120u},
    {"mirror", "animated keys, frame 3 of 7",
     Keys({15, 30, 0, 250, 300}, {300, 85, 0, 600, 650}), 3, 7, 0x4b0a073cu},
    {"mirror", "radius 100, angle 360, centre 0, 0", Keys({360, 100, 0, 0, 0}, {0, 1, 0, 800, 800}), 0, 1, 0x86455e10u},
};

using fxtest::PinnedOutput;
INSTANTIATE_TEST_SUITE_P(Mirrorscope, PinnedOutput, testing::ValuesIn(kPinned),
                         fxtest::PinnedCaseName);

}  // namespace
