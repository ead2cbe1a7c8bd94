// Zoom Motion's smoothing of a ray's two runs in eight lanes (AVX2) against its scalar twin:
// every window length, stretches that start at the centre, inside the first window and beyond
// it, stretches reaching the buffer's last sample, over random bytes and over bytes all 255
// (the largest sums); the outputs outside the stretch and the inputs stay as they were.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

// The routines are internal to the effect's source, so it is compiled here.
#include "zoom.cpp"

namespace {

constexpr u8 kGuard = 0xA5;

TEST(ZoomMotionRays, EightLanesSmoothAsTheScalarStep) {
  if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no AVX2 on this processor";
  constexpr int n = 320;  // samples per run, as a ray's buffers hold them: inputs, outputs, 8 bytes
  uint32_t seed = 12345;
  for (int fill : {-1, 255}) {
    std::vector<u8> a(6 * n + 8), b(6 * n + 8);
    for (size_t i = 0; i < 3 * size_t(n); ++i) {
      seed = seed * 214013u + 2531011u;
      a[i] = fill < 0 ? u8(seed >> 16) : u8(fill);
      b[i] = fill < 0 ? u8(seed >> 24) : u8(fill);
    }
    for (int speed = 1; speed <= kMaxSpeed; ++speed) {
      for (int first : {0, 1, speed / 2, speed - 1, speed, speed + 7, n - 1}) {
        for (int last : {first, first + 1, first + speed, n - 1}) {
          if (last >= n || first > last) continue;
          std::vector<u8> fastA = a, fastB = b, plainA = a, plainB = b;
          for (size_t i = 3 * size_t(n); i < fastA.size(); ++i) fastA[i] = fastB[i] = plainA[i] = plainB[i] = kGuard;
          ZoomMotionSmoothSpanAvx2(fastA.data() + 3 * n, fastA.data(), fastB.data() + 3 * n, fastB.data(), first, last,
                                   speed);
          ZoomMotionSmoothSpanRgb(plainA.data() + 3 * n, plainA.data(), plainB.data() + 3 * n, plainB.data(), first,
                                  last, speed);
          ASSERT_EQ(fastA, plainA) << "speed " << speed << ", points " << first << " .. " << last;
          ASSERT_EQ(fastB, plainB) << "speed " << speed << ", points " << first << " .. " << last;
        }
      }
    }
  }
}

}  // namespace
