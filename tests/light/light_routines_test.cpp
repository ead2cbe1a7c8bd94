// The light effects' vector routines against their plain forms: the blend of a run of pixels
// (every run length, every weight from 0 to 1, weights that carry a value past 255 or below 0,
// where the truncation decides) and the weights of a star's sun and halo.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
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

// The weights bit for bit (a ring of size 0 gives NaN weights at its centre, in both forms).
std::vector<uint64_t> Bits(const std::vector<double>& values) {
  std::vector<uint64_t> bits(values.size());
  std::memcpy(bits.data(), values.data(), values.size() * sizeof(double));
  return bits;
}

TEST(SunAndHaloWeights, Avx2GivesThePlainWeights) {
  if (!HasAvx2()) GTEST_SKIP() << "no AVX2 on this processor";
  // Rings of sizes from none to wider than the row, rows through the centre, the core, the
  // rings and beyond them, stretches of every length and start.
  struct Rings {
    double o, t, a;
  };
  const Rings rings[] = {{21.6, 45.6, 0.7}, {97.2, 205.2, 0.7}, {0, 0, 1}, {3, 1, 2.55}, {0.25, 30, 0.01}};
  for (const Rings& r : rings) {
    const SunAndHalo s{160, 120, r.o, r.t, r.a, 0.25 * r.o * r.o, 2.25 * r.o * r.o, 0.25 * r.t * r.t,
                       r.t * r.t, 2.25 * r.t * r.t};
    for (int py : {120, 119, 100, 75, 60, 0}) {
      for (int count = 0; count <= 23; ++count) {
        for (int x0 : {80, 157, 160, 201}) {
          std::vector<double> plain(4 * 23, -1), vector(4 * 23, -1);
          SunAndHaloWeightsPlain(s, py, x0, count, &plain[0], &plain[23], &plain[46], &plain[69]);
          SunAndHaloWeightsAvx2(s, py, x0, count, &vector[0], &vector[23], &vector[46], &vector[69]);
          ASSERT_EQ(Bits(vector), Bits(plain)) << "o " << r.o << " t " << r.t << " row " << py << " from " << x0
                                   << " count " << count;
        }
      }
    }
  }
}

}  // namespace
