// DrawDib on a memory device context: bottom-up DIBs drawn 1:1 at an offset and scaled,
// source rectangles, every depth it reads, clipping, refused headers and realizing.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gdi_picture.h"
#include "win16/testing.h"

namespace {

using gditest::kWhite;
using gditest::SurfaceDC;

// A packed DIB of one depth: header, colour table, bits.
struct Dib {
  std::vector<u8> bytes;
  const BITMAPINFOHEADER* header() const {
    return reinterpret_cast<const BITMAPINFOHEADER*>(bytes.data());
  }
  // The returned pointer looks into bytes, so anything that makes bytes grow or reallocate
  // invalidates it. A change made through it alters only the stored header; bits() keeps pointing
  // at the same place because it uses colours and not the header's own fields.
  BITMAPINFOHEADER* header() { return reinterpret_cast<BITMAPINFOHEADER*>(bytes.data()); }
  // The bits follow the 40-byte header and 4 bytes per table entry, so a DIB with three colours
  // has its bits at offset 52.
  const u8* bits() const { return bytes.data() + 40 + 4 * colours; }
  size_t colours = 0;
};

// The caller supplies the rows as they lie in memory: bottom row first, each padded to a multiple
// of 4 bytes. Nothing here checks the length of bits against the width, height and depth.
Dib MakeDib(int width, int height, int bitCount, const std::vector<RGBQUAD>& table,
            const std::vector<u8>& bits) {
  Dib d;
  d.colours = table.size();
  // Sized for header and table only, so that the insert at the end puts the bits exactly where
  // bits() looks for them.
  d.bytes.resize(40 + 4 * table.size());
  BITMAPINFOHEADER h{};
  h.biSize = 40;
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = static_cast<WORD>(bitCount);
  h.biCompression = BI_RGB;
  // A table shorter than the depth allows must state its length, because 0 would mean a full one:
  // 256 entries at 8 bits.
  h.biClrUsed = static_cast<DWORD>(table.size());
  std::memcpy(d.bytes.data(), &h, 40);
  // An empty vector may return a null data(), which memcpy must not be given even for a length of
  // 0.
  if (!table.empty()) std::memcpy(d.bytes.data() + 40, table.data(), 4 * table.size());
  d.bytes.insert(d.bytes.end(), bits.begin(), bits.end());
  return d;
}

// 3 x 2, 24 bits, stride 12. Top row (stored last): red, green, blue; bottom row: white,
// black, grey 0x404040.
Dib Picture3x2() {
  // Each pixel is stored blue, green, red, so 0, 0, 0xFF is red. Three pixels take 9 bytes, and
  // three zero bytes pad the row to 12.
  return MakeDib(3, 2, 24, {},
                 {0xFF, 0xFF, 0xFF, 0, 0, 0, 0x40, 0x40, 0x40, 0, 0, 0,  //
                  0, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0, 0, 0, 0});
}

const COLORREF kTop[3] = {RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255)};
const COLORREF kBottom[3] = {RGB(255, 255, 255), RGB(0, 0, 0), RGB(0x40, 0x40, 0x40)};
// A colour that Picture3x2 does not contain, so a pixel that was never drawn cannot pass for a
// drawn one.
constexpr COLORREF kFill = RGB(1, 2, 3);

// Gives each test its own open DrawDib handle. The display depth outlives a test, so TearDown puts
// it back to 24 for the tests that follow the one realizing at 8 bits.
class DrawDib : public testing::Test {
 protected:
  void SetUp() override { hdd = DrawDibOpen(); }
  void TearDown() override {
    DrawDibClose(hdd);
    w16test::SetDisplayDepth(24);
  }
  HDRAWDIB hdd = 0;
};

TEST_F(DrawDib, BottomUpPictureAtAnOffsetOneToOne) {
  SurfaceDC dc(6, 5, kFill);
  const Dib d = Picture3x2();
  ASSERT_TRUE(DrawDibDraw(hdd, dc.hdc, 2, 1, 3, 2, d.header(), d.bits(), 0, 0, 3, 2, 0));
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x) {
      // The destination is 3 x 2 at (2, 1), so surface row 1 must show the picture's top row
      // although it is stored last. Checking all 30 pixels also shows that nothing outside the
      // rectangle changed.
      COLORREF want = kFill;
      if (x >= 2 && x < 5 && y == 1) want = kTop[x - 2];
      if (x >= 2 && x < 5 && y == 2) want = kBottom[x - 2];
      EXPECT_EQ(dc.surface.Get(x, y), want) << x << "," << y;
    }
}

TEST_F(DrawDib, ScaledNearestNeighbourAndSourceRectangles) {
  const Dib d = Picture3x2();
  {
    SurfaceDC dc(7, 5, kFill);
    ASSERT_TRUE(DrawDibDraw(hdd, dc.hdc, 1, 1, 6, 4, d.header(), d.bits(), 0, 0, 3, 2, 0));
    // Doubling makes each source pixel a 2 x 2 square: x = 5 reads column 5 / 2 = 2, and y = 2 is
    // the first line of the bottom row.
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 6; ++x)
        EXPECT_EQ(dc.surface.Get(1 + x, 1 + y), y < 2 ? kTop[x / 2] : kBottom[x / 2])
            << x << "," << y;
    EXPECT_EQ(dc.surface.Get(0, 0), kFill);
  }
  {
    SurfaceDC dc(2, 1, kFill);  // shrunk to 2 x 1: columns 0 and 1 of the top row
    ASSERT_TRUE(DrawDibDraw(hdd, dc.hdc, 0, 0, 2, 1, d.header(), d.bits(), 0, 0, 3, 2, 0));
    // Truncating x * 3 / 2 gives columns 0 and 1, so column 2 is dropped and no colours are
    // blended.
    EXPECT_EQ(dc.surface.Get(0, 0), kTop[0]);
    EXPECT_EQ(dc.surface.Get(1, 0), kTop[1]);
  }
  {
    SurfaceDC dc(2, 1, kFill);  // the source rectangle's y counts from the top
    ASSERT_TRUE(DrawDibDraw(hdd, dc.hdc, 0, 0, 2, 1, d.header(), d.bits(), 1, 1, 2, 1, 0));
    // The source rectangle starts at column 1 of the lower row and is 2 wide, so it yields black
    // and then grey.
    EXPECT_EQ(dc.surface.Get(0, 0), kBottom[1]);
    EXPECT_EQ(dc.surface.Get(1, 0), kBottom[2]);
  }
  {
    SurfaceDC dc(3, 2, kFill);  // -1 extents: the whole picture, unscaled
    ASSERT_TRUE(DrawDibDraw(hdd, dc.hdc, 0, 0, -1, -1, d.header(), d.bits(), 0, 0, -1, -1, 0));
    EXPECT_EQ(dc.surface.Get(2, 0), kTop[2]);
    EXPECT_EQ(dc.surface.Get(0, 1), kBottom[0]);
  }
}

TEST_F(DrawDib, EveryDepthReadsItsPixels) {
  // RGBQUAD lists blue, green, red and a reserved byte, the reverse of the order in RGB().
  const RGBQUAD red{0, 0, 255, 0}, teal{0x80, 0x80, 0, 0}, white{255, 255, 255, 0};
  const COLORREF kRedC = RGB(255, 0, 0), kTeal = RGB(0, 0x80, 0x80), kBlack = 0;
  struct Case {
    const char* what;
    Dib dib;
    std::vector<COLORREF> topRow;  // 3 pixels
  };
  // Packed pixels are read from the high bits down: 0x21 holds index 2 and then 1, and 0xA0 is
  // binary 10100000, giving 1, 0, 1. In 16 bits a 5-bit value of 16 widens to 16 * 8 + 16 / 4 =
  // 132. The fourth byte of a 32-bit pixel, 9 here, must not affect the colour.
  const Case cases[] = {
      // Index 3 lies beyond a 2-entry table: black.
      {"8 bits", MakeDib(3, 1, 8, {red, teal}, {1, 0, 3, 0}), {kTeal, kRedC, kBlack}},
      {"4 bits", MakeDib(3, 1, 4, {red, teal, white}, {0x21, 0x00, 0, 0}), {kWhite, kTeal, kRedC}},
      {"1 bit", MakeDib(3, 1, 1, {red, white}, {0xA0, 0, 0, 0}), {kWhite, kRedC, kWhite}},
      // 0x7C00 red, 0x03E0 green, 0x4210 (16, 16, 16) widens to 132.
      {"16 bits", MakeDib(3, 1, 16, {}, {0x00, 0x7C, 0xE0, 0x03, 0x10, 0x42, 0, 0}),
       {kRedC, RGB(0, 255, 0), RGB(132, 132, 132)}},
      {"32 bits", MakeDib(3, 1, 32, {}, {0, 0, 255, 9, 0x80, 0x80, 0, 9, 1, 2, 3, 9}),
       {kRedC, kTeal, RGB(3, 2, 1)}},
  };
  for (const Case& c : cases) {
    // A new surface for each depth, so pixels left by the previous case cannot satisfy this one.
    SurfaceDC dc(3, 1, kFill);
    ASSERT_TRUE(DrawDibDraw(hdd, dc.hdc, 0, 0, 3, 1, c.dib.header(), c.dib.bits(), 0, 0, 3, 1, 0))
        << c.what;
    for (int x = 0; x < 3; ++x) EXPECT_EQ(dc.surface.Get(x, 0), c.topRow[x]) << c.what << " " << x;
  }
}

TEST_F(DrawDib, DrawingClipsAtTheSurfaceEdge) {
  SurfaceDC dc(2, 2, kFill);
  const Dib d = Picture3x2();
  // The doubled picture starts one column left of the surface, so x = 0 shows its column 1, still
  // source column 0, and x = 1 shows its column 2, which is source column 1.
  ASSERT_TRUE(DrawDibDraw(hdd, dc.hdc, -1, 1, 6, 4, d.header(), d.bits(), 0, 0, 3, 2, 0));
  EXPECT_EQ(dc.surface.Get(0, 0), kFill);
  EXPECT_EQ(dc.surface.Get(0, 1), kTop[0]) << "the second column of the doubled picture";
  EXPECT_EQ(dc.surface.Get(1, 1), kTop[1]);
  // A destination wholly off the surface counts as success with nothing drawn, not as a refusal.
  ASSERT_TRUE(DrawDibDraw(hdd, dc.hdc, 30000, -30000, 3, 2, d.header(), d.bits(), 0, 0, 3, 2, 0));
}

TEST_F(DrawDib, RefusesWhatItCannotReadAndDrawsNothing) {
  struct Case {
    const char* what;
    void (*spoil)(BITMAPINFOHEADER&);
  };
  const Case headers[] = {
      {"small header", [](BITMAPINFOHEADER& h) { h.biSize = 12; }},
      {"absurd header", [](BITMAPINFOHEADER& h) { h.biSize = 0x10000000; }},
      {"zero width", [](BITMAPINFOHEADER& h) { h.biWidth = 0; }},
      {"negative width", [](BITMAPINFOHEADER& h) { h.biWidth = -3; }},
      {"top-down", [](BITMAPINFOHEADER& h) { h.biHeight = -2; }},
      {"absurd height", [](BITMAPINFOHEADER& h) { h.biHeight = 0x40000000; }},
      {"7 bits", [](BITMAPINFOHEADER& h) { h.biBitCount = 7; }},
      {"compressed", [](BITMAPINFOHEADER& h) { h.biCompression = 1; }},
  };
  // All the refusals share this surface, and its pixels are compared once at the end, so a single
  // stray write by one of them fails the test.
  SurfaceDC dc(3, 2, kFill);
  for (const Case& c : headers) {
    // Rebuilt for each case, so that exactly one field is wrong at a time.
    Dib d = Picture3x2();
    c.spoil(*d.header());
    EXPECT_FALSE(DrawDibDraw(hdd, dc.hdc, 0, 0, 3, 2, d.header(), d.bits(), 0, 0, 3, 2, 0))
        << c.what;
    EXPECT_FALSE(DrawDibBegin(hdd, dc.hdc, 3, 2, d.header(), 3, 2, 0)) << c.what;
  }
  const Dib d = Picture3x2();
  // With a 3 x 2 picture, 1 + 3 runs past column 3 and 1 + 2 past row 2. The negative extents are
  // -2 and -5 because -1 is accepted as the whole extent.
  const struct {
    const char* what;
    int xSrc, ySrc, dxSrc, dySrc, dxDst;
  } rects[] = {{"past the right", 1, 0, 3, 2, 3}, {"past the top", 0, 1, 3, 2, 3},
               {"negative origin", -1, 0, 2, 2, 3}, {"negative extent", 0, 0, -2, 2, 3},
               {"negative destination", 0, 0, 3, 2, -5}};
  for (const auto& r : rects)
    EXPECT_FALSE(DrawDibDraw(hdd, dc.hdc, 0, 0, r.dxDst, 2, d.header(), d.bits(), r.xSrc, r.ySrc,
                             r.dxSrc, r.dySrc, 0))
        << r.what;
  EXPECT_FALSE(DrawDibDraw(hdd, dc.hdc, 0, 0, 3, 2, d.header(), nullptr, 0, 0, 3, 2, 0));
  EXPECT_FALSE(DrawDibDraw(hdd, dc.hdc, 0, 0, 3, 2, nullptr, d.bits(), 0, 0, 3, 2, 0));
  EXPECT_FALSE(DrawDibDraw(hdd, 0, 0, 0, 3, 2, d.header(), d.bits(), 0, 0, 3, 2, 0));
  EXPECT_FALSE(DrawDibDraw(0, dc.hdc, 0, 0, 3, 2, d.header(), d.bits(), 0, 0, 3, 2, 0));
  // With DDF_DONTDRAW a valid call succeeds without painting, so it has to come before the check
  // that the surface is unchanged.
  EXPECT_TRUE(DrawDibDraw(hdd, dc.hdc, 0, 0, 3, 2, d.header(), d.bits(), 0, 0, 3, 2,
                          DDF_DONTDRAW));
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(dc.surface.Get(x, y), kFill) << x << "," << y;

  // A handle separate from hdd, which TearDown still has to close.
  const HDRAWDIB closed = DrawDibOpen();
  EXPECT_TRUE(DrawDibClose(closed));
  EXPECT_FALSE(DrawDibClose(closed));
  EXPECT_FALSE(DrawDibDraw(closed, dc.hdc, 0, 0, 3, 2, d.header(), d.bits(), 0, 0, 3, 2, 0));
}

TEST_F(DrawDib, RealizeMapsColoursOnlyOnAPaletteDisplay) {
  SurfaceDC dc(1, 1);
  const Dib deep = Picture3x2();
  const Dib indexed = MakeDib(3, 1, 8, {{0, 0, 255, 0}, {0, 255, 0, 0}, {255, 0, 0, 0}}, {0, 1, 2, 0});
  ASSERT_TRUE(DrawDibBegin(hdd, dc.hdc, 3, 1, indexed.header(), 3, 1, 0));
  EXPECT_EQ(DrawDibRealize(hdd, dc.hdc, FALSE), 0u) << "nothing to realize at 24 bits";
  // The depth changes after DrawDibBegin, and the next realize already answers for 8 bits without
  // a new begin.
  w16test::SetDisplayDepth(8);
  EXPECT_EQ(DrawDibRealize(hdd, dc.hdc, FALSE), 3u) << "the DIB's colour table";
  // A second begin without an end in between replaces the first. This DIB has no colour table, so
  // the count comes from the 256-colour halftone palette and no longer from the three entries.
  ASSERT_TRUE(DrawDibBegin(hdd, dc.hdc, 3, 2, deep.header(), 3, 2, 0));
  EXPECT_EQ(DrawDibRealize(hdd, dc.hdc, TRUE), 256u) << "a halftone palette";
  EXPECT_TRUE(DrawDibEnd(hdd));
  EXPECT_EQ(DrawDibRealize(hdd, dc.hdc, FALSE), 0u) << "nothing begun";
  EXPECT_EQ(DrawDibRealize(hdd, 0, FALSE), 0u);
}

}  // namespace
