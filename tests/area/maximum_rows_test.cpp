// Tone High's byte maxima in thirty-two-byte steps (AVX2) against the sixteen-byte form and
// the plain arithmetic, over runs of every length class around both step sizes: of two
// operands, separate and in place with the second ahead of the first, of four steps of a row
// in place (as the runs along a row are formed), and of the runs that cover a cell; the bytes
// after the run left alone. Whole destination rows from the column maxima in both forms at
// every cell size.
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

TEST(ToneHighMaxima, RunsCoveringACellInBothForms) {
  // In place, four runs a quarter as long (as the runs along a row are formed) ...
  for (int count : {0, 1, 15, 16, 17, 31, 32, 33, 63, 65, 5760, 5911}) {
    for (int run : {1, 4, 16}) {
      const int step = run * 3;
      const std::vector<u8> in = fxtest::RandomBytes(size_t(count) + 3 * step + 40, uint32_t(count * 3 + step));
      std::vector<u8> expected = in;
      for (int i = 0; i < count; ++i)
        expected[i] = std::max({in[i], in[i + step], in[i + 2 * step], in[i + 3 * step]});
      const Offsets<4> quarters{{0, step, 2 * step, 3 * step}};
      std::vector<u8> plain = in;
      MaxOfRunsPlain<4>(plain.data(), plain.data(), quarters, count);
      ASSERT_EQ(plain, expected) << count << " bytes, step " << step;
      if (!__builtin_cpu_supports("avx2")) continue;
      std::vector<u8> fast = in;
      MaxOfRunsAvx2<4>(fast.data(), fast.data(), quarters, count);
      ASSERT_EQ(fast, expected) << count << " bytes, step " << step;
    }
  }
  // ... and into another row: the runs of pixels of a row that cover each pixel's cell of
  // every length class give the largest byte of the cell, and the bytes after are left alone.
  for (int count : {1, 31, 32, 33, 5760, 5911}) {
    for (const auto& [run, cell] : {std::pair{1, 2}, {1, 5}, {1, 6}, {1, 8}, {4, 9}, {4, 10}, {4, 24}, {4, 25}, {4, 32},
                                    {16, 33}, {16, 49}, {16, 50}}) {
      const std::vector<u8> row = fxtest::RandomBytes(size_t(count) + cell * 3 + 40, uint32_t(count + cell));
      std::vector<u8> runs(row.size() - run * 3 + 3), expected(size_t(count) + 40, 0x5A);
      for (size_t i = 0; i < runs.size(); ++i)
        for (int k = 0; k < run; ++k) runs[i] = std::max(runs[i], row[i + k * 3]);
      for (int i = 0; i < count; ++i) {
        expected[i] = 0;
        for (int k = 0; k < cell; ++k) expected[i] = std::max(expected[i], row[i + k * 3]);
      }
      for (bool avx2 : {false, true}) {
        if (avx2 && !__builtin_cpu_supports("avx2")) continue;
        std::vector<u8> out(expected.size(), 0x5A);
        MaxOfCover(out.data(), runs.data(), run, cell, count, avx2);
        ASSERT_EQ(out, expected) << count << " bytes, runs of " << run << " over a cell of " << cell
                                 << (avx2 ? ", AVX2" : "");
      }
    }
  }
}

// A destination row from column maxima laid out as the band routine lays them out (a / 2 zero
// pixels, the row's maxima, zeros to the end of the buffer), at every cell size, on rows of 1 to
// 3 pixels, around the 32-byte steps and the distance the AVX2 form works ahead, and of a
// whole picture's width: the AVX2 form, the plain form and the plain arithmetic agree, and the
// bytes after the row are left alone.
TEST(ToneHighMaxima, DestinationRowsInBothFormsAtEveryCellSize) {
  for (int width : {1, 2, 3, 10, 11, 21, 33, 342, 343, 1920}) {
    for (int cell = 2; cell <= 50; ++cell) {
      const int before = cell / 2;
      const std::vector<u8> row = fxtest::RandomBytes(size_t(width) * 3, uint32_t(width * 64 + cell));
      std::vector<u8> columns(size_t(width + cell) * 3 + kColumnSlack, 0);
      std::copy(row.begin(), row.end(), columns.begin() + before * 3);
      std::vector<u8> expected(size_t(width) * 3 + 40, 0x5A);
      for (int i = 0; i < width * 3; ++i) {
        expected[i] = 0;
        for (int k = 0; k < cell; ++k) expected[i] = std::max(expected[i], columns[i + k * 3]);
      }
      for (bool avx2 : {false, true}) {
        if (avx2 && !__builtin_cpu_supports("avx2")) continue;
        std::vector<u8> work = columns, out(expected.size(), 0x5A);
        RowMaxima(work.data(), out.data(), static_cast<i16>(cell), static_cast<i16>(width), avx2);
        ASSERT_EQ(out, expected) << width << " pixels, cell " << cell << (avx2 ? ", AVX2" : "");
      }
    }
  }
}

}  // namespace
