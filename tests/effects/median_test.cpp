// Tone Medium: every cell size against a rank taken by sorting the in-picture part of the cell,
// hand-computed pixels, cell sizes out of range, no memory, the rounding interpolation of an
// animated cell size, pinned outputs and the Preview of a stored size out of range (the rest of
// the dialog: cell_size_dialog_test.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "effect_harness.h"
#include "host/picture.h"
#include "win16/testing.h"

namespace {

constexpr char kNoMemoryMessage[] =
    "Insufficient memory. Please close other programs to free up system resources.";

using fxhost::Picture;

constexpr char kCellMessage[] = "The cell size must be within the range (2..50).";

int Stride(const Picture& p) { return int(fxhost::Stride(p.width, 24)); }

// Byte c of pixel x, y (y = 0 the top row).
u8& ByteAt(Picture& p, int x, int y, int c) {
  return p.bits[size_t(p.height - 1 - y) * Stride(p) + 3 * x + c];
}
u8 ByteAt(const Picture& p, int x, int y, int c) { return ByteAt(const_cast<Picture&>(p), x, y, c); }

// For each byte, the samples of the cell's columns x - a/2 ... x + (a+1)/2 - 1 and the same rows
// that lie inside the picture, sorted; the result is the floor(n/2)-th smallest (at least the
// first). The padding stays 0, as in the host's zeroed result.
Picture CellRanks(const Picture& in, int a) {
  Picture out = in;
  std::fill(out.bits.begin(), out.bits.end(), u8{0});
  const int before = a / 2;
  const int after = (a + 1) / 2 - 1;
  std::vector<u8> samples;
  for (int y = 0; y < in.height; ++y) {
    for (int x = 0; x < in.width; ++x) {
      const int x0 = std::max(0, x - before), x1 = std::min(in.width - 1, x + after);
      const int y0 = std::max(0, y - before), y1 = std::min(in.height - 1, y + after);
      for (int c = 0; c < 3; ++c) {
        samples.clear();
        for (int sy = y0; sy <= y1; ++sy)
          for (int sx = x0; sx <= x1; ++sx) samples.push_back(ByteAt(in, sx, sy, c));
        std::sort(samples.begin(), samples.end());
        const size_t rank = std::max<size_t>(1, samples.size() / 2);
        ByteAt(out, x, y, c) = samples[rank - 1];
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

// Scattered bytes over the whole range, with runs of equal values so that ranks fall on ties.
Picture Scattered(int width, int height) {
  Picture p = fxhost::MakePicture(width, height, 24);
  u32 state = 2718;
  for (u8& b : p.bits) {
    state = state * 214013u + 2531011u;
    const u32 r = (state >> 16) & 0xFF;
    b = u8(r < 64 ? 0 : r > 224 ? 255 : r);
  }
  return p;
}

// The test picture and pictures one pixel wide, one row high, smaller than the cell and wider
// than the cell, at odd and even cell sizes and both ends; the padding is never written.
TEST(ToneMedium, EveryCellSizeGivesTheRankOverTheInPicturePartOfTheCell) {
  fxtest::EffectHost host("median");
  const std::pair<int, int> sizes[] = {{37, 23}, {1, 9}, {9, 1}, {20, 10}, {3, 60}, {70, 4}};
  for (auto [width, height] : sizes) {
    const Picture in = width == 37 ? fxtest::PinnedPicture() : Scattered(width, height);
    for (i16 a : {2, 3, 4, 5, 10, 17, 24, 49, 50}) {
      const Picture out = host.Render(in, CellKeys(a, a), 0, 1);
      const Picture expected = CellRanks(in, a);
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

// Every cell size on pictures one to three pixels wide or high, odd sizes, and rows wider than
// the stripes the rows are ranked in.
TEST(ToneMedium, EveryCellSizeOnNarrowAndOddPictures) {
  fxtest::EffectHost host("median");
  const std::pair<int, int> sizes[] = {{1, 7}, {2, 9}, {3, 6}, {7, 1}, {9, 2}, {6, 3}, {13, 17}, {390, 5}};
  for (auto [width, height] : sizes) {
    const Picture in = Scattered(width, height);
    for (i16 a = 2; a <= 50; ++a)
      ASSERT_EQ(host.Render(in, CellKeys(a, a), 0, 1).bits, CellRanks(in, a).bits)
          << width << " x " << height << ", cell " << a;
  }
}

// The rows in bands at 1, 2 and 3 threads and the machine's cores, each band starting its cell
// afresh at its first row, on a picture whose height no band count divides.
TEST(ToneMedium, EveryThreadCountGivesTheSameBytes) {
  fxtest::EffectHost host("median");
  const Picture in = Scattered(67, 151);
  const i16 cells[] = {2, 4, 5, 10, 25, 50};
  std::vector<Picture> expected;
  for (i16 a : cells) expected.push_back(CellRanks(in, a));
  for (const char* threads : {"1", "2", "3", static_cast<const char*>(nullptr)}) {
    if (threads) setenv("FX_THREADS", threads, 1);
    else unsetenv("FX_THREADS");
    for (size_t i = 0; i < std::size(cells); ++i)
      EXPECT_EQ(host.Render(in, CellKeys(cells[i], cells[i]), 0, 1).bits, expected[i].bits)
          << "cell " << cells[i] << ", FX_THREADS=" << (threads ? threads : "(cores)");
  }
  unsetenv("FX_THREADS");
}

// Rows wider than a stripe are ranked in tasks of a row band and a stripe, taken by whichever
// thread comes free, each in a block another task used before: at every thread count the bytes
// of one thread, also when the picture is shorter than the cell (one band) and the last stripe
// is narrow.
TEST(ToneMedium, TasksOfBandsAndStripesGiveTheBytesOfOneThread) {
  fxtest::EffectHost host("median");
  const std::pair<int, int> sizes[] = {{790, 61}, {1001, 30}};
  const i16 cells[] = {5, 10, 25, 50};
  for (auto [width, height] : sizes) {
    const Picture in = Scattered(width, height);
    setenv("FX_THREADS", "1", 1);
    std::vector<Picture> expected;
    for (i16 a : cells) expected.push_back(host.Render(in, CellKeys(a, a), 0, 1));
    for (const char* threads : {"2", "3", "7", static_cast<const char*>(nullptr)}) {
      if (threads) setenv("FX_THREADS", threads, 1);
      else unsetenv("FX_THREADS");
      for (size_t i = 0; i < std::size(cells); ++i)
        EXPECT_EQ(host.Render(in, CellKeys(cells[i], cells[i]), 0, 1).bits, expected[i].bits)
            << width << " x " << height << ", cell " << cells[i] << ", FX_THREADS=" << (threads ? threads : "(cores)");
    }
  }
  unsetenv("FX_THREADS");
}

// With three bands each takes its own block before any starts; whichever of them cannot be had,
// nothing is written and every block taken is given back.
TEST(ToneMedium, NoMemoryForAnyBandsBlockWritesNothing) {
  fxtest::EffectHost host("median");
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
TEST(ToneMedium, APictureOverOneSegmentGivesTheSameRanks) {
  fxtest::EffectHost host("median");
  const Picture in = Scattered(230, 101);  // rows of 692 bytes, 69892 bytes in all
  for (i16 a : {3, 4, 12})
    EXPECT_EQ(host.Render(in, CellKeys(a, a), 0, 1).bits, CellRanks(in, a).bits) << "cell " << a;
}

TEST(ToneMedium, OneColourIsUnchangedAtEveryCellSize) {
  fxtest::EffectHost host("median");
  for (u8 value : {0, 99, 255}) {
    const Picture in = Filled(11, 7, value);
    for (i16 a = 2; a <= 50; ++a)
      EXPECT_EQ(host.Render(in, CellKeys(a, a), 0, 1).bits, in.bits) << "value " << int(value) << ", cell " << a;
  }
}

// The 3 x 3 cell takes the 4th smallest of 9, not the middle one; a lone bright byte vanishes;
// cell size 2 takes the 2nd smallest of the pixel, its left, upper and upper-left neighbours.
TEST(ToneMedium, HandComputedCells) {
  fxtest::EffectHost host("median");
  // Red bytes, rows top first: 10 20 30 0 0 0 / 40 50 60 0 0 0 / 70 80 90 0 0 0, shuffled
  // within the 3 x 3 block so that the rank is not read off one position.
  Picture in = Filled(6, 3, 0);
  const u8 red[3][3] = {{90, 20, 70}, {40, 10, 60}, {30, 80, 50}};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) ByteAt(in, x, y, 2) = red[y][x];
  ByteAt(in, 4, 1, 1) = 255;  // a lone green byte

  const Picture three = host.Render(in, CellKeys(3, 3), 0, 1);
  EXPECT_EQ(ByteAt(three, 1, 1, 2), 40);  // 4th of 10 ... 90
  EXPECT_EQ(ByteAt(three, 0, 0, 2), 20);  // 2nd of 90, 20, 40, 10
  EXPECT_EQ(ByteAt(three, 4, 1, 1), 0);   // the 4th of eight 0 and one 255
  EXPECT_EQ(ByteAt(three, 2, 1, 2), 10);  // 4th of 20 70 0 10 60 0 80 50 0

  const Picture two = host.Render(in, CellKeys(2, 2), 0, 1);
  EXPECT_EQ(ByteAt(two, 0, 0, 2), 90);  // only itself
  EXPECT_EQ(ByteAt(two, 1, 0, 2), 20);  // the smaller of 90 and 20
  EXPECT_EQ(ByteAt(two, 0, 1, 2), 40);  // the smaller of 90 and 40
  EXPECT_EQ(ByteAt(two, 1, 1, 2), 20);  // 2nd of 90 20 40 10
  EXPECT_EQ(ByteAt(two, 2, 2, 2), 50);  // 2nd of 10 60 80 50

  // Cell size 5 on one row: pixel 0 sees columns 0, 1, 2, and the rank max(1, 3 / 2) = 1.
  Picture row = Filled(8, 1, 0);
  const u8 values[8] = {200, 90, 150, 30, 250, 60, 70, 80};
  for (int x = 0; x < 8; ++x) ByteAt(row, x, 0, 0) = values[x];
  const Picture five = host.Render(row, CellKeys(5, 5), 0, 1);
  EXPECT_EQ(ByteAt(five, 0, 0, 0), 90);   // minimum of 200 90 150
  EXPECT_EQ(ByteAt(five, 1, 0, 0), 90);   // 2nd of 200 90 150 30
  EXPECT_EQ(ByteAt(five, 2, 0, 0), 90);   // 2nd of 200 90 150 30 250
}

// A cell size outside 2..50 (only from stored keys) refuses the frame with the range message.
TEST(ToneMedium, CellSizesOutsideTheRangeRenderNothing) {
  fxtest::EffectHost host("median");
  const Picture in = Filled(8, 8, 200);
  for (i16 a : {1, 51, 0, -1, -32768, 0x7FFF})
    EXPECT_EQ(host.RenderRefused(in, CellKeys(a, a), 0, 1), kCellMessage) << "cell " << a;
}

// Without memory for the row window the frame is refused with message 2 and no block is left
// behind.
TEST(ToneMedium, NoMemoryForTheRowWindowWritesNothing) {
  fxtest::EffectHost host("median");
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

// The cell size of frame i of n: an increase rounded half up, a decrease truncated toward the
// Start value, the last frame the End value.
TEST(ToneMedium, AnimatedCellSizesRoundUpAndTruncateDown) {
  fxtest::EffectHost host("median");
  const Picture in = fxtest::PinnedPicture(12, 10);
  struct Case {
    i16 start, end;
    int frame, count;
    i16 cell;
  };
  const Case cases[] = {
      {2, 5, 1, 3, 4},    // 2 + 1.5, rounded up
      {5, 2, 1, 3, 4},    // 5 - 1.5, truncated toward 5
      {10, 5, 1, 3, 8},   // 10 - 2.5
      {2, 4, 1, 4, 3},    // 2 + 0.67
      {2, 50, 3, 4, 50},
      {7, 40, 0, 1, 7},
  };
  for (const Case& c : cases) {
    const Picture expected = CellRanks(in, c.cell);
    EXPECT_EQ(host.Render(in, CellKeys(c.start, c.end), c.frame, c.count).bits, expected.bits)
        << c.start << " to " << c.end << ", frame " << c.frame << " of " << c.count;
  }
}

// ---- pinned outputs ---------------------------------------------------------------------------------

using fxtest::PinnedCase;

const PinnedCase kPinned[] = {
    {"median", "default keys (cell size 10), one frame", {}, 0, 1, 0xe151be98u},
    {"median", "cell size 2 to 50, frame 2 of 5 (cell size 26)", CellKeys(2, 50), 2, 5, 0x72a24e5cu},
    {"median", "cell size 50, one frame", CellKeys(50, 50), 0, 1, 0xc9d05239u},
    {"median", "cell size 2, one frame", CellKeys(2, 2), 0, 1, 0xd290abf1u},
};

using fxtest::PinnedOutput;
INSTANTIATE_TEST_SUITE_P(ToneMedium, PinnedOutput, testing::ValuesIn(kPinned),
                         fxtest::PinnedCaseName);

// ---- the cell size's dialog ---------------------------------------------------------------------------

class ToneMediumDialog : public testing::Test {
 protected:
  void SetUp() override { w16test::ResetUser(); }
};

// An End key of 51 (stored by the host) is not shown while the Start key is edited, but the
// Preview at the last frame renders it and reports the range message; the dialog stays open.
TEST_F(ToneMediumDialog, APreviewOfAStoredSizeOutOfRangeShowsTheRangeMessage) {
  fxtest::EffectHost host("median");
  std::vector<u8> keys = CellKeys(10, 51);
  EXPECT_EQ(host.Edit(keys, "drag 231 2\ndrag 231 4\nclick 1\n"), 1);
  EXPECT_EQ(host.messages(), std::vector<std::string>{kCellMessage});
  EXPECT_EQ(keys, CellKeys(10, 51));
}

}  // namespace
