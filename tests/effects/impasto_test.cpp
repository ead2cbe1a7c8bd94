// Oil Paint: the whole render against a straightforward model (stretch, two random scatters
// around a 3 x 3 median, blend) at a fixed clock, hand-computed stretches and blends, values out
// of range, no memory, the interpolation of both words, pinned outputs and the two-field dialog.
#include <gtest/gtest.h>

#include <cstdlib>

#include <algorithm>
#include <string>
#include <vector>

#include "effect_harness.h"
#include "host/picture.h"
#include "win16/testing.h"

namespace {

constexpr char kNoMemoryMessage[] =
    "Insufficient memory. Please close other programs to free up system resources.";

using fxhost::Picture;

constexpr char kStrokeMessage[] = "The stroke must be within the range (0..10).";
constexpr char kLevelMessage[] = "The level must be within the range (0..100).";
constexpr DWORD kClock = 0x7A5E1234;  // the generator is seeded with 0x1234

int Stride(const Picture& p) { return int(fxhost::Stride(p.width, 24)); }

// Byte c of pixel x, y (y = 0 the top row).
u8& ByteAt(Picture& p, int x, int y, int c) {
  return p.bits[size_t(p.height - 1 - y) * Stride(p) + 3 * x + c];
}
u8 ByteAt(const Picture& p, int x, int y, int c) { return ByteAt(const_cast<Picture&>(p), x, y, c); }

std::vector<u8> Keys(i16 startStroke, i16 startLevel, i16 endStroke, i16 endLevel) {
  std::vector<u8> keys;
  for (i16 v : {startStroke, startLevel, endStroke, endLevel}) {
    keys.push_back(u8(v & 0xFF));
    keys.push_back(u8(u16(v) >> 8));
  }
  return keys;
}
std::vector<u8> Keys(i16 stroke, i16 level) { return Keys(stroke, level, stroke, level); }

Picture Filled(int width, int height, u8 value) {
  Picture p = fxhost::MakePicture(width, height, 24);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c) ByteAt(p, x, y, c) = value;
  return p;
}

Picture Scattered(int width, int height, u32 state) {
  Picture p = fxhost::MakePicture(width, height, 24);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c) {
        state = state * 1103515245u + 12345u;
        ByteAt(p, x, y, c) = u8(state >> 23);
      }
  return p;
}

// ---- the model ------------------------------------------------------------------------------

struct Generator {
  u32 state;
  int Next() {
    state = state * 214013u + 2531011u;
    return int((state >> 16) & 0x7FFF);
  }
};

// Pixels as [y][x][c] with y = 0 the top row.
using Grid = std::vector<std::vector<std::vector<int>>>;

Grid ToGrid(const Picture& p) {
  Grid g(p.height, std::vector<std::vector<int>>(p.width, std::vector<int>(3)));
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x)
      for (int c = 0; c < 3; ++c) g[y][x][c] = ByteAt(p, x, y, c);
  return g;
}

int Stretch(int v) {
  int s = v >= 205 ? 255 : v <= 50 ? 0 : int((v - 50) * (255.0 / 155.0));
  return std::min(255, s + 15);
}

Grid ModelScatter(const Grid& from, int radius, Generator& rng) {
  const int h = int(from.size()), w = int(from[0].size());
  Grid to = from;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int sx = x + rng.Next() % (2 * radius + 1) - radius;
      int sy = y + rng.Next() % (2 * radius + 1) - radius;
      sy = sy < 0 ? 0 : sy >= h ? y : sy;
      sx = sx < 0 ? 0 : sx >= w ? x : sx;
      to[y][x] = from[sy][sx];
    }
  return to;
}

Grid ModelMedian(const Grid& g) {
  const int h = int(g.size()), w = int(g[0].size());
  Grid out = g;
  for (int y = 1; y < h - 1; ++y)
    for (int x = 1; x < w - 1; ++x)
      for (int c = 0; c < 3; ++c) {
        std::vector<int> nine;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) nine.push_back(g[y + dy][x + dx][c]);
        std::nth_element(nine.begin(), nine.begin() + 4, nine.end());
        out[y][x][c] = nine[4];
      }
  return out;
}

Picture Model(const Picture& in, int stroke, int level, DWORD seconds) {
  Generator rng{seconds & 0xFFFF};
  Grid g = ToGrid(in);
  for (auto& row : g)
    for (auto& px : row)
      for (int& v : px) v = Stretch(v);
  g = ModelScatter(g, stroke, rng);
  g = ModelMedian(g);
  g = ModelScatter(g, stroke / 2, rng);
  Picture out = in;
  std::fill(out.bits.begin(), out.bits.end(), u8{0});
  for (int y = 0; y < in.height; ++y)
    for (int x = 0; x < in.width; ++x)
      for (int c = 0; c < 3; ++c)
        ByteAt(out, x, y, c) = u8((level * g[y][x][c] + (100 - level) * ByteAt(in, x, y, c)) / 100);
  return out;
}

class OilPaint : public testing::Test {
 protected:
  void TearDown() override { w16test::UseRealCalendar(); }

  Picture RenderAt(DWORD seconds, const Picture& in, const std::vector<u8>& keys, int frame = 0,
                   int count = 1) {
    w16test::SetCalendarSeconds(seconds);
    return host_.Render(in, keys, frame, count);
  }

  fxtest::EffectHost host_{"impasto"};
};

// Every stroke at several levels and picture shapes (one pixel wide or high, two columns, three
// rows, narrower than the stroke; pictures under 6 x 6 are copied by the pipeline), at two clocks; the padding is never written.
TEST_F(OilPaint, TheRenderFollowsTheModel) {
  const std::pair<int, int> sizes[] = {{37, 23}, {1, 7}, {9, 1}, {2, 8}, {7, 3}, {30, 12}};
  for (auto [width, height] : sizes) {
    const Picture in = width == 37 ? fxtest::PinnedPicture() : Scattered(width, height, width * 31u + height);
    for (i16 stroke = 0; stroke <= 10; ++stroke)
      for (i16 level : {0, 37, 100})
        for (DWORD seconds : {kClock, DWORD{0xFFFF}}) {
          const Picture out = RenderAt(seconds, in, Keys(stroke, level));
          ASSERT_EQ(out.bits, Model(in, stroke, level, seconds).bits)
              << width << " x " << height << ", stroke " << stroke << ", level " << level
              << ", clock " << seconds;
        }
  }
}

// The rows in bands at 1, 2 and 3 threads and the machine's cores: each band's draws start where
// the sequence stands at its first pixel, on a picture whose height no band count divides and
// whose rows are long enough for the runs of draws and the vector median.
TEST_F(OilPaint, EveryThreadCountFollowsTheModel) {
  const Picture in = Scattered(301, 53, 7);
  for (const char* threads : {"1", "2", "3", static_cast<const char*>(nullptr)}) {
    if (threads) setenv("FX_THREADS", threads, 1);
    else unsetenv("FX_THREADS");
    for (i16 stroke : {0, 3, 10})
      EXPECT_EQ(RenderAt(kClock, in, Keys(stroke, 60)).bits, Model(in, stroke, 60, kClock).bits)
          << "stroke " << stroke << ", FX_THREADS=" << (threads ? threads : "(cores)");
  }
  unsetenv("FX_THREADS");
}

// Only the low 16 bits of the clock seed the generator.
TEST_F(OilPaint, OnlyTheLowSixteenBitsOfTheClockCount) {
  const Picture in = fxtest::PinnedPicture(20, 16);
  const Picture a = RenderAt(0x00012345, in, Keys(7, 100));
  EXPECT_EQ(RenderAt(0x7FFF2345, in, Keys(7, 100)).bits, a.bits);
  EXPECT_NE(RenderAt(0x00012346, in, Keys(7, 100)).bits, a.bits);
}

// One colour at level 100 comes out as its stretched value whatever the stroke: 128 gives 143,
// 50 or less 15, 204 and up 255; level 0 returns the source exactly.
TEST_F(OilPaint, HandComputedStretchesAndBlends) {
  struct Case {
    u8 value;
    i16 level;
    u8 expected;
  };
  const Case cases[] = {
      {128, 100, 143}, {0, 100, 15},   {50, 100, 15},  {51, 100, 16},  {204, 100, 255},
      {205, 100, 255}, {255, 100, 255}, {128, 50, 135}, {128, 1, 128},  {0, 99, 14},
      {200, 0, 200},   {128, 33, 132},
  };
  for (const Case& c : cases)
    for (i16 stroke : {0, 3, 10}) {
      const Picture in = Filled(6, 5, c.value);
      const Picture out = RenderAt(kClock, in, Keys(stroke, c.level));
      Picture expected = Filled(6, 5, c.expected);
      EXPECT_EQ(out.bits, expected.bits) << int(c.value) << " at level " << c.level << ", stroke " << stroke;
    }
  const Picture in = Scattered(13, 9, 5);
  for (i16 stroke : {0, 10}) EXPECT_EQ(RenderAt(kClock, in, Keys(stroke, 0)).bits, in.bits);
}

// Stroke 0 at level 100: the 3 x 3 median of the stretched picture, the outer rows and columns
// only stretched.
TEST_F(OilPaint, StrokeZeroIsTheMedianOfTheStretchedPicture) {
  Picture in = Filled(6, 3, 0);
  const u8 red[3][4] = {{10, 250, 100, 60}, {120, 80, 200, 30}, {90, 150, 70, 210}};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) ByteAt(in, x, y, 2) = red[y][x];
  const Picture out = RenderAt(kClock, in, Keys(0, 100));
  // Stretched: 15 255 97 31 15 15 / 130 64 255 15 15 15 / 80 179 47 255 15 15.
  EXPECT_EQ(ByteAt(out, 0, 0, 2), 15);
  EXPECT_EQ(ByteAt(out, 1, 0, 2), 255);
  EXPECT_EQ(ByteAt(out, 0, 1, 2), 130);
  EXPECT_EQ(ByteAt(out, 1, 1, 2), 97);  // of 15 255 97 130 64 255 80 179 47
  EXPECT_EQ(ByteAt(out, 2, 1, 2), 97);  // of 255 97 31 64 255 15 179 47 255
  EXPECT_EQ(ByteAt(out, 3, 1, 2), 31);  // of 97 31 15 255 15 15 47 255 15
  EXPECT_EQ(ByteAt(out, 2, 2, 2), 47);
  EXPECT_EQ(ByteAt(out, 3, 2, 2), 255);
  EXPECT_EQ(ByteAt(out, 1, 1, 0), 15);
}

// Keys out of range refuse the frame with the message of the first field out of range: stroke
// 11 or -1 (whatever the level), then level 101 or -1.
TEST_F(OilPaint, ValuesOutOfRangeRenderNothing) {
  const Picture in = Filled(8, 8, 200);
  struct Case {
    i16 stroke, level;
    const char* message;
  };
  const Case cases[] = {{11, 50, kStrokeMessage}, {-1, 50, kStrokeMessage},
                        {5, 101, kLevelMessage},  {5, -1, kLevelMessage},
                        {11, 101, kStrokeMessage}, {0x7FFF, 0, kStrokeMessage}};
  for (const Case& c : cases) {
    w16test::SetCalendarSeconds(kClock);
    EXPECT_EQ(host_.RenderRefused(in, Keys(c.stroke, c.level), 0, 1), c.message)
        << c.stroke << ", " << c.level;
  }
}

// Without memory for the row table or any scratch row the frame is refused with message 2 and
// every block taken is given back.
TEST_F(OilPaint, NoMemoryWritesNothingAndFreesEverything) {
  const Picture in = Filled(7, 5, 200);
  w16test::ResetAllocationCount();
  RenderAt(kClock, in, Keys(5, 50));
  const long allocations = w16test::AllocationCount();
  const long blocks = w16test::LiveGlobalBlocks();
  // The table and the five rows are the last six blocks taken.
  for (long failing = allocations - 5; failing <= allocations; ++failing) {
    w16test::FailAllocation(int(failing));
    w16test::SetCalendarSeconds(kClock);
    EXPECT_EQ(host_.RenderRefused(in, Keys(5, 50), 0, 1), kNoMemoryMessage)
        << "allocation " << failing;
    w16test::FailAllocation(0);
    EXPECT_EQ(w16test::LiveGlobalBlocks(), blocks) << "allocation " << failing;
  }
}

// Both words of frame i of n: an increase rounded half up, a decrease truncated toward Start.
TEST_F(OilPaint, BothWordsAreInterpolated) {
  const Picture in = fxtest::PinnedPicture(12, 10);
  struct Case {
    std::vector<u8> keys;
    int frame, count;
    i16 stroke, level;
  };
  const Case cases[] = {
      {Keys(0, 0, 3, 100), 1, 3, 2, 50},    // 1.5 rounded up; 50
      {Keys(3, 100, 0, 0), 1, 3, 2, 50},    // 3 - 1.5 truncated toward 3; 100 - 50
      {Keys(1, 10, 10, 20), 1, 3, 6, 15},   // 1 + 4.5; 10 + 5
      {Keys(10, 99, 0, 0), 2, 3, 0, 0},     // the last frame is the End key
      {Keys(4, 40, 9, 90), 0, 1, 4, 40},
      {Keys(0, 0, 10, 100), 1, 4, 3, 33},   // 3.33; 33.3
  };
  for (const Case& c : cases)
    EXPECT_EQ(RenderAt(kClock, in, c.keys, c.frame, c.count).bits, Model(in, c.stroke, c.level, kClock).bits)
        << "frame " << c.frame << " of " << c.count << " -> " << c.stroke << ", " << c.level;
}

// ---- pinned outputs ---------------------------------------------------------------------------------

class OilPaintPinned : public testing::TestWithParam<fxtest::PinnedCase> {
 protected:
  void SetUp() override { w16test::SetCalendarSeconds(kClock); }
  void TearDown() override { w16test::UseRealCalendar(); }
};

TEST_P(OilPaintPinned, OutputMatchesItsChecksum) { fxtest::ExpectPinnedOutput(GetParam()); }

const fxtest::PinnedCase kPinned[] = {
    {"impasto", "default keys (stroke 5, level 50), one frame", {}, 0, 1, 0x9b8248f2u},
    {"impasto", "stroke 0 to 10, level 0 to 100, frame 1 of 4 (3, 33)", Keys(0, 0, 10, 100), 1, 4, 0x96f277f2u},
    {"impasto", "stroke 10, level 100, one frame", Keys(10, 100), 0, 1, 0x90881287u},
};
INSTANTIATE_TEST_SUITE_P(OilPaint, OilPaintPinned, testing::ValuesIn(kPinned),
                         [](const testing::TestParamInfo<fxtest::PinnedCase>& info) {
                           return "impasto_" + std::to_string(info.index);
                         });

// ---- the dialog ---------------------------------------------------------------------------------------

class OilPaintDialog : public testing::Test {
 protected:
  void SetUp() override { w16test::ResetUser(); }
  fxtest::EffectHost host_{"impasto"};
};

// Typed one character at a time: "11" stores 1, then is refused and 1 restored; "101" stores 10,
// then is refused; text and a lone minus sign are refused (the digit after the minus replaces
// the restored value); an empty edit is restored silently; a lone "1" is kept.
TEST_F(OilPaintDialog, TypedValuesAreCheckedPerEditAndOkReturnsTheKeys) {
  std::vector<u8> keys = Keys(5, 50, 6, 60);
  EXPECT_EQ(host_.Edit(keys, "type 210 11\ntype 211 101\nclick 9901\ntype 210 x\nclear 211\n"
                             "type 211 -4\ntype 210 1\nclick 1\n"),
            1);
  EXPECT_EQ(keys, Keys(1, 10, 1, 4));
  EXPECT_EQ(host_.messages(),
            (std::vector<std::string>{kStrokeMessage, kLevelMessage, kStrokeMessage, kLevelMessage}));
}

// Stored values out of range are shown and kept as they are; a refused entry over one restores
// it once, with one message, and the key keeps it. Cancel leaves the host's keys alone; help
// opens topic 30.
TEST_F(OilPaintDialog, StoredValuesOutOfRangeAreShownAsTheyAre) {
  std::vector<u8> keys = Keys(11, 101, -2, 200);
  EXPECT_EQ(host_.Edit(keys, "type 210 x\ntype 211 y\nclick 293\nclick 9901\nclick 1\n"), 1);
  EXPECT_EQ(keys, Keys(11, 101, -2, 200));
  EXPECT_EQ(host_.messages(), (std::vector<std::string>{kStrokeMessage, kLevelMessage}));
  const auto& calls = w16test::HelpCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].command, HELP_CONTEXT);
  EXPECT_EQ(calls[0].data, 30u);

  std::vector<u8> kept = Keys(3, 30);
  EXPECT_EQ(host_.Edit(kept, "type 210 7\ntype 211 70\nclick 2\n"), 2);
  EXPECT_EQ(kept, Keys(3, 30));
}

// Dragging either slider shows each position in its edit and stores the last one.
TEST_F(OilPaintDialog, TheSlidersStoreTheirFinalPositions) {
  std::vector<u8> keys = Keys(5, 50, 6, 60);
  EXPECT_EQ(host_.Edit(keys, "drag 260 2 9 4\ndrag 261 10 90 77\nclick 9901\ndrag 261 3\nclick 1\n"), 1);
  EXPECT_EQ(keys, Keys(4, 77, 6, 3));
}

}  // namespace
