// Whirlpool: the rotation of every pixel inside the inscribed ellipse by an angle falling with
// the square of (1 - normalised radius), read back with 8-bit bilinear weights; the pixels that
// keep the source, the sense of the two directions, the refused twists, the animated twist with
// the Start key's direction, and the dialog of the real module.
//
// The whole output is checked against a reference written here the plain way, one destination
// pixel at a time, with its own sine and cosine tables.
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

// Start key (twist, direction), then End key.
std::vector<u8> Keys(i16 startTwist, i16 startDirection, i16 endTwist, i16 endDirection) {
  std::vector<u8> keys;
  for (i16 w : {startTwist, startDirection, endTwist, endDirection}) {
    keys.push_back(u8(w & 0xFF));
    keys.push_back(u8(u16(w) >> 8));
  }
  return keys;
}
std::vector<u8> Keys(i16 twist, i16 direction) { return Keys(twist, direction, twist, direction); }

u8 Channel(const RGBQUAD& q, int k) { return k == 0 ? q.rgbBlue : k == 1 ? q.rgbGreen : q.rgbRed; }

// ---- the reference ------------------------------------------------------------------------

Picture ReferenceWhirlpool(const Picture& in, int twist, int direction) {
  // The angle at normalised radius i / 255, as floats; the last entry repeated once more.
  std::vector<float> sine(257), cosine(257);
  for (int i = 0; i <= 255; ++i) {
    const double f = 1.0 - i * (1.0 / 255);
    const double a = f * f * (twist * 0.017453293);
    sine[i] = float(direction == 0 ? -std::sin(a) : std::sin(a));
    cosine[i] = float(std::cos(a));
  }
  sine[256] = sine[255];
  cosine[256] = cosine[255];

  Picture out = in;
  const int w = in.width, h = in.height;
  if (w < 3 || h < 3) return out;
  const float cx = 0.5f * float(w - 1), cy = 0.5f * float(h - 1);
  for (int y = 1; y <= h - 2; ++y) {
    for (int x = 1; x <= w - 2; ++x) {
      const float dx = float(x) - cx, dy = float(y) - cy;
      const double q = double(dx * dx) / (double(cx) * cx) + double(dy * dy) / (double(cy) * cy);
      if (q >= 1.0) continue;
      const float r = float(255.0 * std::sqrt(q));
      const int m = int(r);
      const float t = r - float(m);
      const float c = cosine[m] * (1.0f - t) + cosine[m + 1] * t;
      const float s = sine[m] * (1.0f - t) + sine[m + 1] * t;
      const float srcX = cx + dx * c + dy * s * (cx / cy);
      const float srcY = cy + dy * c - dx * s * (cy / cx);
      const int ix = int(srcX), iy = int(srcY);
      const float fx = (srcX - float(ix)) * 256.0f, fy = (srcY - float(iy)) * 256.0f;
      const float p = fx * fy / 256.0f;
      const int w11 = int(p), w10 = int(fx - p), w01 = int(fy - p), w00 = 256 - w10 - w01 - w11;
      const RGBQUAD p00 = fxhost::PixelAt(in, ix, iy), p10 = fxhost::PixelAt(in, ix + 1, iy);
      const RGBQUAD p01 = fxhost::PixelAt(in, ix, iy + 1), p11 = fxhost::PixelAt(in, ix + 1, iy + 1);
      u8 bytes[3];
      for (int k = 0; k < 3; ++k) {
        bytes[k] = u8((w00 * Channel(p00, k) + w10 * Channel(p10, k) + w01 * Channel(p01, k) +
                       w11 * Channel(p11, k)) >> 8);
      }
      fxhost::PutPixel(out, x, y, RGBQUAD{bytes[0], bytes[1], bytes[2], 0});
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

bool SamePixel(const RGBQUAD& a, const RGBQUAD& b) {
  return a.rgbBlue == b.rgbBlue && a.rgbGreen == b.rgbGreen && a.rgbRed == b.rgbRed;
}

// ---- the render -------------------------------------------------------------------------------

TEST(Whirlpool, OutputIsTheTwistOfEachPixel) {
  struct Case {
    int twist, direction, width, height;
  };
  // Odd and even sizes, a wide and a tall picture, a narrow one, the weakest and strongest
  // twists in both directions.
  const Case cases[] = {
      {280, 1, 37, 23}, {280, 0, 37, 23}, {1, 1, 37, 23},  {720, 0, 37, 23}, {720, 1, 40, 16},
      {95, 0, 16, 41},  {360, 1, 3, 30},  {500, 1, 30, 3}, {613, 0, 64, 64},
  };
  fxtest::EffectHost host("swirl");
  for (const Case& c : cases) {
    const Picture in = fxtest::PinnedPicture(c.width, c.height);
    const Picture out = host.Render(in, Keys(i16(c.twist), i16(c.direction)), 0, 1);
    const Picture expected = WithZeroPadding(ReferenceWhirlpool(in, c.twist, c.direction));
    EXPECT_EQ(out.bits, expected.bits)
        << "twist " << c.twist << " direction " << c.direction << ", " << c.width << " x " << c.height;
  }
}

// Eight pixels at a time and rows in bands give the same bytes: widths on both sides of the
// lane count, a tall narrow picture, rows over 64 KB boundaries, at several thread counts.
TEST(Whirlpool, LanesAndBandsGiveTheReferenceAtEveryThreadCount) {
  struct Case {
    int twist, direction, width, height;
  };
  const Case cases[] = {
      {280, 1, 9, 7},   {280, 0, 10, 9},  {720, 1, 11, 13}, {97, 0, 12, 8},
      {333, 1, 5, 301}, {280, 1, 701, 61}, {1, 0, 203, 157},
  };
  fxtest::EffectHost host("swirl");
  for (const Case& c : cases) {
    const Picture in = fxtest::PinnedPicture(c.width, c.height);
    const Picture expected = WithZeroPadding(ReferenceWhirlpool(in, c.twist, c.direction));
    for (const char* threads : {"1", "2", "3", static_cast<const char*>(nullptr)}) {
      if (threads) setenv("FX_THREADS", threads, 1);
      else unsetenv("FX_THREADS");
      EXPECT_TRUE(host.Render(in, Keys(i16(c.twist), i16(c.direction)), 0, 1).bits == expected.bits)
          << "twist " << c.twist << ", " << c.width << " x " << c.height << ", FX_THREADS="
          << (threads ? threads : "(cores)");
    }
    unsetenv("FX_THREADS");
  }
}

// The rows worked with AVX2 (where the processor has it) give the bytes of the module built for
// the baseline instruction set: every row size class, a tall narrow picture and rows over 64 KB
// boundaries, at one thread and at three.
TEST(Whirlpool, VectorRowsGiveTheBytesOfTheBaselineBuild) {
  if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no AVX2 on this processor: both builds take the plain rows";
  fxtest::EffectHost vector("swirl"), baseline(fxtest::TestModulePath("baseline_swirl"));
  std::vector<std::pair<int, int>> sizes = fxtest::RowSizeClasses();
  sizes.insert(sizes.end(), {{5, 301}, {701, 61}, {203, 157}});
  for (auto [width, height] : sizes) {
    const Picture in = fxtest::PinnedPicture(width, height);
    for (const std::vector<u8>& keys : {Keys(280, 1), Keys(720, 0), Keys(1, 1)}) {
      for (const char* threads : {"1", "3"}) {
        EXPECT_TRUE(fxtest::RenderWithThreads(vector, threads, in, keys, 0, 1).bits ==
                    fxtest::RenderWithThreads(baseline, threads, in, keys, 0, 1).bits)
            << width << " x " << height << ", twist " << keys[0] + 256 * keys[1] << ", FX_THREADS=" << threads;
      }
    }
  }
}

TEST(Whirlpool, QuarterTurnTakesTheNeighbourInTheChosenSense) {
  // Twist 360 on a 9 x 9 picture: two pixels from the centre (half the radius) the angle is
  // about (1/2)^2 x 360 = 90 degrees. Clockwise (1), the pixel left of the centre takes the one
  // below the centre, the one above the centre the one left of it, and so on round; counter-
  // clockwise (0) the other way. The sample lands within a hair of that pixel, so the blend
  // stays within 2 of it. The centre samples itself.
  Picture in = fxhost::MakePicture(9, 9, 24);
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 9; ++x) fxhost::PutPixel(in, x, y, RGBQUAD{u8(3 * (9 * y + x)), u8(200 - 7 * x), u8(25 * y), 0});
  struct Take {
    int x, y, fromX, fromY;
  };
  const Take clockwise[] = {{2, 4, 4, 6}, {4, 2, 2, 4}, {6, 4, 4, 2}, {4, 6, 6, 4}, {4, 4, 4, 4}};
  const Take counter[] = {{2, 4, 4, 2}, {4, 2, 6, 4}, {6, 4, 4, 6}, {4, 6, 2, 4}, {4, 4, 4, 4}};
  fxtest::EffectHost host("swirl");
  for (int direction : {0, 1}) {
    const Picture out = host.Render(in, Keys(360, i16(direction)), 0, 1);
    for (const Take& t : direction == 1 ? clockwise : counter) {
      const RGBQUAD got = fxhost::PixelAt(out, t.x, t.y), want = fxhost::PixelAt(in, t.fromX, t.fromY);
      for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(Channel(got, k), Channel(want, k), 2)
            << "direction " << direction << " pixel " << t.x << "," << t.y << " byte " << k;
      }
    }
  }
}

TEST(Whirlpool, BorderOutsideOfTheEllipseAndTinyPicturesKeepTheSource) {
  fxtest::EffectHost host("swirl");
  // Two or fewer columns or rows: no inner pixel at all.
  for (auto [w, h] : {std::pair{2, 9}, std::pair{9, 2}, std::pair{1, 30}, std::pair{30, 1}}) {
    const Picture in = fxtest::PinnedPicture(w, h);
    EXPECT_EQ(host.Render(in, Keys(720, 1), 0, 1).bits, WithZeroPadding(in).bits) << w << " x " << h;
  }
  const Picture in = fxtest::PinnedPicture(37, 23);
  const Picture out = host.Render(in, Keys(720, 0), 0, 1);
  int changed = 0;
  for (int y = 0; y < 23; ++y) {
    for (int x = 0; x < 37; ++x) {
      const double dx = (x - 18) / 18.0, dy = (y - 11) / 11.0;
      const bool same = SamePixel(fxhost::PixelAt(in, x, y), fxhost::PixelAt(out, x, y));
      if (x == 0 || y == 0 || x == 36 || y == 22 || dx * dx + dy * dy >= 1.0 || (x == 18 && y == 11)) {
        EXPECT_TRUE(same) << x << "," << y;
      }
      changed += same ? 0 : 1;
    }
  }
  EXPECT_GT(changed, 300);
}

TEST(Whirlpool, UniformPictureStaysUniform) {
  // The four weights add up to 256: every blend of one colour is that colour.
  fxtest::EffectHost host("swirl");
  Picture in = fxhost::MakePicture(20, 14, 24);
  for (int y = 0; y < 14; ++y)
    for (int x = 0; x < 20; ++x) fxhost::PutPixel(in, x, y, RGBQUAD{255, 7, 128, 0});
  EXPECT_EQ(host.Render(in, Keys(433, 1), 0, 1).bits, in.bits);
}

TEST(Whirlpool, TwistOutsideItsRangeWritesNothing) {
  // Status 330: the clip render shows its message and hands back no frame.
  fxtest::EffectHost host("swirl");
  const Picture in = fxtest::PinnedPicture(37, 23);
  for (i16 twist : {i16(0), i16(721), i16(-1), i16(-32768)}) {
    EXPECT_EQ(host.RenderRefused(in, Keys(twist, 1), 0, 1),
              "The twist must be within the range (1..720) degrees.")
        << twist;
  }
}

TEST(Whirlpool, TwistIsAnimatedAndTheDirectionComesFromTheStartKey) {
  fxtest::EffectHost host("swirl");
  const Picture in = fxtest::PinnedPicture(37, 23);
  // Start 100 counter-clockwise, End 200 clockwise, frame 5 of 11: twist 150, counter-clockwise.
  EXPECT_EQ(host.Render(in, Keys(100, 0, 200, 1), 5, 11).bits, host.Render(in, Keys(150, 0), 0, 1).bits);
  // Start 720, End 1, frame 1 of 3: 720 + trunc(-719 / 2) = 361.
  EXPECT_EQ(host.Render(in, Keys(720, 1, 1, 0), 1, 3).bits, host.Render(in, Keys(361, 1), 0, 1).bits);
}

// ---- pinned outputs --------------------------------------------------------------------------

const fxtest::PinnedCase kPinned[] = {
    {"swirl", "default keys, one frame", {}, 0, 1, 0x66e2ca31u},
    {"swirl", "twist 100 to 500, frame 5 of 11", Keys(100, 0, 500, 1), 5, 11, 0x417bc53eu},
    {"swirl", "twist 720 counter-clockwise", Keys(720, 0), 0, 1, 0xc21f9159u},
};

using fxtest::PinnedOutput;
INSTANTIATE_TEST_SUITE_P(Whirlpool, PinnedOutput, testing::ValuesIn(kPinned),
                         fxtest::PinnedCaseName);

// ---- the dialog --------------------------------------------------------------------------------

class WhirlpoolDialog : public testing::Test {
 protected:
  void SetUp() override { w16test::ResetUser(); }
  void TearDown() override { w16test::ResetUser(); }
};

TEST_F(WhirlpoolDialog, TwistIsRefusedOutsideItsRangeAndTheDirectionGoesIntoBothKeys) {
  fxtest::EffectHost host("swirl");
  std::vector<u8> keys = Keys(280, 1, 40, 1);
  // "721" is refused at its last character and 72 comes back; 0 is refused; 720 is taken. On
  // the End key Counter Clockwise writes the direction of both keys.
  const i16 result = host.Edit(keys,
                               "type 210 721\n"
                               "type 210 0\n"
                               "type 210 720\n"
                               "click 9901\n"
                               "click 250\n"
                               "type 210 5\n"
                               "click 293\n"
                               "click 1\n");
  EXPECT_EQ(result, 1);
  EXPECT_EQ(keys, Keys(720, 0, 5, 0));
  EXPECT_EQ(host.messages(),
            std::vector<std::string>(2, "The twist must be within the range (1..720) degrees."));
  const auto& help = w16test::HelpCalls();
  ASSERT_EQ(help.size(), 1u);
  EXPECT_EQ(help[0].data, 46u);
}

TEST_F(WhirlpoolDialog, StoredTwistOutOfRangeIsShownAndStoredAsOne) {
  fxtest::EffectHost host("swirl");
  std::vector<u8> keys = Keys(0, 1, 900, 1);
  EXPECT_EQ(host.Edit(keys, "click 9901\nclick 1\n"), 1);
  EXPECT_EQ(keys, Keys(1, 1, 1, 1));
}

}  // namespace
