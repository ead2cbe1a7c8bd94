// Throw Stone's row routine in four double lanes (AVX2) against its one-pixel-at-a-time twin:
// every profile branch (single ripple, rings before and after the trail's turn, the band ends),
// stones on the picture's corners and edges, ranges that reach past the picture, levels and
// ranges outside the dialog's limits (negative and non-finite factors), rows of every length
// around the lanes and the 64-pixel stretches, rows longer than 64 KB; the pixels the stone
// leaves as they are stay as they were.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

// The routines are internal to the effect's source, so it is compiled here.
#include "ripple.cpp"

namespace {

constexpr u8 kGuard = 0xA5;

struct WorkRows {
  std::vector<std::vector<u8>> bytes;
  std::vector<u8 FAR*> pointers;
  WorkPicture picture;
};

// A work picture of random bytes, each row with its spare pixel.
void FillWork(WorkRows& work, int width, int height, uint32_t seed) {
  work.bytes.assign(height, std::vector<u8>((width + 1) * 3));
  work.pointers.clear();
  for (auto& row : work.bytes) {
    for (u8& b : row) {
      seed = seed * 214013u + 2531011u;
      b = static_cast<u8>(seed >> 16);
    }
    work.pointers.push_back(row.data());
  }
  work.picture.rows = work.pointers.data();
  work.picture.height = height;
}

TEST(ThrowStoneRows, FourLanesGiveTheBytesOfOnePixelAtATime) {
  if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no AVX2 on this processor";
  struct Size {
    int width, height;
  };
  const Size sizes[] = {{1, 1}, {2, 9}, {3, 5}, {5, 4}, {7, 7}, {66, 33}, {67, 21}, {257, 64}, {641, 479}, {22000, 3}};
  struct Stone {
    i16 range, level, x, y;
  };
  const Stone stones[] = {
      {80, 40, 400, 400},  {100, 20, 100, 150}, {50, 0, 400, 400},   {1, 15, 799, 3},     {0, 30, 800, 800},
      {100, 31, 0, 0},     {100, 44, 210, 650}, {100, 45, 400, 10},  {60, 61, 400, 400},  {100, 62, 700, 300},
      {100, 90, 400, 400}, {20, 100, 123, 456}, {100, 100, 0, 800},  {-7, 55, 400, 400},  {300, 40, 400, 400},
      {32767, 70, 5, 5},   {80, -40, 400, 400}, {80, 150, 400, 400}, {80, 32767, 400, 400}, {80, -32768, 1, 799},
  };
  WorkRows work;
  for (const Size& size : sizes) {
    FillWork(work, size.width, size.height, uint32_t(size.width * 31 + size.height));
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
            RippleSpanAvx2(f, work.picture, y, from, to, fast.data());
            RippleSpanPlain(f, work.picture, y, from, to, plain.data());
            ASSERT_EQ(fast, plain) << size.width << " x " << size.height << ", stone range " << stone.range
                                   << " level " << stone.level << " at " << stone.x << ", " << stone.y << ", row "
                                   << y << ", columns " << from << " .. " << to;
          }
        }
      }
    }
  }
}

uint64_t Bits(double v) {
  uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

__attribute__((target("avx2"))) void FourThirds(const double* values, double* thirds) {
  _mm256_storeu_pd(thirds, ThirdLanes(_mm256_loadu_pd(values)));
}

// The third without the divider against the division, bit for bit: the edges of its reasoning
// (zeros of both signs, infinities, NaN, the largest double, the smallest step, values round
// 2^-960 where the divider takes over again, exact multiples of 3) and random doubles of every
// binade, of the lowest binades and of the sizes a stone gives.
TEST(ThrowStoneRows, ThirdsWithoutTheDividerRoundAsTheDivision) {
  if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no AVX2 on this processor";
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<double> values = {0.0,     -0.0,         inf,          -inf,          std::nan(""),
                                1e308,   -1.7976931348623157e308,   4.9406564584124654e-324,
                                -1e-320, 2.2250738585072014e-308,    0x1p-960,      0x1.fffffffffffffp-961,
                                0x1p-959, -0x1p-960,   3.0,          -9.0,          1.0,
                                2.0,     0x1.8p+1,     6755399441055744.0};
  uint64_t seed = 88172645463325252ull;
  auto next = [&] {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return seed;
  };
  for (int i = 0; i < 300000; ++i) {
    uint64_t any = next(), low = next() & 0x801fffffffffffffull;
    double anyValue, lowValue;
    std::memcpy(&anyValue, &any, sizeof any);
    std::memcpy(&lowValue, &low, sizeof low);
    values.push_back(anyValue);
    values.push_back(lowValue);
    values.push_back(std::ldexp(double(int64_t(next() % 2000001) - 1000000), int(next() % 60) - 40));
  }
  while (values.size() % 4 != 0) values.push_back(1.0);
  for (size_t i = 0; i < values.size(); i += 4) {
    double thirds[4];
    FourThirds(&values[i], thirds);
    for (int j = 0; j < 4; ++j) {
      const double a = values[i + j], expected = a / 3;
      if (std::isnan(expected)) {
        EXPECT_TRUE(std::isnan(thirds[j])) << a;
      } else {
        ASSERT_EQ(Bits(thirds[j]), Bits(expected)) << std::hexfloat << a << ": " << thirds[j] << " for " << expected;
      }
    }
  }
}

}  // namespace
