// Vignette: the matte outside the shape, the source inside, the raised-sine band between, the
// softness animated over the clip and the shape and matte from the Start key. Whole pictures are
// checked against a per-pixel formula written out here (each pixel on its own, from the closed
// form of the falloff curve), single pixels against values worked out by hand.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "effect_harness.h"
#include "host/picture.h"

namespace {

using fxhost::Picture;

struct Key {
  i16 softness;
  i16 shape;
  u32 matte;
};

std::vector<u8> KeyBytes(const Key& k) {
  std::vector<u8> bytes(8);
  std::memcpy(bytes.data(), &k.softness, 2);
  std::memcpy(bytes.data() + 2, &k.shape, 2);
  std::memcpy(bytes.data() + 4, &k.matte, 4);
  return bytes;
}

std::vector<u8> Keys(const Key& start, const Key& end) {
  std::vector<u8> bytes = KeyBytes(start);
  const std::vector<u8> e = KeyBytes(end);
  bytes.insert(bytes.end(), e.begin(), e.end());
  return bytes;
}

std::vector<u8> Keys(const Key& both) { return Keys(both, both); }

RGBQUAD MatteQuad(u32 matte) {
  return RGBQUAD{u8(matte >> 16), u8(matte >> 8), u8(matte), 0};
}

bool SameColour(RGBQUAD a, RGBQUAD b) {
  return a.rgbBlue == b.rgbBlue && a.rgbGreen == b.rgbGreen && a.rgbRed == b.rgbRed;
}

// ---- The reference: each pixel on its own ------------------------------------------------------

// Weight of the source at 100 x the normalised distance i (1..100), from the closed form.
float Entry(int i, int s) {
  i = i < 1 ? 1 : i > 100 ? 100 : i;
  const double v = std::pow(std::sin((double(i + s - 99) / (s + 1) + 1) * 1.57078), 2);
  return v >= 0.01 ? float(v) : float(0.01);
}

double WeightAt(float f, int s) {
  const int k = int(f);
  const float fr = f - float(k);
  return double(Entry(k, s)) * (1.0 - fr) + double(Entry(k + 1, s)) * fr;
}

RGBQUAD Blend(RGBQUAD src, RGBQUAD matte, double w) {
  auto mix = [w](u8 b, u8 m) { return u8(b * w + m * (1.0 - w)); };
  return RGBQUAD{mix(src.rgbBlue, matte.rgbBlue), mix(src.rgbGreen, matte.rgbGreen),
                 mix(src.rgbRed, matte.rgbRed), 0};
}

// What the quarter walk decides for the pixel: matte (nothing), source, or the blend at f.
enum class Kind { Matte, Source, Band };
struct Decision {
  Kind kind;
  float f;
};

int InnerOf(int s, float half) { return int(double(100 - s) * half * double(0.01f)); }

Decision RoundDecision(int W, int H, int s, int shape, int t, int c) {
  const float rx = float((W - 1) * 0.5), ry = float((H - 1) * 0.5);
  if (t < 1 || c < 1 || t > int(ry) || c > int(rx)) return {Kind::Matte, 0};
  double X = double(rx) * rx, Y = double(ry) * ry;
  if (shape == 1) X = Y = std::min(X, Y);
  const float dx = float(c) - rx, dy = float(t) - ry;
  const double q = double(dx) * dx / X + double(dy) * dy / Y;
  if (q >= 1) return {Kind::Matte, 0};
  const float r = float(std::sqrt(q));
  if (int(double(r) * rx) <= InnerOf(s, rx)) return {Kind::Source, 0};
  return {Kind::Band, float(100.0 * r)};
}

Decision BoxDecision(int W, int H, int s, int shape, int t, int c) {
  const float hw = float((W - 1) * 0.5), hh = float((H - 1) * 0.5);
  int colMargin = 1, rowMargin = 1;
  float n = hw;
  if (shape != 3) {
    if (W >= H) {
      colMargin = int(double(hw) - hh + 0.5);
      n = hh;
    } else {
      rowMargin = int(double(hh) - hw + 0.5);
    }
  }
  if (t < rowMargin || c < colMargin || t > int(hh) || c > int(hw)) return {Kind::Matte, 0};
  // The row offset: set from the column margin, raised by 1 at a row's start while negative,
  // lowered by 1 after each row.
  float dv = hw - float(colMargin);
  for (int row = rowMargin;; ++row) {
    if (dv < 0) dv += 1;
    if (row == t) break;
    dv -= 1;
  }
  const float du = hw - float(c);
  const float d = std::max(du, dv);
  if (int(d) <= InnerOf(s, n)) return {Kind::Source, 0};
  return {Kind::Band, float(100.0 * d / n)};
}

Picture Reference(const Picture& in, const Key& k) {
  Picture out = in;
  const int W = in.width, H = in.height;
  const RGBQUAD matte = MatteQuad(k.matte);
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) {
      const int t = std::min(y, H - 1 - y), c = std::min(x, W - 1 - x);
      const Decision d = k.shape == 0 || k.shape == 1 ? RoundDecision(W, H, k.softness, k.shape, t, c)
                                                      : BoxDecision(W, H, k.softness, k.shape, t, c);
      const RGBQUAD src = fxhost::PixelAt(in, x, y);
      RGBQUAD value = matte;
      if (d.kind == Kind::Source) value = src;
      if (d.kind == Kind::Band) value = Blend(src, matte, WeightAt(d.f, k.softness));
      fxhost::PutPixel(out, x, y, value);
    }
  }
  return out;
}

void ExpectSamePixels(const Picture& got, const Picture& want, const std::string& what) {
  ASSERT_EQ(got.width, want.width);
  ASSERT_EQ(got.height, want.height);
  for (int y = 0; y < want.height; ++y)
    for (int x = 0; x < want.width; ++x) {
      const RGBQUAD g = fxhost::PixelAt(got, x, y), w = fxhost::PixelAt(want, x, y);
      ASSERT_TRUE(SameColour(g, w)) << what << ": pixel " << x << "," << y << " is " << int(g.rgbRed)
                                    << "/" << int(g.rgbGreen) << "/" << int(g.rgbBlue) << ", want "
                                    << int(w.rgbRed) << "/" << int(w.rgbGreen) << "/" << int(w.rgbBlue);
    }
}

// A flat grey picture shows the blend directly.
Picture Flat(int w, int h, u8 value) {
  Picture p = fxhost::MakePicture(w, h, 24);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) fxhost::PutPixel(p, x, y, RGBQUAD{value, value, value, 0});
  return p;
}

// ---- Whole pictures against the reference -------------------------------------------------------

// Both the module as built (its rows take AVX2 where the processor has it) and the one built for
// the baseline instruction set, which takes the plain rows everywhere.
TEST(Vignette, EveryShapeSizeAndSoftnessMatchesThePerPixelFormula) {
  fxtest::EffectHost vector("vignette"), baseline(fxtest::TestModulePath("baseline_vignette"));
  // Pictures under 6 x 6 pass through the pipeline untouched.
  const int sizes[][2] = {{7, 5}, {5, 7}, {6, 4}, {6, 6}, {37, 23}, {23, 37}, {40, 9}, {3, 8}, {2, 9}};
  for (fxtest::EffectHost* host : {&vector, &baseline}) {
    for (const auto& size : sizes) {
      const Picture in = fxtest::PinnedPicture(size[0], size[1]);
      for (i16 shape : {0, 1, 2, 3}) {
        for (i16 s : {1, 13, 50, 99, 100}) {
          const Key k{s, shape, 0x00204080};
          const std::string what = std::string(host == &baseline ? "baseline " : "") + std::to_string(size[0]) +
                                   "x" + std::to_string(size[1]) + " shape " + std::to_string(shape) +
                                   " softness " + std::to_string(s);
          ExpectSamePixels(host->Render(in, Keys(k), 0, 1), Reference(in, k), what);
        }
      }
    }
  }
}

TEST(Vignette, WidePicturesMatchTheFormulaAtEveryThreadCount) {
  // Odd widths and heights, rows that cross a 64 KB boundary of the picture; 35 and 47 row
  // pairs, which no band count from 2 up divides evenly.
  // The baseline build (plain rows only) as well as the module as built.
  fxtest::EffectHost vector("vignette"), baseline(fxtest::TestModulePath("baseline_vignette"));
  for (const auto& size : {std::array<int, 2>{1001, 69}, std::array<int, 2>{640, 93}}) {
    const Picture in = fxtest::PinnedPicture(size[0], size[1]);
    for (i16 shape : {0, 1, 2, 3}) {
      for (i16 s : {1, 50, 100}) {
        const Key k{s, shape, 0x00204080};
        const Picture want = Reference(in, k);
        for (const char* threads : {"1", "2", "3", static_cast<const char*>(nullptr)}) {
          if (threads) setenv("FX_THREADS", threads, 1);
          else unsetenv("FX_THREADS");
          const std::string what = std::to_string(size[0]) + "x" + std::to_string(size[1]) + " shape " +
                                   std::to_string(shape) + " softness " + std::to_string(s) + " threads " +
                                   (threads ? threads : "(cores)");
          ExpectSamePixels(vector.Render(in, Keys(k), 0, 1), want, what);
          ExpectSamePixels(baseline.Render(in, Keys(k), 0, 1), want, "baseline " + what);
        }
        unsetenv("FX_THREADS");
      }
    }
  }
}

TEST(Vignette, SourceBytesEqualToTheMatteBlendAsTheFormulaSays) {
  // Where a source byte equals its matte byte the blend is that byte give or take a rounding of
  // the double sum, which decides between it and the one below; a matte byte 0 over a black
  // source gives exactly 0. Left half the matte colour itself, right half the pinned picture
  // with every other row black.
  fxtest::EffectHost host("vignette");
  for (const auto& size : {std::array<int, 2>{640, 93}, std::array<int, 2>{37, 23}}) {
    for (u32 matte : {0x00204080u, 0x0000FF00u, 0x00000000u, 0x00FFFFFFu}) {
      Picture in = fxtest::PinnedPicture(size[0], size[1]);
      for (int y = 0; y < in.height; ++y)
        for (int x = 0; x < in.width; ++x) {
          if (x < in.width / 2) fxhost::PutPixel(in, x, y, MatteQuad(matte));
          else if (y % 2 == 0) fxhost::PutPixel(in, x, y, RGBQUAD{0, 0, 0, 0});
        }
      for (i16 shape : {0, 1, 2, 3}) {
        for (i16 s : {1, 50, 100}) {
          const Key k{s, shape, matte};
          ExpectSamePixels(host.Render(in, Keys(k), 0, 1), Reference(in, k),
                           std::to_string(size[0]) + "x" + std::to_string(size[1]) + " matte " + std::to_string(matte) +
                               " shape " + std::to_string(shape) + " softness " + std::to_string(s));
        }
      }
    }
  }
}

TEST(Vignette, PicturesOneOrTwoPixelsAcrossArePureMatte) {
  fxtest::EffectHost host("vignette");
  const u32 matte = 0x00112233;
  for (const auto& size : {std::pair{1, 9}, {9, 1}, {2, 9}, {9, 2}, {1, 40}}) {
    Picture in = Flat(size.first, size.second, 0);
    for (int y = 0; y < in.height; ++y)
      for (int x = 0; x < in.width; ++x) fxhost::PutPixel(in, x, y, RGBQUAD{u8(7 * x), u8(11 * y), 200, 0});
    for (i16 shape : {0, 1, 2, 3}) {
      const Picture out = host.Render(in, Keys(Key{50, shape, matte}), 0, 1);
      for (int y = 0; y < in.height; ++y)
        for (int x = 0; x < in.width; ++x)
          ASSERT_TRUE(SameColour(fxhost::PixelAt(out, x, y), MatteQuad(matte)))
              << size.first << "x" << size.second << " shape " << shape;
    }
  }
}

// ---- Values worked out by hand ----------------------------------------------------------------

TEST(Vignette, FivePixelWideEllipseAtHalfSoftnessHasNoUnblendedRingAroundTheCentre) {
  // 5 x 7 (pictures under 6 x 6 pass through untouched): rx = 2, ry = 3, s = 50, so inner =
  // trunc(50 x 2 x 0.0099999998) = 0. The centre (r = 0) keeps the source, and so does the
  // pixel above it (r = 1/3, trunc(1/3 x 2) = 0). Its left neighbour (r = 0.5,
  // trunc(0.5 x 2) = 1 > 0) takes the band at f = 50: entry 50 = sin^2((1/51 + 1) x 1.57078)
  // = 0.99905, and 200 w + 0 (1 - w) = 199.8.
  fxtest::EffectHost host("vignette");
  const Picture out = host.Render(Flat(5, 7, 200), Keys(Key{50, 0, 0}), 0, 1);
  EXPECT_EQ(fxhost::PixelAt(out, 2, 3).rgbGreen, 200);
  EXPECT_EQ(fxhost::PixelAt(out, 2, 2).rgbGreen, 200);
  EXPECT_EQ(fxhost::PixelAt(out, 2, 4).rgbGreen, 200);
  EXPECT_EQ(fxhost::PixelAt(out, 1, 3).rgbGreen, 199);
  EXPECT_EQ(fxhost::PixelAt(out, 3, 3).rgbGreen, 199);
  // Diagonal neighbours: q = 1/4 + 1/9, r = 0.60093, f = 60.093: entries 60 and 61 of
  // sin^2(((i - 49) / 51 + 1) x 1.57078) are 0.88955 and 0.86952, w = 0.88770, 200 w = 177.5.
  for (const auto& p : {std::pair{1, 2}, {3, 2}, {1, 4}, {3, 4}}) {
    EXPECT_EQ(fxhost::PixelAt(out, p.first, p.second).rgbGreen, 177) << p.first << "," << p.second;
  }
  // The border is the matte.
  EXPECT_EQ(fxhost::PixelAt(out, 0, 3).rgbGreen, 0);
  EXPECT_EQ(fxhost::PixelAt(out, 2, 6).rgbGreen, 0);
}

TEST(Vignette, RectangleBandHasTheSameWidthFromEveryEdge) {
  // 640 x 480, softness 10: N = 319.5, inner = trunc(90 x 319.5 x 0.0099999998) = 287.
  fxtest::EffectHost host("vignette");
  const Picture out = host.Render(Flat(640, 480, 100), Keys(Key{10, 3, 0x00FFFFFF}), 0, 1);
  // Row 10, column 300: d = 319.5 - 10 = 309.5, f = 96.87: entries 96 and 97 of
  // sin^2(((i - 89) / 11 + 1) x 1.57078) are 0.2923 and 0.1726, w = 0.1881:
  // 100 w + 255 (1 - w) = 225.8.
  EXPECT_EQ(fxhost::PixelAt(out, 300, 10).rgbRed, 225);
  // Row 200, column 300: d = 119.5 lies inside: the source.
  EXPECT_EQ(fxhost::PixelAt(out, 300, 200).rgbRed, 100);
  // 32 pixels in from the left and from the top (d = 287.5, trunc 287): still the source; one
  // further out, in the band.
  EXPECT_EQ(fxhost::PixelAt(out, 32, 240).rgbRed, 100);
  EXPECT_EQ(fxhost::PixelAt(out, 320, 32).rgbRed, 100);
  EXPECT_GT(fxhost::PixelAt(out, 31, 240).rgbRed, 100);
  EXPECT_GT(fxhost::PixelAt(out, 320, 31).rgbRed, 100);
}

TEST(Vignette, SquareAndCircleLeaveTheSidesOfTheirPictureMatte) {
  fxtest::EffectHost host("vignette");
  const u32 matte = 0x00000000;
  struct Case {
    int w, h;
    i16 shape;
    int lastMatte, firstInside;  // columns (landscape) or rows (portrait) counted from 0
  };
  // Square 640 x 480: colMargin = trunc(319.5 - 239.5 + 0.5) = 80, columns 0..79 and 560..639
  // matte. Circle 640 x 480: radius 239.5 both ways; column 80 has q >= 1 on every row.
  const Case cases[] = {{640, 480, 2, 79, 80}, {480, 640, 2, 79, 80}, {640, 480, 1, 80, 81}};
  for (const Case& c : cases) {
    const Picture out = host.Render(Flat(c.w, c.h, 200), Keys(Key{50, c.shape, matte}), 0, 1);
    const bool portrait = c.h > c.w;
    const int across = portrait ? c.h : c.w, along = portrait ? c.w : c.h;
    auto at = [&](int a, int b) { return portrait ? fxhost::PixelAt(out, b, a) : fxhost::PixelAt(out, a, b); };
    for (int b = 0; b < along; ++b) {
      ASSERT_EQ(at(c.lastMatte, b).rgbRed, 0) << c.w << "x" << c.h << " shape " << c.shape;
      ASSERT_EQ(at(across - 1 - c.lastMatte, b).rgbRed, 0);
    }
    EXPECT_GT(at(c.firstInside, along / 2).rgbRed, 0) << c.w << "x" << c.h << " shape " << c.shape;
    EXPECT_GT(at(across - 1 - c.firstInside, along / 2).rgbRed, 0);
    EXPECT_EQ(at(across / 2, along / 2).rgbRed, 200);
  }
}

TEST(Vignette, AnyShapeBeyondRectangleDrawsTheSquare) {
  fxtest::EffectHost host("vignette");
  const Picture in = fxtest::PinnedPicture();
  const Picture square = host.Render(in, Keys(Key{30, 2, 0x00808080}), 0, 1);
  for (i16 shape : {4, 7, -1, 0x7FFF})
    EXPECT_EQ(host.Render(in, Keys(Key{30, shape, 0x00808080}), 0, 1).bits, square.bits) << shape;
}

TEST(Vignette, SoftnessOutsideItsRangeDrawsNothing) {
  // The render refuses the key before it draws: its message, and no frame for the host.
  fxtest::EffectHost host("vignette");
  const Picture in = fxtest::PinnedPicture();
  for (i16 s : {0, 101, -5, 0x7FFF}) {
    EXPECT_EQ(host.RenderRefused(in, Keys(Key{s, 0, 0x00FFFFFF}), 0, 1),
              "The softness value must be within the range (1..100).")
        << "softness " << s;
  }
}

TEST(Vignette, SoftnessIsAnimatedAndShapeAndMatteComeFromTheStartKey) {
  fxtest::EffectHost host("vignette");
  const Picture in = fxtest::PinnedPicture();
  const Key start{10, 3, 0x00102030}, end{90, 0, 0x00FFFFFF};
  struct Case {
    int frame, count;
    i16 softness;
  };
  // 10 + trunc(80 x i / (n - 1)); a one-frame clip takes the Start key.
  const Case cases[] = {{0, 5, 10}, {1, 5, 30}, {2, 5, 50}, {4, 5, 90}, {1, 3, 50}, {2, 7, 36}, {0, 1, 10}};
  for (const Case& c : cases) {
    const Picture want = host.Render(in, Keys(Key{c.softness, start.shape, start.matte}), 0, 1);
    EXPECT_EQ(host.Render(in, Keys(start, end), c.frame, c.count).bits, want.bits)
        << "frame " << c.frame << " of " << c.count;
  }
}

// ---- Pinned outputs ---------------------------------------------------------------------------

using fxtest::PinnedCase;

const PinnedCase kPinned[] = {
    {"vignette", "default keys, one frame", {}, 0, 1, 0x06759441u},
    {"vignette", "rectangle softness 10 to 90, frame 3 of 7",
     Keys(Key{10, 3, 0x00C06432}, Key{90, 3, 0x00C06432}), 3, 7, 0x27882ff2u},
    {"vignette", "circle, softness 100", Keys(Key{100, 1, 0x00FFFFFF}), 0, 1, 0xc161baadu},
    {"vignette", "square, softness 1", Keys(Key{1, 2, 0x00000000}), 0, 1, 0xe64d0a95u},
};

using fxtest::PinnedOutput;
INSTANTIATE_TEST_SUITE_P(Vignette, PinnedOutput, testing::ValuesIn(kPinned),
                         fxtest::PinnedCaseName);

}  // namespace
