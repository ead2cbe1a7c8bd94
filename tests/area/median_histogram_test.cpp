// Tone Medium's histogram band routine in sixteen lanes (AVX2) against its eight-lane twin, and
// both against a rank taken by sorting each cell: every cell size 4..50 on pictures one to
// three pixels wide or high, widths on both sides of a stripe's edge, rows longer than 64 KB,
// scattered bytes with runs of ties and smooth ramps whose rank stays in one coarse bin for
// long stretches; whole pictures and pictures ranked in bands whose heights differ.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "median_histogram.h"

namespace {

using median_histogram::BandRoutine;

struct Picture {
  int width, height;
  std::vector<u8> bytes;  // rows top first, three bytes a pixel, no padding

  u8 At(int x, int y, int c) const { return bytes[(size_t(y) * width + x) * 3 + c]; }
};

// Bytes over the whole range with runs of 0 and 255, so that ranks fall on ties; or ramps
// across and down with a little noise.
Picture MakePicture(int width, int height, bool smooth, uint32_t seed) {
  Picture p{width, height, std::vector<u8>(size_t(width) * height * 3)};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c) {
        seed = seed * 214013u + 2531011u;
        const u32 r = (seed >> 16) & 0xFF;
        p.bytes[(size_t(y) * width + x) * 3 + c] =
            smooth ? u8((x * (c + 1) / 3 + y * 2 + (r & 7)) & 0xFF) : u8(r < 64 ? 0 : r > 224 ? 255 : r);
      }
  return p;
}

// The floor(n/2)-th smallest (at least the first) of the in-picture samples of each cell.
std::vector<u8> SortedRanks(const Picture& in, int a) {
  std::vector<u8> out(in.bytes.size());
  const int before = a / 2, after = (a + 1) / 2 - 1;
  std::vector<u8> samples;
  for (int y = 0; y < in.height; ++y)
    for (int x = 0; x < in.width; ++x)
      for (int c = 0; c < 3; ++c) {
        samples.clear();
        for (int sy = std::max(0, y - before); sy <= std::min(in.height - 1, y + after); ++sy)
          for (int sx = std::max(0, x - before); sx <= std::min(in.width - 1, x + after); ++sx)
            samples.push_back(in.At(sx, sy, c));
        const size_t rank = std::max<size_t>(1, samples.size() / 2) - 1;
        std::nth_element(samples.begin(), samples.begin() + rank, samples.end());
        out[(size_t(y) * in.width + x) * 3 + c] = samples[rank];
      }
  return out;
}

// The picture ranked by `routine`, in the given number of bands (rows split as the band
// facility splits them), each whole or a stripe at a time, one after another in one block that
// holds what the last use left (at first, bytes that are no counts).
std::vector<u8> Ranked(BandRoutine routine, const Picture& in, int a, int bands, bool byStripe) {
  static std::vector<u8> block(median_histogram::kBlockBytes, 0xA5);
  std::vector<u8> out(in.bytes.size(), 0xA5);
  std::vector<RowPointer> src, dst;
  for (int y = 0; y < in.height; ++y) {
    src.push_back(const_cast<u8*>(in.bytes.data()) + size_t(y) * in.width * 3);
    dst.push_back(out.data() + size_t(y) * in.width * 3);
  }
  for (int band = 0; band < bands; ++band) {
    const int first = in.height * band / bands, last = in.height * (band + 1) / bands;
    const int stripes = median_histogram::StripeCount(a, in.width);
    if (!byStripe) routine(src.data(), dst.data(), in.width, in.height, a, block.data(), first, last - first, 0, stripes);
    for (int stripe = 0; byStripe && stripe < stripes; ++stripe)
      routine(src.data(), dst.data(), in.width, in.height, a, block.data(), first, last - first, stripe, stripe + 1);
  }
  return out;
}

TEST(MedianHistogram, BothLaneWidthsGiveTheSortedRanks) {
  const bool avx2 = __builtin_cpu_supports("avx2");
  const BandRoutine plain = median_histogram::ChooseBandRoutine(false);
  const BandRoutine wide = median_histogram::ChooseBandRoutine(true);
  struct Size {
    int width, height;
  };
  // A stripe holds at most 384 - (a - 1) pixels (335 at a = 50, 380 at a = 5), the row shared
  // out evenly over the stripes.
  const Size everyCell[] = {{1, 1}, {1, 7}, {2, 9}, {3, 6}, {7, 1}, {9, 2}, {6, 3}, {13, 17}};
  const Size someCells[] = {{334, 4}, {335, 5}, {336, 4}, {380, 4}, {381, 4}, {700, 5}};
  std::vector<std::pair<Size, int>> cases;
  for (const Size& s : everyCell)
    for (int a = 4; a <= 50; ++a) cases.push_back({s, a});
  for (const Size& s : someCells)
    for (int a : {4, 5, 10, 25, 49, 50}) cases.push_back({s, a});
  for (int a : {4, 50}) cases.push_back({{22000, 2}, a});  // rows of 66000 bytes
  for (const auto& [size, a] : cases) {
    for (bool smooth : {false, true}) {
      const Picture in = MakePicture(size.width, size.height, smooth, uint32_t(size.width * 131 + size.height + a));
      const std::vector<u8> expected = SortedRanks(in, a);
      for (int bands : {1, 2, 3})
        for (bool byStripe : {false, true}) {
          if (bands > size.height) continue;
          const char* split = byStripe ? " bands by stripe" : " bands";
          ASSERT_EQ(Ranked(plain, in, a, bands, byStripe), expected)
              << "eight lanes, " << size.width << " x " << size.height << ", cell " << a << ", " << bands << split
              << (smooth ? ", smooth" : "");
          if (avx2) {
            ASSERT_EQ(Ranked(wide, in, a, bands, byStripe), expected)
                << "sixteen lanes, " << size.width << " x " << size.height << ", cell " << a << ", " << bands
                << split << (smooth ? ", smooth" : "");
          }
        }
    }
  }
  if (!avx2) GTEST_SKIP() << "no AVX2 on this processor: the eight lanes only";
}

}  // namespace
