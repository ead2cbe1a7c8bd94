// Throw Stone's row routine in four double lanes (AVX2) against its one-pixel-at-a-time twin:
// every profile branch (single ripple, rings before and after the trail's turn, the band ends),
// stones on the picture's corners and edges, ranges that reach past the picture, levels and
// ranges outside the dialog's limits (negative and non-finite factors), rows of every length
// around the lanes and the 64-pixel stretches, rows longer than 64 KB. The picture read has rows
// of exactly their stride (under the address checker a read past a row's end is caught); the
// pixels the stone leaves as they are take the picture's own, the pixels outside the span stay
// as they were.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

// The routines are internal to the effect's source, so it is compiled here.
#include "ripple.cpp"

namespace {

constexpr u8 kGuard = 0xA5;

struct PictureRows {
  std::vector<std::vector<u8>> bytes;
  std::vector<RowPointer> pointers;
};

// A picture of random bytes, each row a block of its stride.
void FillPicture(PictureRows& picture, int width, int height, uint32_t seed) {
  picture.bytes.assign(height, std::vector<u8>((width * 3 + 3) / 4 * 4));
  picture.pointers.clear();
  for (auto& row : picture.bytes) {
    for (u8& b : row) {
      seed = seed * 214013u + 2531011u;
      b = static_cast<u8>(seed >> 16);
    }
    picture.pointers.push_back(row.data());
  }
}

TEST(ThrowStoneRows, FourLanesGiveTheBytesOfOnePixelAtATime) {
  if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no AVX2 on this processor";
  struct Size {
    int width, height;
  };
  const Size sizes[] = {{1, 1}, {2, 9}, {3, 5}, {4, 3}, {5, 4}, {7, 7}, {64, 17}, {66, 33}, {67, 21}, {257, 64}, {641, 479}, {22000, 3}};
  struct Stone {
    i16 range, level, x, y;
  };
  const Stone stones[] = {
      {80, 40, 400, 400},  {100, 20, 100, 150}, {50, 0, 400, 400},   {1, 15, 799, 3},     {0, 30, 800, 800},
      {100, 31, 0, 0},     {100, 44, 210, 650}, {100, 45, 400, 10},  {60, 61, 400, 400},  {100, 62, 700, 300},
      {100, 90, 400, 400}, {20, 100, 123, 456}, {100, 100, 0, 800},  {-7, 55, 400, 400},  {300, 40, 400, 400},
      {32767, 70, 5, 5},   {80, -40, 400, 400}, {80, 150, 400, 400}, {80, 32767, 400, 400}, {80, -32768, 1, 799},
  };
  PictureRows picture;
  for (const Size& size : sizes) {
    FillPicture(picture, size.width, size.height, uint32_t(size.width * 31 + size.height));
    const RowPointer* before = picture.pointers.data();
    RenderJob job{};
    job.width = i16(size.width);
    job.height = i16(size.height);
    for (const Stone& stone : stones) {
      const StoneRecord record{stone.range < 1 ? i16(1) : stone.range, stone.level, 0, stone.x, stone.y};
      const StoneFrame f = FrameStone(&job, record);
      for (int y = 0; y < size.height; ++y) {
        int x0 = 0, x1 = 0;
        if (!ReachedColumns(f, y, &x0, &x1)) continue;
        // Every start and end within a few pixels of the reached stretch's.
        for (int from : {x0, std::min(x0 + 1, x1), std::min(x0 + 3, x1)}) {
          for (int to : {x1, std::max(from, x1 - 2)}) {
            std::vector<u8> fast(size_t(size.width) * 3 + 8, kGuard), plain = fast;
            RippleSpanAvx2(f, before, y, from, to, fast.data());
            RippleSpanPlain(f, before, y, from, to, plain.data());
            ASSERT_EQ(fast, plain) << size.width << " x " << size.height << ", stone range " << stone.range
                                   << " level " << stone.level << " at " << stone.x << ", " << stone.y << ", row "
                                   << y << ", columns " << from << " .. " << to;
          }
        }
      }
    }
  }
}

// The four-lane source point against the scalar step's index, ClampIndex (TruncToInt (c + a / 3)):
// sums far from an integer, sums at an integer (a level-0 stone), one whose product by 1/3 lands
// on the integer above where the quotient stays below it, both ends of a row, undefined and
// infinite products.
__attribute__((target("avx2"))) void SourceIndices(const StoneFrame& f, const double a[4], int sx[4], int sy[4],
                                                    bool* unsure) {
  const Doubles lanes = _mm256_loadu_pd(a);
  Doubles unsureLanes = _mm256_setzero_pd();
  ThirdSum(lanes, f.cX, f.marginX, &unsureLanes);
  *unsure = _mm256_movemask_pd(unsureLanes) != 0;
  Doubles px, py;
  SourcePointLanes(f, lanes, lanes, &px, &py);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(sx), ClampLanes(px, f.W));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(sy), ClampLanes(py, f.H));
}

TEST(ThrowStoneRows, SourcePointsTakeTheQuotientsIndexWhereTheProductIsUnsure) {
  if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no AVX2 on this processor";
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double cX, cY;
    int W, H;
    double a[4];
    bool unsure;  // the quotient is needed
  };
  const Case cases[] = {
      // 407.7875 + a / 3 is 0.99999999999994 as the steps round it; the product by 1/3 gives 1.
      {407.7875, 300.25, 1920, 1080, {-1220.3625000000002, 10.5, -7.25, 100.125}, true},
      {407.7875, 300.25, 1920, 1080, {-1220.3625, 10.5, -7.25, 100.125}, true},
      {239.875, 539.5, 1920, 1080, {30.1, -71.6, 4000.7, -4000.7}, false},
      {959.5, 539.5, 1920, 1080, {1.5, -1.5, 4.5, 2878.5}, true},
      {1.0, 2.0, 3, 3, {6.0, -6.0, 1e300, -1e300}, true},
      {1.0, 2.0, 3, 3, {1e300, -1e300, 0.5, -0.5}, true},
      {1.0, 2.0, 3, 3, {300000.9, -300000.9, 0.5, -0.5}, false},
      {10.0, 10.0, 20, 20, {inf, 0.5, 0.5, 0.5}, true},
      {10.0, 10.0, 20, 20, {0.5, -inf, nan, 0.5}, true},
  };
  for (const Case& c : cases) {
    StoneFrame f{};
    f.W = c.W, f.H = c.H, f.cX = c.cX, f.cY = c.cY;
    f.marginX = ThirdMargin(c.cX), f.marginY = ThirdMargin(c.cY);
    int sx[4], sy[4];
    bool unsure = false;
    SourceIndices(f, c.a, sx, sy, &unsure);
    EXPECT_EQ(unsure, c.unsure) << c.a[0];
    for (int j = 0; j < 4; ++j) {
      EXPECT_EQ(sx[j], ClampIndex(TruncToInt(c.cX + c.a[j] / 3), c.W)) << c.cX << " + " << c.a[j] << " / 3";
      EXPECT_EQ(sy[j], ClampIndex(TruncToInt(c.cY + c.a[j] / 3), c.H)) << c.cY << " + " << c.a[j] << " / 3";
    }
  }
  // The product alone would be wrong in the first case: the quotient is what keeps it right.
  EXPECT_EQ(TruncToInt(407.7875 + -1220.3625000000002 / 3), 0);
  EXPECT_EQ(TruncToInt(407.7875 + -1220.3625000000002 * kThird), 1);
}

}  // namespace
