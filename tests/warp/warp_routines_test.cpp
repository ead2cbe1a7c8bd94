// The shared warp routines on hand-built row tables: the 8-bit bilinear weights and blends,
// worked out by hand, and the row-by-row copy of the source that leaves the padding alone.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "shell/shell.h"
#include "warp_common.h"

namespace {

struct Case {
  float x, y;
  i16 ix, iy;
  BilinearWeights w;
};

TEST(BilinearWeights, FractionsAreTruncatedToWholeWeightsThatAddUpTo256) {
  const Case cases[] = {
      {2.0f, 3.0f, 2, 3, {256, 0, 0, 0}},       // on a pixel
      {1.5f, 2.25f, 1, 2, {96, 96, 32, 32}},    // fx 128, fy 64: p = 32
      {0.999f, 0.0f, 0, 0, {1, 255, 0, 0}},     // fx 255.744 truncated
      {4.75f, 1.75f, 4, 1, {16, 48, 48, 144}},  // fx = fy = 192: p = 144 exactly
      {0.3f, 0.7f, 0, 0, {55, 23, 125, 53}},    // fx 76.8, fy 179.2: p 53.76, 23.04, 125.44
  };
  for (const Case& c : cases) {
    i16 ix = -1, iy = -1;
    const BilinearWeights w = ComputeBilinearWeights(c.x, c.y, &ix, &iy);
    EXPECT_EQ(ix, c.ix) << c.x << "," << c.y;
    EXPECT_EQ(iy, c.iy) << c.x << "," << c.y;
    EXPECT_EQ(w.w00, c.w.w00) << c.x << "," << c.y;
    EXPECT_EQ(w.w10, c.w.w10) << c.x << "," << c.y;
    EXPECT_EQ(w.w01, c.w.w01) << c.x << "," << c.y;
    EXPECT_EQ(w.w11, c.w.w11) << c.x << "," << c.y;
  }
}

TEST(BilinearWeights, BlendIsTheWeightedSumShiftedDown) {
  const u8 p00[3] = {0, 255, 10}, p10[3] = {100, 255, 20}, p01[3] = {200, 255, 30}, p11[3] = {255, 255, 40};
  u8 out[3] = {};
  BlendPixels(out, BilinearWeights{96, 96, 32, 32}, p00, p10, p01, p11);
  // (96 x 0 + 96 x 100 + 32 x 200 + 32 x 255) >> 8 = 24160 >> 8 = 94; all 255 stays 255
  // (65280 >> 8); (960 + 1920 + 960 + 1280) >> 8 = 5120 >> 8 = 20.
  EXPECT_EQ(out[0], 94);
  EXPECT_EQ(out[1], 255);
  EXPECT_EQ(out[2], 20);
}

// Both blends of two pixel pairs give BlendPixels' bytes, the pairs in either order: weights
// from fractions all over the pixel (and the four corners), pixels at random and at the
// extremes of a byte.
TEST(BilinearWeights, PairBlendsGiveTheBytesOfThePlainBlend) {
  std::mt19937 random(12);
  std::uniform_real_distribution<float> fraction(0.0f, 1.0f);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int n = 0; n < 20000; ++n) {
    i16 ix = 0, iy = 0;
    const float x = n < 4 ? float(n & 1) : 3.0f + fraction(random), y = n < 4 ? float(n >> 1) : 5.0f + fraction(random);
    const BilinearWeights w = ComputeBilinearWeights(x, y, &ix, &iy);
    // Two rows of two pixels and the two bytes after them that the pair loads read.
    u8 top[8], bottom[8];
    const int extreme = n > 100 && n % 3 == 0 ? 255 : n > 100 && n % 3 == 1 ? 0 : -1;
    for (int k = 0; k < 8; ++k) {
      top[k] = u8(extreme >= 0 ? extreme : byte(random));
      bottom[k] = u8(extreme >= 0 ? extreme : byte(random));
    }
    const u32 upper = PairWord(w.w00, w.w10), lower = PairWord(w.w01, w.w11);
    u8 plain[3], swapped[3];
    BlendPixels(plain, w, top, top + 3, bottom, bottom + 3);
    BlendPixels(swapped, w, top + 3, top, bottom + 3, bottom);
    auto check = [&](const char* form, auto blend) {
      u8 lanes[4] = {0, 0, 0, 0xA5}, other[4] = {0, 0, 0, 0xA5};
      blend(lanes, top, upper, bottom, lower);
      blend(other, top, SwappedPair(upper), bottom, SwappedPair(lower));
      ASSERT_EQ(std::vector<u8>(lanes, lanes + 3), std::vector<u8>(plain, plain + 3)) << form << " " << x << "," << y;
      ASSERT_EQ(std::vector<u8>(other, other + 3), std::vector<u8>(swapped, swapped + 3)) << form << " " << x << "," << y;
      ASSERT_EQ(lanes[3], 0xA5) << form << " wrote past the pixel";
    };
    check("baseline", PairBlendBaseline::Blend);
    if (UseAvx2Rows()) check("AVX2", PairBlendAvx2::Blend);
  }
}

// A 3 x 3 picture of 3-byte pixels in rows of 12 bytes (9 used, 3 padding), reached through a
// row table of its own.
class Rows : public testing::Test {
 protected:
  void SetUp() override {
    src.resize(3 * 12);
    for (size_t k = 0; k < src.size(); ++k) src[k] = u8(10 * k);
    dst.assign(3 * 12, 0xEE);
    for (int r = 0; r < 3; ++r) {
      srcTable[r] = src.data() + 12 * r;
      dstTable[r] = dst.data() + 12 * r;
    }
    context.srcRows = srcTable;
    context.dstRows = dstTable;
    SetShellContext(&context);
    job.width = 3;
    job.height = 3;
    job.bytesPerPixel = 3;
    job.rowBytes = 9;
    job.stride = 12;
    job.formatCode = FormatDirect;
  }
  std::vector<u8> src, dst;
  RowPointer srcTable[4] = {}, dstTable[4] = {};
  ShellContext context{};
  RenderJob job{};
};

TEST_F(Rows, CopySourceRowsCopiesThePixelsOfEveryRowAndNotThePadding) {
  EXPECT_EQ(CopySourceRows(&job), 0);
  for (int r = 0; r < 3; ++r) {
    for (int k = 0; k < 12; ++k) {
      EXPECT_EQ(dst[12 * r + k], k < 9 ? src[12 * r + k] : 0xEE) << r << "," << k;
    }
  }
}

TEST_F(Rows, SampleBilinearReadsTheFourNeighboursThroughTheRowTable) {
  u8 out[3] = {};
  // At (1.5, 0.25): pixels (1, 0), (2, 0), (1, 1), (2, 1), weights 96, 96, 32, 32. Byte 0 of
  // each: src offsets 3, 6, 15, 18, values 30, 60, 150, 180 -> (2880 + 5760 + 4800 + 5760) >> 8.
  SampleBilinear(out, 1.5f, 0.25f, srcTable);
  EXPECT_EQ(out[0], (96 * 30 + 96 * 60 + 32 * 150 + 32 * 180) >> 8);
  EXPECT_EQ(out[0], 75);
  EXPECT_EQ(out[2], (96 * 50 + 96 * 80 + 32 * 170 + 32 * 200) >> 8);
}

}  // namespace

namespace {
constexpr u8 kDefaults[4] = {};
BOOL CALLBACK NoDialogHook(HWND, UINT, WPARAM, LPARAM) { return 0; }
StatusCode CALLBACK NoRender(RenderJob FAR*) { return 0; }
}  // namespace

// This test program is a module of library "swirl".
const EffectDescriptor kEffect = {
    .library = "swirl",
    .defaultParams = kDefaults,
    .dialogHook = NoDialogHook,
    .paneHook = nullptr,
    .interpolate = InterpolateWord,
    .render = NoRender,
};
