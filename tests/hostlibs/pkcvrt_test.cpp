// PkConvertImage: hand-computed conversions of small pictures with row padding, from every
// source depth and to every destination depth, and the pictures it refuses.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "hostlibs/pkcvrt.h"

namespace {

// A header followed by its colour table, as the library reads them.
struct Header {
  std::vector<u8> bytes;
  // Views the vector's own storage, so the pointer holds only while bytes is neither resized nor
  // destroyed.
  const BITMAPINFOHEADER* get() const {
    return reinterpret_cast<const BITMAPINFOHEADER*>(bytes.data());
  }
  // Lets a test change single header fields in place while the colour table behind them stays as
  // it is.
  BITMAPINFOHEADER& edit() { return *reinterpret_cast<BITMAPINFOHEADER*>(bytes.data()); }
};

// With countTable false, the table is present but biClrUsed stays 0, which in a bitmap header
// means the full number of entries for the depth.
Header MakeHeader(int width, int height, int bitCount, const std::vector<RGBQUAD>& table = {},
                  bool countTable = true) {
  BITMAPINFOHEADER h{};
  h.biSize = 40;
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = static_cast<WORD>(bitCount);
  h.biCompression = BI_RGB;
  h.biClrUsed = countTable ? static_cast<DWORD>(table.size()) : 0;
  Header out;
  // The table follows the 40-byte header directly, four bytes per entry.
  out.bytes.resize(40 + 4 * table.size());
  std::memcpy(out.bytes.data(), &h, 40);
  // An empty vector may return a null data pointer, which memcpy must not be given.
  if (!table.empty()) std::memcpy(out.bytes.data() + 40, table.data(), 4 * table.size());
  return out;
}

struct Conversion {
  const char* what;
  Header src;
  std::vector<u8> srcBits;
  Header dst;
  std::vector<u8> expected;  // the destination bits, padding included
};

void Check(const Conversion& c) {
  SCOPED_TRACE(c.what);
  const std::vector<u8> before = c.srcBits;
  const std::vector<u8> headerBefore = c.src.bytes;
  // Sized exactly as the expected result and filled with 0xCC, so that a byte the conversion
  // leaves unwritten shows up, row padding included. Padding must come out as 0.
  std::vector<u8> out(c.expected.size(), 0xCC);
  ASSERT_EQ(PkConvertImage(c.srcBits.data(), c.src.get(), out.data(), c.dst.get()), 1);
  EXPECT_EQ(out, c.expected);
  // Source bits and header are compared with copies made before the call, since a conversion that
  // used them as scratch space could still give the right output.
  EXPECT_EQ(c.srcBits, before) << "the source is left untouched";
  EXPECT_EQ(c.src.bytes, headerBefore);
}

// RGBQUAD stores blue, green, red, the same order as a 24-bit pixel, so entry 0 appears in the
// output as the bytes 10, 20, 30.
const RGBQUAD kTable[3] = {{10, 20, 30, 0}, {40, 50, 60, 0}, {255, 0, 128, 0}};

// The 0xEE bytes are row padding; code that advanced by the width of 3 instead of the stride of 4
// would take one for an index. The index beyond the table gives black.
TEST(PkConvertImage, EightBitsToTwentyFourWithPadding) {
  // 3 x 2: stride 4 in, 12 out. Rows in bitmap order; index 5 lies beyond the 3-entry table.
  Check({"8 to 24", MakeHeader(3, 2, 8, {kTable[0], kTable[1], kTable[2]}),
         {0, 1, 2, 0xEE,  //
          2, 2, 5, 0xEE},
         MakeHeader(3, 2, 24),
         {10, 20, 30, 40, 50, 60, 255, 0, 128, 0, 0, 0,  //
          255, 0, 128, 255, 0, 128, 0, 0, 0, 0, 0, 0}});
}

// Grey 16 becomes 16 << 3 | 16 >> 2 = 128 + 4 = 132, and 31 becomes 255, so full intensity stays
// full. The word 0x8400 has the ignored top bit and red 1, which gives red 8.
TEST(PkConvertImage, SixteenBitsToTwentyFourWidensEachChannel) {
  // 5-5-5 words, little-endian, stride 8: white, blue 1, red 1 (top bit ignored); grey 16,
  // green 31, blue 31. A channel of v becomes v << 3 | v >> 2.
  Check({"16 to 24", MakeHeader(3, 2, 16),
         {0xFF, 0x7F, 0x01, 0x00, 0x00, 0x84, 0xEE, 0xEE,  //
          0x10, 0x42, 0xE0, 0x03, 0x1F, 0x00, 0xEE, 0xEE},
         MakeHeader(3, 2, 24),
         {255, 255, 255, 8, 0, 0, 0, 0, 8, 0, 0, 0,  //
          132, 132, 132, 0, 255, 0, 255, 0, 0, 0, 0, 0}});
}

TEST(PkConvertImage, EverySourceAndDestinationDepth) {
  const RGBQUAD black{0, 0, 0, 0}, white{255, 255, 255, 0};
  // Sixteen entries are needed because the 4-bit case leaves the count at 0. Its bytes 0xF1, 0x0E
  // are read high half first as 15, 1, 0; the last half lies past the width of 3 and is ignored.
  std::vector<RGBQUAD> sixteen(16, black);
  sixteen[15] = white;
  sixteen[1] = kTable[1];
  // Three pixels with the colours of kTable in blue, green, red order, then three padding bytes to
  // reach the 12-byte stride.
  const std::vector<u8> bgr3x1 = {10, 20, 30, 40, 50, 60, 255, 0, 128, 0, 0, 0};
  // One-bit pixels run from the highest bit down: 0xA5, 0x80 is 1010010110 over ten pixels. The
  // fourth byte of a 32-bit pixel is dropped on reading and written as 0. In 5-5-5, the colour
  // (30, 20, 10) gives 3, 2, 1, or 0x0C41, stored low byte first.
  const Conversion cases[] = {
      {"1 to 24, 10 pixels", MakeHeader(10, 1, 1, {black, white}), {0xA5, 0x80, 0xEE, 0xEE},
       MakeHeader(10, 1, 24),
       {255, 255, 255, 0, 0, 0, 255, 255, 255, 0, 0, 0, 0, 0, 0, 255, 255, 255, 0, 0, 0,
        255, 255, 255, 255, 255, 255, 0, 0, 0, 0, 0}},
      {"4 to 24, full table", MakeHeader(3, 1, 4, sixteen, false), {0xF1, 0x0E, 0xEE, 0xEE},
       MakeHeader(3, 1, 24), {255, 255, 255, 40, 50, 60, 0, 0, 0, 0, 0, 0}},
      {"32 to 24", MakeHeader(2, 1, 32), {1, 2, 3, 99, 4, 5, 6, 99}, MakeHeader(2, 1, 24),
       {1, 2, 3, 4, 5, 6, 0, 0}},
      {"24 to 32", MakeHeader(3, 1, 24), bgr3x1, MakeHeader(3, 1, 32),
       {10, 20, 30, 0, 40, 50, 60, 0, 255, 0, 128, 0}},
      // Top 5 bits of each channel: (128, 0, 255) -> 16, 0, 31 = 0x401F.
      {"24 to 16", MakeHeader(3, 1, 24), bgr3x1, MakeHeader(3, 1, 16),
       {0x41, 0x0C, 0xC5, 0x1C, 0x1F, 0x40, 0, 0}},
      {"24 to 8, exact entries", MakeHeader(3, 1, 24), bgr3x1,
       MakeHeader(3, 1, 8, {kTable[2], kTable[0], kTable[1]}), {1, 2, 0, 0}},
      // (58, 52, 45) is nearest (60, 50, 40); (33, 18, 12) is nearest (30, 20, 10), which
      // entries 1 and 3 both hold: the lower index wins.
      {"24 to 8, nearest entries", MakeHeader(2, 1, 24), {45, 52, 58, 12, 18, 33, 0xEE, 0xEE},
       MakeHeader(2, 1, 8, {kTable[2], kTable[0], kTable[1], kTable[0]}), {2, 1, 0, 0}},
      // 3-3-2: (128, 0, 255) gives red 100, green 000, blue 11: 0x83.
      {"24 to 8, fixed palette", MakeHeader(3, 1, 24), bgr3x1, MakeHeader(3, 1, 8),
       {0x00, 0x24, 0x83, 0}},
  };
  for (const Conversion& c : cases) Check(c);
}

// The colour table follows the header, whatever its length: a 124-byte header (its extra
// fields left zero) puts entry 1 at byte 128, where a table read at byte 40 would find zeros.
TEST(PkConvertImage, ColourTableFollowsALongerHeader) {
  const RGBQUAD red{0, 0, 255, 0}, green{0, 255, 0, 0};
  for (int bitCount : {1, 4, 8}) {
    SCOPED_TRACE(bitCount);
    const Header short40 = MakeHeader(2, 1, bitCount, {green, red});
    Header src;
    src.bytes.assign(124, 0);
    std::memcpy(src.bytes.data(), short40.bytes.data(), 40);
    src.edit().biSize = 124;
    src.bytes.insert(src.bytes.end(), short40.bytes.begin() + 40, short40.bytes.end());
    // Pixel 0 takes entry 1, pixel 1 entry 0.
    const u8 first = bitCount == 1 ? 0x80 : bitCount == 4 ? 0x10 : 1;
    const std::vector<u8> bits = {first, 0, 0, 0};
    Check({"palette after 124 bytes", src, bits, MakeHeader(2, 1, 24),
           {0, 0, 255, 0, 255, 0, 0, 0}});
  }
}

TEST(PkConvertImage, RefusedPicturesWriteNothing) {
  struct Case {
    const char* what;
    void (*spoil)(BITMAPINFOHEADER& src, BITMAPINFOHEADER& dst);
  };
  const Case cases[] = {
      {"4-bit destination", [](BITMAPINFOHEADER&, BITMAPINFOHEADER& d) { d.biBitCount = 4; }},
      {"2-bit source", [](BITMAPINFOHEADER& s, BITMAPINFOHEADER&) { s.biBitCount = 2; }},
      {"width differs", [](BITMAPINFOHEADER&, BITMAPINFOHEADER& d) { d.biWidth = 4; }},
      {"height differs", [](BITMAPINFOHEADER&, BITMAPINFOHEADER& d) { d.biHeight = 1; }},
      {"top-down", [](BITMAPINFOHEADER& s, BITMAPINFOHEADER& d) { s.biHeight = d.biHeight = -2; }},
      {"zero width", [](BITMAPINFOHEADER& s, BITMAPINFOHEADER& d) { s.biWidth = d.biWidth = 0; }},
      {"compressed", [](BITMAPINFOHEADER& s, BITMAPINFOHEADER&) { s.biCompression = 1; }},
      {"header of 12 bytes", [](BITMAPINFOHEADER& s, BITMAPINFOHEADER&) { s.biSize = 12; }},
  };
  const std::vector<u8> bits(24, 7);
  for (const Case& c : cases) {
    Header src = MakeHeader(3, 2, 24), dst = MakeHeader(3, 2, 32);
    c.spoil(src.edit(), dst.edit());
    std::vector<u8> out(64, 0xCC);
    EXPECT_EQ(PkConvertImage(bits.data(), src.get(), out.data(), dst.get()), 0) << c.what;
    EXPECT_EQ(out, std::vector<u8>(64, 0xCC)) << c.what;
  }
  const Header h = MakeHeader(3, 2, 24);
  std::vector<u8> out(24);
  EXPECT_EQ(PkConvertImage(nullptr, h.get(), out.data(), h.get()), 0);
  EXPECT_EQ(PkConvertImage(bits.data(), nullptr, out.data(), h.get()), 0);
  EXPECT_EQ(PkConvertImage(bits.data(), h.get(), nullptr, h.get()), 0);
  EXPECT_EQ(PkConvertImage(bits.data(), h.get(), out.data(), nullptr), 0);
}

}  // namespace
