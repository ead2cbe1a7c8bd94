// Blur and Sharpen: each level's kernel against a direct convolution written out here (edge
// rows and columns repeated), hand-computed pixels, the clamping of Sharpen, levels out of
// range, the rounding of animated levels, pinned outputs and the level's dialog.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "effect_harness.h"
#include "host/picture.h"
#include "win16/testing.h"

namespace {

using fxhost::Picture;

constexpr char kLevelMessage[] = "The level must be within the range (1..5).";
constexpr char kNoMemoryMessage[] = "Insufficient memory. Please close other programs to free up system resources.";

// ---- a direct convolution, for comparison -------------------------------------------------------

struct Kernel {
  int size;
  int weights[5][5];
  int divisor;  // Blur: the weights' sum; Sharpen: K
  bool clamps;  // Sharpen: 0 at or below 0, 255 from 255 x K on
};

const Kernel kBlur[5] = {
    {3, {{0, 1, 0}, {1, 4, 1}, {0, 1, 0}}, 8, false},
    {3, {{1, 2, 1}, {2, 2, 2}, {1, 2, 1}}, 14, false},
    {3, {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}, 9, false},
    {5, {{1, 1, 2, 1, 1}, {1, 2, 3, 2, 1}, {2, 3, 5, 3, 2}, {1, 2, 3, 2, 1}, {1, 1, 2, 1, 1}}, 45, false},
    {5, {{1, 1, 1, 1, 1}, {1, 1, 1, 1, 1}, {1, 1, 1, 1, 1}, {1, 1, 1, 1, 1}, {1, 1, 1, 1, 1}}, 25, false},
};

const Kernel kSharpen[5] = {
    {3, {{0, -1, 0}, {-1, 8, -1}, {0, -1, 0}}, 4, true},
    {3, {{0, -1, 0}, {-1, 6, -1}, {0, -1, 0}}, 2, true},
    {3, {{0, -1, 0}, {-1, 5, -1}, {0, -1, 0}}, 1, true},
    {3, {{-1, -3, -1}, {-3, 19, -3}, {-1, -3, -1}}, 3, true},
    {5,
     {{0, -1, -1, -1, 0}, {-1, -1, -1, -1, -1}, {-1, -1, 24, -1, -1}, {-1, -1, -1, -1, -1}, {0, -1, -1, -1, 0}},
     4,
     true},
};

int Stride(const Picture& p) { return int(fxhost::Stride(p.width, 24)); }

// Byte c of pixel x, y (y = 0 the top row).
u8& ByteAt(Picture& p, int x, int y, int c) {
  return p.bits[size_t(p.height - 1 - y) * Stride(p) + 3 * x + c];
}
u8 ByteAt(const Picture& p, int x, int y, int c) { return ByteAt(const_cast<Picture&>(p), x, y, c); }

// The picture filtered with the kernel, outside pixels taking the nearest edge pixel; the
// padding stays 0, as in the host's zeroed result picture.
Picture Convolve(const Picture& in, const Kernel& k) {
  Picture out = in;
  std::fill(out.bits.begin(), out.bits.end(), u8{0});
  const int r = k.size / 2;
  for (int y = 0; y < in.height; ++y) {
    for (int x = 0; x < in.width; ++x) {
      for (int c = 0; c < 3; ++c) {
        int sum = 0;
        for (int i = 0; i < k.size; ++i) {
          for (int j = 0; j < k.size; ++j) {
            const int sx = std::clamp(x + j - r, 0, in.width - 1);
            const int sy = std::clamp(y + i - r, 0, in.height - 1);
            sum += k.weights[i][j] * ByteAt(in, sx, sy, c);
          }
        }
        int v = sum / k.divisor;
        if (k.clamps) v = sum <= 0 ? 0 : (sum >= 255 * k.divisor ? 255 : v);
        ByteAt(out, x, y, c) = u8(v);
      }
    }
  }
  return out;
}

std::vector<u8> LevelKeys(i16 start, i16 end) {
  return {u8(start & 0xFF), u8(u16(start) >> 8), u8(end & 0xFF), u8(u16(end) >> 8)};
}

// A picture of one colour.
Picture Filled(int width, int height, u8 value) {
  Picture p = fxhost::MakePicture(width, height, 24);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c) ByteAt(p, x, y, c) = value;
  return p;
}

// A picture of scattered bytes, any size (the fixed test picture needs two rows and columns).
Picture Scattered(int width, int height) {
  Picture p = fxhost::MakePicture(width, height, 24);
  u32 state = 12345;
  for (u8& b : p.bits) {
    state = state * 214013u + 2531011u;
    b = u8(state >> 16);
  }
  return p;
}

struct Effect {
  const char* plugin;
  const Kernel* kernels;
};
const Effect kEffects[] = {{"blur", kBlur}, {"sharp", kSharpen}};

class LevelKernels : public testing::TestWithParam<Effect> {};

// The test picture, pictures one pixel wide or one row high or smaller than the 5 x 5 kernels,
// and a long row (the filter takes rows in pieces of 512 pixels), at every level; the source's
// padding bytes are not copied.
TEST_P(LevelKernels, EveryLevelEqualsTheDirectConvolutionWithEdgesRepeated) {
  fxtest::EffectHost host(GetParam().plugin);
  const std::pair<int, int> sizes[] = {{37, 23}, {1, 9}, {9, 1}, {2, 7}, {7, 3}, {6, 4}, {1030, 3}};
  for (auto [width, height] : sizes) {
    const Picture in = width == 37 ? fxtest::PinnedPicture() : Scattered(width, height);
    for (i16 level = 1; level <= 5; ++level) {
      const Picture out = host.Render(in, LevelKeys(level, level), 0, 1);
      const Picture expected = Convolve(in, GetParam().kernels[level - 1]);
      ASSERT_EQ(out.bits.size(), expected.bits.size());
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
          for (int c = 0; c < 3; ++c)
            ASSERT_EQ(ByteAt(out, x, y, c), ByteAt(expected, x, y, c))
                << width << " x " << height << ", level " << level << ", pixel " << x << "," << y
                << " byte " << c;
      EXPECT_EQ(out.bits, expected.bits) << "padding written, " << width << " x " << height;
    }
  }
}

TEST_P(LevelKernels, OneColourIsUnchangedAtEveryLevel) {
  fxtest::EffectHost host(GetParam().plugin);
  for (u8 value : {0, 77, 255}) {
    const Picture in = Filled(8, 7, value);
    for (i16 level = 1; level <= 5; ++level)
      EXPECT_EQ(host.Render(in, LevelKeys(level, level), 0, 1).bits, in.bits)
          << "value " << int(value) << ", level " << level;
  }
}

// A level outside 1..5 refuses the frame with the level's range message.
TEST_P(LevelKernels, LevelsOutsideTheRangeRenderNothing) {
  fxtest::EffectHost host(GetParam().plugin);
  const Picture in = Filled(8, 8, 200);
  for (i16 level : {0, 6, -1, 0x7FFF})
    EXPECT_EQ(host.RenderRefused(in, LevelKeys(level, level), 0, 1), kLevelMessage) << "level " << level;
}

// Without memory for the row window the render gives up (message 2, no frame), and leaves no
// block behind.
TEST_P(LevelKernels, NoMemoryForTheRowWindowWritesNothing) {
  fxtest::EffectHost host(GetParam().plugin);
  const Picture in = Filled(8, 8, 200);
  w16test::ResetAllocationCount();
  host.Render(in, LevelKeys(5, 5), 0, 1);
  const long allocations = w16test::AllocationCount();
  const long blocks = w16test::LiveGlobalBlocks();
  // The row window is the last block taken before the render returns.
  w16test::FailAllocation(int(allocations));
  EXPECT_EQ(host.RenderRefused(in, LevelKeys(5, 5), 0, 1), kNoMemoryMessage);
  w16test::FailAllocation(0);
  EXPECT_EQ(w16test::LiveGlobalBlocks(), blocks);
}

// Frame i of n of an animated level renders as the rounded level: an increase rounds half up,
// a decrease truncates toward the Start value, the last frame gives the End value.
TEST_P(LevelKernels, AnimatedLevelsRoundUpAndTruncateDown) {
  fxtest::EffectHost host(GetParam().plugin);
  const Picture in = fxtest::PinnedPicture(12, 10);
  struct Case {
    i16 start, end;
    int frame, count;
    i16 level;
  };
  const Case cases[] = {
      {1, 4, 1, 3, 3}, {4, 1, 1, 3, 3}, {1, 4, 2, 3, 4}, {5, 1, 1, 4, 4}, {5, 1, 2, 4, 3},
      {5, 1, 3, 4, 1}, {1, 5, 1, 5, 2}, {2, 5, 1, 3, 4}, {3, 3, 0, 1, 3}, {2, 9, 0, 1, 2},
  };
  for (const Case& c : cases) {
    const Picture expected = Convolve(in, GetParam().kernels[c.level - 1]);
    EXPECT_EQ(host.Render(in, LevelKeys(c.start, c.end), c.frame, c.count).bits, expected.bits)
        << c.start << " to " << c.end << ", frame " << c.frame << " of " << c.count;
  }
}

INSTANTIATE_TEST_SUITE_P(Area, LevelKernels, testing::ValuesIn(kEffects),
                         [](const testing::TestParamInfo<Effect>& info) {
                           return std::string(info.param.plugin);
                         });

// ---- pixels worked out by hand -------------------------------------------------------------------

// A 9 x 9 field of 0 with one byte set at x, y of byte position 1 (green).
Picture Spot(int x, int y, u8 value) {
  Picture p = Filled(9, 9, 0);
  ByteAt(p, x, y, 1) = value;
  return p;
}

TEST(Blur, ASingleBrightByteSpreadsOverItsNeighbours) {
  fxtest::EffectHost host("blur");
  const Picture out = host.Render(Spot(4, 4, 255), LevelKeys(1, 1), 0, 1);
  EXPECT_EQ(ByteAt(out, 4, 4, 1), 127);  // 4 x 255 / 8
  for (auto [x, y] : {std::pair{3, 4}, {5, 4}, {4, 3}, {4, 5}}) EXPECT_EQ(ByteAt(out, x, y, 1), 31);
  for (auto [x, y] : {std::pair{3, 3}, {5, 3}, {3, 5}, {5, 5}}) EXPECT_EQ(ByteAt(out, x, y, 1), 0);
  EXPECT_EQ(ByteAt(out, 4, 4, 0), 0);  // other byte positions keep their own values
}

TEST(Blur, TheTopRowStandsInForTheRowAboveIt) {
  fxtest::EffectHost host("blur");
  Picture in = Filled(9, 9, 0);
  // m = 80 at 4, 0; below it d = 16, left l = 8, right r = 40: (5m + d + l + r) >> 3 = 58.
  ByteAt(in, 4, 0, 2) = 80;
  ByteAt(in, 4, 1, 2) = 16;
  ByteAt(in, 3, 0, 2) = 8;
  ByteAt(in, 5, 0, 2) = 40;
  const Picture out = host.Render(in, LevelKeys(1, 1), 0, 1);
  EXPECT_EQ(ByteAt(out, 4, 0, 2), 58);
  // At 2, 0 only its right neighbour, 8, is not 0: 8 >> 3 = 1.
  EXPECT_EQ(ByteAt(out, 2, 0, 2), 1);
}

TEST(Sharpen, ASingleBrightByteStaysAndItsNeighboursGoToZero) {
  fxtest::EffectHost host("sharp");
  const Picture out = host.Render(Spot(4, 4, 255), LevelKeys(3, 3), 0, 1);
  EXPECT_EQ(ByteAt(out, 4, 4, 1), 255);
  for (auto [x, y] : {std::pair{3, 4}, {5, 4}, {4, 3}, {4, 5}, {3, 3}}) EXPECT_EQ(ByteAt(out, x, y, 1), 0);
}

// Level 1: sum = 8m - (t + b + l + r); 1020 and more give 255, 1019 gives 1019 >> 2 = 254.
TEST(Sharpen, SumsAtTheClampingBound) {
  fxtest::EffectHost host("sharp");
  struct Case {
    u8 centre, top, bottom, left, right;
    u8 expected;
  };
  const Case cases[] = {
      {128, 1, 1, 1, 1, 255},  // 1020
      {128, 2, 1, 1, 1, 254},  // 1019
      {10, 20, 20, 20, 20, 0},  // 0
      {10, 20, 20, 20, 21, 0},  // -1
      {10, 20, 20, 20, 19, 0},  // 1 >> 2
      {30, 20, 20, 20, 19, 40},  // 161 >> 2
  };
  for (const Case& c : cases) {
    Picture in = Filled(9, 9, 0);
    ByteAt(in, 4, 4, 0) = c.centre;
    ByteAt(in, 4, 3, 0) = c.top;
    ByteAt(in, 4, 5, 0) = c.bottom;
    ByteAt(in, 3, 4, 0) = c.left;
    ByteAt(in, 5, 4, 0) = c.right;
    EXPECT_EQ(ByteAt(host.Render(in, LevelKeys(1, 1), 0, 1), 4, 4, 0), c.expected)
        << int(c.centre) << " with " << int(c.top) << "," << int(c.bottom) << "," << int(c.left)
        << "," << int(c.right);
  }
}

// ---- pinned outputs ---------------------------------------------------------------------------------

using fxtest::PinnedCase;

const PinnedCase kPinned[] = {
    {"blur", "default keys (level 5), one frame", {}, 0, 1, 0x1058aac4u},
    {"blur", "level 1 to 5, frame 2 of 5 (level 3)", LevelKeys(1, 5), 2, 5, 0x83ad1f68u},
    {"blur", "level 4 to 1, frame 1 of 2 (level 1)", LevelKeys(4, 1), 1, 2, 0xc8f42254u},
    {"sharp", "default keys (level 5), one frame", {}, 0, 1, 0x3421396du},
    {"sharp", "level 1 to 5, frame 2 of 5 (level 3)", LevelKeys(1, 5), 2, 5, 0x7155b65eu},
    {"sharp", "level 2 to 5, frame 1 of 3 (1.5 up: level 4)", LevelKeys(2, 5), 1, 3, 0x5d512a40u},
};

using fxtest::PinnedOutput;
INSTANTIATE_TEST_SUITE_P(Area, PinnedOutput, testing::ValuesIn(kPinned),
                         fxtest::PinnedCaseName);

// ---- the level's dialog -----------------------------------------------------------------------------

struct DialogCase {
  const char* plugin;
  u16 helpContext;
};
class LevelDialog : public testing::TestWithParam<DialogCase> {
 protected:
  void SetUp() override { w16test::ResetUser(); }
};

// A level outside 1..5 is refused with the range message and the stored level comes back; a
// valid one is kept, and OK returns both keys.
TEST_P(LevelDialog, TypedLevelsAreCheckedAndOkReturnsTheKeys) {
  fxtest::EffectHost host(GetParam().plugin);
  std::vector<u8> keys = LevelKeys(2, 4);
  EXPECT_EQ(host.Edit(keys, "type 210 7\ntype 210 0\ntype 210 3\nclick 9901\ntype 210 1\nclick 1\n"), 1);
  EXPECT_EQ(keys, LevelKeys(3, 1));
  EXPECT_EQ(host.messages(), (std::vector<std::string>{kLevelMessage, kLevelMessage}));
}

// A stored level outside 1..5 is shown as 1 and becomes 1 in the key; help opens the topic.
TEST_P(LevelDialog, AStoredLevelOutOfRangeBecomesOne) {
  fxtest::EffectHost host(GetParam().plugin);
  std::vector<u8> keys = LevelKeys(0, 9);
  EXPECT_EQ(host.Edit(keys, "click 293\nclick 9901\nclick 1\n"), 1);
  EXPECT_EQ(keys, LevelKeys(1, 1));
  EXPECT_TRUE(host.messages().empty());
  const auto& calls = w16test::HelpCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].command, HELP_CONTEXT);
  EXPECT_EQ(calls[0].data, GetParam().helpContext);
}

INSTANTIATE_TEST_SUITE_P(Area, LevelDialog,
                         testing::Values(DialogCase{"blur", 4}, DialogCase{"sharp", 37}),
                         [](const testing::TestParamInfo<DialogCase>& info) {
                           return std::string(info.param.plugin);
                         });

}  // namespace
