// Diffraction's pixel searches: where the tip angles rise, the answer carried from a
// neighbouring pixel (or found by halving) is the branch the plain scan finds, for every pixel
// of the figure's disc, every branch count, angles around the whole turn (branches on the axes
// among them) and centres inside, on the edge of and outside the picture; and a row drawn with
// its disc off the branches taken by distance alone has the bytes of every pixel drawn one by
// one.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "random_bytes.h"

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

// Every pixel of the scan drawn one by one, the sector carried along the row.
void DrawRowPixelByPixel(const Figure& f, RowPointer line, int row, int columnStart, int columnEnd) {
  int sector = 0;
  for (int column = columnStart; column < columnEnd; ++column) DrawPixel(f, line, row, column, sector);
}

TEST(DiffractionDisc, RowsDrawnWithTheDiscByDistanceHaveThePixelByPixelBytes) {
  struct Size {
    int width, height;
  };
  // Small figures (Wd 0 among them), a disc wider than 256 columns, and figures cut by the edge.
  const Size sizes[] = {{96, 64}, {7, 11}, {640, 601}};
  const struct { i16 radius, width, length, transparency; } shapes[] = {
      {40, 5, 30, 70}, {0, 1, 1, 100}, {100, 100, 100, 37}, {20, 1, 60, 0}, {60, 12, 5, 100}};
  const struct { i16 x, y; } centres[] = {{400, 400}, {0, 0}, {800, 130}, {-150, 500}};
  int byDistance = 0;
  for (const Size& size : sizes) {
    for (i16 branches : {2, 3, 6, 7, 20}) {
      for (i16 angle : {0, 333}) {
        for (const auto& shape : shapes) {
          for (const auto& c : centres) {
            const DiffractionParams p{branches, angle, shape.radius, shape.width, shape.length, shape.transparency,
                                      0, c.x, c.y};
            Figure f;
            SetUpSizes(f, p, size.width, size.height);
            SetUpBranches(f);
            byDistance += DiscByDistance(f) ? 1 : 0;
            const int columnStart = f.cx - f.h > 0 ? f.cx - f.h : 0;
            const int columnEnd = f.cx + f.h < size.width ? f.cx + f.h : size.width;
            const int rowStart = f.cy - f.h > 0 ? f.cy - f.h : 0;
            const int rowEnd = f.cy + f.h < size.height ? f.cy + f.h : size.height;
            for (int row = rowStart; row < rowEnd; ++row) {
              std::vector<u8> drawn = fxtest::RandomBytes(3 * size.width, uint32_t(row * 7919 + branches));
              std::vector<u8> one = drawn;
              DrawFigureRow(f, drawn.data(), row, columnStart, columnEnd);
              DrawRowPixelByPixel(f, one.data(), row, columnStart, columnEnd);
              ASSERT_EQ(drawn, one) << size.width << " x " << size.height << ", " << branches << " branches, angle "
                                    << angle << ", radius " << shape.radius << ", centre " << c.x << "," << c.y
                                    << ", row " << row;
            }
          }
        }
      }
    }
  }
  EXPECT_GT(byDistance, 100);
}

TEST(DiffractionDisc, Avx2WeightsAreThePlainOnes) {
  if (!HasAvx2()) GTEST_SKIP() << "no AVX2 on this processor";
  for (i16 radius : {1, 7, 40, 100}) {
    const DiffractionParams p{6, 0, radius, 5, 30, 70, 0, 400, 400};
    Figure f;
    SetUpSizes(f, p, 333, 250);
    SetUpBranches(f);
    for (int dy = 0; dy <= f.R + 1; ++dy) {
      for (int count = 0; count <= 13; ++count) {
        const int first = f.cx - f.R - 2 + dy % 5;
        double keep[2][16], give[2][16], distance[2][16];
        DiscWeightsPlain(f, double(dy) * dy, first, count, keep[0], give[0], distance[0]);
        DiscWeightsAvx2(f, double(dy) * dy, first, count, keep[1], give[1], distance[1]);
        for (int k = 0; k < count; ++k) {
          ASSERT_EQ(keep[0][k], keep[1][k]) << radius << ", " << dy << ", " << k;
          ASSERT_EQ(give[0][k], give[1][k]) << radius << ", " << dy << ", " << k;
          ASSERT_EQ(distance[0][k], distance[1][k]) << radius << ", " << dy << ", " << k;
        }
      }
    }
  }
}

TEST(DiffractionDisc, TaperDecidedByProductIsTheQuotientsDecision) {
  // Limits at the pixel's distance itself and a few units of rounding beside it need the
  // quotient; those further off are decided by the product.
  const DiffractionParams p{7, 10, 40, 5, 30, 70, 0, 400, 400};
  Figure f;
  SetUpSizes(f, p, 320, 240);
  SetUpBranches(f);
  int checked = 0;
  for (int b = 0; b < f.n; ++b) {
    for (int row = f.cy - 30; row <= f.cy + 30; row += 3) {
      for (int column = f.cx - 40; column <= f.cx + 40; column += 7) {
        const double dist = DistanceFromBranch(f, b, row, column);
        const double limits[] = {dist,
                                 std::nextafter(dist, 0.0),
                                 std::nextafter(dist, 1e300),
                                 std::nextafter(std::nextafter(dist, 0.0), 0.0),
                                 dist * (1 + 0x1p-45),
                                 dist * (1 - 0x1p-45),
                                 dist * (1 + 0x1p-30),
                                 dist * (1 - 0x1p-30),
                                 dist + 1,
                                 dist - 1,
                                 0,
                                 -0.5};
        for (double limit : limits) {
          ASSERT_EQ(WithinTaper(f, b, row, column, limit), !(dist > limit))
              << "branch " << b << ", pixel " << column << "," << row << ", limit " << limit;
          ++checked;
        }
      }
    }
  }
  EXPECT_GT(checked, 1000);
}

}  // namespace
