// Diffraction's render: the copy, the disc and the bands of the two branches that bound each
// pixel's sector, the normalised angle, the clipped scan, and the interpolation of the keys.
// The hand-worked pixels use the default figure on a 320 x 240 grey picture: half = 120,
// R = 48, Ln = 36, h = 84, centre (160, 120), six branches 60 degrees apart, the first
// pointing right.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "effect_harness.h"
#include "host/picture.h"

namespace {

using fxhost::Picture;

struct Params {
  i16 branches = 6, angle = 0, radius = 40, width = 5, length = 30, transparency = 70;
  i16 stationary = 0, x = 400, y = 400;
};

void PutWord(std::vector<u8>& out, i16 v) {
  out.push_back(u8(u16(v) & 0xFF));
  out.push_back(u8(u16(v) >> 8));
}

std::vector<u8> Block(const Params& p) {
  std::vector<u8> out;
  for (i16 v : {p.branches, p.angle, p.radius, p.width, p.length, p.transparency, p.stationary, p.x, p.y})
    PutWord(out, v);
  return out;
}

std::vector<u8> Keys(const Params& start, const Params& end) {
  std::vector<u8> keys = Block(start);
  const std::vector<u8> e = Block(end);
  keys.insert(keys.end(), e.begin(), e.end());
  return keys;
}
std::vector<u8> Keys(const Params& both) { return Keys(both, both); }

Picture Grey(int width, int height, u8 blue, u8 green, u8 red) {
  Picture p = fxhost::MakePicture(width, height, 24);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) fxhost::PutPixel(p, x, y, RGBQUAD{blue, green, red, 0});
  return p;
}

struct Pixel {
  int blue, green, red;
  bool operator==(const Pixel&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Pixel& p) {
  return os << "(b " << p.blue << ", g " << p.green << ", r " << p.red << ")";
}
Pixel At(const Picture& p, int x, int y) {
  const RGBQUAD q = fxhost::PixelAt(p, x, y);
  return {q.rgbBlue, q.rgbGreen, q.rgbRed};
}

// The two blends of the light, written out as the effect's documentation states them.
int Toward255(int b, double K) { return int(std::trunc(b * (1 - K) + 255 * K)); }
int Darkened(int b, double K) { return int(std::trunc(b * (1 - K))); }
const double kWeight = 70 * 0.01;  // the default transparency

class DiffractionDefault : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    host_ = new fxtest::EffectHost("diffraction");
    in_ = new Picture(Grey(320, 240, 100, 60, 20));
    out_ = new Picture(host_->Render(*in_, Keys(Params{}), 0, 1));
  }
  static void TearDownTestSuite() {
    delete out_;
    delete in_;
    delete host_;
  }
  static fxtest::EffectHost* host_;
  static Picture* in_;
  static Picture* out_;
};
fxtest::EffectHost* DiffractionDefault::host_ = nullptr;
Picture* DiffractionDefault::in_ = nullptr;
Picture* DiffractionDefault::out_ = nullptr;

TEST_F(DiffractionDefault, KeysAreTheDefaultBlockTwice) {
  const std::vector<u8> block = {0x06, 0x00, 0x00, 0x00, 0x28, 0x00, 0x05, 0x00, 0x1E,
                                 0x00, 0x46, 0x00, 0x00, 0x00, 0x90, 0x01, 0x90, 0x01};
  std::vector<u8> both = block;
  both.insert(both.end(), block.begin(), block.end());
  EXPECT_EQ(host_->DefaultKeys(), both);
  EXPECT_EQ(host_->DefaultKeys(), Keys(Params{}));
}

TEST_F(DiffractionDefault, CentreGetsTheCoreBlendTwice) {
  const Pixel centre = At(*out_, 160, 120);
  EXPECT_EQ(centre, (Pixel{Toward255(Toward255(100, kWeight), kWeight),
                           Toward255(Toward255(60, kWeight), kWeight),
                           Toward255(Toward255(20, kWeight), kWeight)}));
}

TEST_F(DiffractionDefault, RimBetweenBranchesIsBlendedTwiceWithItsFadingWeight) {
  // (160, 100): r = 20, between the branches at 240 and 300 degrees and far from both lines.
  const double K = kWeight * (1 - (20 - 16.0) / (48 - 16.0));
  EXPECT_EQ(At(*out_, 160, 100),
            (Pixel{Toward255(Toward255(100, K), K), Toward255(Toward255(60, K), K),
                   Toward255(Toward255(20, K), K)}));
}

TEST_F(DiffractionDefault, TipsOfTheHorizontalBranchesCarryTheRedBand) {
  // The left tip at distance exactly h, and the right branch one pixel short of its tip (found
  // through the wrap from the last branch to the first).
  const Pixel red{Darkened(100, kWeight), Darkened(60, kWeight), Toward255(20, kWeight)};
  EXPECT_EQ(At(*out_, 76, 120), red);
  EXPECT_EQ(At(*out_, 243, 120), red);
}

TEST_F(DiffractionDefault, PixelsBeyondTheScanAndBetweenBranchesAreUnchanged) {
  const Pixel grey{100, 60, 20};
  // Exactly h to the right of and below the centre: not visited.
  EXPECT_EQ(At(*out_, 244, 120), grey);
  EXPECT_EQ(At(*out_, 160, 204), grey);
  // Exactly h above: visited, but off every branch.
  EXPECT_EQ(At(*out_, 160, 36), grey);
  // Outside the square and outside the circle.
  EXPECT_EQ(At(*out_, 10, 10), grey);
  EXPECT_EQ(At(*out_, 160 + 60, 120 + 60), grey);
}

TEST_F(DiffractionDefault, BandsAlongTheRightBranchFollowTheirWeights) {
  // Along the branch pointing right (row 120, on its line) at q = r - 48 beyond the disc, with
  // Ln = 36: Z = 3.24, L1 = 3.6, L3 = 10.8, L6 = 21.6. Each band is applied in its order.
  const double a = kWeight, Z = 0.09 * 36, L1 = 0.1 * 36, L3 = 0.3 * 36, L6 = 0.6 * 36;
  const double h = 84;
  for (int r = 49; r <= 83; ++r) {
    const double q = r - 48.0;
    int b = 100, g = 60, rd = 20;
    auto blend = [&](int& byte, bool up, double K) { byte = up ? Toward255(byte, K) : Darkened(byte, K); };
    if (h - L3 < r) {
      blend(rd, true, a), blend(b, false, a), blend(g, false, a);
    }
    if (h - L6 < r && r <= h - L3 + Z) {
      const double K = q < L6 + L1 ? a : a * (1 - (q - (L6 + L1)) / Z);
      blend(g, true, K), blend(b, false, K), blend(rd, false, K);
    }
    if (h - (L6 + L1) < r && r <= h - L6 + Z) {
      const double K = q < L3 + L1 ? a : a * (1 - (q - (L3 + L1)) / Z);
      blend(g, true, K), blend(rd, true, K), blend(b, false, K);
    }
    if (r <= h - (L6 + L1) + Z) {
      const double K = q >= L3 ? a * (1 - (q - L3) / Z) : q <= Z ? a * q / Z : a;
      blend(b, true, K), blend(g, false, K), blend(rd, false, K);
    }
    if (r <= 48 + Z) {
      const double K = a * (1 - (r - 48.0) / Z);
      blend(b, true, K), blend(g, true, K), blend(rd, true, K);
    }
    EXPECT_EQ(At(*out_, 160 + r, 120), (Pixel{b, g, rd})) << "r = " << r;
  }
}

TEST(Diffraction, NoTransparencyLeavesTheFrameUnchanged) {
  fxtest::EffectHost host("diffraction");
  const Picture in = fxtest::PinnedPicture();
  for (const Params& p : {Params{.transparency = 0}, Params{.branches = 2, .radius = 100, .transparency = 0},
                          Params{.width = 100, .length = 100, .transparency = 0, .x = 0, .y = 800}}) {
    const Picture out = host.Render(in, Keys(p), 0, 1);
    const int stride = int(fxhost::Stride(in.width, 24));
    for (int y = 0; y < in.height; ++y)
      for (int k = 0; k < 3 * in.width; ++k)
        ASSERT_EQ(out.bits[size_t(y) * stride + k], in.bits[size_t(y) * stride + k]);
  }
}

TEST(Diffraction, AnglesAreTakenModuloTheBranchSpacing) {
  fxtest::EffectHost host("diffraction");
  const Picture in = Grey(120, 100, 90, 140, 30);
  auto render = [&](i16 branches, i16 angle) {
    return host.Render(in, Keys(Params{.branches = branches, .angle = angle, .width = 20}), 0, 1).bits;
  };
  // -360 gives 360: the same figure as 0 with six branches, turned by 360 mod 51 = 3 with seven.
  EXPECT_EQ(render(6, -360), render(6, 0));
  EXPECT_EQ(render(7, -360), render(7, 3));
  EXPECT_NE(render(7, -360), render(7, 0));
  EXPECT_EQ(render(6, -90), render(6, 270));
  EXPECT_EQ(render(6, 7200), render(6, 0));
  EXPECT_EQ(render(6, 75), render(6, 15));
}

TEST(Diffraction, FiguresGiveTheSameBytesAtEveryThreadCount) {
  // Figures across the band boundaries of every band count: 157 rows (prime) and 701 x 61
  // (rows across 64 KB boundaries); two to twenty branches, turned, off centre.
  fxtest::EffectHost host("diffraction");
  const Params figures[] = {
      {.branches = 20, .angle = 7, .radius = 30, .width = 40, .length = 100, .x = 300, .y = 450},
      {.branches = 2, .angle = -90, .radius = 100, .width = 100, .length = 60},
      {.branches = 7, .angle = 1234, .radius = 0, .width = 1, .length = 100, .x = 800, .y = 0},
  };
  for (auto [width, height] : {std::pair{211, 157}, std::pair{701, 61}}) {
    const Picture in = fxtest::PinnedPicture(width, height);
    for (const Params& p : figures) {
      setenv("FX_THREADS", "1", 1);
      const Picture one = host.Render(in, Keys(p), 0, 1);
      for (const char* threads : {"2", "3", static_cast<const char*>(nullptr)}) {
        if (threads) setenv("FX_THREADS", threads, 1);
        else unsetenv("FX_THREADS");
        EXPECT_TRUE(host.Render(in, Keys(p), 0, 1).bits == one.bits)
            << p.branches << " branches at " << width << " x " << height << " with FX_THREADS="
            << (threads ? threads : "(cores)");
      }
      unsetenv("FX_THREADS");
    }
  }
}

TEST(Diffraction, FramesBetweenTheKeysInterpolateTheAnimatedFields) {
  fxtest::EffectHost host("diffraction");
  const Picture in = fxtest::PinnedPicture(64, 48);
  // Falling values stay nearer the Start value (10 to 5 gives 8 at frame 1 of 3); branches and
  // stationary come from the Start key.
  const Params start{.branches = 6, .angle = 0, .radius = 10, .width = 9, .length = 20, .transparency = 0,
                     .stationary = 0, .x = 0, .y = 800};
  const Params end{.branches = 12, .angle = 7200, .radius = 5, .width = 30, .length = 61, .transparency = 100,
                   .stationary = 1, .x = 800, .y = 0};
  const Params middle{.branches = 6, .angle = 3600, .radius = 8, .width = 19, .length = 40, .transparency = 50,
                      .stationary = 0, .x = 400, .y = 400};
  EXPECT_EQ(host.Render(in, Keys(start, end), 1, 3).bits, host.Render(in, Keys(middle), 0, 1).bits);
  EXPECT_EQ(host.Render(in, Keys(start, end), 0, 3).bits, host.Render(in, Keys(start), 0, 1).bits);
  Params last = end;
  last.branches = start.branches;
  last.stationary = start.stationary;
  EXPECT_EQ(host.Render(in, Keys(start, end), 2, 3).bits, host.Render(in, Keys(last), 0, 1).bits);
  // A one-frame clip renders the Start key.
  EXPECT_EQ(host.Render(in, Keys(middle, end), 0, 1).bits, host.Render(in, Keys(middle), 0, 1).bits);
}

TEST(Diffraction, KeysOutsideTheirRangesRenderWithoutFault) {
  fxtest::EffectHost host("diffraction");
  const Picture in = fxtest::PinnedPicture(40, 30);
  const Params odd[] = {
      {.branches = 0}, {.branches = -3}, {.branches = 21}, {.branches = 32767},
      {.radius = -100, .length = -50}, {.radius = 32767, .width = 32767, .length = 32767, .transparency = 32767},
      {.radius = -1, .length = 1}, {.transparency = -32768, .x = -32768, .y = 32767},
      {.angle = -32768}, {.angle = 32767, .x = 32767, .y = -32768},
  };
  for (const Params& p : odd) {
    const Picture out = host.Render(in, Keys(p), 0, 1);
    EXPECT_EQ(out.bits.size(), in.bits.size());
  }
  // Counts beyond the tables draw the nearest count they hold.
  EXPECT_EQ(host.Render(in, Keys(Params{.branches = 50}), 0, 1).bits,
            host.Render(in, Keys(Params{.branches = 20}), 0, 1).bits);
  EXPECT_EQ(host.Render(in, Keys(Params{.branches = 1}), 0, 1).bits,
            host.Render(in, Keys(Params{.branches = 2}), 0, 1).bits);
}

TEST(Diffraction, FigureNearACornerIsClippedToThePicture) {
  fxtest::EffectHost host("diffraction");
  const Picture in = Grey(50, 40, 10, 20, 30);
  const Picture out = host.Render(in, Keys(Params{.transparency = 100, .x = 0, .y = 0}), 0, 1);
  // Centre (0, 0): full weight makes the core white.
  EXPECT_EQ(At(out, 0, 0), (Pixel{255, 255, 255}));
  EXPECT_EQ(At(out, 49, 39), (Pixel{10, 20, 30}));
}

const fxtest::PinnedCase kPinned[] = {
    {"diffraction", "default keys, one frame", {}, 0, 1, 0xc401749au},
    {"diffraction", "turning, growing figure, frame 3 of 7",
     Keys(Params{.branches = 7, .angle = -45, .radius = 20, .width = 10, .length = 60, .x = 200, .y = 600},
          Params{.branches = 7, .angle = 400, .radius = 60, .width = 40, .length = 90, .transparency = 100,
                 .x = 700, .y = 100}),
     3, 7, 0xc0d638e6u},
    {"diffraction", "two branches, no disc, widest and longest",
     Keys(Params{.branches = 2, .angle = -90, .radius = 0, .width = 100, .length = 100, .transparency = 100,
                 .x = 800, .y = 0}),
     0, 1, 0x7c57664eu},
    {"diffraction", "twenty narrow branches", Keys(Params{.branches = 20, .angle = 1, .width = 1, .length = 100}), 0,
     1, 0xec8a485au},
};

using fxtest::PinnedOutput;
INSTANTIATE_TEST_SUITE_P(Diffraction, PinnedOutput, testing::ValuesIn(kPinned),
                         fxtest::PinnedCaseName);

}  // namespace
