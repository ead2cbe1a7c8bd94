// Reduce Noise's row routine in sixteen lanes (AVX2) against its eight-lane twin, at both
// neighbourhood sizes and every threshold: rows of every length class around the lanes, the
// picture's edge pixels and the 512-pixel spans, rows longer than 64 KB, over random bytes
// and over noise that puts some activities below the threshold and some above; the bytes
// after a row stay as they were.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

// The routines are internal to the effect's source, so it is compiled here.
#include "purg.cpp"

namespace {

constexpr u8 kGuard = 0xA5;

std::vector<u8> Bytes(size_t count, uint32_t seed, int spread) {
  std::vector<u8> bytes(count);
  for (u8& b : bytes) {
    seed = seed * 214013u + 2531011u;
    b = static_cast<u8>(spread >= 256 ? seed >> 16 : 100 + (seed >> 16) % uint32_t(spread));
  }
  return bytes;
}

template <int Size>
void ExpectSameRows() {
  if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no AVX2 on this processor";
  const int widths[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 17, 21, 22, 23, 515, 516, 517, 1100, 1920, 22000};
  for (const LevelSetting& level : kLevels) {
    if (level.meanSize != Size) continue;
    for (int width : widths) {
      for (int spread : {40, 256}) {
        const size_t bytes = 3 * size_t(width);
        std::vector<std::vector<u8>> source;
        RowPointer rows[Size];
        for (int r = 0; r < Size; ++r) {
          source.push_back(Bytes(bytes, uint32_t(width * 13 + r + spread), spread));
          rows[r] = source.back().data();
        }
        std::vector<u8> fast(bytes + 8, kGuard), plain = fast;
        ReduceRowAvx2<Size>(rows, fast.data(), i16(width), level.threshold);
        ReduceRowPlain<Size>(rows, plain.data(), i16(width), level.threshold);
        ASSERT_EQ(fast, plain) << Size << " x " << Size << ", threshold " << level.threshold << ", " << width
                               << " pixels, spread " << spread;
        for (size_t k = bytes; k < fast.size(); ++k) ASSERT_EQ(fast[k], kGuard) << width;
      }
    }
  }
}

TEST(ReduceNoiseRows, SixteenLanesGiveTheBytesOfEightAtEveryLevel) {
  ExpectSameRows<3>();
  ExpectSameRows<5>();
}

}  // namespace
