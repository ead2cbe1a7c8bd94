// Tone High: every cell size against a maximum over the in-picture part of the cell written out
// here, a bright byte spread over its cell, cell sizes out of range, no local memory, the rounded
// interpolation of an animated cell size, pinned outputs (the dialog: cell_size_dialog_test.cpp).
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

int Stride(const Picture& p) { return int(fxhost::Stride(p.width, 24)); }

// Byte c of pixel x, y (y = 0 the top row).
u8& ByteAt(Picture& p, int x, int y, int c) {
  return p.bits[size_t(p.height - 1 - y) * Stride(p) + 3 * x + c];
}
u8 ByteAt(const Picture& p, int x, int y, int c) { return ByteAt(const_cast<Picture&>(p), x, y, c); }

// The largest of each byte over the cell's columns x - a/2 ... x + (a+1)/2 - 1 and the same
// rows, only where they lie inside the picture; the padding stays 0, as in the host's zeroed
// result.
Picture CellMaxima(const Picture& in, int a) {
  Picture out = in;
  std::fill(out.bits.begin(), out.bits.end(), u8{0});
  const int before = a / 2;
  const int after = (a + 1) / 2 - 1;
  for (int y = 0; y < in.height; ++y) {
    for (int x = 0; x < in.width; ++x) {
      const int x0 = std::max(0, x - before), x1 = std::min(in.width - 1, x + after);
      const int y0 = std::max(0, y - before), y1 = std::min(in.height - 1, y + after);
      for (int c = 0; c < 3; ++c) {
        u8 best = 0;
        for (int sy = y0; sy <= y1; ++sy)
          for (int sx = x0; sx <= x1; ++sx) best = std::max(best, ByteAt(in, sx, sy, c));
        ByteAt(out, x, y, c) = best;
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

// Scattered bytes; with `levels` small, many equal maxima lie in one cell.
Picture Scattered(int width, int height, u32 levels = 256) {
  Picture p = fxhost::MakePicture(width, height, 24);
  u32 state = 4242;
  for (u8& b : p.bits) {
    state = state * 214013u + 2531011u;
    b = u8(((state >> 16) & 0x7FFF) % levels * (256 / levels));
  }
  return p;
}

void ExpectMaxima(const Picture& out, const Picture& in, int a) {
  const Picture expected = CellMaxima(in, a);
  ASSERT_EQ(out.bits.size(), expected.bits.size());
  for (int y = 0; y < in.height; ++y)
    for (int x = 0; x < in.width; ++x)
      for (int c = 0; c < 3; ++c)
        ASSERT_EQ(ByteAt(out, x, y, c), ByteAt(expected, x, y, c))
            << in.width << " x " << in.height << ", cell " << a << ", pixel " << x << "," << y
            << " byte " << c;
  EXPECT_EQ(out.bits, expected.bits) << "padding written, " << in.width << " x " << in.height;
}

// The test picture and pictures one pixel wide, one row high, smaller than the cell, wider than
// the ring, and full of ties, at odd and even cell sizes and both ends; the padding is never
// written.
TEST(ToneHigh, EveryCellSizeGivesTheMaximumOverTheInPicturePartOfTheCell) {
  fxtest::EffectHost host("maximum");
  struct Size {
    int width, height;
    u32 levels;
  };
  const Size sizes[] = {{37, 23, 0}, {1, 9, 256}, {9, 1, 256}, {20, 10, 256},
                        {3, 60, 256}, {70, 4, 256}, {41, 7, 4}, {25, 25, 2}};
  for (const Size& s : sizes) {
    const Picture in = s.levels == 0 ? fxtest::PinnedPicture() : Scattered(s.width, s.height, s.levels);
    for (i16 a : {2, 3, 4, 5, 7, 10, 16, 17, 24, 49, 50})
      ExpectMaxima(host.Render(in, CellKeys(a, a), 0, 1), in, a);
  }
}

// Every cell size on pictures one to three pixels wide or high, odd sizes, and rows long
// enough for the vector paths with a remainder; the queue of rows empties and refills many
// times down the tall ones.
TEST(ToneHigh, EveryCellSizeOnNarrowAndOddPictures) {
  fxtest::EffectHost host("maximum");
  const std::pair<int, int> sizes[] = {{1, 7}, {2, 9}, {3, 6}, {7, 1}, {9, 2}, {6, 3}, {13, 17}, {101, 7}, {5, 120}};
  for (auto [width, height] : sizes) {
    const Picture in = Scattered(width, height);
    for (i16 a = 2; a <= 50; ++a)
      ASSERT_EQ(host.Render(in, CellKeys(a, a), 0, 1).bits, CellMaxima(in, a).bits)
          << width << " x " << height << ", cell " << a;
  }
}

// The rows in bands at 1, 2 and 3 threads and the machine's cores, each band starting its cell
// afresh at its first row, on a picture whose height no band count divides.
TEST(ToneHigh, EveryThreadCountGivesTheSameBytes) {
  fxtest::EffectHost host("maximum");
  const Picture in = Scattered(67, 151);
  for (const char* threads : {"1", "2", "3", static_cast<const char*>(nullptr)}) {
    if (threads) setenv("FX_THREADS", threads, 1);
    else unsetenv("FX_THREADS");
    for (i16 a : {2, 5, 10, 25, 50})
      EXPECT_EQ(host.Render(in, CellKeys(a, a), 0, 1).bits, CellMaxima(in, a).bits)
          << "cell " << a << ", FX_THREADS=" << (threads ? threads : "(cores)");
  }
  unsetenv("FX_THREADS");
}

// With three bands each takes its own block before any starts; whichever of them cannot be had,
// nothing is written and every block taken is given back.
TEST(ToneHigh, NoMemoryForAnyBandsBlockWritesNothing) {
  fxtest::EffectHost host("maximum");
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
TEST(ToneHigh, APictureOverOneSegmentGivesTheSameMaxima) {
  fxtest::EffectHost host("maximum");
  const Picture in = Scattered(230, 101);  // rows of 692 bytes, 69892 bytes in all
  for (i16 a : {3, 12}) ExpectMaxima(host.Render(in, CellKeys(a, a), 0, 1), in, a);
}

TEST(ToneHigh, OneColourIsUnchangedAtEveryCellSize) {
  fxtest::EffectHost host("maximum");
  for (u8 value : {0, 99, 255}) {
    const Picture in = Filled(11, 7, value);
    for (i16 a = 2; a <= 50; ++a)
      EXPECT_EQ(host.Render(in, CellKeys(a, a), 0, 1).bits, in.bits) << "value " << int(value) << ", cell " << a;
  }
}

// One byte 255 at (6, 5) on a field of 0 (green only): cell size 3 lights the 3 x 3 block
// around it; cell size 4 the columns 5 ... 8 and rows 4 ... 7, since an even cell lies right
// of and below its pixel. The other bytes stay 0.
TEST(ToneHigh, ABrightByteSpreadsOverItsCell) {
  fxtest::EffectHost host("maximum");
  Picture in = Filled(14, 12, 0);
  ByteAt(in, 6, 5, 1) = 255;
  struct Case {
    i16 cell;
    int x0, x1, y0, y1;
  };
  for (const Case& k : {Case{3, 5, 7, 4, 6}, Case{4, 5, 8, 4, 7}}) {
    const Picture out = host.Render(in, CellKeys(k.cell, k.cell), 0, 1);
    for (int y = 0; y < 12; ++y)
      for (int x = 0; x < 14; ++x) {
        const bool lit = x >= k.x0 && x <= k.x1 && y >= k.y0 && y <= k.y1;
        ASSERT_EQ(ByteAt(out, x, y, 1), lit ? 255 : 0) << "cell " << k.cell << ", " << x << "," << y;
        ASSERT_EQ(ByteAt(out, x, y, 0), 0);
        ASSERT_EQ(ByteAt(out, x, y, 2), 0);
      }
  }
}

// A bright column at the left edge spreads right by a/2 columns (the columns left of a pixel's
// centre), and no further.
TEST(ToneHigh, ABrightLeftColumnSpreadsRightByHalfTheCell) {
  fxtest::EffectHost host("maximum");
  Picture in = Filled(16, 6, 10);
  for (int y = 0; y < 6; ++y)
    for (int c = 0; c < 3; ++c) ByteAt(in, 0, y, c) = 200;
  for (i16 a : {2, 5, 8}) {
    const Picture out = host.Render(in, CellKeys(a, a), 0, 1);
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 16; ++x)
        ASSERT_EQ(ByteAt(out, x, y, 2), x <= a / 2 ? 200 : 10) << "cell " << a << ", " << x << "," << y;
  }
}

// A cell size outside 2..50 (only from stored keys) writes nothing: the host keeps its zeroed
// picture.
TEST(ToneHigh, CellSizesOutsideTheRangeRenderNothing) {
  fxtest::EffectHost host("maximum");
  const Picture in = Filled(8, 8, 200);
  const std::vector<u8> zero(in.bits.size(), 0);
  for (i16 a : {1, 51, 0, -1, -32768, 0x7FFF})
    EXPECT_EQ(host.Render(in, CellKeys(a, a), 0, 1).bits, zero) << "cell " << a;
}

// The working blocks (one per band, taken last before the render works) are given back;
// without them the frame is refused with message 2.
TEST(ToneHigh, NoWorkingMemoryWritesNothing) {
  fxtest::EffectHost host("maximum");
  const Picture in = Filled(8, 8, 200);
  for (i16 a : {10, 50}) {
    const long localBlocks = w16test::LiveLocalBlocks();
    const long globalBlocks = w16test::LiveGlobalBlocks();
    w16test::ResetAllocationCount();
    EXPECT_EQ(host.Render(in, CellKeys(a, a), 0, 1).bits, in.bits);
    const long allocations = w16test::AllocationCount();
    EXPECT_EQ(w16test::LiveLocalBlocks(), localBlocks);
    // The band blocks are the last taken before the render returns.
    w16test::FailAllocation(int(allocations));
    EXPECT_EQ(host.RenderRefused(in, CellKeys(a, a), 0, 1), kNoMemoryMessage) << "cell " << a;
    w16test::FailAllocation(0);
    EXPECT_EQ(w16test::LiveLocalBlocks(), localBlocks);
    EXPECT_EQ(w16test::LiveGlobalBlocks(), globalBlocks);
  }
}

// The cell size of frame i of n: an increase rounded half up, a decrease truncated toward the
// Start value.
TEST(ToneHigh, AnimatedCellSizesRoundAnIncreaseHalfUp) {
  fxtest::EffectHost host("maximum");
  const Picture in = fxtest::PinnedPicture(12, 10);
  struct Case {
    i16 start, end;
    int frame, count;
    i16 cell;
  };
  const Case cases[] = {
      {2, 5, 1, 3, 4},    // 2 + 1.5 rounds up
      {5, 2, 1, 3, 4},    // 5 - 1.5 truncates toward 5
      {5, 1, 2, 4, 3},    // 5 - 2.67
      {2, 50, 3, 4, 50},  // the last frame is the End key
      {2, 50, 1, 4, 18},  // 2 + 16
      {2, 9, 1, 3, 6},    // 2 + 3.5
      {7, 40, 0, 1, 7},
  };
  for (const Case& c : cases)
    EXPECT_EQ(host.Render(in, CellKeys(c.start, c.end), c.frame, c.count).bits, CellMaxima(in, c.cell).bits)
        << c.start << " to " << c.end << ", frame " << c.frame << " of " << c.count;
}

// ---- pinned outputs ---------------------------------------------------------------------------------

using fxtest::PinnedCase;

const PinnedCase kPinned[] = {
    {"maximum", "default keys (cell size 10), one frame", {}, 0, 1, 0xc79fd039u},
    {"maximum", "cell size 2 to 50, frame 2 of 5 (cell size 26)", CellKeys(2, 50), 2, 5, 0x9f29e1aau},
    {"maximum", "cell size 50, one frame", CellKeys(50, 50), 0, 1, 0x01736218u},
    {"maximum", "cell size 2, one frame", CellKeys(2, 2), 0, 1, 0xf7ddbddbu},
};

using fxtest::PinnedOutput;
INSTANTIATE_TEST_SUITE_P(ToneHigh, PinnedOutput, testing::ValuesIn(kPinned),
                         fxtest::PinnedCaseName);

}  // namespace
