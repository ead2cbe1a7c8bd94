// Punch and Pinch: the scale table from the Gaussian bump, the radial warp of the pixels inside
// the inscribed ellipse with 8-bit bilinear weights, the mirrored quadrants, the pixels that
// keep the source, the refused factors, and the factor's dialog.
//
// The whole output is checked against a reference written here the plain way: one destination
// pixel at a time, its sample position from its own mirror quadrant.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "effect_harness.h"
#include "host/picture.h"
#include "win16/testing.h"

namespace {

using fxhost::Picture;

enum class Profile { Punch, Pinch };

const char* Library(Profile p) { return p == Profile::Punch ? "punch" : "pinch"; }

std::vector<u8> Keys(i16 start, i16 end) {
  return {u8(start & 0xFF), u8(u16(start) >> 8), u8(end & 0xFF), u8(u16(end) >> 8)};
}

// ---- the reference ------------------------------------------------------------------------

// Source radius / destination radius at the integer destination radii 0..256 (255 = ellipse):
// the curve (i - D, i + D) of the bump displacement D, resampled linearly onto the integers.
std::vector<float> ReferenceTable(int factor, Profile profile) {
  std::vector<double> source(257, 0.0);
  const double e0 = std::exp(-0.25 / 0.1568);
  const double k = 0.5 * factor / (1 - e0);
  std::vector<double> as{0.0}, bs{0.0};
  for (int i = 1; i <= 255; ++i) {
    const double x = i / 255.0 - 0.5;
    const double t = std::exp(-x * x / 0.1568);
    const double d = profile == Profile::Pinch ? k * (t - e0) : 1 - k * (t - e0) - e0;
    // Only points that reach a new integer destination radius join the curve.
    if (std::trunc(i - d) == std::trunc(as.back())) continue;
    as.push_back(i - d);
    bs.push_back(i + d);
  }
  for (size_t n = 1; n < as.size(); ++n) {
    for (int j = int(as[n - 1]) + 1; j <= int(as[n]); ++j) {
      const double u = (j - as[n - 1]) / (as[n] - as[n - 1]);
      source[j] = bs[n - 1] + u * (bs[n] - bs[n - 1]);
    }
  }
  std::vector<float> table(258, 0.0f);
  for (int j = 1; j <= 254; ++j) table[j] = float(double(float(source[j])) / j);
  table[255] = table[256] = 1.0f;
  return table;
}

struct Weights {
  int w00, w10, w01, w11;
};

Weights WeightsAt(float srcX, float srcY) {
  const float fx = (srcX - float(int(srcX))) * 256.0f;
  const float fy = (srcY - float(int(srcY))) * 256.0f;
  const float p = fx * fy / 256.0f;
  const int w11 = int(p), w10 = int(fx - p), w01 = int(fy - p);
  return {256 - w10 - w01 - w11, w10, w01, w11};
}

u8 Channel(const RGBQUAD& q, int k) { return k == 0 ? q.rgbBlue : k == 1 ? q.rgbGreen : q.rgbRed; }

Picture ReferenceWarp(const Picture& in, int factor, Profile profile) {
  const std::vector<float> table = ReferenceTable(factor, profile);
  Picture out = in;
  const int w = in.width, h = in.height;
  const float cx = 0.5f * float(w - 1), cy = 0.5f * float(h - 1);
  for (int Y = 1; Y <= h - 2; ++Y) {
    for (int X = 1; X <= w - 2; ++X) {
      // The top-left quadrant pixel whose sample this pixel mirrors.
      const bool flipX = X > int(cx), flipY = Y > int(cy);
      const int x = flipX ? w - 1 - X : X, y = flipY ? h - 1 - Y : Y;
      const float dx = float(x) - cx, dy = float(y) - cy;
      const double q = double(dx * dx) / (double(cx) * cx) + double(dy * dy) / (double(cy) * cy);
      if (q >= 1.0) continue;
      const float r = float(255.0 * std::sqrt(q));
      const int m = int(r);
      const float f = r - float(m);
      const float s = table[m] * (1.0f - f) + table[m + 1] * f;
      const float srcX = cx + s * dx, srcY = cy + s * dy;
      const int ix = int(srcX), iy = int(srcY);
      if (iy < 1 || iy > h - 3 || ix < 1 || ix > w - 3) continue;
      const Weights wt = WeightsAt(srcX, srcY);
      // The neighbours, mirrored with the pixel: the base column and the one towards the middle.
      const int c0 = flipX ? w - 1 - ix : ix, c1 = flipX ? c0 - 1 : c0 + 1;
      const int r0 = flipY ? h - 1 - iy : iy, r1 = flipY ? r0 - 1 : r0 + 1;
      const RGBQUAD p00 = fxhost::PixelAt(in, c0, r0), p10 = fxhost::PixelAt(in, c1, r0);
      const RGBQUAD p01 = fxhost::PixelAt(in, c0, r1), p11 = fxhost::PixelAt(in, c1, r1);
      u8 bytes[3];
      for (int k = 0; k < 3; ++k) {
        bytes[k] = u8((wt.w00 * Channel(p00, k) + wt.w10 * Channel(p10, k) + wt.w01 * Channel(p01, k) +
                       wt.w11 * Channel(p11, k)) >> 8);
      }
      fxhost::PutPixel(out, X, Y, RGBQUAD{bytes[0], bytes[1], bytes[2], 0});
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

Picture MirroredX(const Picture& in) {
  Picture out = in;
  for (int y = 0; y < in.height; ++y)
    for (int x = 0; x < in.width; ++x) fxhost::PutPixel(out, in.width - 1 - x, y, fxhost::PixelAt(in, x, y));
  return out;
}

Picture MirroredY(const Picture& in) {
  Picture out = in;
  for (int y = 0; y < in.height; ++y)
    for (int x = 0; x < in.width; ++x) fxhost::PutPixel(out, x, in.height - 1 - y, fxhost::PixelAt(in, x, y));
  return out;
}

// ---- the table ------------------------------------------------------------------------------

TEST(PunchPinchTable, ReferenceTableHasTheKnownValues) {
  struct Entry {
    Profile profile;
    int factor, j;
    double value;
  };
  const Entry entries[] = {
      {Profile::Pinch, 100, 1, 1.959},  {Profile::Pinch, 100, 64, 2.521}, {Profile::Pinch, 100, 128, 1.632},
      {Profile::Pinch, 100, 254, 1.002}, {Profile::Punch, 100, 1, 1.161}, {Profile::Punch, 100, 64, 0.414},
      {Profile::Punch, 100, 128, 0.372}, {Profile::Punch, 100, 254, 1.006}, {Profile::Punch, 1, 1, 2.307},
      {Profile::Punch, 1, 10, 1.152},   {Profile::Punch, 1, 128, 1.005},
  };
  for (const Entry& e : entries) {
    EXPECT_NEAR(ReferenceTable(e.factor, e.profile)[e.j], e.value, 0.0015)
        << Library(e.profile) << " factor " << e.factor << " entry " << e.j;
  }
  const std::vector<float> weak = ReferenceTable(1, Profile::Pinch);
  for (int j = 1; j <= 256; ++j) {
    EXPECT_GE(weak[j], 1.0f) << j;
    EXPECT_LE(weak[j], 1.010f) << j;
  }
}

// ---- the render -------------------------------------------------------------------------------

TEST(PunchPinch, OutputIsTheRadialWarpOfEachPixel) {
  struct Case {
    Profile profile;
    int factor, width, height;
  };
  // Odd and even sizes (a middle column or row that is its own mirror, or none), a wide and a
  // tall picture, the weakest and strongest factors.
  const Case cases[] = {
      {Profile::Pinch, 100, 37, 23}, {Profile::Pinch, 1, 37, 23}, {Profile::Pinch, 57, 40, 16},
      {Profile::Punch, 100, 37, 23}, {Profile::Punch, 1, 37, 23}, {Profile::Punch, 33, 16, 41},
      {Profile::Punch, 100, 4, 30},  {Profile::Pinch, 100, 30, 4},
  };
  for (const Case& c : cases) {
    fxtest::EffectHost host(Library(c.profile));
    const Picture in = fxtest::PinnedPicture(c.width, c.height);
    const Picture out = host.Render(in, Keys(i16(c.factor), i16(c.factor)), 0, 1);
    const Picture expected = WithZeroPadding(ReferenceWarp(in, c.factor, c.profile));
    EXPECT_EQ(out.bits, expected.bits)
        << Library(c.profile) << " factor " << c.factor << ", " << c.width << " x " << c.height;
  }
}

// The quadrant's rows in bands give the same bytes: heights whose quadrant rows no band count
// divides, rows over 64 KB boundaries, at several thread counts.
TEST(PunchPinch, BandsGiveTheReferenceAtEveryThreadCount) {
  struct Case {
    Profile profile;
    int factor, width, height;
  };
  const Case cases[] = {
      {Profile::Pinch, 100, 203, 157}, {Profile::Punch, 100, 203, 157}, {Profile::Punch, 50, 701, 61},
      {Profile::Pinch, 9, 5, 301},
  };
  for (const Case& c : cases) {
    fxtest::EffectHost host(Library(c.profile));
    const Picture in = fxtest::PinnedPicture(c.width, c.height);
    const Picture expected = WithZeroPadding(ReferenceWarp(in, c.factor, c.profile));
    for (const char* threads : {"1", "2", "3", static_cast<const char*>(nullptr)}) {
      if (threads) setenv("FX_THREADS", threads, 1);
      else unsetenv("FX_THREADS");
      EXPECT_TRUE(host.Render(in, Keys(i16(c.factor), i16(c.factor)), 0, 1).bits == expected.bits)
          << Library(c.profile) << " factor " << c.factor << ", " << c.width << " x " << c.height
          << ", FX_THREADS=" << (threads ? threads : "(cores)");
    }
    unsetenv("FX_THREADS");
  }
}

// The rows worked with AVX2 (where the processor has it) give the bytes of the modules built
// for the baseline instruction set: every row size class, a tall narrow picture and rows over
// 64 KB boundaries, at one thread and at three.
TEST(PunchPinch, VectorRowsGiveTheBytesOfTheBaselineBuild) {
  if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no AVX2 on this processor: both builds take the plain rows";
  std::vector<std::pair<int, int>> sizes = fxtest::RowSizeClasses();
  sizes.insert(sizes.end(), {{5, 301}, {701, 61}, {203, 157}});
  for (const char* plugin : {"punch", "pinch"}) {
    fxtest::EffectHost vector(plugin), baseline(fxtest::TestModulePath(std::string("baseline_") + plugin));
    for (auto [width, height] : sizes) {
      const Picture in = fxtest::PinnedPicture(width, height);
      for (i16 factor : {i16(100), i16(50), i16(1)}) {
        for (const char* threads : {"1", "3"}) {
          EXPECT_TRUE(fxtest::RenderWithThreads(vector, threads, in, Keys(factor, factor), 0, 1).bits ==
                      fxtest::RenderWithThreads(baseline, threads, in, Keys(factor, factor), 0, 1).bits)
              << plugin << " " << width << " x " << height << ", factor " << factor << ", FX_THREADS=" << threads;
        }
      }
    }
  }
}

TEST(PunchPinch, PixelsWithoutAValidSampleKeepTheSource) {
  for (Profile profile : {Profile::Punch, Profile::Pinch}) {
    fxtest::EffectHost host(Library(profile));
    // Three or fewer columns or rows leave no sample inside columns 1..W - 3 and rows 1..H - 3.
    for (auto [w, h] : {std::pair{3, 40}, std::pair{40, 3}, std::pair{2, 9}}) {
      const Picture in = fxtest::PinnedPicture(w, h);
      EXPECT_EQ(host.Render(in, host.DefaultKeys(), 0, 1).bits, WithZeroPadding(in).bits)
          << Library(profile) << " " << w << " x " << h;
    }
    // Outside the ellipse and on the border the source stays; Punch's middle swells, so the
    // warped pixels of a larger picture differ from the source.
    const Picture in = fxtest::PinnedPicture(37, 23);
    const Picture out = host.Render(in, host.DefaultKeys(), 0, 1);
    int changed = 0;
    for (int y = 0; y < 23; ++y) {
      for (int x = 0; x < 37; ++x) {
        const double dx = (x - 18) / 18.0, dy = (y - 11) / 11.0;
        const RGBQUAD a = fxhost::PixelAt(in, x, y), b = fxhost::PixelAt(out, x, y);
        const bool same = a.rgbBlue == b.rgbBlue && a.rgbGreen == b.rgbGreen && a.rgbRed == b.rgbRed;
        if (x == 0 || y == 0 || x == 36 || y == 22 || dx * dx + dy * dy >= 1.0) {
          EXPECT_TRUE(same) << Library(profile) << " " << x << "," << y;
        }
        changed += same ? 0 : 1;
      }
    }
    EXPECT_GT(changed, 100) << Library(profile);
  }
}

TEST(PunchPinch, UniformPictureStaysUniform) {
  // The four weights add up to 256: every blend of one colour is that colour.
  for (Profile profile : {Profile::Punch, Profile::Pinch}) {
    fxtest::EffectHost host(Library(profile));
    Picture in = fxhost::MakePicture(20, 14, 24);
    for (int y = 0; y < 14; ++y)
      for (int x = 0; x < 20; ++x) fxhost::PutPixel(in, x, y, RGBQUAD{255, 7, 128, 0});
    EXPECT_EQ(host.Render(in, Keys(73, 73), 0, 1).bits, in.bits) << Library(profile);
  }
}

TEST(PunchPinch, MirroringTheSourceMirrorsTheResult) {
  for (Profile profile : {Profile::Punch, Profile::Pinch}) {
    fxtest::EffectHost host(Library(profile));
    for (auto [w, h] : {std::pair{37, 23}, std::pair{24, 18}}) {
      const Picture in = fxtest::PinnedPicture(w, h);
      const Picture out = host.Render(in, Keys(80, 80), 0, 1);
      EXPECT_EQ(host.Render(MirroredX(in), Keys(80, 80), 0, 1).bits, WithZeroPadding(MirroredX(out)).bits)
          << Library(profile) << " " << w << " x " << h;
      EXPECT_EQ(host.Render(MirroredY(in), Keys(80, 80), 0, 1).bits, WithZeroPadding(MirroredY(out)).bits)
          << Library(profile) << " " << w << " x " << h;
    }
  }
}

TEST(PunchPinch, FactorOutsideItsRangeWritesNothing) {
  // Status 330: the clip render shows its message and hands back no frame.
  for (Profile profile : {Profile::Punch, Profile::Pinch}) {
    fxtest::EffectHost host(Library(profile));
    const Picture in = fxtest::PinnedPicture(37, 23);
    for (i16 factor : {i16(0), i16(101), i16(-3), i16(0x7FFF)}) {
      EXPECT_EQ(host.RenderRefused(in, Keys(factor, factor), 0, 1),
                "The factor must be within the range (1..100).")
          << Library(profile) << " " << factor;
    }
  }
}

TEST(PunchPinch, AnimatedFactorIsInterpolatedFromStartToEnd) {
  fxtest::EffectHost host("pinch");
  const Picture in = fxtest::PinnedPicture(37, 23);
  // Start 100, End 1, frame 2 of 5: 100 + trunc(-99 x 0.5) = 51.
  EXPECT_EQ(host.Render(in, Keys(100, 1), 2, 5).bits, host.Render(in, Keys(51, 51), 0, 1).bits);
}

// ---- pinned outputs --------------------------------------------------------------------------

const fxtest::PinnedCase kPinned[] = {
    {"punch", "default keys, one frame", {}, 0, 1, 0x46b7c42du},
    {"punch", "factor 10 to 90, frame 5 of 11", Keys(10, 90), 5, 11, 0x26286822u},
    {"punch", "factor 1", Keys(1, 1), 0, 1, 0x50d836a1u},
    {"pinch", "default keys, one frame", {}, 0, 1, 0x61e97933u},
    {"pinch", "factor 10 to 90, frame 5 of 11", Keys(10, 90), 5, 11, 0x1bc2669au},
    {"pinch", "factor 1", Keys(1, 1), 0, 1, 0xc11958beu},
};

using fxtest::PinnedOutput;
INSTANTIATE_TEST_SUITE_P(PunchPinch, PinnedOutput, testing::ValuesIn(kPinned),
                         fxtest::PinnedCaseName);

// ---- the dialog --------------------------------------------------------------------------------

TEST(PunchPinchDialog, FactorIsRefusedOutsideOneToHundredAndHelpOpensItsTopic) {
  const std::string message = "The factor must be within the range (1..100).";
  for (Profile profile : {Profile::Punch, Profile::Pinch}) {
    w16test::ResetUser();
    fxtest::EffectHost host(Library(profile));
    std::vector<u8> keys = Keys(40, 60);
    // "1" and "10" are taken as they are typed, "101" is refused and 10 comes back; 0 is
    // refused; on the End key 100 is taken.
    const i16 result = host.Edit(keys,
                                 "type 210 101\n"
                                 "type 210 0\n"
                                 "click 9901\n"
                                 "type 210 100\n"
                                 "click 293\n"
                                 "click 1\n");
    EXPECT_EQ(result, 1) << Library(profile);
    EXPECT_EQ(keys, Keys(10, 100)) << Library(profile);
    EXPECT_EQ(host.messages(), std::vector<std::string>(2, message)) << Library(profile);
    const auto& help = w16test::HelpCalls();
    ASSERT_EQ(help.size(), 1u);
    EXPECT_EQ(help[0].data, profile == Profile::Punch ? 34u : 31u);
  }
}

}  // namespace
