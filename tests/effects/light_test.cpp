// Light: every pixel's bytes times the ambient colour plus each spot light's cone term, scaled
// by the exposure and clamped. Whole pictures are checked against a per-pixel formula written
// out here, single pixels against values worked out by hand; the animated fields against renders
// of the keys they should give.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "effect_harness.h"
#include "host/picture.h"

namespace {

using fxhost::Picture;

struct Light {
  i16 elevation = 25, skew = 220, spread = 15, distance = 2, stationary = 0, x = 400, y = 400;
};

struct Key {
  i16 count = 1;
  i16 current = 0;
  i16 exposure = 2;
  u32 ambient = 0;
  u32 colour[10] = {0x00C8C8FF};
  Light lights[10] = {Light{}};
};
static_assert(sizeof(Light) == 14);

constexpr size_t kBlockBytes = 190;

std::vector<u8> KeyBytes(const Key& k) {
  std::vector<u8> b(kBlockBytes);
  std::memcpy(&b[0], &k.count, 2);
  std::memcpy(&b[2], &k.current, 2);
  std::memcpy(&b[4], &k.exposure, 2);
  std::memcpy(&b[6], &k.ambient, 4);
  std::memcpy(&b[10], k.colour, 40);
  std::memcpy(&b[50], k.lights, 140);
  return b;
}

std::vector<u8> Keys(const Key& start, const Key& end) {
  std::vector<u8> b = KeyBytes(start);
  const std::vector<u8> e = KeyBytes(end);
  b.insert(b.end(), e.begin(), e.end());
  return b;
}
std::vector<u8> Keys(const Key& both) { return Keys(both, both); }

// ---- The reference: each pixel on its own ------------------------------------------------------

double Byte(u32 c, int shift) { return double((c >> shift) & 0xFF); }

// The byte of channel ch (0 blue, 1 green, 2 red) of pixel (c, r) after lighting.
u8 ReferenceByte(const Key& k, int W, int H, int c, int r, int ch, double s) {
  const double E[] = {200, 150, 100, 65, 25};
  const double D[] = {300, 225, 150, 90, 25};
  const int shift = ch == 0 ? 16 : ch == 1 ? 8 : 0;
  const double e = E[k.exposure];
  double acc = s * (e * Byte(k.ambient, shift) * 100 * 3.92156862745098e-7);
  const double m = W < H ? W : H;
  for (int i = 0; i < k.count; ++i) {
    const Light& L = k.lights[i];
    const double lx = std::trunc(double(W * L.x) * 0.00125), ly = std::trunc(double(H * L.y) * 0.00125);
    const double Dk = D[L.distance] * m * 0.01;
    const double el = L.elevation * 0.017453292519944444, sk = L.skew * 0.017453292519944444;
    const double sp = L.spread * 0.017453292519944444;
    const double px = lx + Dk * std::cos(sk) * std::cos(el), py = ly + Dk * std::sin(sk) * std::cos(el);
    const double pz = Dk * std::sin(el);
    const double dx = lx - px, dy = ly - py, dz = -pz;
    const double dl = std::sqrt(dz * dz + dy * dy + dx * dx);
    const double ux = c - px, uy = r - py, uz = -pz;
    double rho = std::sqrt(uy * uy + ux * ux + uz * uz);
    if (rho == 0) rho = 1;
    const double cosine = std::fmax(-1.0, std::fmin(1.0, (dz * uz + dy * uy + dx * ux) / (dl * rho)));
    const double theta = std::acos(cosine);
    const double I = theta < sp ? std::cos(theta / sp * 1.570796326795) * std::pow(Dk / rho, 3) : 0;
    acc += s * I * (e * 0.0001 * 100) * Byte(k.colour[i], shift) * 0.00392156862745098;
  }
  if (acc > 255) return 255;
  if (acc < 0) return 0;
  return u8(acc);
}

Picture Reference(const Picture& in, const Key& k) {
  Picture out = in;
  for (int y = 0; y < in.height; ++y)
    for (int x = 0; x < in.width; ++x) {
      const RGBQUAD q = fxhost::PixelAt(in, x, y);
      const RGBQUAD o{ReferenceByte(k, in.width, in.height, x, y, 0, q.rgbBlue),
                      ReferenceByte(k, in.width, in.height, x, y, 1, q.rgbGreen),
                      ReferenceByte(k, in.width, in.height, x, y, 2, q.rgbRed), 0};
      fxhost::PutPixel(out, x, y, o);
    }
  return out;
}

// Pixel by pixel, with `slack` units allowed per byte.
void ExpectPixels(const Picture& got, const Picture& want, const std::string& what, int slack = 0) {
  ASSERT_EQ(got.width, want.width);
  ASSERT_EQ(got.height, want.height);
  for (int y = 0; y < want.height; ++y)
    for (int x = 0; x < want.width; ++x) {
      const RGBQUAD g = fxhost::PixelAt(got, x, y), w = fxhost::PixelAt(want, x, y);
      const bool near = std::abs(g.rgbBlue - w.rgbBlue) <= slack && std::abs(g.rgbGreen - w.rgbGreen) <= slack &&
                        std::abs(g.rgbRed - w.rgbRed) <= slack;
      ASSERT_TRUE(near) << what << ": pixel " << x << "," << y << " is " << int(g.rgbRed) << "/"
                        << int(g.rgbGreen) << "/" << int(g.rgbBlue) << ", want " << int(w.rgbRed) << "/"
                        << int(w.rgbGreen) << "/" << int(w.rgbBlue);
    }
}

Picture Flat(int w, int h, u8 value) {
  Picture p = fxhost::MakePicture(w, h, 24);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) fxhost::PutPixel(p, x, y, RGBQUAD{value, value, value, 0});
  return p;
}

// ---- Whole pictures against the reference -------------------------------------------------------

// Both the module as built (its rows take AVX2 where the processor has it) and the one built for
// the baseline instruction set, which takes the plain rows everywhere.
TEST(Light, LightsOfEveryKindMatchThePerPixelFormula) {
  fxtest::EffectHost vector("light"), baseline(fxtest::TestModulePath("baseline_light"));
  Key wide;
  wide.lights[0] = Light{60, 10, 80, 4, 0, 300, 500};
  wide.ambient = 0x00203040;
  Key two;  // two lights aimed at the same point add
  two.count = 2;
  two.colour[1] = 0x0000FF00;
  two.lights[1] = Light{40, 90, 45, 3, 0, 400, 400};
  Key overhead;  // straight above its aim point
  overhead.exposure = 0;
  overhead.lights[0] = Light{90, 0, 30, 0, 0, 800, 0};
  Key many;
  many.count = 10;
  many.exposure = 4;
  many.ambient = 0x00FFFFFF;
  for (int i = 0; i < 10; ++i) {
    many.colour[i] = 0x00102030u * u32(i + 1);
    many.lights[i] = Light{i16(9 * i), i16(36 * i), i16(10 + 8 * i), i16(i % 5), 0, i16(80 * i), i16(800 - 70 * i)};
  }
  Key white;  // the ambient term is the source byte itself: every light's term decides the byte
  white.ambient = 0x00FFFFFF;
  white.count = 2;
  white.lights[1] = Light{10, 300, 60, 1, 0, 700, 200};
  white.colour[1] = 0x00FFFFFF;
  Key extremes;  // the narrowest cone, cones just inside and at the widest the series serves, one in the plane
  extremes.count = 4;
  extremes.ambient = 0x00808080;
  extremes.lights[0] = Light{45, 30, 1, 4, 0, 500, 500};
  extremes.lights[1] = Light{70, 200, 88, 1, 0, 200, 600};
  extremes.lights[2] = Light{30, 100, 89, 3, 0, 700, 100};
  extremes.lights[3] = Light{0, 170, 20, 3, 0, 100, 400};
  for (int i = 0; i < 4; ++i) extremes.colour[i] = 0x00A0C0E0;  // one colour: one sum serves the channels
  Key exact;  // a cone too wide for the series beside a narrow one: whole rows of pixels worked out exactly
  exact.count = 2;
  exact.ambient = 0x00404040;
  exact.lights[1] = Light{60, 45, 89, 1, 0, 300, 300};
  const std::pair<const char*, Key> cases[] = {{"default", Key{}},     {"wide", wide}, {"two", two},
                                               {"overhead", overhead}, {"ten", many},  {"white", white},
                                               {"extremes", extremes}, {"exact", exact}};
  const int sizes[][2] = {{37, 23}, {23, 37}, {16, 16}, {64, 9}};
  for (fxtest::EffectHost* host : {&vector, &baseline}) {
    const std::string module = host == &baseline ? "baseline " : "";
    for (const auto& size : sizes) {
      const Picture in = fxtest::PinnedPicture(size[0], size[1]);
      for (const auto& [name, k] : cases) {
        const std::string what =
            module + name + " " + std::to_string(size[0]) + "x" + std::to_string(size[1]);
        ExpectPixels(host->Render(in, Keys(k), 0, 1), Reference(in, k), what);
      }
    }
    // Wider pictures at every thread count: 157 rows (prime, so no band count divides them), and
    // rows that cross 64 KB boundaries.
    for (auto [width, height] : {std::pair{211, 157}, std::pair{701, 61}}) {
      const Picture in = fxtest::PinnedPicture(width, height);
      for (const auto& [name, k] : cases) {
        const Picture want = Reference(in, k);
        for (const char* threads : {"1", "2", "3", static_cast<const char*>(nullptr)}) {
          if (threads) setenv("FX_THREADS", threads, 1);
          else unsetenv("FX_THREADS");
          const std::string what = module + name + " " + std::to_string(width) + "x" + std::to_string(height) +
                                   " threads " + (threads ? threads : "(cores)");
          ExpectPixels(host->Render(in, Keys(k), 0, 1), want, what);
        }
        unsetenv("FX_THREADS");
      }
    }
  }
}

// ---- Cases worked out by hand --------------------------------------------------------------

TEST(Light, WhiteAmbientAtNormalExposureWithUnlitLightsKeepsThePicture) {
  // 100 x 255 x 100 x 3.92156862745098e-7 is exactly 1.
  fxtest::EffectHost host("light");
  Key k;
  k.ambient = 0x00FFFFFF;
  k.count = 3;
  for (int i = 0; i < 3; ++i) {
    k.colour[i] = 0x00FFFFFF;
    k.lights[i].spread = 0;
  }
  const Picture in = fxtest::PinnedPicture();
  ExpectPixels(host.Render(in, Keys(k), 0, 1), in, "unlit");
}

TEST(Light, NoLightsScaleByTheAmbientOnly) {
  // count 0: 200 x 0x80 / 100 / 255 = 1.0039..: 100 becomes 100; 0x40 at Longer: 0.50196..
  fxtest::EffectHost host("light");
  Key k;
  k.count = 0;
  k.exposure = 0;
  k.ambient = 0x00408080;  // red 0x80, green 0x80, blue 0x40
  const Picture out = host.Render(Flat(8, 8, 100), Keys(k), 0, 1);
  const RGBQUAD q = fxhost::PixelAt(out, 3, 5);
  EXPECT_EQ(q.rgbRed, 100);
  EXPECT_EQ(q.rgbGreen, 100);
  EXPECT_EQ(q.rgbBlue, 50);
}

TEST(Light, TheAmbientFactorIsMultipliedOutInItsWrittenOrder) {
  // 85 x (((200 x 33) x 100) x 3.92156862745098e-7) comes to 21.999999999999996: 21, where exact
  // arithmetic gives 22 (85 x 200 x 33 / 25500).
  fxtest::EffectHost host("light");
  Key k;
  k.count = 0;
  k.exposure = 0;
  k.ambient = 0x00212121;
  const RGBQUAD q = fxhost::PixelAt(host.Render(Flat(8, 8, 85), Keys(k), 0, 1), 4, 4);
  EXPECT_EQ(q.rgbRed, 21);
  EXPECT_EQ(q.rgbGreen, 21);
  EXPECT_EQ(q.rgbBlue, 21);
}

TEST(Light, AtTheAimPointTheLightAddsItsColourOnce) {
  // 40 x 40 picture, default light aimed at (20, 20): I = 1, Ek = 1, so each byte becomes
  // trunc(s x colour x 0.00392156862745098): 200 x 255 -> 200, 200 x 200 -> 156.86 -> 156.
  fxtest::EffectHost host("light");
  const Picture out = host.Render(Flat(40, 40, 200), Keys(Key{}), 0, 1);
  const RGBQUAD q = fxhost::PixelAt(out, 20, 20);
  EXPECT_EQ(q.rgbRed, 200);
  EXPECT_EQ(q.rgbGreen, 156);
  EXPECT_EQ(q.rgbBlue, 156);
  // The bottom-left corner lies about 26 degrees off the aim line, outside the 15-degree cone;
  // with a black ambient nothing is left.
  const RGBQUAD corner = fxhost::PixelAt(out, 0, 39);
  EXPECT_EQ(corner.rgbRed, 0);
  EXPECT_EQ(corner.rgbGreen, 0);
  EXPECT_EQ(corner.rgbBlue, 0);
}

TEST(Light, NearTheLightTheTermSaturates) {
  // Longer exposure doubles the term: at the aim point 100 x 2 x 255 x 0.00392156862745098 = 200.
  fxtest::EffectHost host("light");
  Key k;
  k.exposure = 0;
  k.colour[0] = 0x00FFFFFF;
  const Picture out = host.Render(Flat(40, 40, 100), Keys(k), 0, 1);
  EXPECT_EQ(fxhost::PixelAt(out, 20, 20).rgbRed, 200);
  // A few pixels toward the light (up and to the left) lie nearer than Dk: bright, up to 255.
  int saturated = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) saturated += fxhost::PixelAt(out, x, y).rgbGreen == 255;
  EXPECT_GT(saturated, 0);
}

TEST(Light, MoreThanTenLightsLeaveTheResultUnwritten) {
  // The host's result picture starts at zero and stays so.
  fxtest::EffectHost host("light");
  Key k;
  k.count = 11;
  k.ambient = 0x00FFFFFF;
  const Picture out = host.Render(Flat(8, 8, 90), Keys(k), 0, 1);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) ASSERT_EQ(fxhost::PixelAt(out, x, y).rgbRed, 0);
}

TEST(Light, ChoicesOutsideTheTablesTakeTheNearestEntry) {
  fxtest::EffectHost host("light");
  const Picture in = fxtest::PinnedPicture();
  Key wild;
  wild.exposure = -3;
  wild.lights[0].distance = 99;
  wild.ambient = 0x00808080;
  Key edge = wild;
  edge.exposure = 0;
  edge.lights[0].distance = 4;
  ExpectPixels(host.Render(in, Keys(wild), 0, 1), host.Render(in, Keys(edge), 0, 1), "clamped");
  Key negative;
  negative.count = -4;
  negative.ambient = 0x00FFFFFF;
  ExpectPixels(host.Render(in, Keys(negative), 0, 1), in, "negative count");
}

// ---- Animation --------------------------------------------------------------------------------

TEST(Light, AnglesAndAimPointsMoveOverTheClipTheRestIsTheStartKeys) {
  fxtest::EffectHost host("light");
  const Picture in = fxtest::PinnedPicture();
  Key start, end;
  start.count = end.count = 2;
  start.lights[0] = Light{10, 300, 40, 2, 0, 100, 700};
  end.lights[0] = Light{5, 0, 60, 4, 1, 700, 101};
  start.lights[1] = Light{80, 45, 20, 1, 0, 400, 400};
  end.lights[1] = Light{20, 200, 90, 1, 0, 0, 800};
  end.exposure = 4;
  end.ambient = 0x00FFFFFF;
  end.colour[0] = 0x000000FF;
  // Frame 1 of 3: q = 0.5; 10 + trunc(-2.5) = 8, 300 + trunc(-150) = 150, 40 + 10 = 50,
  // 100 + 300 = 400, 700 + trunc(-299.5) = 401; distance, stationary, exposure, ambient and
  // colours are the Start key's.
  Key middle = start;
  middle.lights[0] = Light{8, 150, 50, 2, 0, 400, 401};
  middle.lights[1] = Light{50, 122, 55, 1, 0, 200, 600};
  ExpectPixels(host.Render(in, Keys(start, end), 1, 3), host.Render(in, Keys(middle), 0, 1), "frame 1 of 3");
  // The last frame reaches the End key's angles and aim points.
  Key last = start;
  for (int i = 0; i < 2; ++i) {
    last.lights[i] = end.lights[i];
    last.lights[i].distance = start.lights[i].distance;
    last.lights[i].stationary = start.lights[i].stationary;
  }
  ExpectPixels(host.Render(in, Keys(start, end), 2, 3), host.Render(in, Keys(last), 0, 1), "frame 2 of 3");
  // A one-frame clip takes the Start key.
  ExpectPixels(host.Render(in, Keys(start, end), 0, 1), host.Render(in, Keys(start), 0, 1), "one frame");
}

// ---- Pinned outputs ---------------------------------------------------------------------------

using fxtest::PinnedCase;

Key PinnedStart() {
  Key k;
  k.count = 3;
  k.ambient = 0x00303030;
  k.colour[1] = 0x00FF8000;
  k.colour[2] = 0x0040FF40;
  k.lights[1] = Light{50, 100, 30, 3, 0, 150, 200};
  k.lights[2] = Light{70, 300, 45, 1, 0, 650, 600};
  return k;
}
Key PinnedEnd() {
  Key k = PinnedStart();
  k.lights[0] = Light{80, 20, 60, 2, 0, 600, 100};
  k.lights[2].x = 100;
  return k;
}
Key PinnedEdge() {
  Key k;
  k.exposure = 0;
  k.ambient = 0x00FFFFFF;
  k.lights[0] = Light{0, 359, 90, 4, 0, 0, 800};
  return k;
}

const PinnedCase kPinned[] = {
    {"light", "default keys, one frame", {}, 0, 1, 0x31ef0215u},
    {"light", "three lights animated, frame 2 of 5", Keys(PinnedStart(), PinnedEnd()), 2, 5, 0x945415e3u},
    {"light", "elevation 0, spread 90, Longer, white ambient", Keys(PinnedEdge()), 0, 1, 0x85b532f4u},
};

using fxtest::PinnedOutput;
INSTANTIATE_TEST_SUITE_P(Light, PinnedOutput, testing::ValuesIn(kPinned),
                         fxtest::PinnedCaseName);

}  // namespace
