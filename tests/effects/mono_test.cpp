// Monochrome: each pixel's grey (38 red + 75 green + 15 blue) / 128 becomes the value of a
// colour with the tint's hue and saturation; between two keys the tint's colour bytes blend.
#include <gtest/gtest.h>

#include <vector>

#include "effect_harness.h"
#include "host/picture.h"

namespace {

using fxhost::Picture;

// A key pair of two tints (Start then End), each a COLORREF with byte 3 as given.
std::vector<u8> Keys(COLORREF start, COLORREF end) {
  std::vector<u8> keys;
  for (const COLORREF c : {start, end})
    for (int k = 0; k < 4; ++k) keys.push_back(u8(c >> (8 * k)));
  return keys;
}

struct Pixel {
  u8 blue, green, red;  // picture order
  bool operator==(const Pixel&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Pixel& p) {
  return os << "blue " << int(p.blue) << ", green " << int(p.green) << ", red " << int(p.red);
}

// An 8 x 2 picture (large enough to be rendered) holding the given pixels in its top row.
Picture PictureOf(const std::vector<Pixel>& pixels) {
  Picture p = fxhost::MakePicture(8, 2, 24);
  for (size_t x = 0; x < pixels.size(); ++x) {
    fxhost::PutPixel(p, int(x), 0, RGBQUAD{pixels[x].blue, pixels[x].green, pixels[x].red, 0});
  }
  return p;
}

Pixel At(const Picture& p, int x, int y) {
  const RGBQUAD q = fxhost::PixelAt(p, x, y);
  return {q.rgbBlue, q.rgbGreen, q.rgbRed};
}

// Tints and pixels with their results worked out by hand from the conversions: the hue and
// saturation of the tint taken in picture order, the pixel's grey, then the sector's ramp.
TEST(Monochrome, PixelsTakeTheTintsHueAtTheirOwnGrey) {
  struct Case {
    const char* what;
    COLORREF tint;
    Pixel in, out;
  };
  const Case cases[] = {
      // The default grey tint has no saturation: (38 x 255) / 128 = 75 in all three bytes.
      {"default tint, red pixel", 0x7F7F7F7F, {0, 0, 255}, {75, 75, 75}},
      {"default tint, white pixel", 0x7F7F7F7F, {255, 255, 255}, {255, 255, 255}},
      {"red tint, white pixel", RGB(255, 0, 0), {255, 255, 255}, {0, 0, 255}},
      {"red tint, black pixel", RGB(255, 0, 0), {0, 0, 0}, {0, 0, 0}},
      // Hue 210, saturation 255; grey 200: chroma 200, ramp 100 in sector 3.
      {"orange tint, grey 200", RGB(255, 128, 0), {200, 200, 200}, {0, 100, 200}},
      {"blue tint, white pixel", RGB(0, 0, 255), {255, 255, 255}, {255, 0, 0}},
      // Hue 92 (maximum green, middle byte 0), saturation 242; grey 108 of (150, 100, 50):
      // chroma 102, low 6, ramp 54 in sector 1.
      {"green-cyan tint, sector 1", RGB(10, 200, 100), {50, 100, 150}, {54, 108, 6}},
      // Hue 280, saturation 191; grey 255: chroma 191, low 64, ramp 127 in sector 4.
      {"purple tint, sector 4", RGB(200, 50, 150), {255, 255, 255}, {191, 64, 255}},
      // Bytes 0 and 2 equal: byte 0 is the maximum candidate, green the maximum; hue 120,
      // saturation 128; grey 255: chroma 128, low 127 in sector 2.
      {"tie of the outer bytes", RGB(80, 160, 80), {255, 255, 255}, {127, 255, 127}},
      // Hue 150 (maximum green, middle red), saturation 255; grey 255: ramp 128 in sector 2.
      {"yellow-green tint, sector 2", RGB(100, 200, 0), {255, 255, 255}, {0, 255, 128}},
      // Hue 330 (maximum blue, middle red), saturation 255; grey 255: ramp 128 in sector 5.
      {"violet tint, sector 5", RGB(100, 0, 200), {255, 255, 255}, {255, 0, 127}},
      // Hue 300 + 60 = 360 (sector 6, as sector 0): grey 200 gives chroma 200 and no ramp.
      {"hue 360", RGB(1, 0, 255), {200, 200, 200}, {200, 0, 0}},
  };
  fxtest::EffectHost host("mono");
  for (const Case& c : cases) {
    const Picture out = host.Render(PictureOf({c.in}), Keys(c.tint, c.tint), 0, 1);
    EXPECT_EQ(At(out, 0, 0), c.out) << c.what;
  }
}

TEST(Monochrome, EveryPixelOfEveryRowIsRenderedAndPaddingIsNotWritten) {
  fxtest::EffectHost host("mono");
  // 7 pixels make rows of 21 bytes and 3 of padding; the tint is pure red.
  const Picture in = fxtest::PinnedPicture(7, 9);
  const Picture out = host.Render(in, Keys(RGB(255, 0, 0), RGB(255, 0, 0)), 0, 1);
  const int stride = int(fxhost::Stride(7, 24));
  for (int y = 0; y < in.height; ++y) {
    for (int x = 0; x < in.width; ++x) {
      const Pixel p = At(in, x, y);
      const u8 grey = u8((38 * p.red + 75 * p.green + 15 * p.blue) / 128);
      EXPECT_EQ(At(out, x, y), (Pixel{0, 0, grey})) << x << ", " << y;
    }
    for (int k = 21; k < stride; ++k) EXPECT_EQ(out.bits[size_t(y) * stride + k], 0);
  }
}

// The grey tint and two coloured ones: every pixel of pictures of every row length class, at one
// and at three threads, takes the shade of its grey that a picture of the 256 greys shows.
TEST(Monochrome, EveryPictureSizeAndThreadCountShadesByTheGrey) {
  fxtest::EffectHost host("mono");
  Picture greys = fxhost::MakePicture(256, 1, 24);
  for (int g = 0; g < 256; ++g) fxhost::PutPixel(greys, g, 0, RGBQUAD{u8(g), u8(g), u8(g), 0});
  for (const COLORREF tint : {RGB(0x7F, 0x7F, 0x7F), RGB(255, 128, 0), RGB(20, 90, 200)}) {
    const std::vector<u8> keys = Keys(tint, tint);
    const Picture shades = host.Render(greys, keys, 0, 1);
    for (auto [width, height] : fxtest::RowSizeClasses()) {
      const Picture in = fxtest::PinnedPicture(width, height);
      const int stride = int(fxhost::Stride(width, 24));
      for (const char* threads : {"1", "3"}) {
        const Picture out = fxtest::RenderWithThreads(host, threads, in, keys, 0, 1);
        ASSERT_EQ(out.bits.size(), in.bits.size());
        for (int y = 0; y < height; ++y) {
          for (int x = 0; x < width; ++x) {
            const Pixel p = At(in, x, y);
            const int grey = (38 * p.red + 75 * p.green + 15 * p.blue) / 128;
            ASSERT_EQ(At(out, x, y), At(shades, grey, 0))
                << width << " x " << height << " at FX_THREADS=" << threads << ": " << x << ", " << y;
          }
          for (int k = 3 * width; k < stride; ++k) ASSERT_EQ(out.bits[size_t(y) * stride + k], 0);
        }
      }
    }
  }
}

// A frame between the keys renders as a one-frame clip of the blended tint: each colour byte
// s + trunc((e - s) x i / (n - 1)), a falling byte staying nearer its Start value.
TEST(Monochrome, FramesBetweenTheKeysBlendTheTintsColourBytes) {
  fxtest::EffectHost host("mono");
  const Picture in = fxtest::PinnedPicture(8, 7);
  struct Case {
    COLORREF start, end;
    int frame, count;
    COLORREF blended;
  };
  const Case cases[] = {
      {RGB(255, 0, 0), RGB(0, 0, 255), 2, 5, RGB(128, 0, 127)},
      {RGB(10, 200, 40), RGB(5, 100, 240), 1, 3, RGB(8, 150, 140)},
      {RGB(10, 200, 40), RGB(5, 100, 240), 2, 3, RGB(5, 100, 240)},
      {RGB(10, 200, 40), RGB(5, 100, 240), 0, 3, RGB(10, 200, 40)},
  };
  for (const Case& c : cases) {
    const Picture blended = host.Render(in, Keys(c.start, c.end), c.frame, c.count);
    const Picture expected = host.Render(in, Keys(c.blended, c.blended), 0, 1);
    EXPECT_EQ(blended.bits, expected.bits) << "frame " << c.frame << " of " << c.count;
  }
  // A one-frame clip renders the Start key alone.
  const COLORREF start = RGB(0, 90, 200) | 0xAB000000u;
  EXPECT_EQ(host.Render(in, Keys(start, RGB(255, 255, 0)), 0, 1).bits,
            host.Render(in, Keys(start, start), 0, 1).bits);
}

const fxtest::PinnedCase kPinned[] = {
    {"mono", "default keys, one frame", {}, 0, 1, 0xef8a1476u},
    {"mono", "orange to blue, frame 3 of 7", Keys(RGB(255, 128, 0), RGB(20, 60, 250)), 3, 7, 0xe9964205u},
    {"mono", "hue 360 at full saturation", Keys(RGB(1, 0, 255), RGB(1, 0, 255)), 0, 1, 0x2dd855d4u},
};

using fxtest::PinnedOutput;
INSTANTIATE_TEST_SUITE_P(Mono, PinnedOutput, testing::ValuesIn(kPinned),
                         fxtest::PinnedCaseName);

}  // namespace
