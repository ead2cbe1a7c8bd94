// Text on a memory device context: the metrics and extents of the dialog font and the system
// font, and labels drawn and read back from the surface (alignment, mnemonics, background
// modes, clipping, word breaks and measuring).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "gdi_picture.h"
#include "win16/testing.h"

namespace {

using gditest::kBlack;
using gditest::kLightGrey;
using gditest::kRed;
using gditest::kWhite;
using gditest::SurfaceDC;

// The 8-point dialog font at 96 dots per inch.
HFONT DialogFont() { return CreateFont(-11, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, "Helv"); }

int Extent(HDC hdc, const char* text) {
  return LOWORD(GetTextExtent(hdc, text, static_cast<int>(std::strlen(text))));
}

// The smallest rectangle holding every pixel of a colour; empty (right <= left) when none.
RECT InkBox(const w16::Surface& s, COLORREF colour) {
  // Starts turned inside out so that the first hit sets all four sides. right and bottom are one
  // past the last pixel: a single pixel at 5,3 gives 5,3,6,4.
  RECT r{0x7FFF, 0x7FFF, -1, -1};
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < s.width; ++x)
      if (s.Get(x, y) == colour) {
        r.left = std::min<i16>(r.left, static_cast<i16>(x));
        r.top = std::min<i16>(r.top, static_cast<i16>(y));
        r.right = std::max<i16>(r.right, static_cast<i16>(x + 1));
        r.bottom = std::max<i16>(r.bottom, static_cast<i16>(y + 1));
      }
  return r;
}

int CountOf(const w16::Surface& s, COLORREF colour, int left, int top, int right, int bottom) {
  int n = 0;
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x) n += s.Get(x, y) == colour;
  return n;
}

// Makes the dialog font anew for each test. A skip or a failed assertion in SetUp keeps the test
// body from running, so the bodies can use font_ without checking it.
class GdiText : public testing::Test {
 protected:
  void SetUp() override {
    if (w16test::FontIdentity().find("; none") != std::string::npos)
      GTEST_SKIP() << "no font file installed (fonts-dejavu-core): text is drawn as bars";
    font_ = DialogFont();
    ASSERT_NE(font_, 0);
  }
  // Runs after a skip too, with font_ still 0, so the result isn't checked. A test's device
  // contexts are destroyed before this, which matters where the font was left selected.
  void TearDown() override { DeleteObject(font_); }
  HFONT font_ = 0;
};

TEST_F(GdiText, DialogAndSystemFontsReportConsistentMetrics) {
  SurfaceDC dc(8, 8);
  TEXTMETRIC system{};
  ASSERT_TRUE(GetTextMetrics(dc.hdc, &system)) << "a new device context has the system font";
  EXPECT_EQ(system.tmWeight, FW_BOLD);
  EXPECT_LE(system.tmHeight, 16) << "the system font's cells are at most 16 pixels";
  EXPECT_GE(system.tmHeight, 12);

  ASSERT_NE(SelectObject(dc.hdc, font_), 0);
  TEXTMETRIC tm{};
  ASSERT_TRUE(GetTextMetrics(dc.hdc, &tm));
  EXPECT_EQ(tm.tmWeight, FW_NORMAL);
  EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
  // A negative height in CreateFont asks for the em, not the cell, so the cell is 11 pixels plus
  // the internal leading: a 13 pixel cell would have a leading of 2.
  EXPECT_EQ(tm.tmInternalLeading, tm.tmHeight - 11) << "11 pixels to the em";
  EXPECT_LT(tm.tmHeight, system.tmHeight);
  EXPECT_GT(tm.tmAveCharWidth, 0);
  EXPECT_GE(tm.tmMaxCharWidth, tm.tmAveCharWidth);
  EXPECT_TRUE(tm.tmPitchAndFamily & TMPF_FIXED_PITCH) << "the bit that means variable pitch";

  // Extents: one cell high, the sum of the characters' advances, proportional.
  const DWORD both = GetTextExtent(dc.hdc, "Ok", 2);
  EXPECT_EQ(HIWORD(both), tm.tmHeight);
  EXPECT_EQ(LOWORD(both), Extent(dc.hdc, "O") + Extent(dc.hdc, "k"));
  EXPECT_LT(Extent(dc.hdc, "iiii"), Extent(dc.hdc, "WWWW"));
  EXPECT_EQ(GetTextExtent(dc.hdc, "", 0), static_cast<DWORD>(MAKELONG(0, tm.tmHeight)));
}

TEST_F(GdiText, FontsAreObjectsThatReportTheirLogicalFont) {
  LOGFONT lf{};
  ASSERT_EQ(GetObject(font_, sizeof lf, &lf), static_cast<int>(sizeof lf));
  EXPECT_EQ(lf.lfHeight, -11);
  EXPECT_STREQ(lf.lfFaceName, "Helv");
  SurfaceDC dc(8, 8);
  const HGDIOBJ old = SelectObject(dc.hdc, font_);
  EXPECT_EQ(old, GetStockObject(SYSTEM_FONT));
  // The refusal keeps font_ alive for TearDown, which can delete it once the system font is
  // selected again.
  EXPECT_FALSE(DeleteObject(font_)) << "still selected";
  SelectObject(dc.hdc, old);
  EXPECT_NE(GetStockObject(ANSI_VAR_FONT), 0);
}

TEST_F(GdiText, LabelIsDrawnInTheTextColourInsideItsCells) {
  SurfaceDC dc(80, 20, kLightGrey);
  SelectObject(dc.hdc, font_);
  SetTextColor(dc.hdc, kRed);
  // Without it the cells would be filled with the background colour, white by default, and the
  // count of red and grey pixels below would fall short.
  SetBkMode(dc.hdc, TRANSPARENT);
  ASSERT_TRUE(TextOut(dc.hdc, 5, 3, "Original", 8));
  const RECT ink = InkBox(dc.surface, kRed);
  const int width = Extent(dc.hdc, "Original");
  TEXTMETRIC tm{};
  GetTextMetrics(dc.hdc, &tm);
  ASSERT_GT(ink.right, ink.left) << "the label leaves ink";
  EXPECT_GE(ink.left, 5);
  EXPECT_LE(ink.right, 5 + width);
  EXPECT_GE(ink.top, 3);
  EXPECT_LE(ink.bottom, 3 + tm.tmHeight);
  EXPECT_GT(ink.right - ink.left, width / 2) << "glyphs, not a dot";
  // Only ink and background: no smoothing.
  EXPECT_EQ(CountOf(dc.surface, kRed, 0, 0, 80, 20) + CountOf(dc.surface, kLightGrey, 0, 0, 80, 20),
            80 * 20);

  // OPAQUE fills exactly the cells with the background colour.
  SurfaceDC opaque(80, 20, kLightGrey);
  SelectObject(opaque.hdc, font_);
  SetBkColor(opaque.hdc, kWhite);
  TextOut(opaque.hdc, 5, 3, "Original", 8);
  // The surface is grey and the glyphs black, so white comes from the cell background alone. Its
  // box starts at the text position itself, not at the first ink.
  EXPECT_EQ(InkBox(opaque.surface, kWhite).left, 5);
  EXPECT_EQ(InkBox(opaque.surface, kWhite).top, 3);
  EXPECT_EQ(CountOf(opaque.surface, kLightGrey, 5, 3, 5 + width, 3 + tm.tmHeight), 0);
  EXPECT_GT(CountOf(opaque.surface, kBlack, 5, 3, 5 + width, 3 + tm.tmHeight), 0);
}

TEST_F(GdiText, DrawTextAlignsMeasuresAndUnderlinesTheMnemonic) {
  SurfaceDC dc(100, 40);
  SelectObject(dc.hdc, font_);
  SetBkMode(dc.hdc, TRANSPARENT);
  TEXTMETRIC tm{};
  GetTextMetrics(dc.hdc, &tm);
  const int help = Extent(dc.hdc, "Help");

  RECT measured{10, 5, 90, 35};
  // -1 means the text ends at its null byte. DT_CALCRECT writes the measured size into the
  // rectangle, so each later call gets a rectangle of its own.
  EXPECT_EQ(DrawText(dc.hdc, "&Help", -1, &measured, DT_CALCRECT | DT_SINGLELINE), tm.tmHeight);
  EXPECT_EQ(measured.right - measured.left, help) << "the prefix takes no room";
  EXPECT_EQ(measured.bottom - measured.top, tm.tmHeight);
  EXPECT_EQ(InkBox(dc.surface, kBlack).right, -1) << "measuring draws nothing";

  struct Case {
    UINT format;
    int left;  // where the cells start
    int top;
  };
  // The rectangle is 80 by 30. A text 22 wide would be centred at 10 + 58 / 2 = 39 and
  // right-aligned at 90 - 22 = 68.
  const Case cases[] = {{DT_LEFT | DT_SINGLELINE, 10, 5},
                        {DT_CENTER | DT_SINGLELINE | DT_VCENTER, 10 + (80 - help) / 2, 5 + (30 - tm.tmHeight) / 2},
                        {DT_RIGHT | DT_SINGLELINE | DT_BOTTOM, 90 - help, 35 - tm.tmHeight}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "format 0x" << std::hex << c.format);
    SurfaceDC out(100, 40);
    SelectObject(out.hdc, font_);
    RECT r{10, 5, 90, 35};
    DrawText(out.hdc, "&Help", -1, &r, c.format);
    const RECT ink = InkBox(out.surface, kBlack);
    EXPECT_GE(ink.left, c.left);
    EXPECT_LE(ink.right, c.left + help);
    EXPECT_GE(ink.top, c.top);
    EXPECT_LE(ink.bottom, c.top + tm.tmHeight);
    // The underline: a run under the H one row below the baseline, none under "elp".
    const int underline = c.top + tm.tmAscent + 1;
    const int h = Extent(out.hdc, "H");
    EXPECT_EQ(CountOf(out.surface, kBlack, c.left, underline, c.left + h, underline + 1), h);
    // The p reaches below the baseline and may put some ink in this row, so the check is that the
    // row isn't solid, not that it is empty.
    EXPECT_LT(CountOf(out.surface, kBlack, c.left + h + 1, underline, c.left + help, underline + 1),
              help - h - 1);
  }

  // "&&" shows one ampersand; DT_NOPREFIX shows every '&' as it is.
  RECT amp{0, 0, 100, 40};
  DrawText(dc.hdc, "a&&b", -1, &amp, DT_CALCRECT | DT_SINGLELINE);
  EXPECT_EQ(amp.right, Extent(dc.hdc, "a&b"));
  RECT raw{0, 0, 100, 40};
  DrawText(dc.hdc, "a&&b", -1, &raw, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
  EXPECT_EQ(raw.right, Extent(dc.hdc, "a&&b"));
}

TEST_F(GdiText, DrawTextBreaksWordsAndClipsToItsRectangle) {
  SurfaceDC dc(100, 60);
  SelectObject(dc.hdc, font_);
  TEXTMETRIC tm{};
  GetTextMetrics(dc.hdc, &tm);
  const int ambient = Extent(dc.hdc, "Ambient");
  const int colour = Extent(dc.hdc, "Color:");

  // Too narrow for both words: two lines, each word on its own.
  RECT r{0, 0, static_cast<i16>(std::max(ambient, colour) + 2), 60};
  // The rectangle holds the wider word with 2 pixels to spare, but not both words. The measured
  // width is that of the wider line, without the space at the break.
  EXPECT_EQ(DrawText(dc.hdc, "Ambient Color:", -1, &r, DT_CALCRECT | DT_WORDBREAK), 2 * tm.tmHeight);
  EXPECT_EQ(r.right, std::max(ambient, colour));
  // Without word breaks one line, and lines end at '\n' unless the text is a single line.
  RECT wide{0, 0, 10, 60};
  EXPECT_EQ(DrawText(dc.hdc, "Ambient Color:", -1, &wide, DT_CALCRECT), tm.tmHeight);
  RECT lines{0, 0, 100, 60};
  // The carriage return and the newline after it count as one break: three lines, not four.
  EXPECT_EQ(DrawText(dc.hdc, "a\r\nb\nc", -1, &lines, DT_CALCRECT), 3 * tm.tmHeight);
  RECT single{0, 0, 100, 60};
  EXPECT_EQ(DrawText(dc.hdc, "a\nb", -1, &single, DT_CALCRECT | DT_SINGLELINE), tm.tmHeight);

  // Clipped to the rectangle, unless DT_NOCLIP.
  RECT clip{5, 5, 15, 10};
  // The calls on dc so far only measured, so its surface is still blank. The rectangle is just 5
  // rows high, so the text is cut at the bottom as well as at the right.
  DrawText(dc.hdc, "WWWW", -1, &clip, DT_LEFT);
  const RECT ink = InkBox(dc.surface, kBlack);
  EXPECT_GE(ink.left, 5);
  EXPECT_LE(ink.right, 15);
  EXPECT_LE(ink.bottom, 10);
  SurfaceDC free(100, 60);
  SelectObject(free.hdc, font_);
  RECT noClip{5, 5, 15, 10};
  DrawText(free.hdc, "WWWW", -1, &noClip, DT_LEFT | DT_NOCLIP);
  EXPECT_GT(InkBox(free.surface, kBlack).right, 15);
}

TEST_F(GdiText, ExtTextOutOpaqueRectangleClippingAndAdvances) {
  SurfaceDC dc(60, 30, kLightGrey);
  SelectObject(dc.hdc, font_);
  SetBkColor(dc.hdc, kWhite);
  SetBkMode(dc.hdc, TRANSPARENT);
  const RECT r{2, 2, 20, 20};
  // ETO_OPAQUE fills the rectangle with the background colour even in TRANSPARENT mode; the mode
  // governs the character cells, the flag the rectangle.
  ASSERT_TRUE(ExtTextOut(dc.hdc, 4, 4, ETO_OPAQUE | ETO_CLIPPED, &r, "MMMMMM", 6, nullptr));
  EXPECT_EQ(CountOf(dc.surface, kLightGrey, 2, 2, 20, 20), 0) << "the rectangle is filled";
  EXPECT_GT(CountOf(dc.surface, kBlack, 2, 2, 20, 20), 0);
  EXPECT_EQ(CountOf(dc.surface, kBlack, 20, 0, 60, 30), 0) << "and clips the text";

  // Advances given per character place the glyphs.
  SurfaceDC spaced(60, 30);
  SelectObject(spaced.hdc, font_);
  const i16 dx[] = {20, 20};
  ExtTextOut(spaced.hdc, 0, 0, 0, nullptr, "ll", 2, dx);
  const RECT first = InkBox(spaced.surface, kBlack);
  // Both glyphs are the same, so their ink is 20 columns apart whatever its offset in the cell.
  // Ink one pixel wide at offset 1 would span 1 to 22, which is 21. The second advance has no
  // glyph after it to move.
  EXPECT_GE(first.right - first.left, 20) << "the second l stands 20 pixels on";
}

// Stands outside the fixture, so it isn't skipped without a font file; the string must have this
// form then too.
TEST(GdiFont, IdentityNamesTheFontsInUse) {
  const std::string id = w16test::FontIdentity();
  // With a start position of 0, rfind can match at the front only, which makes this a test for a
  // prefix.
  EXPECT_EQ(id.rfind("FreeType ", 0), 0u) << id;
  EXPECT_NE(id.find("; "), std::string::npos) << id;
}

}  // namespace
