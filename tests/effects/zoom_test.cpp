// Zoom Motion: the window means along the digital rays from the centre to the border, written
// into the four mirrored places of each ray point in ray order; Camera and Light modes, the
// pictures that keep the source, the refused speeds, the animated speed with the Start key's
// mode, and the dialog of the real module.
//
// The whole output is checked against a reference written here the plain way: each ray's
// points from the rounding formula of the digital line, each mean summed afresh.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "effect_harness.h"
#include "host/picture.h"
#include "win16/testing.h"

namespace {

using fxhost::Picture;

// Start key (mode, speed), then End key.
std::vector<u8> Keys(i16 startMode, i16 startSpeed, i16 endMode, i16 endSpeed) {
  std::vector<u8> keys;
  for (i16 w : {startMode, startSpeed, endMode, endSpeed}) {
    keys.push_back(u8(w & 0xFF));
    keys.push_back(u8(u16(w) >> 8));
  }
  return keys;
}
std::vector<u8> Keys(i16 mode, i16 speed) { return Keys(mode, speed, mode, speed); }

constexpr i16 kCamera = 0, kLight = 1;

u8 Channel(const RGBQUAD& q, int k) { return k == 0 ? q.rgbBlue : k == 1 ? q.rgbGreen : q.rgbRed; }
void SetChannel(RGBQUAD& q, int k, u8 v) { (k == 0 ? q.rgbBlue : k == 1 ? q.rgbGreen : q.rgbRed) = v; }

// ---- the reference ------------------------------------------------------------------------

struct Point {
  int x, y;
};

// The digital line from (0, 0) to (x1, y1): one point per step of the longer span (x on a tie),
// the other coordinate rounded to nearest, halves away from the start.
std::vector<Point> Line(int x1, int y1) {
  const int ax = std::abs(x1), ay = std::abs(y1);
  const int sx = x1 >= 0 ? 1 : -1, sy = y1 >= 0 ? 1 : -1;
  const bool yMajor = ay > ax;
  const int major = yMajor ? ay : ax, minor = yMajor ? ax : ay;
  std::vector<Point> points;
  for (int k = 0; k <= major; ++k) {
    const int m = major == 0 ? 0 : (2 * k * minor + major) / (2 * major);
    points.push_back(yMajor ? Point{sx * m, sy * k} : Point{sx * k, sy * m});
  }
  return points;
}

Picture ReferenceZoom(const Picture& in, int mode, int speed) {
  Picture out = in;
  const int w = in.width, h = in.height;
  if (w <= 2) return out;
  const int ex = (w - 1) / 2, ey = (h - 1) / 2, xr = w / 2, yr = h / 2;
  for (int i = 0; i <= ex + ey + 1; ++i) {
    const std::vector<Point> ray = i <= ey ? Line(-ex, -i) : Line(i - ex - ey, -ey);
    const int count = int(ray.size()), window = std::min(speed, count);
    // Upper pass: rows ey + py, written from the ray's end back; lower pass: rows yr - py,
    // written from the centre out. Each point: the left column, then the mirrored one.
    for (int pass = 0; pass < 2; ++pass) {
      auto rowOf = [&](const Point& p) { return pass == 0 ? ey + p.y : yr - p.y; };
      auto colOf = [&](const Point& p, int side) { return side == 0 ? ex + p.x : xr - p.x; };
      for (int step = 0; step < count; ++step) {
        const int k = pass == 0 ? count - 1 - step : step;
        for (int side = 0; side < 2; ++side) {
          const int first = std::max(0, k - window + 1);
          RGBQUAD mean{}, here = fxhost::PixelAt(in, colOf(ray[k], side), rowOf(ray[k]));
          RGBQUAD dst = fxhost::PixelAt(out, colOf(ray[k], side), rowOf(ray[k]));
          for (int c = 0; c < 3; ++c) {
            int sum = 0;
            for (int j = first; j <= k; ++j) sum += Channel(fxhost::PixelAt(in, colOf(ray[j], side), rowOf(ray[j])), c);
            SetChannel(mean, c, u8(sum / (k - first + 1)));
            if (mode == kCamera || Channel(mean, c) > Channel(here, c)) SetChannel(dst, c, Channel(mean, c));
          }
          fxhost::PutPixel(out, colOf(ray[k], side), rowOf(ray[k]), dst);
        }
      }
    }
  }
  return out;
}

// The picture with its padding bytes zero, as the zero-initialised result has them.
Picture WithZeroPadding(Picture p) {
  const int rowBytes = 3 * p.width, stride = int(fxhost::Stride(p.width, 24));
  for (int y = 0; y < p.height; ++y)
    for (int k = rowBytes; k < stride; ++k) p.bits[size_t(y) * stride + k] = 0;
  return p;
}

Picture Grey(const std::vector<int>& row) {
  Picture p = fxhost::MakePicture(int(row.size()), 1, 24);
  for (size_t x = 0; x < row.size(); ++x) fxhost::PutPixel(p, int(x), 0, RGBQUAD{u8(row[x]), u8(row[x]), u8(row[x]), 0});
  return p;
}

std::vector<int> GreyRow(const Picture& p) {
  std::vector<int> row;
  for (int x = 0; x < p.width; ++x) row.push_back(fxhost::PixelAt(p, x, 0).rgbGreen);
  return row;
}

// ---- the render -------------------------------------------------------------------------------

TEST(ZoomMotionReference, DigitalLinesHaveTheKnownPoints) {
  auto pairs = [](const std::vector<Point>& ps) {
    std::vector<std::pair<int, int>> v;
    for (const Point& p : ps) v.emplace_back(p.x, p.y);
    return v;
  };
  using V = std::vector<std::pair<int, int>>;
  EXPECT_EQ(pairs(Line(-3, -1)), (V{{0, 0}, {-1, 0}, {-2, -1}, {-3, -1}}));
  EXPECT_EQ(pairs(Line(2, -2)), (V{{0, 0}, {1, -1}, {2, -2}}));
  EXPECT_EQ(pairs(Line(0, 0)), (V{{0, 0}}));
}

TEST(ZoomMotion, OutputIsTheMeanAlongEachRay) {
  struct Case {
    int mode, speed, width, height;
  };
  // Odd and even sizes (a middle column or row that is its own mirror, or none), wide and tall
  // pictures, a one-row and a three-column picture, windows shorter and longer than the rays.
  const Case cases[] = {
      {kLight, 20, 37, 23}, {kCamera, 20, 37, 23}, {kCamera, 100, 37, 23}, {kLight, 100, 40, 16},
      {kCamera, 7, 16, 41}, {kLight, 3, 3, 30},    {kCamera, 5, 30, 3},    {kCamera, 64, 64, 1},
      {kLight, 2, 9, 2},    {kCamera, 13, 8, 8},
      // Long narrow pictures, where neighbouring rays share most of their points and windows.
      {kCamera, 20, 3, 301}, {kLight, 20, 3, 301}, {kLight, 100, 4, 250}, {kCamera, 1, 5, 120},
      {kLight, 7, 301, 3},   {kCamera, 33, 250, 4}, {kLight, 2, 120, 5},  {kLight, 50, 11, 200},
      // Small pictures that are still traced; in one or two rows the rays run along the centre
      // row and, at even widths, the last one meets itself.
      {kLight, 3, 6, 2},     {kCamera, 2, 8, 2},    {kLight, 5, 7, 1},    {kCamera, 3, 3, 6},
      {kLight, 4, 6, 3},     {kLight, 2, 6, 1},
  };
  // The module as built, whose rays take AVX2 where the processor has it, and the one built
  // for the baseline instruction set.
  fxtest::EffectHost vector("zoom"), baseline(fxtest::TestModulePath("baseline_zoom"));
  for (fxtest::EffectHost* host : {&vector, &baseline}) {
    for (const Case& c : cases) {
      const Picture in = fxtest::PinnedPicture(c.width, c.height);
      const Picture out = host->Render(in, Keys(i16(c.mode), i16(c.speed)), 0, 1);
      const Picture expected = WithZeroPadding(ReferenceZoom(in, c.mode, c.speed));
      EXPECT_EQ(out.bits, expected.bits) << (host == &vector ? "" : "baseline: ") << "mode " << c.mode << " speed "
                                         << c.speed << ", " << c.width << " x " << c.height;
    }
  }
}

// The rays worked with AVX2 (where the processor has it) give the bytes of the module built for
// the baseline instruction set: every row size class, tall and wide narrow pictures, the
// smallest traced pictures and rows over 64 KB boundaries, at every thread count.
TEST(ZoomMotion, VectorRaysGiveTheBytesOfTheBaselineBuild) {
  if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no AVX2 on this processor: both builds take the plain rays";
  std::vector<std::pair<int, int>> sizes = fxtest::RowSizeClasses();
  sizes.insert(sizes.end(), {{3, 6}, {6, 2}, {6, 3}, {5, 301}, {3, 2001}, {1000, 3}, {701, 61}, {203, 157}});
  fxtest::EffectHost vector("zoom"), baseline(fxtest::TestModulePath("baseline_zoom"));
  for (auto [width, height] : sizes) {
    const Picture in = fxtest::PinnedPicture(width, height);
    for (i16 mode : {kCamera, kLight}) {
      for (i16 speed : {i16(2), i16(20), i16(100)}) {
        for (const char* threads : {"1", "2", "3", static_cast<const char*>(nullptr)}) {
          auto render = [&](fxtest::EffectHost& host) {
            return threads ? fxtest::RenderWithThreads(host, threads, in, Keys(mode, speed), 0, 1)
                           : host.Render(in, Keys(mode, speed), 0, 1);
          };
          EXPECT_TRUE(render(vector).bits == render(baseline).bits)
              << width << " x " << height << ", mode " << mode << " speed " << speed
              << ", FX_THREADS=" << (threads ? threads : "(cores)");
        }
      }
    }
  }
}

// Every band traces the rays over its own rows: the same bytes at several thread counts, on
// heights that no band count divides, long narrow pictures and rows over 64 KB boundaries.
TEST(ZoomMotion, BandsOfRowsGiveTheReferenceAtEveryThreadCount) {
  struct Case {
    int mode, speed, width, height;
  };
  const Case cases[] = {
      {kLight, 20, 37, 23}, {kCamera, 9, 203, 157}, {kLight, 100, 203, 157},
      {kLight, 20, 3, 301}, {kCamera, 33, 5, 299}, {kLight, 12, 701, 61},
  };
  fxtest::EffectHost host("zoom");
  for (const Case& c : cases) {
    const Picture in = fxtest::PinnedPicture(c.width, c.height);
    const Picture expected = WithZeroPadding(ReferenceZoom(in, c.mode, c.speed));
    for (const char* threads : {"1", "2", "3", static_cast<const char*>(nullptr)}) {
      if (threads) setenv("FX_THREADS", threads, 1);
      else unsetenv("FX_THREADS");
      EXPECT_TRUE(host.Render(in, Keys(i16(c.mode), i16(c.speed)), 0, 1).bits == expected.bits)
          << "mode " << c.mode << " speed " << c.speed << ", " << c.width << " x " << c.height
          << ", FX_THREADS=" << (threads ? threads : "(cores)");
    }
    unsetenv("FX_THREADS");
  }
}

TEST(ZoomMotion, OneRowTakesTheMeansOutFromTheCentreColumn) {
  // Seven columns, one row: the centre is column 3, the rays run to column 0 and column 6.
  // Each pixel becomes the mean of the up to speed pixels from it back to column 3 (dropping
  // the remainder); Light keeps the brighter of that and the source.
  const std::vector<int> row{9, 20, 31, 40, 51, 60, 71};
  struct Case {
    i16 mode, speed;
    std::vector<int> expected;
  };
  const Case cases[] = {
      {kCamera, 100, {25, 30, 35, 40, 45, 50, 55}},
      {kCamera, 2, {14, 25, 35, 40, 45, 55, 65}},
      {kLight, 100, {25, 30, 35, 40, 51, 60, 71}},
      {kLight, 1, {9, 20, 31, 40, 51, 60, 71}},
  };
  fxtest::EffectHost host("zoom");
  for (const Case& c : cases) {
    EXPECT_EQ(GreyRow(host.Render(Grey(row), Keys(c.mode, c.speed), 0, 1)), c.expected)
        << "mode " << c.mode << " speed " << c.speed;
  }
}

TEST(ZoomMotion, SpeedOneAndNarrowPicturesKeepTheSourceAndLightNeverDarkens) {
  fxtest::EffectHost host("zoom");
  for (i16 mode : {kCamera, kLight}) {
    const Picture in = fxtest::PinnedPicture(37, 23);
    EXPECT_EQ(host.Render(in, Keys(mode, 1), 0, 1).bits, WithZeroPadding(in).bits) << "mode " << mode;
    for (auto [w, h] : {std::pair{2, 30}, std::pair{1, 9}}) {
      const Picture narrow = fxtest::PinnedPicture(w, h);
      EXPECT_EQ(host.Render(narrow, Keys(mode, 50), 0, 1).bits, WithZeroPadding(narrow).bits)
          << "mode " << mode << ", " << w << " x " << h;
    }
  }
  const Picture in = fxtest::PinnedPicture(37, 23);
  const Picture out = host.Render(in, Keys(kLight, 100), 0, 1);
  int brighter = 0;
  for (int y = 0; y < 23; ++y) {
    for (int x = 0; x < 37; ++x) {
      for (int c = 0; c < 3; ++c) {
        const int a = Channel(fxhost::PixelAt(in, x, y), c), b = Channel(fxhost::PixelAt(out, x, y), c);
        EXPECT_GE(b, a) << x << "," << y << " byte " << c;
        brighter += b > a ? 1 : 0;
      }
    }
  }
  EXPECT_GT(brighter, 300);
}

TEST(ZoomMotion, SpeedOutsideItsRangeWritesNothing) {
  // Status 330: the clip render shows its message and hands back no frame.
  fxtest::EffectHost host("zoom");
  const Picture in = fxtest::PinnedPicture(37, 23);
  for (i16 mode : {kCamera, kLight}) {
    for (i16 speed : {i16(0), i16(101), i16(-1), i16(0x7FFF)}) {
      EXPECT_EQ(host.RenderRefused(in, Keys(mode, speed), 0, 1),
                "The speed value must be within the range (1..100).")
          << "mode " << mode << " speed " << speed;
    }
  }
}

TEST(ZoomMotion, SpeedIsAnimatedAndTheModeComesFromTheStartKey) {
  fxtest::EffectHost host("zoom");
  const Picture in = fxtest::PinnedPicture(37, 23);
  // Start 20 Camera, End 100 Light, over 5 frames: 20, 40, 60, 80, 100, all Camera.
  for (int frame = 0; frame < 5; ++frame) {
    EXPECT_EQ(host.Render(in, Keys(kCamera, 20, kLight, 100), frame, 5).bits,
              host.Render(in, Keys(kCamera, i16(20 + 20 * frame)), 0, 1).bits)
        << "frame " << frame;
  }
}

// ---- pinned outputs --------------------------------------------------------------------------

const fxtest::PinnedCase kPinned[] = {
    {"zoom", "default keys, one frame", {}, 0, 1, 0xfc0c62cbu},
    {"zoom", "Light, speed 2 to 12, frame 5 of 11", Keys(kLight, 2, kCamera, 12), 5, 11, 0xf63c5a62u},
    {"zoom", "Camera, speed 100", Keys(kCamera, 100), 0, 1, 0xa1193494u},
};

using fxtest::PinnedOutput;
INSTANTIATE_TEST_SUITE_P(ZoomMotion, PinnedOutput, testing::ValuesIn(kPinned),
                         fxtest::PinnedCaseName);

// ---- the dialog --------------------------------------------------------------------------------

class ZoomMotionDialog : public testing::Test {
 protected:
  void SetUp() override { w16test::ResetUser(); }
  void TearDown() override { w16test::ResetUser(); }
};

TEST_F(ZoomMotionDialog, SpeedIsRefusedOutsideItsRangeAndTheModeGoesIntoBothKeys) {
  fxtest::EffectHost host("zoom");
  std::vector<u8> keys = Keys(kLight, 20, kLight, 40);
  // "101" is refused at its last character and 10 comes back; 0 is refused; 100 is taken. On
  // the End key Camera writes the mode of both keys.
  const i16 result = host.Edit(keys,
                               "type 210 101\n"
                               "type 210 0\n"
                               "type 210 100\n"
                               "click 9901\n"
                               "click 250\n"
                               "type 210 7\n"
                               "click 293\n"
                               "click 1\n");
  EXPECT_EQ(result, 1);
  EXPECT_EQ(keys, Keys(kCamera, 100, kCamera, 7));
  EXPECT_EQ(host.messages(),
            std::vector<std::string>(2, "The speed value must be within the range (1..100)."));
  const auto& help = w16test::HelpCalls();
  ASSERT_EQ(help.size(), 1u);
  EXPECT_EQ(help[0].data, 33u);
}

}  // namespace
