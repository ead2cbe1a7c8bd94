// Average: every cell size against a mean over the in-picture part of the cell written out
// here, hand-computed pixels, cell sizes out of range, no memory, the truncating interpolation
// of an animated cell size, pinned outputs (the dialog: cell_size_dialog_test.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "effect_harness.h"
#include "../../effects/area/lanes.h"
#include "host/picture.h"
#include "win16/testing.h"

namespace {

constexpr char kNoMemoryMessage[] =
    "Insufficient memory. Please close other programs to free up system resources.";

using fxhost::Picture;

int Stride(const Picture& p) { return int(fxhost::Stride(p.width, 24)); }

// Byte c of pixel x, y (y = 0 the top row).
u8& ByteAt(Picture& p, int x, int y, int c) {
  return p.bits[size_t(p.height - 1 - y) * Stride(p) + 3 * x + c];
}
u8 ByteAt(const Picture& p, int x, int y, int c) { return ByteAt(const_cast<Picture&>(p), x, y, c); }

// The mean of each byte over the cell's columns x - a/2 ... x + (a+1)/2 - 1 and the same rows,
// only where they lie inside the picture; the padding stays 0, as in the host's zeroed result.
Picture CellMeans(const Picture& in, int a) {
  Picture out = in;
  std::fill(out.bits.begin(), out.bits.end(), u8{0});
  const int before = a / 2;
  const int after = (a + 1) / 2 - 1;
  for (int y = 0; y < in.height; ++y) {
    for (int x = 0; x < in.width; ++x) {
      const int x0 = std::max(0, x - before), x1 = std::min(in.width - 1, x + after);
      const int y0 = std::max(0, y - before), y1 = std::min(in.height - 1, y + after);
      for (int c = 0; c < 3; ++c) {
        int sum = 0;
        for (int sy = y0; sy <= y1; ++sy)
          for (int sx = x0; sx <= x1; ++sx) sum += ByteAt(in, sx, sy, c);
        ByteAt(out, x, y, c) = u8(sum / ((x1 - x0 + 1) * (y1 - y0 + 1)));
      }
    }
  }
  return out;
}

std::vector<u8> CellKeys(i16 start, i16 end) {
  return {u8(start & 0xFF), u8(u16(start) >> 8), u8(end & 0xFF), u8(u16(end) >> 8)};
}

Picture Filled(int width, int height, u8 value) {
  Picture p = fxhost::MakePicture(width, height, 24);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c) ByteAt(p, x, y, c) = value;
  return p;
}

// Scattered bytes, bright enough that 16-bit totals would overflow in the larger cells.
Picture Scattered(int width, int height) {
  Picture p = fxhost::MakePicture(width, height, 24);
  u32 state = 4242;
  for (u8& b : p.bits) {
    state = state * 214013u + 2531011u;
    b = u8(128 + ((state >> 16) & 0x7F));
  }
  return p;
}

// The test picture and pictures one pixel wide, one row high, smaller than the cell and wider
// than the ring, at cell sizes around the switch to 32-bit totals and at both ends; the
// padding is never written.
// The means are products with a reciprocal in place of divisions: for every divisor a cell can
// have (the 1..50 columns times the 1..50 rows inside the picture) and every total its bytes
// can reach, the truncated product must be the integer quotient.
TEST(Average, TheReciprocalDividesExactlyForEveryDivisorAndTotal) {
  std::vector<bool> seen(50 * 50 + 1, false);
  for (int columns = 1; columns <= 50; ++columns)
    for (int rows = 1; rows <= 50; ++rows) seen[columns * rows] = true;
  for (int divisor = 1; divisor <= 50 * 50; ++divisor) {
    if (!seen[divisor]) continue;
    const float reciprocal = lanes::Reciprocal(static_cast<u16>(divisor));
    int wrong = -1;
    for (int total = 0; total <= 255 * divisor && wrong < 0; ++total)
      if (static_cast<int>(static_cast<float>(total) * reciprocal) != total / divisor) wrong = total;
    ASSERT_EQ(wrong, -1) << "divisor " << divisor;
  }
}

TEST(Average, EveryCellSizeGivesTheMeanOverTheInPicturePartOfTheCell) {
  fxtest::EffectHost host("average");
  const std::pair<int, int> sizes[] = {{37, 23}, {1, 9}, {9, 1}, {20, 10}, {3, 60}, {70, 4}};
  for (auto [width, height] : sizes) {
    const Picture in = width == 37 ? fxtest::PinnedPicture() : Scattered(width, height);
    for (i16 a : {2, 3, 4, 5, 10, 15, 16, 17, 24, 49, 50}) {
      const Picture out = host.Render(in, CellKeys(a, a), 0, 1);
      const Picture expected = CellMeans(in, a);
      ASSERT_EQ(out.bits.size(), expected.bits.size());
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
          for (int c = 0; c < 3; ++c)
            ASSERT_EQ(ByteAt(out, x, y, c), ByteAt(expected, x, y, c))
                << width << " x " << height << ", cell " << a << ", pixel " << x << "," << y
                << " byte " << c;
      EXPECT_EQ(out.bits, expected.bits) << "padding written, " << width << " x " << height;
    }
  }
}

// Every cell size on pictures one to three pixels wide or high, odd sizes, and rows long
// enough for the vector paths with a remainder.
TEST(Average, EveryCellSizeOnNarrowAndOddPictures) {
  fxtest::EffectHost host("average");
  const std::pair<int, int> sizes[] = {{1, 7}, {2, 9}, {3, 6}, {7, 1}, {9, 2}, {6, 3}, {13, 17}, {101, 7}};
  for (auto [width, height] : sizes) {
    const Picture in = Scattered(width, height);
    for (i16 a = 2; a <= 50; ++a)
      ASSERT_EQ(host.Render(in, CellKeys(a, a), 0, 1).bits, CellMeans(in, a).bits)
          << width << " x " << height << ", cell " << a;
  }
}

// The rows in bands at 1, 2 and 3 threads and the machine's cores, each band starting its cell
// afresh at its first row, on a picture whose height no band count divides.
TEST(Average, EveryThreadCountGivesTheSameBytes) {
  fxtest::EffectHost host("average");
  const Picture in = Scattered(67, 151);
  for (const char* threads : {"1", "2", "3", static_cast<const char*>(nullptr)}) {
    if (threads) setenv("FX_THREADS", threads, 1);
    else unsetenv("FX_THREADS");
    for (i16 a : {2, 5, 10, 25, 50})
      EXPECT_EQ(host.Render(in, CellKeys(a, a), 0, 1).bits, CellMeans(in, a).bits)
          << "cell " << a << ", FX_THREADS=" << (threads ? threads : "(cores)");
  }
  unsetenv("FX_THREADS");
}

// With three bands each takes its own block before any starts; whichever of them cannot be had,
// nothing is written and every block taken is given back.
TEST(Average, NoMemoryForAnyBandsBlockWritesNothing) {
  fxtest::EffectHost host("average");
  const Picture in = Scattered(67, 151);
  setenv("FX_THREADS", "3", 1);
  w16test::ResetAllocationCount();
  host.Render(in, CellKeys(10, 10), 0, 1);
  const long allocations = w16test::AllocationCount();
  const long blocks = w16test::LiveGlobalBlocks();
  // The three band blocks are the last blocks taken before the render returns.
  for (long k = allocations - 2; k <= allocations; ++k) {
    w16test::FailAllocation(int(k));
    EXPECT_EQ(host.RenderRefused(in, CellKeys(10, 10), 0, 1), kNoMemoryMessage) << "allocation " << k;
    w16test::FailAllocation(0);
    EXPECT_EQ(w16test::LiveGlobalBlocks(), blocks) << "allocation " << k;
  }
  unsetenv("FX_THREADS");
}

// A picture over 64 KB, whose rows at the segment boundaries are private copies written back.
TEST(Average, APictureOverOneSegmentGivesTheSameMeans) {
  fxtest::EffectHost host("average");
  const Picture in = Scattered(230, 101);  // rows of 692 bytes, 69892 bytes in all
  for (i16 a : {3, 17})
    EXPECT_EQ(host.Render(in, CellKeys(a, a), 0, 1).bits, CellMeans(in, a).bits) << "cell " << a;
}

TEST(Average, OneColourIsUnchangedAtEveryCellSize) {
  fxtest::EffectHost host("average");
  for (u8 value : {0, 99, 255}) {
    const Picture in = Filled(11, 7, value);
    for (i16 a = 2; a <= 50; ++a)
      EXPECT_EQ(host.Render(in, CellKeys(a, a), 0, 1).bits, in.bits) << "value " << int(value) << ", cell " << a;
  }
}

// Cell size 2 covers the pixel and the column left of it and the row above it; cell size 3
// the 3 x 3 neighbourhood, of which only 2 x 2 lies inside the picture at a corner.
TEST(Average, HandComputedCells) {
  fxtest::EffectHost host("average");
  // Six columns, as the host hands pictures smaller than 6 x 6 on unchanged. Red bytes, rows top
  // first: 10 21 30 40 0 0 / 50 60 70 80 0 0 / 90 100 110 121 0 0.
  Picture in = Filled(6, 3, 0);
  const u8 red[3][4] = {{10, 21, 30, 40}, {50, 60, 70, 80}, {90, 100, 110, 121}};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) ByteAt(in, x, y, 2) = red[y][x];

  const Picture two = host.Render(in, CellKeys(2, 2), 0, 1);
  EXPECT_EQ(ByteAt(two, 0, 0, 2), 10);              // only itself
  EXPECT_EQ(ByteAt(two, 1, 0, 2), 15);              // (10 + 21) / 2
  EXPECT_EQ(ByteAt(two, 0, 1, 2), 30);              // (10 + 50) / 2
  EXPECT_EQ(ByteAt(two, 3, 2, 2), (70 + 80 + 110 + 121) / 4);
  EXPECT_EQ(ByteAt(two, 3, 2, 0), 0);               // other byte positions keep their own means

  const Picture three = host.Render(in, CellKeys(3, 3), 0, 1);
  EXPECT_EQ(ByteAt(three, 1, 1, 2), (10 + 21 + 30 + 50 + 60 + 70 + 90 + 100 + 110) / 9);
  EXPECT_EQ(ByteAt(three, 0, 0, 2), (10 + 21 + 50 + 60) / 4);
  EXPECT_EQ(ByteAt(three, 3, 2, 2), (70 + 80 + 0 + 110 + 121 + 0) / 6);
}

// A cell of 50 on a picture of 20 x 10 reaches past the picture on every side for every pixel:
// each pixel's mean is over the whole picture. 16 and 17 cover the same in-picture part of the
// cell on a picture of 8 x 8 (16-bit and 32-bit totals alike).
TEST(Average, CellsLargerThanThePicture) {
  fxtest::EffectHost host("average");
  const Picture in = Scattered(20, 10);
  const Picture out = host.Render(in, CellKeys(50, 50), 0, 1);
  for (int c = 0; c < 3; ++c) {
    int sum = 0;
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 20; ++x) sum += ByteAt(in, x, y, c);
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 20; ++x) ASSERT_EQ(ByteAt(out, x, y, c), sum / 200) << x << "," << y;
  }
  const Picture small = Scattered(8, 8);
  EXPECT_EQ(host.Render(small, CellKeys(16, 16), 0, 1).bits, host.Render(small, CellKeys(17, 17), 0, 1).bits);
}

// A cell size outside 2..50 (only from stored keys) writes nothing: the host keeps its zeroed
// picture.
TEST(Average, CellSizesOutsideTheRangeRenderNothing) {
  fxtest::EffectHost host("average");
  const Picture in = Filled(8, 8, 200);
  const std::vector<u8> zero(in.bits.size(), 0);
  for (i16 a : {1, 51, 0, -1, -32768, 0x7FFF})
    EXPECT_EQ(host.Render(in, CellKeys(a, a), 0, 1).bits, zero) << "cell " << a;
}

// Without memory for the row window the frame is refused with message 2 and no block is left
// behind.
TEST(Average, NoMemoryForTheRowWindowWritesNothing) {
  fxtest::EffectHost host("average");
  const Picture in = Filled(8, 8, 200);
  for (i16 a : {10, 30}) {
    w16test::ResetAllocationCount();
    host.Render(in, CellKeys(a, a), 0, 1);
    const long allocations = w16test::AllocationCount();
    const long blocks = w16test::LiveGlobalBlocks();
    // The row window is the last block taken before the render returns.
    w16test::FailAllocation(int(allocations));
    EXPECT_EQ(host.RenderRefused(in, CellKeys(a, a), 0, 1), kNoMemoryMessage) << "cell " << a;
    w16test::FailAllocation(0);
    EXPECT_EQ(w16test::LiveGlobalBlocks(), blocks);
  }
}

// The cell size of frame i of n is truncated toward the Start value, never rounded.
TEST(Average, AnimatedCellSizesTruncate) {
  fxtest::EffectHost host("average");
  const Picture in = fxtest::PinnedPicture(12, 10);
  struct Case {
    i16 start, end;
    int frame, count;
    i16 cell;
  };
  const Case cases[] = {
      {2, 5, 1, 3, 3},    // 2 + 1.5
      {5, 2, 1, 3, 4},    // 5 - 1.5
      {10, 5, 1, 3, 8},   // 10 - 2.5
      {2, 50, 3, 4, 50},
      {2, 50, 1, 4, 18},
      {7, 40, 0, 1, 7},
  };
  for (const Case& c : cases) {
    const Picture expected = CellMeans(in, c.cell);
    EXPECT_EQ(host.Render(in, CellKeys(c.start, c.end), c.frame, c.count).bits, expected.bits)
        << c.start << " to " << c.end << ", frame " << c.frame << " of " << c.count;
  }
}

// ---- pinned outputs ---------------------------------------------------------------------------------

using fxtest::PinnedCase;

const PinnedCase kPinned[] = {
    {"average", "default keys (cell size 10), one frame", {}, 0, 1, 0x0bce827eu},
    {"average", "cell size 2 to 50, frame 2 of 5 (cell size 26)", CellKeys(2, 50), 2, 5, 0x466e07a1u},
    {"average", "cell size 50, one frame", CellKeys(50, 50), 0, 1, 0x23ead551u},
    {"average", "cell size 2, one frame", CellKeys(2, 2), 0, 1, 0x3e377c89u},
};

using fxtest::PinnedOutput;
INSTANTIATE_TEST_SUITE_P(Average, PinnedOutput, testing::ValuesIn(kPinned),
                         fxtest::PinnedCaseName);

}  // namespace
