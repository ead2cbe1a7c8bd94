// Throw Stone's render: each stone moves the pixels round it along the rays from its centre
// and shades them by the ripple's height and slope. The tests check the shade at a stone's
// centre by hand for each kind of profile, compare whole pictures with a plain per-pixel
// rendering of the ripple written here, and check the stone order, the untouched pixels beyond
// a stone's reach, the interpolation of the keys, keys outside their ranges and the failure
// without memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "effect_harness.h"
#include "host/picture.h"
#include "win16/testing.h"

namespace {

constexpr char kNoMemoryMessage[] =
    "Insufficient memory. Please close other programs to free up system resources.";

using fxhost::Picture;

struct Stone {
  i16 range, level, stationary, x, y;
};

struct Key {
  i16 count, current;
  std::vector<Stone> stones;  // up to ten; the rest of the records are zero
};

void PutWord(std::vector<u8>& out, i16 v) {
  out.push_back(u8(v & 0xFF));
  out.push_back(u8(u16(v) >> 8));
}

std::vector<u8> Block(const Key& k) {
  std::vector<u8> out;
  PutWord(out, k.count);
  PutWord(out, k.current);
  for (size_t i = 0; i < 10; ++i) {
    const Stone s = i < k.stones.size() ? k.stones[i] : Stone{0, 0, 0, 0, 0};
    for (i16 v : {s.range, s.level, s.stationary, s.x, s.y}) PutWord(out, v);
  }
  return out;
}

std::vector<u8> Keys(const Key& start, const Key& end) {
  std::vector<u8> keys = Block(start);
  const std::vector<u8> e = Block(end);
  keys.insert(keys.end(), e.begin(), e.end());
  return keys;
}

std::vector<u8> Keys(const Key& both) { return Keys(both, both); }

// Blue = x, green = y, red = 77: every pixel names its own place.
Picture CoordinatePicture(int width, int height) {
  Picture p = fxhost::MakePicture(width, height, 24);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) fxhost::PutPixel(p, x, y, RGBQUAD{u8(x), u8(y), 77, 0});
  return p;
}

bool SamePixel(const RGBQUAD& a, const RGBQUAD& b) {
  return a.rgbBlue == b.rgbBlue && a.rgbGreen == b.rgbGreen && a.rgbRed == b.rgbRed;
}

// The ripple in the test's own words, for one stone on a picture: the profile of the level,
// the centre from the position, and for each pixel the source point on its ray and the shade.
struct Ripple {
  int W, H;
  double cX, cY, q, rr, L;
  double A, B, c[4];             // inner amplitude (A' with rings) and the outer cubic
  double sh = 0, Lc = 0, S = 0;  // rings only

  Ripple(int width, int height, const Stone& s) : W(width), H(height) {
    const int r = std::max<int>(s.range, 1);
    L = s.level;
    cX = std::trunc(double(W) * s.x / 800.0 + 0.0) / W * (W - 1);
    cY = std::trunc(double(H) * s.y / 800.0 + 0.0) / H * (H - 1);
    rr = r * (std::min(W, H) - 1) / 100.0;
    q = r / 200.0;
    if (L <= 30) {
      A = L <= 15 ? L / 15 : 1.75 - L / 20;
      B = L <= 15 ? -A / 4 : 0.5 - L / 20;
    } else {
      const int n = (int(L) - 31) / 14 + 1;
      const double u = (L - 30 - 14 * (n - 1)) / 7 - 1;
      A = (1 - std::fabs(u)) * (0.875 - 0.125 * n) * (n % 2 == 1 ? -1 : 1);
      B = -1.3214285714285714 + 0.010714285714285714 * L;
      const double travel = 3 / q - 3;
      sh = travel * (L - 30) / 70;
      Lc = 30 + 140 / travel;
      S = L <= Lc ? 0.5 * (1 - (Lc - 30) / 56) * (L - 30) / (Lc - 30) : 0.5 * B;
    }
    // The cubic through 0 at 1 and 3 with the inner profile's amplitude (0.25 with rings).
    const double a = L <= 30 ? A : 0.25;
    c[3] = -0.25 * a - B;
    c[2] = 1.5 * a + 5 * B;
    c[1] = -2.75 * a - 7 * B;
    c[0] = 1.5 * a + 3 * B;
  }
  double F(double z) const { return ((c[3] * z + c[2]) * z + c[1]) * z + c[0]; }
  double dF(double z) const { return (3 * c[3] * z + 2 * c[2]) * z + c[1]; }

  // false: the pixel is left as it is.
  bool Map(int x, int y, int& sx, int& sy, double& shade) const {
    const double dx = x - cX, dy = y - cY;
    const double dist = std::hypot(dx, dy);
    const double t = rr == 0 || dist == 0 ? 0 : 3 * dist / (q * rr);
    double h, s, v, test;
    if (t <= 1) {
      h = A * (1.5 * t * t * t - 2.5 * t * t + 1);
      s = A * (4.5 * t * t - 5 * t);
      v = test = t + h * s;
    } else if (L <= 30) {
      if (t > 3) return false;
      h = F(t), s = dF(t);
      v = test = t + h * s;
    } else {
      const double yy = t - sh;
      double z;
      if (yy > 3) return false;
      if (yy >= 1) {
        z = yy, h = F(z), s = dF(z);
      } else {
        if (L < Lc) {
          z = 2 * (yy - 1) / sh + 3;
        } else {
          if (yy < -1) return false;
          z = yy + 2;
        }
        h = S * F(z), s = S * dF(z);
      }
      v = sh + z + h * s;
      test = z + h * s;
    }
    if (test < 0) v = -v;
    const double k = t == 0 ? 0 : v / t;
    sx = std::clamp(int(cX + dx * k), 0, W - 1);
    sy = std::clamp(int(cY + dy * k), 0, H - 1);
    shade = 1 - 0.25 * h / std::sqrt(1 + s * s);
    return true;
  }
};

Picture RenderByHand(const Picture& in, const Stone& stone) {
  const Ripple ripple(in.width, in.height, stone);
  Picture out = in;
  for (int y = 0; y < in.height; ++y)
    for (int x = 0; x < in.width; ++x) {
      int sx, sy;
      double f;
      if (!ripple.Map(x, y, sx, sy, f)) continue;
      const RGBQUAD p = fxhost::PixelAt(in, sx, sy);
      auto shade = [&](u8 b) { return u8(std::min(255.0, b * f)); };
      fxhost::PutPixel(out, x, y, RGBQUAD{shade(p.rgbBlue), shade(p.rgbGreen), shade(p.rgbRed), 0});
    }
  return out;
}

class ThrowStone : public testing::Test {
 protected:
  Picture RenderOne(const Picture& in, const Key& key) { return host_.Render(in, Keys(key), 0, 1); }
  fxtest::EffectHost host_{"ripple"};
};

// A stone at 800, 800 has its centre on the last pixel, which reads itself and is shaded by
// 1 - h / 4 with h the profile's height at the centre: the level's amplitude A (A' with rings).
TEST_F(ThrowStone, TheCentrePixelIsShadedByTheProfilesHeight) {
  struct Case {
    i16 level;
    double shade;
  };
  const Case cases[] = {
      {0, 1.0},       // A = 0
      {10, 1 - 1.0 / 6},  // A = 10 / 15
      {15, 0.75},     // A = 1, where both single-ripple formulas meet
      {30, 0.9375},   // A = 0.25
      {37, 1.1875},   // band 1 (odd), middle: A' = -0.75
      {51, 0.84375},  // band 2, middle: A' = 0.625
      {65, 1.125},    // band 3, middle: A' = -0.5
      {44, 1.0},      // the end of band 1: A' = 0
  };
  Picture in = fxhost::MakePicture(9, 7, 24);
  for (const Case& c : cases) {
    fxhost::PutPixel(in, 8, 6, RGBQUAD{200, 100, 40, 0});
    const Picture out = RenderOne(in, {1, 0, {{50, c.level, 0, 800, 800}}});
    const RGBQUAD p = fxhost::PixelAt(out, 8, 6);
    EXPECT_EQ(p.rgbBlue, u8(std::min(255.0, 200 * c.shade))) << c.level;
    EXPECT_EQ(p.rgbGreen, u8(100 * c.shade)) << c.level;
    EXPECT_EQ(p.rgbRed, u8(40 * c.shade)) << c.level;
  }
}

// Whole pictures against the plain rendering above, which may differ in the last bits of a
// source coordinate or a shade: every pixel must match it exactly or read a neighbour of the
// same source point with a byte at most one off.
TEST_F(ThrowStone, EveryPixelFollowsTheRippleProfile) {
  struct Case {
    const char* what;
    int width, height;
    Stone stone;
  };
  const Case cases[] = {
      {"default stone", 60, 50, {80, 40, 0, 400, 400}},
      {"small level", 50, 40, {90, 8, 0, 400, 400}},
      {"level 15", 50, 40, {100, 15, 0, 200, 600}},
      {"level 25", 50, 40, {100, 25, 0, 400, 400}},
      {"level 30", 50, 40, {100, 30, 0, 400, 400}},
      {"just above 30", 50, 40, {100, 31, 0, 400, 400}},
      {"rings, band 2", 64, 48, {100, 52, 0, 400, 350}},
      {"rings beyond Lc", 64, 48, {100, 100, 0, 500, 400}},
      {"rings, small range", 64, 48, {50, 70, 0, 400, 400}},
      {"range 0 as 1", 30, 30, {0, 40, 0, 400, 400}},
      {"corner", 40, 40, {100, 20, 0, 0, 0}},
      {"far corner", 40, 40, {100, 20, 0, 800, 800}},
      {"one row", 40, 1, {100, 20, 0, 400, 400}},
      {"one column", 1, 30, {100, 60, 0, 400, 400}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Picture in = CoordinatePicture(c.width, c.height);
    const Picture out = RenderOne(in, {1, 0, {c.stone}});
    const Picture want = RenderByHand(in, c.stone);
    int mismatches = 0;
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) {
        const RGBQUAD a = fxhost::PixelAt(out, x, y), b = fxhost::PixelAt(want, x, y);
        if (SamePixel(a, b)) continue;
        ++mismatches;
        EXPECT_LE(std::abs(a.rgbRed - b.rgbRed), 1) << x << "," << y;
        EXPECT_LE(std::abs(a.rgbBlue - b.rgbBlue), 2) << x << "," << y;
        EXPECT_LE(std::abs(a.rgbGreen - b.rgbGreen), 2) << x << "," << y;
      }
    EXPECT_LE(mismatches, c.width * c.height / 50 + 1);
  }
}

// Level 0 has no height and no slope: within the stone's reach the shade is 1 and each pixel
// reads its own place, which the truncation of the source point may move by one pixel up or to
// the left.
TEST_F(ThrowStone, LevelZeroReadsEachPixelsOwnPlaceUnshaded) {
  const Picture in = CoordinatePicture(40, 30);
  const Picture out = RenderOne(in, {1, 0, {{100, 0, 0, 300, 500}}});
  int moved = 0;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) {
      const RGBQUAD p = fxhost::PixelAt(out, x, y);
      EXPECT_TRUE(p.rgbBlue == x || p.rgbBlue + 1 == x) << x << "," << y;
      EXPECT_TRUE(p.rgbGreen == y || p.rgbGreen + 1 == y) << x << "," << y;
      EXPECT_EQ(p.rgbRed, 77);
      if (p.rgbBlue != x || p.rgbGreen != y) ++moved;
    }
  EXPECT_LT(moved, 40 * 30 / 10);
}

// A stone of level 30 or below reaches t = 3, at 0.00005 x range^2 x (M - 1) pixels from its
// centre; pixels beyond keep their values.
TEST_F(ThrowStone, PixelsBeyondAStonesReachKeepTheirValues) {
  const Picture in = fxtest::PinnedPicture(80, 60);
  for (i16 range : {40, 70, 100}) {
    const Stone stone{range, 20, 0, 200, 300};
    const Picture out = RenderOne(in, {1, 0, {stone}});
    const double cX = std::trunc(80 * 200 / 800.0) / 80 * 79, cY = std::trunc(60 * 300 / 800.0) / 60 * 59;
    const double reach = 0.00005 * range * range * 59;
    int beyond = 0, changed = 0;
    for (int y = 0; y < 60; ++y)
      for (int x = 0; x < 80; ++x) {
        const bool same = SamePixel(fxhost::PixelAt(out, x, y), fxhost::PixelAt(in, x, y));
        if (std::hypot(x - cX, y - cY) > reach + 0.01) {
          ++beyond;
          EXPECT_TRUE(same) << range << ": " << x << "," << y;
        } else if (!same) {
          ++changed;
        }
      }
    EXPECT_GT(beyond, 0) << range;
    EXPECT_GT(changed, 0) << range;
  }
}

// Each stone works on the result of the ones before it; stones from the count on are ignored,
// and a stored count above ten uses the ten records.
TEST_F(ThrowStone, StonesApplyInTurnToTheEarlierResult) {
  const Picture in = fxtest::PinnedPicture(64, 48);
  const Stone a{90, 25, 0, 300, 300}, b{70, 60, 0, 500, 450}, c{100, 12, 0, 650, 200};
  const Picture afterA = RenderOne(in, {1, 0, {a}});
  const Picture afterB = RenderOne(afterA, {1, 0, {b}});
  const Picture afterC = RenderOne(afterB, {1, 0, {c}});
  EXPECT_NE(afterA.bits, in.bits);
  EXPECT_EQ(RenderOne(in, {2, 0, {a, b, c}}).bits, afterB.bits);
  EXPECT_EQ(RenderOne(in, {3, 2, {a, b, c}}).bits, afterC.bits);
  EXPECT_EQ(RenderOne(in, {0, 0, {a, b, c}}).bits, in.bits);
  EXPECT_EQ(RenderOne(in, {-4, 0, {a, b, c}}).bits, in.bits);

  std::vector<Stone> ten(10, Stone{60, 20, 0, 400, 400});
  for (int k = 0; k < 10; ++k) ten[k].x = i16(80 * k);
  const Picture all = RenderOne(in, {10, 0, ten});
  EXPECT_EQ(RenderOne(in, {11, 0, ten}).bits, all.bits);
  EXPECT_EQ(RenderOne(in, {32767, 0, ten}).bits, all.bits);
}

// Range, level and position of the Start key's stones are animated; the count and the records
// beyond it are the Start key's.
TEST_F(ThrowStone, KeysInterpolateEveryUsedStone) {
  const Picture in = fxtest::PinnedPicture(50, 40);
  const Key start{2, 0, {{20, 10, 0, 100, 700}, {90, 80, 1, 600, 200}, {50, 50, 0, 400, 400}}};
  const Key end{3, 1, {{100, 35, 0, 700, 100}, {10, 5, 0, 200, 600}, {90, 20, 0, 100, 100}}};
  auto lerp = [](i16 s, i16 e, int i, int n) { return i16(s + int((e - s) * (double(i) / (n - 1)))); };
  for (int i : {0, 2, 3, 6}) {
    Key mid = start;
    for (int k = 0; k < 2; ++k) {
      Stone& m = mid.stones[k];
      const Stone &s = start.stones[k], &e = end.stones[k];
      m = {lerp(s.range, e.range, i, 7), lerp(s.level, e.level, i, 7), s.stationary,
           lerp(s.x, e.x, i, 7), lerp(s.y, e.y, i, 7)};
    }
    EXPECT_EQ(host_.Render(in, Keys(start, end), i, 7).bits, RenderOne(in, mid).bits) << i;
  }
  // A falling value keeps nearer the Start value: 80 -> 5 at frame 1 of 3 is 80 - 37.
  Key fall = start;
  fall.stones[1].level = 43;
  fall.stones[0].range = 60;
  fall.stones[0].level = 22;
  fall.stones[0].x = 400;
  fall.stones[0].y = 400;
  fall.stones[1].range = 50;
  fall.stones[1].x = 400;
  fall.stones[1].y = 400;
  EXPECT_EQ(host_.Render(in, Keys(start, end), 1, 3).bits, RenderOne(in, fall).bits);
  // One frame: the Start key.
  EXPECT_EQ(host_.Render(in, Keys(start, end), 0, 1).bits, RenderOne(in, start).bits);
}

// Stored keys outside every range render without fault; a range below 1 renders as 1.
TEST_F(ThrowStone, KeysOutsideTheirRangesRenderSafely) {
  const Picture in = fxtest::PinnedPicture(40, 30);
  EXPECT_EQ(RenderOne(in, {1, 0, {{0, 40, 0, 400, 400}}}).bits, RenderOne(in, {1, 0, {{1, 40, 0, 400, 400}}}).bits);
  EXPECT_EQ(RenderOne(in, {1, 0, {{-300, 40, 0, 400, 400}}}).bits,
            RenderOne(in, {1, 0, {{1, 40, 0, 400, 400}}}).bits);
  const Stone odd[] = {
      {32767, 32767, 7, 32767, -32768}, {200, 40, 0, 400, 400}, {600, 90, 0, 400, 400},
      {100, -32768, 0, 400, 400},       {100, 1000, 0, -800, 2000}, {399, 31, 0, 400, 400},
  };
  for (const Stone& s : odd) {
    const Picture out = RenderOne(in, {1, 99, {s}});
    EXPECT_EQ(out.bits.size(), in.bits.size());
  }
}

// Without memory for the work picture (its row array or any row) the render writes nothing and
// frees what it took; the clip render then shows message 2 and hands back no frame.
TEST_F(ThrowStone, WithoutMemoryTheRenderWritesNothingAndFreesItsBlocks) {
  const Picture in = fxtest::PinnedPicture(20, 6);
  const std::vector<u8> keys = Keys({1, 0, {{80, 40, 0, 400, 400}}});
  const long blocks = w16test::LiveGlobalBlocks();
  w16test::ResetAllocationCount();
  host_.Render(in, keys, 0, 1);
  const long allocations = w16test::AllocationCount();
  // The work picture's blocks come last: the array, then one per row.
  for (int k = 0; k <= 6; ++k) {
    w16test::ResetAllocationCount();
    w16test::FailAllocation(int(allocations) - 6 + k);
    EXPECT_EQ(host_.RenderRefused(in, keys, 0, 1), kNoMemoryMessage) << k;
    w16test::FailAllocation(0);
    EXPECT_EQ(w16test::LiveGlobalBlocks(), blocks) << k;
  }
}

// ---- the exact render, every pixel of every stone ---------------------------------------------

// The render as its steps read: the work picture, then for each stone every pixel of the
// picture from it, then the work picture taken from the result. Same arithmetic in the same
// order and precision, so that the bytes can be compared exactly.
namespace exact {

int Trunc(double v) {
  if (v != v) return 0;
  if (v <= -2147483648.0) return INT32_MIN;
  if (v >= 2147483647.0) return INT32_MAX;
  return int(v);
}

struct Profile {
  bool rings = false;
  double A = 0, c0 = 0, c1 = 0, c2 = 0, c3 = 0, sh = 0, Lc = 0, S = 0, L = 0;
  double F(double z) const { return c3 * z * z * z + c2 * z * z + c1 * z + c0; }
  double dF(double z) const { return 3 * c3 * z * z + 2 * c2 * z + c1; }
};

Profile ProfileOf(double L, double q) {
  Profile p;
  p.L = L;
  if (L <= 30) {
    double A, B;
    if (L <= 15) {
      A = L * 0.06666666666666667;
      B = -0.25 * A;
    } else {
      A = 1.75 - 0.05 * L;
      B = 0.5 - 0.05 * L;
    }
    p.A = A;
    p.c0 = 1.5 * A + 3 * B, p.c1 = -2.75 * A - 7 * B, p.c2 = 1.5 * A + 5 * B, p.c3 = -0.25 * A - B;
    return p;
  }
  p.rings = true;
  const double B = -1.3214285714285714 + 0.010714285714285714 * L;
  p.c0 = 3 * B + 0.375, p.c1 = -7 * B - 0.6875, p.c2 = 5 * B + 0.375, p.c3 = -0.0625 - B;
  const long double band = static_cast<long double>(L - 30) * static_cast<long double>(0.07142857142857142);
  const int n = band < 1e9L ? int(band) + 1 : 1000000000;
  const double decay = 0.875 - 0.125 * n;
  const double u = (L - 30 - 14.0 * (n - 1)) * 2 * 0.07142857142857142 - 1;
  const double amplitude = (1 - std::fabs(u)) * decay;
  p.A = (n & 1) != 0 ? -amplitude : amplitude;
  const double travel = 3 / q - 3;
  p.sh = travel * (L - 30) * 0.014285714285714285;
  p.Lc = 30 + 140 / travel;
  const double w = 1 - (p.Lc - 30) * 0.017857142857142856;
  p.S = L <= p.Lc ? 0.5 * w * (L - 30) / (p.Lc - 30) : 0.5 * B;
  return p;
}

Picture Render(const Picture& in, const Key& key) {
  const int W = in.width, H = in.height, M = std::min(W, H);
  Picture out = in;
  const size_t stride = fxhost::Stride(W, 24);
  for (int y = 0; y < H; ++y)
    for (size_t k = size_t(W) * 3; k < stride; ++k) out.bits[y * stride + k] = 0;
  Picture work = out;
  const int count = std::clamp<int>(key.count, 0, 10);
  for (int k = 0; k < count; ++k) {
    const Stone st = size_t(k) < key.stones.size() ? key.stones[k] : Stone{0, 0, 0, 0, 0};
    const int r = std::max<int>(st.range, 1);
    const double L = st.level;
    const double cX = double(Trunc(double(W) * st.x * 0.00125)) / W * (W - 1);
    const double cY = double(Trunc(double(H) * st.y * 0.00125)) / H * (H - 1);
    const double rr = double(r) * (M - 1) * 0.01, q = 0.005 * r;
    const Profile p = ProfileOf(L, q);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const double dx = x - cX, dy = y - cY;
        const double g = std::sqrt((dy * rr) * (dy * rr) + (dx * rr) * (dx * rr));
        double G = 0, t = 0;
        if (g != 0) G = rr * rr / g, t = 3 / (G * q);
        double h, s, v, test;
        if (t <= 1) {
          h = p.A * (1.5 * t * t * t - 2.5 * t * t + 1);
          s = p.A * (4.5 * t * t - 5 * t);
          v = test = t + h * s;
        } else if (!p.rings) {
          if (t > 3) continue;
          h = p.F(t), s = p.dF(t);
          v = test = t + h * s;
        } else {
          const double yy = t - p.sh;
          if (yy > 3) continue;
          double z;
          if (yy >= 1) {
            z = yy, h = p.F(z), s = p.dF(z);
          } else {
            if (p.L < p.Lc) {
              z = 2 * (yy - 1) / p.sh + 3;
            } else {
              if (yy < -1) continue;
              z = yy + 2;
            }
            h = p.S * p.F(z), s = p.S * p.dF(z);
          }
          v = p.sh + z + h * s;
          test = z + h * s;
        }
        if (test < 0) v = -v;
        const int sx = std::clamp(Trunc(cX + dx * v * q * G / 3), 0, W - 1);
        const int sy = std::clamp(Trunc(cY + dy * v * q * G / 3), 0, H - 1);
        const double f = 1 - 0.25 * h / std::sqrt(1 + s * s);
        auto shade = [f](u8 b) {
          double x = b * f;
          if (x > 255) x = 255;
          if (!(x >= 0)) x = 0;
          return u8(x);
        };
        const RGBQUAD from = fxhost::PixelAt(work, sx, sy);
        fxhost::PutPixel(out, x, y, RGBQUAD{shade(from.rgbBlue), shade(from.rgbGreen), shade(from.rgbRed), 0});
      }
    work = out;
  }
  return out;
}

}  // namespace exact

// Each stone works only the rows and columns it can reach, in bands: the bytes are those of
// every pixel of every stone, for single ripples and rings, stones at the corners, ten stones,
// keys outside their ranges, tall and wide pictures and rows over 64 KB boundaries, at several
// thread counts.
TEST_F(ThrowStone, ReachedPartsInBandsGiveTheWholePictureRenderAtEveryThreadCount) {
  std::vector<Stone> ten;
  for (int k = 0; k < 10; ++k) ten.push_back({i16(40 + 6 * k), i16(10 * k), 0, i16(80 * k), i16(700 - 60 * k)});
  struct Case {
    const char* what;
    int width, height;
    Key key;
  };
  const Case cases[] = {
      {"default stone", 61, 47, {1, 0, {{80, 40, 0, 400, 400}}}},
      {"no stones", 9, 7, {0, 0, {}}},
      {"first stone off the picture", 30, 20, {2, 0, {{20, 40, 0, -800, 400}, {80, 40, 0, 400, 400}}}},
      {"ten stones", 97, 71, {10, 0, ten}},
      {"rings beyond Lc, far corner", 64, 48, {1, 0, {{100, 100, 0, 800, 800}}}},
      {"rings, small range, corner", 64, 48, {1, 0, {{30, 70, 0, 0, 0}}}},
      {"level 30, range 1", 40, 40, {1, 0, {{1, 30, 0, 400, 400}}}},
      {"tall and narrow", 3, 301, {2, 0, {{100, 20, 0, 400, 100}, {60, 50, 0, 400, 700}}}},
      {"one row", 250, 1, {1, 0, {{100, 20, 0, 400, 400}}}},
      {"outside the ranges", 40, 30,
       {4, 0, {{32767, 32767, 7, 32767, -32768}, {600, 90, 0, 400, 400}, {100, -32768, 0, 400, 400},
               {100, 1000, 0, -800, 2000}}}},
      {"range 399, level 31", 40, 30, {1, 0, {{399, 31, 0, 400, 400}}}},
      {"rows over 64 KB boundaries", 701, 61, {2, 0, {{90, 40, 0, 300, 500}, {100, 80, 0, 600, 300}}}},
  };
  for (const Case& c : cases) {
    const Picture in = fxtest::PinnedPicture(c.width, c.height);
    const Picture expected = exact::Render(in, c.key);
    for (const char* threads : {"1", "2", "3", static_cast<const char*>(nullptr)}) {
      if (threads) setenv("FX_THREADS", threads, 1);
      else unsetenv("FX_THREADS");
      EXPECT_TRUE(RenderOne(in, c.key).bits == expected.bits)
          << c.what << ", FX_THREADS=" << (threads ? threads : "(cores)");
    }
    unsetenv("FX_THREADS");
  }
}

using fxtest::PinnedCase;

const PinnedCase kPinned[] = {
    {"ripple", "default keys, one frame", {}, 0, 1, 0xaf407006u},
    {"ripple", "three stones animated, frame 3 of 7",
     Keys({3, 0, {{60, 20, 0, 250, 300}, {90, 55, 1, 600, 500}, {40, 90, 0, 100, 700}}},
          {3, 2, {{100, 35, 0, 500, 400}, {20, 75, 1, 600, 500}, {80, 10, 0, 700, 100}}}),
     3, 7, 0x6eaa3927u},
    {"ripple", "range 0, level 100 at the far corner", Keys({1, 0, {{0, 100, 0, 800, 800}}}), 0, 1, 0x48835a84u},
};

using fxtest::PinnedOutput;
INSTANTIATE_TEST_SUITE_P(ThrowStone, PinnedOutput, testing::ValuesIn(kPinned),
                         fxtest::PinnedCaseName);

}  // namespace
