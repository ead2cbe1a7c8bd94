// Star's render and interpolation: the copy, the rays (their ends, taper, fade and side
// offsets), the sun glow, core and halo with their order of blends, the edges of the picture,
// stars drawn over each other, and the animated fields between the keys. The hand-worked pixels
// use the default star on a 320 x 240 grey picture: m = 240, L = 93, o = 21.6, t = 45.6,
// a = 0.7, centre (160, 120).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "effect_harness.h"
#include "host/picture.h"

namespace {

using fxhost::Picture;

struct Star {
  u32 color = 0x00FAFAC8;
  u8 sun = 36, halo = 38, size = 78, width = 2, transparency = 70, rays = 8;
  i16 stationary = 0, x = 400, y = 400;
};

struct Block {
  i16 count = 1, current = 0;
  std::vector<Star> stars{Star{}};
};

void PutWord(std::vector<u8>& out, i16 v) {
  out.push_back(u8(u16(v) & 0xFF));
  out.push_back(u8(u16(v) >> 8));
}

std::vector<u8> Bytes(const Block& b) {
  std::vector<u8> out;
  PutWord(out, b.count);
  PutWord(out, b.current);
  for (int k = 0; k < 10; ++k) {
    if (k >= int(b.stars.size())) {
      out.insert(out.end(), 16, 0);
      continue;
    }
    const Star& s = b.stars[k];
    for (int i = 0; i < 4; ++i) out.push_back(u8(s.color >> (8 * i)));
    for (u8 v : {s.sun, s.halo, s.size, s.width, s.transparency, s.rays}) out.push_back(v);
    for (i16 v : {s.stationary, s.x, s.y}) PutWord(out, v);
  }
  return out;
}

std::vector<u8> Keys(const Block& start, const Block& end) {
  std::vector<u8> keys = Bytes(start);
  const std::vector<u8> e = Bytes(end);
  keys.insert(keys.end(), e.begin(), e.end());
  return keys;
}
std::vector<u8> Keys(const Block& both) { return Keys(both, both); }
Block One(const Star& s) { return Block{1, 0, {s}}; }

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

// One blend toward the colour 0x00BBGGRR with weight K, as the effect's documentation states it.
Pixel Blend(Pixel p, u32 color, double K) {
  auto one = [K](int b, int c) { return int(std::trunc(b * (1 - K) + c * K)); };
  return {one(p.blue, int(color >> 16 & 255)), one(p.green, int(color >> 8 & 255)), one(p.red, int(color & 255))};
}

const Pixel kGrey{100, 60, 20};
constexpr u32 kDefaultColor = 0x00FAFAC8;
// The weights and sizes as the effect forms them: per cent times 0.01, times the scale.
const double a = 70 * 0.01, o = 36 * 0.01 * 60.0, t = 38 * 0.01 * 120.0, len = 93;

class StarRender : public testing::Test {
 protected:
  Picture Draw(const std::vector<u8>& keys, int frame = 0, int count = 1) {
    return host_.Render(in_, keys, frame, count);
  }
  fxtest::EffectHost host_{"star"};
  Picture in_ = Grey(320, 240, 100, 60, 20);
};

TEST_F(StarRender, ZeroTransparencyLeavesThePicture) {
  Star s;
  s.transparency = 0;
  const Picture out = Draw(Keys(One(s)));
  EXPECT_EQ(out.bits, in_.bits);
}

TEST_F(StarRender, DefaultStarPixelsByHand) {
  const Picture out = Draw(Keys(Block{}));
  const double halfT = 0.5 * t;
  struct Case {
    int x, y;
    Pixel expected;
  };
  const double rGlow = std::sqrt(15.0 * 15 + 5 * 5);
  const double rHalo = std::sqrt(40.0 * 40 + 20 * 20);
  // A ray pixel in its last quarter: F = 80 of 93.
  const double fade = 1 - (80 - 0.75 * len) / (0.25 * len);
  // Its end: column 252 is the last one drawn (the end 253 is excluded), F = 92.
  const double tip = 1 - (92 - 0.75 * len) / (0.25 * len);
  const Case cases[] = {
      // The centre: every ray gives it weight 0 (F = 0), the core the full weight.
      {160, 120, Blend(kGrey, kDefaultColor, a)},
      // The glow only, between 0.5 o and 1.5 o, away from the rays.
      {175, 125, Blend(kGrey, kDefaultColor, a * (1.5 * o - rGlow) / o)},
      // The rising side of the halo (r below t).
      {200, 140, Blend(kGrey, kDefaultColor, a * (rHalo - halfT) / t)},
      // A ray pixel in the halo's falling side: the ray first, then the halo.
      {210, 120, Blend(Blend(kGrey, kDefaultColor, a), kDefaultColor, a * (1 - (50 - halfT) / t))},
      {240, 120, Blend(kGrey, kDefaultColor, fade * a)},
      {252, 120, Blend(kGrey, kDefaultColor, tip * a)},
      {253, 120, kGrey},
      // Width 2: the side offsets get g = 0.
      {240, 121, kGrey},
      {240, 119, kGrey},
      // The up ray ends at row 27 (excluded); the down ray runs to 212.
      {160, 27, kGrey},
      {160, 28, Blend(kGrey, kDefaultColor, (1 - (92 - 0.75 * len) / (0.25 * len)) * a)},
      {10, 10, kGrey},
  };
  for (const Case& c : cases) EXPECT_EQ(At(out, c.x, c.y), c.expected) << c.x << ", " << c.y;
}

TEST_F(StarRender, HaloRisingSideMultipliesBeforeItDivides) {
  // 211 x 113 in the star's own colour: m = 113, t = 0.38 x 56.5, centre (105, 56). Pixel
  // (93, 43) lies on the halo's rising side, away from the rays and the glow; blending a byte
  // toward itself with a x (r - 0.5 t) / t keeps 250, the quotient taken first gives 249.
  const Pixel colour{250, 250, 200};
  const Picture in = Grey(211, 113, 250, 250, 200);
  const Picture out = host_.Render(in, Keys(Block{}), 0, 1);
  const double halo = 38 * 0.01 * (0.5 * 113);
  const double r = std::sqrt(12.0 * 12 + 13 * 13);
  const Pixel written = Blend(colour, kDefaultColor, a * (r - 0.5 * halo) / halo);
  const Pixel quotientFirst = Blend(colour, kDefaultColor, a * ((r - 0.5 * halo) / halo));
  ASSERT_EQ(written, colour);
  ASSERT_NE(quotientFirst, written);
  EXPECT_EQ(At(out, 93, 43), written);
  EXPECT_EQ(At(out, 117, 69), written);
}

TEST_F(StarRender, DiagonalRaysEndAboutEightPixelsShort) {
  // d = trunc(85 x 0.707106) = 60: the down-right ray runs from (160, 120) to (220, 180),
  // rows 120 to 179, its line's column in row y being 160 + (y - 120); len = 84.85.
  Star s;
  s.sun = 1;
  s.halo = 1;
  const Picture out = Draw(Keys(One(s)));
  const double diagonal = std::sqrt(60.0 * 60 * 2);
  EXPECT_EQ(At(out, 190, 150), Blend(kGrey, kDefaultColor, a));
  // Row 170: F = 70.7, in the last quarter.
  const double F = std::sqrt(2.0 * 50 * 50);
  const double fade = 1 - (F - 0.75 * diagonal) / (0.25 * diagonal);
  EXPECT_EQ(At(out, 210, 170), Blend(kGrey, kDefaultColor, fade * a));
  EXPECT_EQ(At(out, 220, 180), kGrey);
  // The down-left ray ends at (100, 180).
  EXPECT_EQ(At(out, 130, 150), Blend(kGrey, kDefaultColor, a));
  EXPECT_EQ(At(out, 100, 180), kGrey);
}

TEST_F(StarRender, WidthThreeGivesTheSidePixelsAThirdOfTheWeight) {
  Star s;
  s.width = 3;
  s.halo = 1;
  const Picture out = Draw(Keys(One(s)));
  const double g = 1 - 1 / 1.5;
  EXPECT_EQ(At(out, 200, 121), Blend(kGrey, kDefaultColor, g * a));
  EXPECT_EQ(At(out, 200, 119), Blend(kGrey, kDefaultColor, g * a));
  EXPECT_EQ(At(out, 200, 120), Blend(kGrey, kDefaultColor, a));
  EXPECT_EQ(At(out, 200, 122), kGrey);
  // Width 1: a line one pixel wide.
  s.width = 1;
  const Picture thin = Draw(Keys(One(s)));
  EXPECT_EQ(At(thin, 200, 120), Blend(kGrey, kDefaultColor, a));
  EXPECT_EQ(At(thin, 200, 121), kGrey);
}

TEST_F(StarRender, RaysStopBeforeTheLastColumnAndRowAndNeverTouchTheFirst) {
  // Centre (280, 200) with a tiny sun and halo: the right ray ends at W - 2, the down ray at
  // H - 2.
  Star s;
  s.sun = 1;
  s.halo = 1;
  s.x = 700;
  s.y = 700;  // cy = 210
  const Picture out = Draw(Keys(One(s)));
  EXPECT_EQ(At(out, 318, 210), Blend(kGrey, kDefaultColor, a));
  EXPECT_EQ(At(out, 319, 210), kGrey);
  EXPECT_EQ(At(out, 280, 238), Blend(kGrey, kDefaultColor, a));
  EXPECT_EQ(At(out, 280, 239), kGrey);

  // A star at the left edge: its core colours column 0, its rays do not.
  Star edge;
  edge.x = 0;
  const Picture left = Draw(Keys(One(edge)));
  EXPECT_EQ(At(left, 0, 125), Blend(kGrey, kDefaultColor, a));
  EXPECT_EQ(At(left, 0, 120), Blend(kGrey, kDefaultColor, a));
  // Column 1 on the vertical ray: the ray (weight g F / len inside the core), then the core.
  EXPECT_EQ(At(left, 1, 125), Blend(Blend(kGrey, kDefaultColor, 0 * a), kDefaultColor, a));
}

TEST_F(StarRender, LaterStarsAreBlendedOverEarlierOnes) {
  Star first, second;
  first.color = 0x000000FF;
  second.color = 0x00FF0000;
  second.transparency = 50;
  const Picture out = Draw(Keys(Block{2, 0, {first, second}}));
  EXPECT_EQ(At(out, 160, 120), Blend(Blend(kGrey, 0x000000FF, a), 0x00FF0000, 0.5));
  // The same two stars in the other order.
  const Picture swapped = Draw(Keys(Block{2, 0, {second, first}}));
  EXPECT_EQ(At(swapped, 160, 120), Blend(Blend(kGrey, 0x00FF0000, 0.5), 0x000000FF, a));
}

TEST_F(StarRender, ShortRaysHaveLongerDiagonalsPointingIntoTheOppositeQuadrants) {
  // starSize 2 of 120: L = 2, d = trunc(-6 x 0.707106) = -4: the "down-right" ray ends at
  // (156, 116), and the four diagonals reach 4 pixels out while the straight rays stop after 1.
  Star s;
  s.size = 2;
  s.sun = 1;
  s.halo = 1;
  s.width = 1;
  const Picture out = Draw(Keys(One(s)));
  EXPECT_EQ(At(out, 162, 122), Blend(kGrey, kDefaultColor, a));
  EXPECT_EQ(At(out, 158, 118), Blend(kGrey, kDefaultColor, a));
  EXPECT_EQ(At(out, 162, 120), kGrey);
  EXPECT_EQ(At(out, 160, 123), kGrey);
}

TEST_F(StarRender, StoredCountsOutsideTheListDrawSafely) {
  Block none{0, 0, {Star{}}};
  EXPECT_EQ(Draw(Keys(none)).bits, in_.bits);
  // A count beyond ten draws the ten records the block holds; a star with another ray count
  // keeps its sun and halo.
  Block many{300, 40, std::vector<Star>(10)};
  many.stars[3].rays = 5;
  Block ten = many;
  ten.count = 10;
  ten.current = 0;
  EXPECT_EQ(Draw(Keys(many)).bits, Draw(Keys(ten)).bits);
  Star odd;
  odd.rays = 0;
  const Picture out = Draw(Keys(One(odd)));
  EXPECT_EQ(At(out, 240, 120), kGrey);
  EXPECT_EQ(At(out, 160, 120), Blend(kGrey, kDefaultColor, a));
}

TEST_F(StarRender, TenStarsGiveTheSameBytesAtEveryThreadCount) {
  // Stars whose rays, glows and halos cross the band boundaries of every band count; 157 rows
  // (prime) and 701 x 61 (rows across 64 KB boundaries).
  Block ten{10, 0, {}};
  for (int k = 0; k < 10; ++k) {
    Star s;
    s.x = i16(60 + 75 * k);
    s.y = i16(800 - 80 * k);
    s.width = u8(1 + k % 8);
    s.sun = u8(10 + 9 * k);
    s.halo = u8(100 - 7 * k);
    s.size = u8(30 + 7 * k);
    s.color = 0x00102030u * u32(k + 1);
    ten.stars.push_back(s);
  }
  // The module built for the baseline instruction set (plain rows only) gives the same bytes too,
  // on every row size class as well, with ten stars and with the default star.
  fxtest::EffectHost baseline(fxtest::TestModulePath("baseline_star"));
  std::vector<std::pair<int, int>> sizes = fxtest::RowSizeClasses();
  sizes.insert(sizes.end(), {{1, 1}, {2, 3}, {3, 2}, {211, 157}, {701, 61}});
  for (auto [width, height] : sizes) {
    const Picture in = fxtest::PinnedPicture(width, height);
    for (const std::vector<u8>& keys : {Keys(ten), host_.DefaultKeys()}) {
      setenv("FX_THREADS", "1", 1);
      const Picture one = host_.Render(in, keys, 0, 1);
      EXPECT_TRUE(baseline.Render(in, keys, 0, 1).bits == one.bits) << "baseline " << width << " x " << height;
      for (const char* threads : {"2", "3", static_cast<const char*>(nullptr)}) {
        if (threads) setenv("FX_THREADS", threads, 1);
        else unsetenv("FX_THREADS");
        EXPECT_TRUE(host_.Render(in, keys, 0, 1).bits == one.bits)
            << width << " x " << height << " with FX_THREADS=" << (threads ? threads : "(cores)");
      }
      unsetenv("FX_THREADS");
    }
  }
}

TEST_F(StarRender, BlendsOfPixelsInTheStarsColourMatchThePlainModule) {
  // A byte blended toward its own value (a pixel already in the star's colour, or brought to it
  // by an earlier star) lands within a rounding of a whole number, on either side: such bytes
  // are worked out from the exact weights, in the glow and in the halo. The module built for
  // the baseline instruction set works every byte out that way.
  fxtest::EffectHost baseline(fxtest::TestModulePath("baseline_star"));
  Star full, faint, bigSun;
  full.transparency = 100;
  full.halo = 60;
  faint.transparency = 3;
  bigSun.sun = 100;
  bigSun.halo = 20;
  bigSun.x = 300;
  const Block pile{3, 0, {full, faint, bigSun}};
  const Picture pictures[] = {Grey(211, 113, 250, 250, 200), Grey(97, 61, 250, 7, 200),
                              fxtest::PinnedPicture(211, 157)};
  for (const Picture& in : pictures) {
    for (const std::vector<u8>& keys : {Keys(Block{}), Keys(pile)}) {
      const Picture plain = baseline.Render(in, keys, 0, 1);
      for (const char* threads : {"1", "3"}) {
        setenv("FX_THREADS", threads, 1);
        EXPECT_TRUE(host_.Render(in, keys, 0, 1).bits == plain.bits)
            << in.width << " x " << in.height << " with FX_THREADS=" << threads;
      }
      unsetenv("FX_THREADS");
    }
  }
}

// ---- Interpolation ----------------------------------------------------------------------------

TEST_F(StarRender, AnimatedFieldsMoveBetweenTheKeysAndTheRestStayTheStartKeys) {
  struct Case {
    const char* what;
    Star start, end, expected;
    int frame, count;
  };
  auto with = [](auto set) {
    Star s;
    set(s);
    return s;
  };
  const Case cases[] = {
      // 1 + 3.5 rounded up; 8 - 3.5 truncated toward the start.
      {"width up", with([](Star& s) { s.width = 1; }), with([](Star& s) { s.width = 8; }),
       with([](Star& s) { s.width = 5; }), 1, 3},
      {"width down", with([](Star& s) { s.width = 8; }), with([](Star& s) { s.width = 1; }),
       with([](Star& s) { s.width = 5; }), 1, 3},
      {"width 2 to 3, frame 1 of 4", with([](Star& s) { s.width = 2; }), with([](Star& s) { s.width = 3; }),
       with([](Star& s) { s.width = 2; }), 1, 4},
      {"width 2 to 3, frame 2 of 4", with([](Star& s) { s.width = 2; }), with([](Star& s) { s.width = 3; }),
       with([](Star& s) { s.width = 3; }), 2, 4},
      // 90 + trunc(-80 / 3) = 64; 10 + trunc(80 / 3) = 36.
      {"sizes", with([](Star& s) { s.sun = 90; s.halo = 10; s.size = 90; s.transparency = 10; }),
       with([](Star& s) { s.sun = 10; s.halo = 90; s.size = 10; s.transparency = 90; }),
       with([](Star& s) { s.sun = 64; s.halo = 36; s.size = 64; s.transparency = 36; }), 1, 4},
      {"position", with([](Star& s) { s.x = 0; s.y = 800; }), with([](Star& s) { s.x = 800; s.y = 0; }),
       with([](Star& s) { s.x = 266; s.y = 534; }), 1, 4},
      {"colour from the start", with([](Star& s) { s.color = 0x0000FF00; }),
       with([](Star& s) { s.color = 0x00FF0000; }), with([](Star& s) { s.color = 0x0000FF00; }), 2, 3},
      {"one frame", with([](Star& s) { s.sun = 5; }), with([](Star& s) { s.sun = 99; }),
       with([](Star& s) { s.sun = 5; }), 0, 1},
  };
  for (const Case& c : cases) {
    const Picture between = Draw(Keys(One(c.start), One(c.end)), c.frame, c.count);
    const Picture direct = Draw(Keys(One(c.expected)));
    EXPECT_EQ(between.bits, direct.bits) << c.what;
  }
  // The comparison tells the widths apart.
  Star w4, w5;
  w4.width = 4;
  w5.width = 5;
  EXPECT_NE(Draw(Keys(One(w4))).bits, Draw(Keys(One(w5))).bits);
}

TEST_F(StarRender, EveryStarOfTheListIsAnimatedWithItsPartner) {
  Star s0, s1, e0, e1, m0, m1;
  s0.x = 100;
  e0.x = 300;
  m0.x = 200;
  s1.y = 700;
  e1.y = 100;
  m1.y = 400;
  const Picture between = Draw(Keys(Block{2, 1, {s0, s1}}, Block{2, 0, {e0, e1}}), 1, 3);
  EXPECT_EQ(between.bits, Draw(Keys(Block{2, 1, {m0, m1}})).bits);
}

// ---- Pinned outputs ---------------------------------------------------------------------------

using fxtest::PinnedCase;

Block ThreeStars() {
  Star a0, a1, a2;
  a1.color = 0x00FF8000;
  a1.x = 150;
  a1.y = 200;
  a1.width = 5;
  a1.sun = 80;
  a2.color = 0x000000FF;
  a2.x = 700;
  a2.y = 650;
  a2.size = 100;
  a2.transparency = 100;
  return Block{3, 2, {a0, a1, a2}};
}

Block ThreeStarsEnd() {
  Block b = ThreeStars();
  b.stars[0].sun = 90;
  b.stars[1].x = 650;
  b.stars[2].width = 8;
  b.stars[2].halo = 100;
  return b;
}

Block EdgeStar() {
  Star s;
  s.x = 0;
  s.y = 800;
  s.size = 100;
  s.width = 8;
  s.sun = 100;
  s.halo = 100;
  s.transparency = 100;
  return One(s);
}

const PinnedCase kPinned[] = {
    {"star", "default keys, one frame", {}, 0, 1, 0x235a885cu},
    {"star", "three stars, frame 2 of 5", Keys(ThreeStars(), ThreeStarsEnd()), 2, 5, 0xbc9994dbu},
    {"star", "a full-size star at the bottom-left corner", Keys(EdgeStar()), 0, 1, 0x789bc8aau},
};

using fxtest::PinnedOutput;
INSTANTIATE_TEST_SUITE_P(Star, PinnedOutput, testing::ValuesIn(kPinned),
                         fxtest::PinnedCaseName);

}  // namespace
