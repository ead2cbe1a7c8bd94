// Tone High's byte maxima in thirty-two-byte steps (AVX2) against the sixteen-byte form and
// the plain arithmetic, over runs of every length class around both step sizes: of two
// operands, separate and in place with the second ahead of the first, and of four steps of a
// row in place (as the runs along a row are formed); the bytes after the run left alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

// The routines are internal to the effect's source, so it is compiled here.
#include "random_bytes.h"
#include "maximum.cpp"

namespace {

TEST(ToneHighMaxima, ThirtyTwoByteStepsGiveTheBytesOfSixteen) {
  if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no AVX2 on this processor";
  for (int count : {0, 1, 15, 16, 17, 31, 32, 33, 63, 65, 5760, 5911}) {
    for (int ahead : {0, 3, 6, 48, 96}) {
      const std::vector<u8> a = fxtest::RandomBytes(size_t(count) + ahead + 40, uint32_t(count + ahead));
      const std::vector<u8> b = fxtest::RandomBytes(a.size(), uint32_t(count * 7 + 1));
      std::vector<u8> fast = a, plain = a;
      if (ahead == 0) {
        MaxBytesAvx2(fast.data(), a.data(), b.data(), count);
        MaxBytesPlain(plain.data(), a.data(), b.data(), count);
      } else {
        MaxBytesAvx2(fast.data(), fast.data(), fast.data() + ahead, count);
        MaxBytesPlain(plain.data(), plain.data(), plain.data() + ahead, count);
      }
      ASSERT_EQ(fast, plain) << count << " bytes, second operand " << ahead << " ahead";
      std::vector<u8> expected = a;
      for (int i = 0; i < count; ++i) expected[i] = std::max(a[i], ahead == 0 ? b[i] : a[i + ahead]);
      ASSERT_EQ(plain, expected) << count << " bytes, second operand " << ahead << " ahead";
    }
  }
}

TEST(ToneHighMaxima, FourStepsInPlaceInBothForms) {
  for (int count : {0, 1, 15, 16, 17, 31, 32, 33, 63, 65, 5760, 5911}) {
    for (int step : {3, 12, 48}) {
      const std::vector<u8> in = fxtest::RandomBytes(size_t(count) + 3 * step + 40, uint32_t(count * 3 + step));
      std::vector<u8> expected = in;
      for (int i = 0; i < count; ++i)
        expected[i] = std::max({in[i], in[i + step], in[i + 2 * step], in[i + 3 * step]});
      std::vector<u8> plain = in;
      MaxOfFourPlain(plain.data(), plain.data(), step, count);
      ASSERT_EQ(plain, expected) << count << " bytes, step " << step;
      if (!__builtin_cpu_supports("avx2")) continue;
      std::vector<u8> fast = in;
      MaxOfFourAvx2(fast.data(), fast.data(), step, count);
      ASSERT_EQ(fast, expected) << count << " bytes, step " << step;
    }
  }
}

}  // namespace
