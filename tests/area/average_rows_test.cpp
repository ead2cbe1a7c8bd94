// Average's band routine in thirty-two-byte steps (AVX2) and in sixteen, against means taken
// from a table of whole-picture sums: every cell size on pictures of one to a few pixels, of
// odd sizes, around the length of the blocks a row is worked in, and with rows longer than
// 64 KB; bands starting inside the picture; the bytes after each row left alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

// The routines are internal to the effect's source, so it is compiled here.
#include "random_bytes.h"
#include "average.cpp"

namespace {

constexpr u8 kGuard = 0xA5;
constexpr int kPad = 40;  // bytes after each destination row that must stay as they were

struct Picture {
  int width, height;
  std::vector<std::vector<u8>> rows;  // 3 x width bytes each, top row first
};

Picture RandomPicture(int width, int height, uint32_t seed) {
  Picture p{width, height, {}};
  for (int y = 0; y < height; ++y) p.rows.push_back(fxtest::RandomBytes(3 * size_t(width), seed + uint32_t(y) * 7919u));
  return p;
}

// The mean of each byte over the in-picture part of the cell, from sums over rectangles.
std::vector<std::vector<u8>> Means(const Picture& p, int a) {
  const int w = p.width, h = p.height;
  std::vector<uint64_t> sums(size_t(w + 1) * (h + 1) * 3, 0);  // over rows < y and columns < x
  const auto at = [&](int x, int y, int c) -> uint64_t& { return sums[(size_t(y) * (w + 1) + x) * 3 + c]; };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c)
        at(x + 1, y + 1, c) = at(x, y + 1, c) + at(x + 1, y, c) - at(x, y, c) + p.rows[y][3 * x + c];
  std::vector<std::vector<u8>> out(h, std::vector<u8>(3 * size_t(w)));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int x0 = std::max(0, x - a / 2), x1 = std::min(w, x - a / 2 + a);
      const int y0 = std::max(0, y - a / 2), y1 = std::min(h, y - a / 2 + a);
      for (int c = 0; c < 3; ++c) {
        const uint64_t sum = at(x1, y1, c) - at(x0, y1, c) - at(x1, y0, c) + at(x0, y0, c);
        out[y][3 * x + c] = u8(sum / uint64_t((x1 - x0) * (y1 - y0)));
      }
    }
  return out;
}

// The picture through AverageBand with the given steps, in `bands` bands.
std::vector<std::vector<u8>> Averaged(const Picture& p, int a, const RowSteps& steps, int bands) {
  std::vector<std::vector<u8>> out(p.height, std::vector<u8>(3 * size_t(p.width) + kPad, kGuard));
  std::vector<RowPointer> src, dst;
  for (int y = 0; y < p.height; ++y) {
    src.push_back(const_cast<u8*>(p.rows[y].data()));
    dst.push_back(out[y].data());
  }
  std::vector<u8> block(ScratchBytes(i16(p.width)), kGuard);
  for (int k = 0; k < bands; ++k) {
    const int first = p.height * k / bands, last = p.height * (k + 1) / bands;
    if (last > first)
      AverageBand(steps, src.data(), dst.data(), i16(p.width), i16(p.height), i16(a), block.data(), first, last - first);
  }
  return out;
}

void ExpectMeans(const Picture& p, int a, int bands) {
  const std::vector<std::vector<u8>> expected = Means(p, a);
  const std::pair<const RowSteps*, const char*> forms[] = {{&kPlainSteps, "sixteen-byte steps"},
                                                           {&kAvx2Steps, "thirty-two-byte steps"}};
  for (auto [steps, name] : forms) {
    if (steps == &kAvx2Steps && !__builtin_cpu_supports("avx2")) continue;
    const std::vector<std::vector<u8>> out = Averaged(p, a, *steps, bands);
    for (int y = 0; y < p.height; ++y) {
      const std::string where = std::string(name) + ", " + std::to_string(p.width) + " x " + std::to_string(p.height) +
                                ", cell " + std::to_string(a) + ", " + std::to_string(bands) + " bands, row " +
                                std::to_string(y);
      ASSERT_TRUE(std::equal(expected[y].begin(), expected[y].end(), out[y].begin())) << where;
      ASSERT_TRUE(std::all_of(out[y].begin() + 3 * p.width, out[y].end(), [](u8 b) { return b == kGuard; })) << where;
    }
  }
}

TEST(AverageRows, EveryCellSizeOnSmallAndOddPictures) {
  const std::pair<int, int> sizes[] = {{1, 1}, {2, 1}, {1, 2}, {3, 3}, {2, 5}, {5, 2}, {7, 13}, {11, 4},
                                       {16, 9}, {17, 3}, {33, 6}, {51, 5}, {101, 7}};
  for (auto [width, height] : sizes) {
    const Picture p = RandomPicture(width, height, uint32_t(width * 31 + height));
    for (int a = 2; a <= 50; ++a) ExpectMeans(p, a, 1);
  }
}

// Rows around the length of the blocks a row is worked in (128 pixels) and its multiples, with
// every remainder of the vector steps; bands starting inside the picture.
TEST(AverageRows, RowsAroundTheBlockLengthAndBandsInsideThePicture) {
  for (int width : {126, 127, 128, 129, 130, 138, 255, 256, 257, 261, 389}) {
    const Picture p = RandomPicture(width, 23, uint32_t(width));
    for (int a : {2, 3, 5, 10, 16, 17, 25, 49, 50})
      for (int bands : {1, 3}) ExpectMeans(p, a, bands);
  }
}

// Rows of 22000 pixels, 66000 bytes each.
TEST(AverageRows, RowsLongerThanOneSegment) {
  const Picture p = RandomPicture(22000, 5, 7);
  for (int a : {2, 7, 50}) ExpectMeans(p, a, 2);
}

// Bright bytes: the largest totals a cell can have.
TEST(AverageRows, TheLargestTotals) {
  Picture p = RandomPicture(300, 60, 3);
  for (auto& row : p.rows)
    for (u8& b : row) b = u8(255 - (b & 3));
  for (int a : {16, 17, 50}) ExpectMeans(p, a, 1);
}

}  // namespace
