// The blend of a run of pixels: the AVX2 form gives the plain form's bytes for every run
// length, every weight from 0 to 1, weights that carry a value past 255 or below 0, and the
// halves of a byte where the truncation decides.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "light_common.h"

namespace {

struct PixelRun {
  std::vector<u8> src;
  std::vector<double> keep, give;
};

PixelRun RandomRun(std::mt19937& random, int pixels) {
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_real_distribution<double> weight(0.0, 1.0);
  PixelRun run;
  for (int i = 0; i < 3 * pixels; ++i) run.src.push_back(u8(byte(random)));
  for (int x = 0; x < pixels; ++x) {
    double w = weight(random);
    switch (x % 7) {
      case 0: w = 0; break;
      case 1: w = 1; break;
      case 2: w = 0.5; break;
      case 3: w = -0.4; break;  // below 0 and above 255 at the other end
      case 4: w = 1.7; break;
      default: break;
    }
    run.keep.push_back(1 - w);
    run.give.push_back(w);
  }
  return run;
}

TEST(BlendPixels, Avx2GivesThePlainBytesForEveryRunLength) {
  if (!HasAvx2()) GTEST_SKIP() << "no AVX2 on this processor";
  std::mt19937 random(7);
  const double colours[][3] = {{250, 250, 200}, {0, 0, 255}, {255, 255, 255}, {0, 0, 0}, {12.5, 99, 201}};
  for (int pixels = 0; pixels <= 41; ++pixels) {
    for (const auto& colour : colours) {
      PixelRun run = RandomRun(random, pixels);
      std::vector<u8> plain(run.src.size() + 3, 0xA5), vector(run.src.size() + 3, 0xA5);
      BlendPixelsPlain(plain.data(), run.src.data(), run.keep.data(), run.give.data(), colour, pixels);
      BlendPixelsAvx2(vector.data(), run.src.data(), run.keep.data(), run.give.data(), colour, pixels);
      ASSERT_EQ(vector, plain) << pixels << " pixels";
    }
  }
}

TEST(BlendPixels, PlainFormTruncatesAndHoldsItsValues) {
  // 100 x 0.3 + 200 x 0.7 = 170 (exactly 170.00000000000003); a weight past 1 goes below 0 for
  // one byte and past 255 for another.
  const u8 src[6] = {100, 0, 255, 100, 0, 255};
  const double keep[2] = {0.3, -1.0}, give[2] = {0.7, 2.0};
  const double colour[3] = {200, 0, 255};
  u8 out[6];
  BlendPixelsPlain(out, src, keep, give, colour, 2);
  EXPECT_EQ(out[0], u8(100 * 0.3 + 200 * 0.7));
  EXPECT_EQ(out[1], 0);
  EXPECT_EQ(out[2], 255);
  EXPECT_EQ(out[3], 255);  // -100 + 400
  EXPECT_EQ(out[4], 0);
  EXPECT_EQ(out[5], 255);
}

}  // namespace
