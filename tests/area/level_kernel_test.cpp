// The fixed-kernel row filter of Blur and Sharpen in sixteen lanes (AVX2) against its eight-lane
// twin, for every kernel of both filters: rows of every length class around the lanes and the
// 512-pixel pieces, rows longer than 64 KB, every pixel size, random bytes and the extreme
// bytes that drive Sharpen's sums to both clamping bounds; the bytes after a row stay as they
// were.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "random_bytes.h"
#include "level_kernel.h"

namespace {

template <int N>
using Weights = i8[N][N];

template <int N, const Weights<N>& W, int D, bool C>
struct TestKernel {
  static constexpr int kSize = N;
  static constexpr const Weights<N>& kWeights = W;
  static constexpr int kDivisor = D;
  static constexpr bool kClamps = C;
};

constexpr Weights<3> kBlur1 = {{0, 1, 0}, {1, 4, 1}, {0, 1, 0}};
constexpr Weights<3> kBlur2 = {{1, 2, 1}, {2, 2, 2}, {1, 2, 1}};
constexpr Weights<3> kBlur3 = {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}};
constexpr Weights<5> kBlur4 = {{1, 1, 2, 1, 1}, {1, 2, 3, 2, 1}, {2, 3, 5, 3, 2}, {1, 2, 3, 2, 1}, {1, 1, 2, 1, 1}};
constexpr Weights<5> kBlur5 = {{1, 1, 1, 1, 1}, {1, 1, 1, 1, 1}, {1, 1, 1, 1, 1}, {1, 1, 1, 1, 1}, {1, 1, 1, 1, 1}};
constexpr Weights<3> kSharp1 = {{0, -1, 0}, {-1, 8, -1}, {0, -1, 0}};
constexpr Weights<3> kSharp2 = {{0, -1, 0}, {-1, 6, -1}, {0, -1, 0}};
constexpr Weights<3> kSharp3 = {{0, -1, 0}, {-1, 5, -1}, {0, -1, 0}};
constexpr Weights<3> kSharp4 = {{-1, -3, -1}, {-3, 19, -3}, {-1, -3, -1}};
constexpr Weights<5> kSharp5 = {
    {0, -1, -1, -1, 0}, {-1, -1, -1, -1, -1}, {-1, -1, 24, -1, -1}, {-1, -1, -1, -1, -1}, {0, -1, -1, -1, 0}};

constexpr u8 kGuard = 0xA5;

using fxtest::RandomBytes;

// Rows of 0 and 255 whose bright bytes fall on the centre in one row and on the surroundings
// in the others, changing every few bytes.
std::vector<u8> ExtremeBytes(size_t count, int row) {
  std::vector<u8> bytes(count);
  for (size_t k = 0; k < count; ++k) bytes[k] = ((k / 5 + k / 3 + row) % 2) != 0 ? 255 : 0;
  return bytes;
}

template <typename K>
void ExpectSameRows(const char* name) {
  if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no AVX2 on this processor";
  const int widths[] = {1, 2, 3, 4, 5, 7, 8, 9, 11, 15, 16, 17, 31, 33, 63, 511, 512, 513, 1030, 1921, 22000};
  for (int bytesPerPixel = 1; bytesPerPixel <= level_kernel::kMaxBytesPerPixel; ++bytesPerPixel) {
    for (int width : widths) {
      const size_t rowBytes = size_t(width) * bytesPerPixel;
      for (bool extreme : {false, true}) {
        std::vector<std::vector<u8>> source;
        std::vector<RowPointer> window;
        for (int i = 0; i < K::kSize; ++i) {
          source.push_back(extreme ? ExtremeBytes(rowBytes, i)
                                   : RandomBytes(rowBytes, uint32_t(width * 31 + bytesPerPixel * 7 + i)));
          window.push_back(source.back().data());
        }
        std::vector<u8> fast(rowBytes + 8, kGuard), plain = fast;
        const level_kernel::RowFilter fastFilter = level_kernel::ChooseRowFilter<K>(bytesPerPixel, true);
        const level_kernel::RowFilter plainFilter = level_kernel::ChooseRowFilter<K>(bytesPerPixel, false);
        fastFilter(window.data(), fast.data(), width, bytesPerPixel);
        plainFilter(window.data(), plain.data(), width, bytesPerPixel);
        ASSERT_EQ(fast, plain) << name << ": " << width << " pixels of " << bytesPerPixel << " bytes"
                               << (extreme ? ", extreme bytes" : "");
        for (size_t k = rowBytes; k < fast.size(); ++k) ASSERT_EQ(fast[k], kGuard) << name << ", " << width;
      }
    }
  }
}

TEST(LevelKernel, SixteenLanesGiveTheBytesOfEightForEveryKernel) {
  ExpectSameRows<TestKernel<3, kBlur1, 8, false>>("blur 1");
  ExpectSameRows<TestKernel<3, kBlur2, 14, false>>("blur 2");
  ExpectSameRows<TestKernel<3, kBlur3, 9, false>>("blur 3");
  ExpectSameRows<TestKernel<5, kBlur4, 45, false>>("blur 4");
  ExpectSameRows<TestKernel<5, kBlur5, 25, false>>("blur 5");
  ExpectSameRows<TestKernel<3, kSharp1, 4, true>>("sharpen 1");
  ExpectSameRows<TestKernel<3, kSharp2, 2, true>>("sharpen 2");
  ExpectSameRows<TestKernel<3, kSharp3, 1, true>>("sharpen 3");
  ExpectSameRows<TestKernel<3, kSharp4, 3, true>>("sharpen 4");
  ExpectSameRows<TestKernel<5, kSharp5, 4, true>>("sharpen 5");
}

}  // namespace
