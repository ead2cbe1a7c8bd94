// BMP reading of every accepted depth and orientation, writing, and malformed files.
#include <gtest/gtest.h>

#include <climits>
#include <functional>

#include "host/bmp.h"
#include "test_bmp.h"

namespace {

using fxhost::DecodeBmp;
using fxhost::Picture;
using fxhost::PixelAt;
using fxhost_test::Encode;
using fxhost_test::Put16;
using fxhost_test::Put32;
using fxhost_test::TestBmp;

// Builds small BMP files in memory, decodes them and compares the pixels as colours, so one
// expected list serves every depth and both row orders. The reading tests fill a TestBmp with
// pixels in picture order, top row first, and leave the file's layout to Encode; MustDecode turns
// the bytes into a Picture and ExpectColours checks it through At. The refusal tests start from
// bytes that decode, spoil one thing and look for a fragment of the error text, which shows that
// the intended check refused the file.
struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};

Rgb At(const Picture& p, int x, int y) {
  const RGBQUAD q = PixelAt(p, x, y);
  return Rgb{q.rgbRed, q.rgbGreen, q.rgbBlue};
}

// Six distinct colours of a 3 x 2 picture, top row first.
const Rgb kColours[6] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255},
                         {10, 20, 30}, {255, 255, 255}, {0, 0, 0}};

// The ASSERT lines leave only this helper, not the calling test, but they keep the loop from
// reading pixels outside a picture of another size. Index 4 stands for x = 4 % 3 = 1, y = 4 / 3 =
// 1, the middle of the bottom row.
void ExpectColours(const Picture& p, const Rgb (&expected)[6]) {
  ASSERT_EQ(p.width, 3);
  ASSERT_EQ(p.height, 2);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(At(p, i % 3, i / 3), expected[i]) << "pixel " << i;
}

// Uses EXPECT because the ASSERT macros return without a value and so can't stand in a function
// that returns a Picture. After a failed decode the caller still gets p and goes on, so its own
// size checks must come before any pixel access.
Picture MustDecode(const std::vector<u8>& file) {
  Picture p;
  std::string error;
  EXPECT_TRUE(DecodeBmp(file, p, error)) << error;
  return p;
}

TEST(BmpRead, TwentyFourBitBottomUpAndTopDown) {
  for (bool topDown : {false, true}) {
    TestBmp b;
    b.topDown = topDown;
    // Each pixel is one number with red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7:
    // (10, 20, 30) becomes 0x0A141E.
    for (const Rgb& c : kColours) b.pixels.push_back(u32(c.r) << 16 | c.g << 8 | c.b);
    const Picture p = MustDecode(Encode(b));
    EXPECT_EQ(p.bitCount, 24);
    ExpectColours(p, kColours);
  }
}

TEST(BmpRead, EightBitKeepsIndexesAndPadsTheColourTable) {
  for (bool topDown : {false, true}) {
    TestBmp b;
    b.bitCount = 8;
    b.topDown = topDown;
    for (const Rgb& c : kColours)
      b.palette.push_back(RGBQUAD{u8(c.b), u8(c.g), u8(c.r), 0});
    // Pixel i holds index i and table entry i holds colour i, so the decoded colours must again
    // equal kColours.
    b.pixels = {0, 1, 2, 3, 4, 5};
    const Picture p = MustDecode(Encode(b));
    EXPECT_EQ(p.bitCount, 8);
    ASSERT_EQ(p.colours.size(), 256u);
    EXPECT_EQ(p.colours[6].rgbRed, 0);  // past the file's six entries: black
    ExpectColours(p, kColours);
    // Top row first in the file or not, row 0 of the picture's memory is the bottom row.
    EXPECT_EQ(p.bits[0], 3);
    // Three index bytes are padded to a row of four, so offset 4 starts the second row in memory,
    // which is the top row with first index 0.
    EXPECT_EQ(p.bits[4], 0);
  }
}

TEST(BmpRead, SixteenBitFiveFiveFiveAndBitfields) {
  // 5-5-5 without masks.
  TestBmp b;
  b.bitCount = 16;
  // The last pixel has red 16 of 31 and pins the scaling: 16 * 255 / 31 drops its remainder and
  // gives 131, where rounding or repeating the high bits would give 132. Full and zero channels
  // alone could not tell these apart.
  b.pixels = {0x7C00, 0x03E0, 0x001F, 0x0000, 0x7FFF, 16 << 10};
  const Picture p = MustDecode(Encode(b));
  EXPECT_EQ(p.bitCount, 24);
  ExpectColours(p, {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {0, 0, 0}, {255, 255, 255}, {16 * 255 / 31, 0, 0}});

  // 5-6-5 through bit-field masks after a 40-byte header, top-down.
  TestBmp m = b;
  // Compression 3 means bit fields: the three masks, in the order red, green, blue, say where each
  // channel lies. Green now has six bits, so its half value is 32 * 255 / 63 = 129, again with the
  // remainder dropped.
  m.compression = 3;
  m.masks = {0xF800, 0x07E0, 0x001F};
  m.topDown = true;
  m.pixels = {0xF800, 0x07E0, 0x001F, 0x0000, 0xFFFF, 32 << 5};
  ExpectColours(MustDecode(Encode(m)),
                {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {0, 0, 0}, {255, 255, 255}, {0, 32 * 255 / 63, 0}});
}

TEST(BmpRead, ThirtyTwoBitPlainAndBitfieldsInALongHeader) {
  TestBmp b;
  b.bitCount = 32;
  // The 0xEE in the top byte belongs to no colour channel of a plain 32-bit pixel, so it must not
  // disturb the three below it.
  for (const Rgb& c : kColours) b.pixels.push_back(0xEE000000u | u32(c.r) << 16 | c.g << 8 | c.b);
  ExpectColours(MustDecode(Encode(b)), kColours);

  // Masks inside a 108-byte header, channels in an unusual order.
  TestBmp m = b;
  m.headerSize = 108;
  m.compression = 3;
  // Red sits in the low byte and blue in the third, the reverse of the plain layout. A reader that
  // ignored the masks would swap them: (10, 20, 30) is stored as 0x1E140A.
  m.masks = {0x000000FF, 0x0000FF00, 0x00FF0000};
  // The copy of b brought its six pixels along; without this the new ones would follow them and
  // the old ones would be decoded.
  m.pixels.clear();
  for (const Rgb& c : kColours) m.pixels.push_back(u32(c.b) << 16 | c.g << 8 | c.r);
  ExpectColours(MustDecode(Encode(m)), kColours);
}

TEST(BmpWrite, RoundTripsEachDepth) {
  for (int depth : {8, 16, 24, 32}) {
    Picture p = fxhost::MakePicture(5, 3, depth);
    // Fills the row padding too. The factor 37 is odd, so the byte values repeat only after 256
    // steps and a shifted row or column shows up.
    for (size_t i = 0; i < p.bits.size(); ++i) p.bits[i] = static_cast<u8>(i * 37 + 11);
    const std::vector<u8> file = fxhost::EncodeBmp(p);
    const Picture back = MustDecode(file);
    ASSERT_EQ(back.width, 5);
    ASSERT_EQ(back.height, 3);
    // The 16-bit and 32-bit pictures come back as 24-bit ones, so the comparison below goes by
    // colour and not by raw bytes, whose row lengths differ.
    EXPECT_EQ(back.bitCount, depth == 8 ? 8 : 24);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x)
        EXPECT_EQ(At(back, x, y), At(p, x, y)) << depth << " bits " << x << "," << y;
  }
}

TEST(BmpRead, MissingFileNamesThePath) {
  Picture p;
  std::string error;
  EXPECT_FALSE(fxhost::ReadBmpFile("/nonexistent/frame.bmp", p, error));
  EXPECT_NE(error.find("/nonexistent/frame.bmp"), std::string::npos);
}

// A valid 3 x 2 24-bit file, then a change that breaks it.
struct Malformed {
  const char* name;
  // Edits the file in place and may also shorten it. The fixed type lets the generic lambdas of
  // the tables share one vector.
  std::function<void(std::vector<u8>&)> spoil;
  const char* expected;  // part of the message
};

// Gives both tables a file that decodes as it stands, so a refusal comes from the spoiling alone.
// The 8-bit form has four table entries, and its pixels all use index 1, which lies inside them.
std::vector<u8> ValidFile(int bitCount = 24) {
  TestBmp b;
  b.bitCount = bitCount;
  if (bitCount == 8) b.palette.assign(4, RGBQUAD{1, 2, 3, 0});
  b.pixels.assign(6, 1);
  return Encode(b);
}

// Several cases aim at arithmetic limits. Height 0x80000000 has no positive counterpart in 32
// bits, 32767 x 32767 pixels of four bytes exceed a signed 32-bit count, and a pixel offset of
// 0xFFFFFFF0 would wrap round to a small number if the pixel size were added in 32 bits.
TEST(BmpRead, MalformedFilesGiveAClearErrorAndNoCrash) {
  const std::vector<Malformed> cases = {
      {"empty", [](auto& f) { f.clear(); }, "too short"},
      {"inside the file header", [](auto& f) { f.resize(13); }, "too short"},
      {"inside the info header", [](auto& f) { f.resize(30); }, "ends inside its bitmap header"},
      {"no signature", [](auto& f) { f[0] = 'X'; }, "not a BMP"},
      {"OS/2 header", [](auto& f) { Put32(f, 14, 12); }, "OS/2"},
      {"odd header size", [](auto& f) { Put32(f, 14, 41); }, "header size"},
      {"huge header size", [](auto& f) { Put32(f, 14, 0xFFFFFFFF); }, "header size"},
      {"long header past the end", [](auto& f) { Put32(f, 14, 124); f.resize(100); }, "ends inside"},
      {"zero width", [](auto& f) { Put32(f, 18, 0); }, "bad picture size"},
      {"negative width", [](auto& f) { Put32(f, 18, 0xFFFFFFFF); }, "bad picture size"},
      {"zero height", [](auto& f) { Put32(f, 22, 0); }, "bad picture size"},
      {"most negative height", [](auto& f) { Put32(f, 22, 0x80000000u); }, "too large"},
      {"too wide", [](auto& f) { Put32(f, 18, 40000); }, "too large"},
      {"too many pixels", [](auto& f) { Put32(f, 18, 32767); Put32(f, 22, 32767); Put16(f, 28, 32); },
       "too large"},
      {"two planes", [](auto& f) { Put16(f, 26, 2); }, "plane"},
      {"4-bit", [](auto& f) { Put16(f, 28, 4); }, "not supported"},
      {"0-bit", [](auto& f) { Put16(f, 28, 0); }, "not supported"},
      {"RLE", [](auto& f) { Put32(f, 30, 1); }, "RLE"},
      {"JPEG", [](auto& f) { Put32(f, 30, 4); }, "compression"},
      {"bit-fields on 24 bits", [](auto& f) { Put32(f, 30, 3); }, "bit-field"},
      {"pixels truncated by one byte", [](auto& f) { f.pop_back(); }, "truncated"},
      {"pixel offset past the end", [](auto& f) { Put32(f, 10, 0xFFFFFFF0u); }, "truncated"},
      {"pixel offset inside the headers", [](auto& f) { Put32(f, 10, 20); }, "inside the headers"},
      {"taller than the file", [](auto& f) { Put32(f, 22, 3000); }, "truncated"},
  };
  for (const Malformed& c : cases) {
    // A fresh file for each case keeps one change from hiding the next.
    std::vector<u8> file = ValidFile();
    c.spoil(file);
    Picture p;
    std::string error;
    EXPECT_FALSE(DecodeBmp(file, p, error)) << c.name;
    EXPECT_NE(error.find(c.expected), std::string::npos) << c.name << ": " << error;
  }
}

// Offset 46 holds the number of colours used. A count of 200 is allowed in itself but needs 800
// bytes of table, and 0 stands for the full 256 entries, 1024 bytes, while the file has room for
// four.
TEST(BmpRead, MalformedColourTablesAndMasks) {
  const std::vector<Malformed> eightBit = {
      {"more than 256 colours", [](auto& f) { Put32(f, 46, 300); }, "256"},
      {"table over the pixels", [](auto& f) { Put32(f, 46, 200); }, "colour table"},
      {"all 256 entries implied, room for 4", [](auto& f) { Put32(f, 46, 0); }, "colour table"},
  };
  for (const Malformed& c : eightBit) {
    std::vector<u8> file = ValidFile(8);
    c.spoil(file);
    Picture p;
    std::string error;
    EXPECT_FALSE(DecodeBmp(file, p, error)) << c.name;
    EXPECT_NE(error.find(c.expected), std::string::npos) << c.name << ": " << error;
  }

  TestBmp b;
  b.bitCount = 16;
  b.compression = 3;
  b.pixels.assign(6, 0);
  // In each set the first mask is the bad one: 0x0F0F has a gap between its two groups of bits,
  // and 0x1F0000 starts at bit 16, above the top bit of a 16-bit pixel.
  const std::vector<std::pair<std::array<u32, 3>, const char*>> masks = {
      {{0x0F0F, 0x00F0, 0x0000}, "one run"},
      {{0x1F0000, 0x07E0, 0x001F}, "reaches past"},
  };
  for (const auto& [m, expected] : masks) {
    b.masks = m;
    Picture p;
    std::string error;
    EXPECT_FALSE(DecodeBmp(Encode(b), p, error));
    EXPECT_NE(error.find(expected), std::string::npos) << error;
  }
  // The masks after a 40-byte header must lie before the pixels and inside the file.
  std::vector<u8> file = Encode(b);
  // The headers end at 14 + 40 = 54 and three masks of four bytes need the space up to 66, so
  // pixels at 58 leave room for just one.
  Put32(file, 10, 54 + 4);
  Picture p;
  std::string error;
  EXPECT_FALSE(DecodeBmp(file, p, error));
  EXPECT_NE(error.find("mask"), std::string::npos) << error;
}

}  // namespace
