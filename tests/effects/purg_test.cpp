// Reduce Noise: every level against a direct computation of the activity and the means written
// out here (edge rows and columns repeated), hand-computed pixels, levels out of range, the
// rounding of animated levels, pinned outputs (the dialog: cell_size_dialog_test.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "effect_harness.h"
#include "host/picture.h"
#include "win16/testing.h"

namespace {

using fxhost::Picture;

int Stride(const Picture& p) { return int(fxhost::Stride(p.width, 24)); }

// Byte c of pixel x, y (y = 0 the top row).
u8& ByteAt(Picture& p, int x, int y, int c) {
  return p.bits[size_t(p.height - 1 - y) * Stride(p) + 3 * x + c];
}
u8 ByteAt(const Picture& p, int x, int y, int c) { return ByteAt(const_cast<Picture&>(p), x, y, c); }

// The byte with the nearest edge pixel standing in outside the picture.
int Clamped(const Picture& p, int x, int y, int c) {
  return ByteAt(p, std::clamp(x, 0, p.width - 1), std::clamp(y, 0, p.height - 1), c);
}

struct Level {
  int threshold;
  int meanSize;
};
const Level kLevels[5] = {{180, 3}, {300, 3}, {180, 5}, {300, 5}, {420, 5}};

// Each byte whose activity 2|N-S| + |NW-SE| + |NE-SW| + 2|W-E| is below the threshold becomes
// the truncated mean of its neighbourhood; the others keep their values. The padding stays 0.
Picture Reduced(const Picture& in, const Level& level) {
  Picture out = in;
  std::fill(out.bits.begin(), out.bits.end(), u8{0});
  for (int y = 0; y < in.height; ++y) {
    for (int x = 0; x < in.width; ++x) {
      for (int c = 0; c < 3; ++c) {
        auto at = [&](int dx, int dy) { return Clamped(in, x + dx, y + dy, c); };
        const int activity = 2 * std::abs(at(0, -1) - at(0, 1)) + std::abs(at(-1, -1) - at(1, 1)) +
                             std::abs(at(1, -1) - at(-1, 1)) + 2 * std::abs(at(-1, 0) - at(1, 0));
        int value = at(0, 0);
        if (activity < level.threshold) {
          const int r = level.meanSize / 2;
          int sum = 0;
          for (int dy = -r; dy <= r; ++dy)
            for (int dx = -r; dx <= r; ++dx) sum += at(dx, dy);
          value = sum / (level.meanSize * level.meanSize);
        }
        ByteAt(out, x, y, c) = u8(value);
      }
    }
  }
  return out;
}

std::vector<u8> LevelKeys(i16 start, i16 end) {
  return {u8(start & 0xFF), u8(u16(start) >> 8), u8(end & 0xFF), u8(u16(end) >> 8)};
}

Picture Filled(int width, int height, u8 value) {
  Picture p = fxhost::MakePicture(width, height, 24);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c) ByteAt(p, x, y, c) = value;
  return p;
}

// A noisy field: neighbouring bytes differ by up to `spread`, so that some activities fall
// below the thresholds and some above.
Picture Noisy(int width, int height, int spread) {
  Picture p = fxhost::MakePicture(width, height, 24);
  u32 state = 777;
  for (u8& b : p.bits) {
    state = state * 214013u + 2531011u;
    b = u8(100 + int((state >> 16) % u32(spread)));
  }
  return p;
}

// The test picture, noisy fields of several spreads, and pictures one pixel wide or one row
// high, at every level; the padding is never written.
TEST(ReduceNoise, EveryLevelEqualsTheDirectComputation) {
  fxtest::EffectHost host("purg");
  struct Size {
    int width, height, spread;
  };
  const Size sizes[] = {{37, 23, 0}, {16, 12, 40}, {16, 12, 90}, {1, 9, 60}, {9, 1, 60}, {2, 7, 150}, {7, 3, 25}};
  for (const Size& s : sizes) {
    const Picture in = s.spread == 0 ? fxtest::PinnedPicture() : Noisy(s.width, s.height, s.spread);
    for (i16 level = 1; level <= 5; ++level) {
      const Picture out = host.Render(in, LevelKeys(level, level), 0, 1);
      const Picture expected = Reduced(in, kLevels[level - 1]);
      ASSERT_EQ(out.bits.size(), expected.bits.size());
      for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x)
          for (int c = 0; c < 3; ++c)
            ASSERT_EQ(ByteAt(out, x, y, c), ByteAt(expected, x, y, c))
                << s.width << " x " << s.height << " spread " << s.spread << ", level " << level << ", pixel "
                << x << "," << y << " byte " << c;
      EXPECT_EQ(out.bits, expected.bits) << "padding written, " << s.width << " x " << s.height;
    }
  }
}

// Pictures two and three pixels wide and rows longer than the pieces a row is filtered in, at
// every level; and the rows in bands at 1, 2 and 3 threads and the machine's cores, on a
// picture whose height no band count divides.
TEST(ReduceNoise, NarrowAndLongRowsAndEveryThreadCount) {
  fxtest::EffectHost host("purg");
  for (auto [width, height] : {std::pair{2, 9}, std::pair{3, 8}, std::pair{1100, 7}}) {
    const Picture in = Noisy(width, height, 50);
    for (i16 level = 1; level <= 5; ++level)
      EXPECT_EQ(host.Render(in, LevelKeys(level, level), 0, 1).bits, Reduced(in, kLevels[level - 1]).bits)
          << width << " x " << height << ", level " << level;
  }
  const Picture in = Noisy(67, 151, 60);
  for (const char* threads : {"1", "2", "3", static_cast<const char*>(nullptr)}) {
    if (threads) setenv("FX_THREADS", threads, 1);
    else unsetenv("FX_THREADS");
    for (i16 level : {1, 5})
      EXPECT_EQ(host.Render(in, LevelKeys(level, level), 0, 1).bits, Reduced(in, kLevels[level - 1]).bits)
          << "level " << level << ", FX_THREADS=" << (threads ? threads : "(cores)");
  }
  unsetenv("FX_THREADS");
}

// A picture over 64 KB, whose rows at the segment boundaries are private copies written back.
TEST(ReduceNoise, APictureOverOneSegmentGivesTheSameBytes) {
  fxtest::EffectHost host("purg");
  const Picture in = Noisy(230, 101, 50);  // rows of 692 bytes, 69892 bytes in all
  for (i16 level : {2, 5})
    EXPECT_EQ(host.Render(in, LevelKeys(level, level), 0, 1).bits, Reduced(in, kLevels[level - 1]).bits)
        << "level " << level;
}

TEST(ReduceNoise, OneColourIsUnchangedAtEveryLevel) {
  fxtest::EffectHost host("purg");
  for (u8 value : {0, 131, 255}) {
    const Picture in = Filled(8, 7, value);
    for (i16 level = 1; level <= 5; ++level)
      EXPECT_EQ(host.Render(in, LevelKeys(level, level), 0, 1).bits, in.bits)
          << "value " << int(value) << ", level " << level;
  }
}

// One byte 255 in a field of 0: its own activity is 0, its neighbours' at least 255.
TEST(ReduceNoise, ASingleBrightByteIsSmoothedAndItsNeighboursKeepZero) {
  fxtest::EffectHost host("purg");
  Picture in = Filled(11, 11, 0);
  ByteAt(in, 5, 5, 1) = 255;

  const Picture one = host.Render(in, LevelKeys(1, 1), 0, 1);
  EXPECT_EQ(ByteAt(one, 5, 5, 1), 28);  // 255 / 9
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx)
      if (dx != 0 || dy != 0) {
        EXPECT_EQ(ByteAt(one, 5 + dx, 5 + dy, 1), 0) << dx << "," << dy;
      }

  const Picture three = host.Render(in, LevelKeys(3, 3), 0, 1);
  EXPECT_EQ(ByteAt(three, 5, 5, 1), 10);  // 255 / 25
  for (int dy = -2; dy <= 2; ++dy) {
    for (int dx = -2; dx <= 2; ++dx) {
      const bool ring = std::max(std::abs(dx), std::abs(dy)) == 2;
      const bool neighbour = std::max(std::abs(dx), std::abs(dy)) == 1;
      if (ring) {
        EXPECT_EQ(ByteAt(three, 5 + dx, 5 + dy, 1), 10) << dx << "," << dy;
      } else if (neighbour) {
        EXPECT_EQ(ByteAt(three, 5 + dx, 5 + dy, 1), 0) << dx << "," << dy;
      }
    }
  }
  EXPECT_EQ(ByteAt(three, 5, 2, 1), 0);  // three rows away: no 255 in its 5 x 5
  EXPECT_EQ(ByteAt(three, 5, 5, 0), 0);  // other byte positions keep their own values
}

// A vertical edge between 0 and 255: the bytes beside it have activity 510 and survive every
// level; with the 3 x 3 means nothing else changes either.
TEST(ReduceNoise, AVerticalEdgeSurvivesEveryLevel) {
  fxtest::EffectHost host("purg");
  Picture in = Filled(10, 8, 0);
  for (int y = 0; y < 8; ++y)
    for (int x = 5; x < 10; ++x)
      for (int c = 0; c < 3; ++c) ByteAt(in, x, y, c) = 255;
  for (i16 level = 1; level <= 5; ++level) {
    const Picture out = host.Render(in, LevelKeys(level, level), 0, 1);
    for (int y = 0; y < 8; ++y) {
      EXPECT_EQ(ByteAt(out, 4, y, 0), 0) << "level " << level << ", row " << y;
      EXPECT_EQ(ByteAt(out, 5, y, 0), 255) << "level " << level << ", row " << y;
    }
    if (level <= 2) {
      EXPECT_EQ(out.bits, in.bits) << "level " << level;
    }
  }
}

// A level outside 1..5 refuses the frame with the level's range message.
TEST(ReduceNoise, LevelsOutsideTheRangeRenderNothing) {
  fxtest::EffectHost host("purg");
  const Picture in = Filled(8, 8, 200);
  for (i16 level : {0, 6, -1, 0x7FFF, -32768})
    EXPECT_EQ(host.RenderRefused(in, LevelKeys(level, level), 0, 1),
              "The level must be within the range (1..5).")
        << "level " << level;
}

// Frame i of n of an animated level renders as the rounded level: an increase rounds half up,
// a decrease truncates toward the Start value, the last frame gives the End value.
TEST(ReduceNoise, AnimatedLevelsRoundUpAndTruncateDown) {
  fxtest::EffectHost host("purg");
  const Picture in = Noisy(12, 10, 70);
  struct Case {
    i16 start, end;
    int frame, count;
    i16 level;
  };
  const Case cases[] = {
      {1, 4, 1, 3, 3}, {4, 1, 1, 3, 3}, {1, 4, 2, 3, 4}, {5, 1, 1, 4, 4},
      {5, 1, 2, 4, 3}, {5, 1, 3, 4, 1}, {1, 5, 1, 5, 2}, {2, 9, 0, 1, 2},
  };
  for (const Case& c : cases) {
    const Picture expected = Reduced(in, kLevels[c.level - 1]);
    EXPECT_EQ(host.Render(in, LevelKeys(c.start, c.end), c.frame, c.count).bits, expected.bits)
        << c.start << " to " << c.end << ", frame " << c.frame << " of " << c.count;
  }
}

// ---- pinned outputs ---------------------------------------------------------------------------------

using fxtest::PinnedCase;

const PinnedCase kPinned[] = {
    {"purg", "default keys (level 5), one frame", {}, 0, 1, 0x5c75d119u},
    {"purg", "level 1 to 5, frame 2 of 5 (level 3)", LevelKeys(1, 5), 2, 5, 0x0b1acfc4u},
    {"purg", "level 2 to 5, frame 1 of 3 (1.5 up: level 4)", LevelKeys(2, 5), 1, 3, 0xc98213adu},
    {"purg", "level 1, one frame", LevelKeys(1, 1), 0, 1, 0x672b611au},
};

using fxtest::PinnedOutput;
INSTANTIATE_TEST_SUITE_P(ReduceNoise, PinnedOutput, testing::ValuesIn(kPinned),
                         fxtest::PinnedCaseName);

}  // namespace
