// Drawing objects and what a device reports: stock objects, selecting and deleting objects,
// GetObject, device capabilities at 24 and 8 bits, palettes and bitmaps from a module.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "gdi_picture.h"
#include "win16/testing.h"

namespace {

using gditest::kBlack;
using gditest::kRed;
using gditest::SurfaceDC;

// The display depth is shared by all device contexts and outlives a test. It is set to 24 on both
// sides, so a test may switch to 8 bits without depending on its neighbours or disturbing them.
class GdiObjects : public testing::Test {
 protected:
  void SetUp() override { w16test::SetDisplayDepth(24); }
  void TearDown() override { w16test::SetDisplayDepth(24); }
};

TEST_F(GdiObjects, StockObjectsHaveTheirColoursAndAreNeverDeleted) {
  const struct {
    int index;
    COLORREF colour;
  } brushes[] = {{WHITE_BRUSH, RGB(255, 255, 255)}, {LTGRAY_BRUSH, 0xC0C0C0},
                 {GRAY_BRUSH, 0x808080},           {DKGRAY_BRUSH, 0x404040},
                 {BLACK_BRUSH, 0}};
  // The surface starts red, which none of the listed brushes paints, so even the first comparison
  // proves that FillRect drew.
  SurfaceDC dc(1, 1, kRed);
  const RECT pixel{0, 0, 1, 1};
  for (const auto& b : brushes) {
    const HBRUSH brush = static_cast<HBRUSH>(GetStockObject(b.index));
    ASSERT_NE(brush, 0);
    EXPECT_EQ(GetStockObject(b.index), brush) << "the same handle every time";
    // Deleting a stock object reports success but leaves it alive, so code that deletes whatever
    // brush it holds does no harm.
    EXPECT_TRUE(DeleteObject(brush));
    FillRect(dc.hdc, &pixel, brush);  // still usable after the delete
    EXPECT_EQ(GetPixel(dc.hdc, 0, 0), b.colour) << "stock brush " << b.index;
  }
  // The last brush left the pixel black. Refilling with red makes a hollow brush that paints
  // anything visible.
  dc.surface.Resize(1, 1, kRed);
  FillRect(dc.hdc, &pixel, static_cast<HBRUSH>(GetStockObject(HOLLOW_BRUSH)));
  EXPECT_EQ(GetPixel(dc.hdc, 0, 0), kRed) << "the hollow brush paints nothing";
  EXPECT_NE(GetStockObject(WHITE_PEN), GetStockObject(BLACK_PEN));
  EXPECT_NE(GetStockObject(NULL_PEN), 0);
  // Index 9 is the gap between NULL_PEN, 8, and the stock fonts, which start at 10.
  EXPECT_EQ(GetStockObject(9), 0);
  EXPECT_EQ(GetStockObject(-1), 0);
}

TEST_F(GdiObjects, SelectReturnsThePreviousOfItsKindAndSelectedObjectsStay) {
  // Counted before the device context exists. The later total of exactly two more shows that
  // neither the context nor its default pen and brush are included.
  const long live = w16test::LiveGdiObjects();
  SurfaceDC dc(2, 2);
  const HPEN pen = CreatePen(PS_SOLID, 1, kRed);
  const HBRUSH brush = CreateSolidBrush(kRed);
  ASSERT_TRUE(pen && brush);
  EXPECT_EQ(w16test::LiveGdiObjects(), live + 2);

  EXPECT_EQ(SelectObject(dc.hdc, pen), GetStockObject(BLACK_PEN)) << "the default pen";
  EXPECT_EQ(SelectObject(dc.hdc, brush), GetStockObject(WHITE_BRUSH)) << "the default brush";
  // Selecting another pen hands back ours and so frees it for deletion. The brush is still
  // selected at this point, which is why its first delete fails and the one after NULL_BRUSH
  // replaces it succeeds.
  EXPECT_EQ(SelectObject(dc.hdc, GetStockObject(WHITE_PEN)), pen);
  EXPECT_FALSE(DeleteObject(brush)) << "still selected";
  EXPECT_EQ(SelectObject(dc.hdc, GetStockObject(NULL_BRUSH)), brush);
  EXPECT_TRUE(DeleteObject(brush));
  EXPECT_TRUE(DeleteObject(pen));
  EXPECT_FALSE(DeleteObject(pen)) << "already deleted";
  EXPECT_EQ(w16test::LiveGdiObjects(), live);

  EXPECT_EQ(SelectObject(dc.hdc, pen), 0) << "a deleted object";
  EXPECT_EQ(SelectObject(0, GetStockObject(BLACK_PEN)), 0) << "no device context";
  EXPECT_EQ(CreatePen(7, 1, kBlack), 0) << "unknown pen style";
}

TEST_F(GdiObjects, DeviceCapabilitiesFollowTheDisplayDepth) {
  SurfaceDC dc(1, 1);
  EXPECT_EQ(GetDeviceCaps(dc.hdc, BITSPIXEL), 24);
  EXPECT_EQ(GetDeviceCaps(dc.hdc, PLANES), 1);
  EXPECT_GT(GetDeviceCaps(dc.hdc, HORZRES), 0);
  EXPECT_GT(GetDeviceCaps(dc.hdc, VERTRES), 0);
  EXPECT_EQ(GetDeviceCaps(dc.hdc, RASTERCAPS) & RC_PALETTE, 0);
  EXPECT_EQ(GetDeviceCaps(dc.hdc, SIZEPALETTE), 0);
  // The device context stays the same across the change, so capabilities are worked out when asked
  // for and not fixed when the context is created.
  w16test::SetDisplayDepth(8);
  EXPECT_EQ(GetDeviceCaps(dc.hdc, BITSPIXEL), 8);
  EXPECT_EQ(GetDeviceCaps(dc.hdc, PLANES), 1);
  EXPECT_EQ(GetDeviceCaps(dc.hdc, RASTERCAPS) & RC_PALETTE, RC_PALETTE);
  EXPECT_EQ(GetDeviceCaps(dc.hdc, SIZEPALETTE), 256);
  w16test::SetDisplayDepth(13);  // not a depth: the setting stays
  EXPECT_EQ(GetDeviceCaps(dc.hdc, BITSPIXEL), 8);
  EXPECT_EQ(GetDeviceCaps(0, BITSPIXEL), 0) << "no device context";
}

// A logical palette of n entries with distinct colours.
std::vector<u8> LogPalette(int n, WORD version = 0x300) {
  // Four bytes of version and count, then 4 bytes per entry: 24 bytes for five entries, and just
  // the 4 for none.
  std::vector<u8> bytes(4 + 4 * static_cast<size_t>(n));
  LOGPALETTE head{version, static_cast<WORD>(n), {}};
  std::memcpy(bytes.data(), &head, 4);
  for (int i = 0; i < n; ++i) {
    // Entry i is (i, 2 * i, 7), so a value read back tells which entry it came from: green 8 means
    // entry 4.
    const PALETTEENTRY e{static_cast<BYTE>(i), static_cast<BYTE>(2 * i), 7, 0};
    std::memcpy(bytes.data() + 4 + 4 * i, &e, 4);
  }
  return bytes;
}

// The result points into bytes and is valid only as long as that vector. A temporary passed
// straight to CreatePalette lives until the call has returned.
const LOGPALETTE* AsLogPalette(const std::vector<u8>& bytes) {
  return reinterpret_cast<const LOGPALETTE*>(bytes.data());
}

TEST_F(GdiObjects, PalettesKeepTheirEntriesAndRealizeOnlyOnAPaletteDisplay) {
  const std::vector<u8> five = LogPalette(5);
  const HPALETTE palette = CreatePalette(AsLogPalette(five));
  ASSERT_NE(palette, 0);
  EXPECT_EQ(CreatePalette(AsLogPalette(LogPalette(5, 0x200))), 0) << "wrong version";
  EXPECT_EQ(CreatePalette(AsLogPalette(LogPalette(0))), 0) << "no entries";

  PALETTEENTRY out[4] = {};
  // Asking for 0 entries with no buffer returns the size of the palette.
  EXPECT_EQ(GetPaletteEntries(palette, 0, 0, nullptr), 5u);
  // Starting at 3, only entries 3 and 4 of the five exist, so two are copied although four were
  // asked for, and out[1] is entry 4.
  EXPECT_EQ(GetPaletteEntries(palette, 3, 4, out), 2u) << "only what is there";
  EXPECT_EQ(out[0].peRed, 3);
  EXPECT_EQ(out[1].peGreen, 8);
  EXPECT_EQ(out[1].peBlue, 7);
  EXPECT_EQ(GetPaletteEntries(palette, 5, 1, out), 0u);
  WORD count = 0;
  // For a palette GetObject writes one WORD, the number of entries, and returns the 2 bytes
  // written.
  EXPECT_EQ(GetObject(palette, sizeof count, &count), 2);
  EXPECT_EQ(count, 5);

  SurfaceDC dc(1, 1);
  // The previous palette is kept because it must be selected again before ours can be deleted.
  const HPALETTE standard = SelectPalette(dc.hdc, palette, FALSE);
  ASSERT_NE(standard, 0) << "the default palette was selected";
  EXPECT_EQ(RealizePalette(dc.hdc), 0u) << "nothing to realize at 24 bits";
  w16test::SetDisplayDepth(8);
  EXPECT_EQ(RealizePalette(dc.hdc), 5u) << "every entry mapped at 8 bits";
  EXPECT_FALSE(DeleteObject(palette)) << "still selected";
  EXPECT_EQ(SelectPalette(dc.hdc, standard, FALSE), palette);
  EXPECT_EQ(RealizePalette(dc.hdc), 0u) << "the default palette is always there";
  EXPECT_EQ(SelectObject(dc.hdc, palette), 0) << "palettes go in with SelectPalette";
  EXPECT_TRUE(DeleteObject(palette));
  EXPECT_EQ(SelectPalette(dc.hdc, palette, FALSE), 0);
}

TEST_F(GdiObjects, LoadBitmapKeepsTheModulesDibBeyondTheModule) {
  w16test::SetModulePath(std::string(FX_PLUGIN_DIR) + "/test");
  const HINSTANCE module = LoadLibrary("kernel_module_b");
  // The search path is cleared as soon as the module is loaded, so it does not carry over into
  // later lookups.
  w16test::SetModulePath("");
  // LoadLibrary reports errors as values below 32.
  ASSERT_GE(module, 32);
  // Copied while the module is loaded, since the comparison takes place after FreeLibrary.
  const std::vector<u8> resource = *w16::FindBitmapResource(module, MAKEINTRESOURCE(401));
  const HBITMAP bitmap = LoadBitmap(module, MAKEINTRESOURCE(401));
  ASSERT_NE(bitmap, 0);
  EXPECT_EQ(LoadBitmap(module, MAKEINTRESOURCE(499)), 0) << "no such bitmap";
  FreeLibrary(module);

  const std::vector<u8>* dib = w16test::BitmapDib(bitmap);
  ASSERT_NE(dib, nullptr);
  EXPECT_EQ(*dib, resource);
  BITMAP bm{};
  EXPECT_EQ(GetObject(bitmap, sizeof bm, &bm), static_cast<int>(sizeof bm));
  EXPECT_EQ(bm.bmWidth, 3);
  EXPECT_EQ(bm.bmHeight, 2);
  EXPECT_EQ(bm.bmBitsPixel, 24);
  EXPECT_EQ(bm.bmPlanes, 1);
  // Three pixels of 24 bits are 9 bytes, rounded up to 10 for word alignment. The same row in the
  // DIB takes 12, because DIB rows align to 4 bytes.
  EXPECT_EQ(bm.bmWidthBytes, 10) << "rows of a bitmap are word-aligned";
  // Without a buffer GetObject returns the size that one would need.
  EXPECT_EQ(GetObject(bitmap, 0, nullptr), static_cast<int>(sizeof bm));

  SurfaceDC dc(1, 1);
  EXPECT_EQ(SelectObject(dc.hdc, bitmap), 0) << "no bitmap in a device context";
  // A valid handle of another kind yields null, just as the deleted bitmap does below.
  EXPECT_EQ(w16test::BitmapDib(static_cast<HBITMAP>(GetStockObject(BLACK_PEN))), nullptr);
  EXPECT_TRUE(DeleteObject(bitmap));
  EXPECT_EQ(w16test::BitmapDib(bitmap), nullptr);
}

}  // namespace
