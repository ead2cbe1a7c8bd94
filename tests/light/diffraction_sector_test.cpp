// Diffraction's sector search: where the tip angles rise, the answer carried from a neighbouring
// pixel (or found by halving) is the branch the plain scan finds, for every pixel of the
// figure's disc, every branch count, angles around the whole turn (branches on the axes among
// them) and centres inside, on the edge of and outside the picture.
#include <gtest/gtest.h>

#include <cstdint>

// The routines are internal to the effect's source, so it is compiled here.
#include "diffraction.cpp"

namespace {

Figure MakeFigure(i16 branches, i16 angle, i16 x, i16 y, int width, int height) {
  const DiffractionParams p{branches, angle, 20, 5, 30, 70, 0, x, y};
  Figure f;
  SetUpSizes(f, p, width, height);
  SetUpBranches(f);
  return f;
}

TEST(DiffractionSector, CarriedAndHalvedAnswersAreThePlainScans) {
  constexpr int kWidth = 96, kHeight = 64;
  const struct { i16 x, y; } centres[] = {{400, 400}, {0, 0}, {800, 400}, {133, 777}, {-200, 1000}};
  int figures = 0;
  for (i16 branches = 2; branches <= 20; ++branches) {
    for (i16 angle = -360; angle <= 360; angle += 15) {
      for (const auto& c : centres) {
        const Figure f = MakeFigure(branches, angle, c.x, c.y, kWidth, kHeight);
        if (!(f.nearTips && f.rising)) continue;
        ++figures;
        for (int row = f.cy - f.h; row <= f.cy + f.h; ++row) {
          int carried = 0;
          for (int column = f.cx - f.h; column <= f.cx + f.h; ++column) {
            const int64_t dx = f.cx - column, dy = f.cy - row;
            const int plain = FirstTipAtOrAbove(f, dx, dy);
            carried = FirstTipAtOrAboveRising(f, dx, dy, carried);
            ASSERT_EQ(carried, plain) << branches << " branches, angle " << angle << ", pixel " << column << ","
                                      << row;
            for (int guess = 0; guess <= f.n; ++guess)
              ASSERT_EQ(FirstTipAtOrAboveRising(f, dx, dy, guess), plain)
                  << branches << " branches, angle " << angle << ", guess " << guess;
          }
        }
      }
    }
  }
  EXPECT_GT(figures, 500);  // the rising tables are the usual case
}

}  // namespace
