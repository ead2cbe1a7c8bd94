// Drawing on a memory device context: lines that leave out their end point, the current
// position, clipping at the surface's edge, filled and framed rectangles, rectangles and
// ellipses with pen and brush, hatched brushes and pen widths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "gdi_picture.h"
#include "win16/testing.h"

namespace {

using gditest::kBlack;
using gditest::kBlue;
using gditest::kLightGrey;
using gditest::kRed;
using gditest::kWhite;
using gditest::Picture;
using gditest::SurfaceDC;
using Rows = std::vector<std::string>;

TEST(GdiLines, EveryOctantLeavesOutTheEndPointAndFollowsTheIdealLine) {
  struct Line {
    int x0, y0, x1, y1;
  };
  // Every line starts at the centre of the surface and ends inside it, so clipping can't hide a
  // missing or extra pixel at either end. None has zero length, which would divide by zero below.
  const Line lines[] = {{10, 10, 17, 10}, {10, 10, 3, 10},  {10, 10, 10, 18}, {10, 10, 10, 1},
                        {10, 10, 17, 13}, {10, 10, 3, 6},   {10, 10, 12, 19}, {10, 10, 8, 2},
                        {10, 10, 16, 16}, {10, 10, 4, 16},  {10, 10, 19, 11}, {10, 10, 1, 9}};
  for (const Line& l : lines) {
    SCOPED_TRACE(testing::Message() << l.x0 << "," << l.y0 << " to " << l.x1 << "," << l.y1);
    SurfaceDC dc(21, 21);
    MoveTo(dc.hdc, l.x0, l.y0);
    ASSERT_TRUE(LineTo(dc.hdc, l.x1, l.y1));
    const int dx = l.x1 - l.x0, dy = l.y1 - l.y0;
    // The longer axis takes one step per pixel. Dividing by its delta also keeps upright lines,
    // where dx is 0, from dividing by zero.
    const bool xMajor = std::abs(dx) >= std::abs(dy);
    int drawn = 0;
    for (int y = 0; y < 21; ++y)
      for (int x = 0; x < 21; ++x) {
        if (dc.surface.Get(x, y) != kBlack) continue;
        ++drawn;
        // Within half a pixel of the ideal line along the minor axis.
        const double off = xMajor ? y - (l.y0 + static_cast<double>(x - l.x0) * dy / dx)
                                  : x - (l.x0 + static_cast<double>(y - l.y0) * dx / dy);
        // To 17,13 the ideal y at x 13 is 10 + 3 * 3 / 7 = 11.29, which leaves row 11 alone. The
        // bound is inclusive for ties: to 8,2 the ideal x at y 8 is 9.5, so 9 and 10 both pass.
        EXPECT_LE(std::fabs(off), 0.5) << "pixel " << x << "," << y;
      }
    EXPECT_EQ(drawn, std::max(std::abs(dx), std::abs(dy))) << "one pixel per step";
    EXPECT_EQ(dc.surface.Get(l.x0, l.y0), kBlack) << "the start is drawn";
    EXPECT_EQ(dc.surface.Get(l.x1, l.y1), kWhite) << "the end point is left out";
  }
}

TEST(GdiLines, PositionMovesToTheEndSoCornersAreDrawnOnce) {
  // The sunken border of a pane: black top and left, white right and bottom.
  SurfaceDC dc(8, 7, kLightGrey);
  const RECT r{0, 0, 6, 5};
  SelectObject(dc.hdc, GetStockObject(BLACK_PEN));
  MoveTo(dc.hdc, r.left, r.bottom - 1);
  // Draws rows 4 to 1 of column 0 and stops short of the corner 0,0. The next line starts there
  // and draws it.
  LineTo(dc.hdc, r.left, r.top);
  LineTo(dc.hdc, r.right, r.top);
  SelectObject(dc.hdc, GetStockObject(WHITE_PEN));
  MoveTo(dc.hdc, r.right, r.top);
  LineTo(dc.hdc, r.right, r.bottom);
  // The end is one column beyond the left edge because it isn't drawn: aiming at column -1 makes
  // column 0 the last white pixel.
  LineTo(dc.hdc, r.left - 1, r.bottom);
  EXPECT_EQ(Picture(dc.surface), (Rows{"######.-",
                                       "#-----.-",
                                       "#-----.-",
                                       "#-----.-",
                                       "#-----.-",
                                       ".......-",
                                       "--------"}));
}

// Each call returns the position that the call before it left, x in the low word and y in the high
// word, so the order of the calls matters.
TEST(GdiLines, MoveToReturnsThePreviousPositionAsSixteenBitWords) {
  SurfaceDC dc(4, 4);
  EXPECT_EQ(MoveTo(dc.hdc, 3, 2), static_cast<DWORD>(MAKELONG(0, 0)));
  EXPECT_EQ(MoveTo(dc.hdc, -5, -6), static_cast<DWORD>(MAKELONG(3, 2)));
  LineTo(dc.hdc, 1, 1);
  const DWORD previous = MoveTo(dc.hdc, 0, 0);
  EXPECT_EQ(LOWORD(previous), 1);
  EXPECT_EQ(HIWORD(previous), 1);
  MoveTo(dc.hdc, -5, -6);
  // Negative coordinates come back as 16-bit patterns, -5 as 0xFFFB and -6 as 0xFFFA; a caller
  // must cast each word to a signed type.
  EXPECT_EQ(MoveTo(dc.hdc, 0, 0), static_cast<DWORD>(MAKELONG(-5, -6)));
}

TEST(GdiLines, DrawingClipsAtTheSurfaceEdge) {
  SurfaceDC dc(8, 6);
  MoveTo(dc.hdc, -10, 3);
  LineTo(dc.hdc, 30, 3);
  MoveTo(dc.hdc, -30000, -30000);  // far outside on both ends
  // Each delta is 60000, more than a signed 16-bit number holds, so the line's arithmetic must be
  // wider. Six pixels remain on the surface, 0,0 to 5,5.
  LineTo(dc.hdc, 30000, 30000);
  EXPECT_EQ(Picture(dc.surface), (Rows{"#.......",
                                       ".#......",
                                       "..#.....",
                                       "########",
                                       "....#...",
                                       ".....#.."}));
  // Columns run from 0 to 7 and rows from 0 to 5. The calls that must fail are one step past an
  // edge; 7,5 is the last valid pixel.
  EXPECT_EQ(SetPixel(dc.hdc, -1, 0, kRed), CLR_INVALID);
  EXPECT_EQ(SetPixel(dc.hdc, 8, 0, kRed), CLR_INVALID);
  EXPECT_EQ(SetPixel(dc.hdc, 0, 6, kRed), CLR_INVALID);
  EXPECT_EQ(GetPixel(dc.hdc, 0, -1), CLR_INVALID);
  EXPECT_EQ(GetPixel(dc.hdc, 8, 5), CLR_INVALID);
  EXPECT_EQ(SetPixel(dc.hdc, 7, 5, kRed), kRed);
  EXPECT_EQ(GetPixel(dc.hdc, 7, 5), kRed);
}

TEST(GdiLines, NullAndWidePens) {
  SurfaceDC dc(8, 7);
  SelectObject(dc.hdc, GetStockObject(NULL_PEN));
  MoveTo(dc.hdc, 0, 0);
  LineTo(dc.hdc, 7, 6);
  const HPEN wide = CreatePen(PS_SOLID, 3, kRed);
  SelectObject(dc.hdc, wide);
  // The stroke is centred on row 6 and covers rows 5 to 7, of which row 7 is below the surface.
  // Its centres run from column 7 to 4, as the end is left out, and one pixel beyond 4 gives the
  // left edge at 3.
  LineTo(dc.hdc, 3, 6);  // from where the null pen's line ended
  // The wide pen has to leave the device context first: GDI refuses to delete a selected object.
  SelectObject(dc.hdc, GetStockObject(BLACK_PEN));
  EXPECT_TRUE(DeleteObject(wide));
  EXPECT_EQ(Picture(dc.surface), (Rows{"........",
                                       "........",
                                       "........",
                                       "........",
                                       "........",
                                       "...rrrrr",
                                       "...rrrrr"}));
}

TEST(GdiShapes, FillAndFrameRectAreExclusiveAtRightAndBottom) {
  SurfaceDC dc(7, 5);
  const HBRUSH red = CreateSolidBrush(kRed);
  // fill covers columns 2 to 4 and rows 1 to 2. inverted spans the same area with its sides
  // swapped and counts as empty; its black would show over the red if it drew anything.
  const RECT frame{0, 0, 7, 5}, fill{2, 1, 5, 3}, inverted{5, 3, 2, 1};
  EXPECT_NE(FrameRect(dc.hdc, &frame, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))), 0);
  EXPECT_NE(FillRect(dc.hdc, &fill, red), 0);
  FillRect(dc.hdc, &inverted, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  EXPECT_EQ(Picture(dc.surface), (Rows{"#######",
                                       "#.rrr.#",
                                       "#.rrr.#",
                                       "#.....#",
                                       "#######"}));
  EXPECT_EQ(FillRect(dc.hdc, &fill, 0), 0) << "no brush";
  EXPECT_EQ(FillRect(0, &fill, red), 0) << "no device context";
  EXPECT_TRUE(DeleteObject(red));
}

TEST(GdiShapes, RectangleOutlinesWithThePenAndFillsWithTheBrush) {
  struct Case {
    int pen;    // stock pen
    int brush;  // stock brush, or -1 for a red one
    Rows picture;
  };
  // The box is columns 1 to 4 and rows 1 to 3. A pen takes its outer ring and leaves 2 pixels to
  // the brush; with NULL_PEN the brush reaches the edges.
  const Case cases[] = {
      {BLACK_PEN, -1, {"......", ".####.", ".#rr#.", ".####.", "......"}},
      {NULL_PEN, -1, {"......", ".rrrr.", ".rrrr.", ".rrrr.", "......"}},
      {BLACK_PEN, NULL_BRUSH, {"------", "-####-", "-#--#-", "-####-", "------"}},
  };
  for (const Case& c : cases) {
    // On white, an untouched inside would look like one filled with white; grey tells them apart.
    SurfaceDC dc(6, 5, c.brush == NULL_BRUSH ? kLightGrey : kWhite);
    const HBRUSH red = CreateSolidBrush(kRed);
    SelectObject(dc.hdc, GetStockObject(c.pen));
    const HGDIOBJ old = SelectObject(dc.hdc, c.brush < 0 ? red : GetStockObject(c.brush));
    EXPECT_TRUE(Rectangle(dc.hdc, 5, 4, 1, 1)) << "corners in any order";
    EXPECT_EQ(Picture(dc.surface), c.picture) << "pen " << c.pen;
    SelectObject(dc.hdc, old);
    DeleteObject(red);
  }
}

TEST(GdiShapes, EllipseStaysInsideItsBoxClosedAndSymmetric) {
  SurfaceDC dc(11, 9);
  const HBRUSH red = CreateSolidBrush(kRed);
  const HGDIOBJ old = SelectObject(dc.hdc, red);
  ASSERT_TRUE(Ellipse(dc.hdc, 0, 0, 9, 7));
  SelectObject(dc.hdc, old);
  DeleteObject(red);
  const Rows p = Picture(dc.surface);
  // The box covers columns 0 to 8 and rows 0 to 6, hence the mirror partners 8 - x and 6 - y
  // below.
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 11; ++x) {
      const char c = p[y][x];
      if (x >= 9 || y >= 7) {
        EXPECT_EQ(c, '.') << "outside the box at " << x << "," << y;
        continue;
      }
      EXPECT_EQ(c, p[y][8 - x]) << "mirrored left-right at " << x << "," << y;
      EXPECT_EQ(c, p[6 - y][x]) << "mirrored top-bottom at " << x << "," << y;
      // Only the four direct neighbours count, so outline pixels that meet at their corners still
      // close it.
      if (c == 'r') {  // the outline closes the inside: no red pixel touches the outside
        for (auto [nx, ny] : {std::pair{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}})
          EXPECT_NE(p[ny][nx], '.') << "leak beside " << x << "," << y;
      }
    }
  EXPECT_EQ(p[3][4], 'r') << "centre";
  EXPECT_EQ(p[3][0], '#');
  EXPECT_EQ(p[3][8], '#');
  EXPECT_EQ(p[0][4], '#');
  EXPECT_EQ(p[6][4], '#');
  EXPECT_EQ(p[0][0], '.') << "corner";
}

// An ellipse far larger than the surface (a marker of a huge radius) paints its part on the
// surface: the outline only where it crosses the surface, the brush inside.
TEST(GdiShapes, EllipseFarLargerThanTheSurfacePaintsItsVisiblePart) {
  struct Case {
    int left, top, right, bottom;
    Rows picture;
  };
  // The first ellipse is centred at 4,3, the middle of the surface, with its edges some 30000
  // pixels away.
  const Rows inside(6, "rrrrrrrr");
  const Case cases[] = {
      {-30000, -30000, 30008, 30006, inside},
      // Only 2 rows high: its top and bottom rows are outline wherever it covers the surface.
      {-30000, 2, 30008, 4, {"........", "........", "########", "########", "........", "........"}},
  };
  for (const Case& c : cases) {
    SurfaceDC dc(8, 6);
    const HBRUSH red = CreateSolidBrush(kRed);
    const HGDIOBJ old = SelectObject(dc.hdc, red);
    ASSERT_TRUE(Ellipse(dc.hdc, c.left, c.top, c.right, c.bottom));
    SelectObject(dc.hdc, old);
    DeleteObject(red);
    EXPECT_EQ(Picture(dc.surface), c.picture)
        << c.left << "," << c.top << " to " << c.right << "," << c.bottom;
  }
}

TEST(GdiShapes, HatchedBrushPaintsLinesAndTheBackgroundByMode) {
  SurfaceDC dc(12, 10, kBlue);
  const HBRUSH hatch = CreateHatchBrush(HS_FDIAGONAL, kRed);
  ASSERT_NE(hatch, 0);
  const RECT all{0, 0, 12, 10}, left{0, 0, 6, 10}, right{6, 0, 12, 10};
  // Windows' default: OPAQUE with a white background.
  FillRect(dc.hdc, &all, hatch);
  // The pattern is tied to the surface's origin: red falls where x - y is a multiple of 8. C++
  // keeps the sign in %, so 8 is added before the second %: at 0,9 it gives -9 % 8 = -1, then 7,
  // which is no line.
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 12; ++x)
      EXPECT_EQ(dc.surface.Get(x, y), ((x - y) % 8 + 8) % 8 == 0 ? kRed : kWhite)
          << x << "," << y;
  EXPECT_EQ(SetBkColor(dc.hdc, kLightGrey), kWhite);
  FillRect(dc.hdc, &left, hatch);
  EXPECT_EQ(SetBkMode(dc.hdc, TRANSPARENT), OPAQUE);
  dc.surface.Resize(12, 10, kBlue);
  FillRect(dc.hdc, &right, hatch);
  // In row 1 the line is at column 9, as 9 - 1 = 8. Counted from the rectangle's left side at 6 it
  // would be at 7.
  EXPECT_EQ(Picture(dc.surface)[1], "bbbbbbbbbrbb") << "transparent: between lines untouched";
  SetBkMode(dc.hdc, OPAQUE);
  FillRect(dc.hdc, &left, hatch);
  EXPECT_EQ(Picture(dc.surface)[1], "-r----bbbrbb") << "opaque: the background colour";
  EXPECT_TRUE(DeleteObject(hatch));
}

// Here the lines fall where x + y is a multiple of 8: column 0, then 7, then 6.
TEST(GdiShapes, BackwardHatchRisesFromLeftToRight) {
  SurfaceDC dc(8, 3);
  const HBRUSH hatch = CreateHatchBrush(HS_BDIAGONAL, kBlack);
  const RECT all{0, 0, 8, 3};
  FillRect(dc.hdc, &all, hatch);
  DeleteObject(hatch);
  EXPECT_EQ(Picture(dc.surface), (Rows{"#.......", ".......#", "......#."}));
  EXPECT_EQ(CreateHatchBrush(6, kBlack), 0) << "unknown hatch style";
}

}  // namespace
