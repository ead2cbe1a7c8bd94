// Stagger: W x H random picks, each carrying its pixel along the row past every neighbour at
// least as bright; the generator is seeded with the low 16 bits of the clock's seconds, so the
// tests set the clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "effect_harness.h"
#include "host/clip.h"
#include "host/picture.h"
#include "win16/testing.h"

namespace {

using fxhost::Picture;

class Stagger : public testing::Test {
 protected:
  void TearDown() override { w16test::UseRealCalendar(); }

  // Renders one frame with Start direction `start` and End direction `end`, at clock `seconds`.
  Picture RenderAt(DWORD seconds, const Picture& in, i16 start, i16 end = 2, int frame = 0,
                   int count = 1) {
    w16test::SetCalendarSeconds(seconds);
    return host_.Render(in, Keys(start, end), frame, count);
  }

  static std::vector<u8> Keys(i16 start, i16 end) {
    return {u8(start & 0xFF), u8(u16(start) >> 8), u8(end & 0xFF), u8(u16(end) >> 8)};
  }

  fxtest::EffectHost host_{"stagger"};
};

RGBQUAD Grey(u8 v) { return RGBQUAD{v, v, v, 0}; }

Picture FromRows(const std::vector<std::vector<RGBQUAD>>& rows) {
  Picture p = fxhost::MakePicture(int(rows[0].size()), int(rows.size()), 24);
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) fxhost::PutPixel(p, x, y, rows[y][x]);
  return p;
}

// The render as its steps read, one exchange at a time, on pixels addressed from the top row.
Picture ReferenceStagger(const Picture& in, int direction, u32 seed) {
  Picture out = fxhost::MakePicture(in.width, in.height, 24);
  std::vector<std::vector<RGBQUAD>> rows(in.height, std::vector<RGBQUAD>(in.width));
  for (int y = 0; y < in.height; ++y)
    for (int x = 0; x < in.width; ++x) rows[y][x] = fxhost::PixelAt(in, x, y);
  u32 state = seed;
  auto draw = [&state] {
    state = state * 214013u + 2531011u;
    return (state >> 16) & 0x7FFF;
  };
  auto bright = [](const RGBQUAD& q) { return int(q.rgbBlue) + q.rgbGreen + q.rgbRed; };
  const u32 picks = u32(in.width) * u32(in.height);
  for (u32 k = 0; k < picks; ++k) {
    int col = int((draw() * u32(in.width)) >> 15);
    const int row = int((draw() * u32(in.height)) >> 15);
    std::vector<RGBQUAD>& r = rows[row];
    if (direction == 1) {
      while (col < in.width - 1 && bright(r[col + 1]) >= bright(r[col])) {
        std::swap(r[col], r[col + 1]);
        ++col;
      }
    } else {
      while (col > 0 && bright(r[col - 1]) >= bright(r[col])) {
        std::swap(r[col], r[col - 1]);
        --col;
      }
    }
  }
  for (int y = 0; y < in.height; ++y)
    for (int x = 0; x < in.width; ++x) fxhost::PutPixel(out, x, y, rows[y][x]);
  return out;
}

// One row of six pixels, seed 5: the picks fall on columns 0, 2, 5, 4, 5, 0. B and C are
// equally bright (300) and pass each other; summing the bytes in 8 bits would make them darker
// than A (150) and stop A at once.
TEST_F(Stagger, HandTracedRowInBothDirections) {
  const RGBQUAD A = Grey(50), B = Grey(100), C{90, 90, 120, 0}, D = Grey(20), E = Grey(200),
                F = Grey(10);
  const Picture in = FromRows({{A, B, C, D, E, F}});
  // To the left: A passes B and C and stops at D; E stops at F; the last pick (column 0, B)
  // passes C, as bright, and stops at A.
  EXPECT_EQ(RenderAt(5, in, 1).bits, FromRows({{C, B, A, D, E, F}}).bits);
  // To the right: C passes B and stops at A; F travels to column 0; D passes B, C and A and
  // stops at F; E stops at B.
  EXPECT_EQ(RenderAt(5, in, 2).bits, FromRows({{F, D, A, C, B, E}}).bits);
  // Only the low 16 bits of the seconds seed the generator.
  EXPECT_EQ(RenderAt(0x70005, in, 2).bits, FromRows({{F, D, A, C, B, E}}).bits);
}

TEST_F(Stagger, MatchesTheExchangeByExchangeReference) {
  struct Case {
    int width, height;
    DWORD seconds;
  };
  // The last: the widest row the host renders (31998 bytes), in over three hundred blocks.
  const Case cases[] = {{37, 23, 1000}, {37, 23, 0x1234FFFF}, {5, 40, 7}, {64, 3, 0}, {300, 6, 31}, {10666, 1, 5}};
  for (const Case& c : cases) {
    // The pinned picture, coarsened so that equal neighbours are common.
    Picture in = fxtest::PinnedPicture(c.width, c.height);
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) {
        RGBQUAD q = fxhost::PixelAt(in, x, y);
        if ((x + y) % 3 == 0) q = Grey(u8(q.rgbGreen & 0xC0));
        fxhost::PutPixel(in, x, y, q);
      }
    for (int direction : {1, 2}) {
      const Picture expected = ReferenceStagger(in, direction, c.seconds & 0xFFFF);
      ASSERT_NE(expected.bits, in.bits);
      EXPECT_EQ(RenderAt(c.seconds, in, i16(direction)).bits, expected.bits)
          << c.width << " x " << c.height << ", seconds " << c.seconds << ", direction "
          << direction;
    }
  }
}

// Long rows of the built-in clip's frame (colour bars falling in brightness, gradients, a disc):
// picks travel hundreds of places and pile up before the darker parts, at every thread count.
// The 41 rows of 1920 pixels go in bands of rows that do not divide them evenly, and several of
// them cross a 64 KB boundary.
TEST_F(Stagger, LongRowsOfTheClipFrameMatchTheReference) {
  struct Case {
    int width, height;
    DWORD seconds;
  };
  const Case cases[] = {{1920, 3, 4242}, {2003, 2, 77}, {641, 7, 0x5EED}, {640, 3, 9}, {1920, 41, 0xBEEF}};
  for (const Case& c : cases) {
    Picture in = fxhost::GenerateClipFrame(c.width, c.height, 0, 1);
    if (c.width == 640) {
      // Every pixel equally bright but of its own colour, a black one at either end: every pick
      // travels to the black pixel ahead of it, and the picks pile up there.
      for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) {
          const u8 b = u8((x * 7 + y) % 151);
          const bool end = x == 0 || x == c.width - 1;
          fxhost::PutPixel(in, x, y, end ? RGBQUAD{0, 0, 0, 0} : RGBQUAD{b, u8(150 - b), 150, 0});
        }
    }
    for (int direction : {1, 2}) {
      const Picture expected = ReferenceStagger(in, direction, c.seconds & 0xFFFF);
      for (const char* threads : {"1", "2", "3", static_cast<const char*>(nullptr)}) {
        if (threads) setenv("FX_THREADS", threads, 1);
        else unsetenv("FX_THREADS");
        EXPECT_TRUE(RenderAt(c.seconds, in, i16(direction)).bits == expected.bits)
            << c.width << " x " << c.height << ", direction " << direction << ", FX_THREADS="
            << (threads ? threads : "(cores)");
      }
      unsetenv("FX_THREADS");
    }
  }
}

// A row holds its pixels in blocks that split as picks pile into them and join again as they
// empty, or in runs whose lists take the picks. In a picture of 31999 rows some rows draw twice
// as many picks as the others: in sixteen of them the picks pile up behind a black pixel at the
// row's start, splitting the blocks there as often as a row ever can (every other pixel a step
// brighter, so that the row has too many runs to be held in runs), or moving the list of a row
// of one brightness as often as it ever moves; the other rows rise in brightness, so that their
// picks stop at once.
TEST_F(Stagger, PicksPilingUpInTheBusiestRows) {
  constexpr int kWidth = 260, kHeight = 31999;
  std::vector<int> draws(kHeight);
  for (u32 r = 0; r < 32768; ++r) ++draws[(r * kHeight) >> 15];
  Picture in = fxhost::MakePicture(kWidth, kHeight, 24);
  int piling = 0;
  for (int y = 0; y < kHeight; ++y) {
    const bool piles = draws[y] == 2 && piling < 16;
    piling += piles;
    const u8 step = piling % 2 == 0 ? 1 : 0;
    for (int x = 0; x < kWidth; ++x) {
      const u8 b = u8((x * 7 + y) % 151);
      const RGBQUAD pile = x == 0 ? RGBQUAD{0, 0, 0, 0} : RGBQUAD{b, u8(150 - b), u8(150 + (x & step)), 0};
      const RGBQUAD rising{u8(std::min(x, 255)), u8(std::max(x - 255, 0)), 0, 0};
      fxhost::PutPixel(in, x, y, piles ? pile : rising);
    }
  }
  const Picture expected = ReferenceStagger(in, 2, 321);
  ASSERT_NE(expected.bits, in.bits);
  EXPECT_TRUE(RenderAt(321, in, 2).bits == expected.bits);
}

// Rows whose pixels are all equally bright but differ in colour: every pick carries its pixel
// to the row's start, from tiny rows to rows of several blocks.
TEST_F(Stagger, RowsOfOneBrightnessMatchTheReference) {
  struct Case {
    int width, height;
  };
  // (The shell passes pictures less than 6 pixels both wide and high through unchanged.)
  const Case cases[] = {{1, 7}, {2, 6}, {3, 9}, {33, 3}, {65, 2}, {200, 5}};
  for (const Case& c : cases) {
    Picture in = fxhost::MakePicture(c.width, c.height, 24);
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) {
        const u8 b = u8((x * 5 + y * 3) % 97);
        fxhost::PutPixel(in, x, y, RGBQUAD{b, u8(120 - b), 30, 0});
      }
    for (int direction : {1, 2}) {
      const Picture expected = ReferenceStagger(in, direction, 4321);
      if (c.width > 1) {
        ASSERT_NE(expected.bits, in.bits);
      }
      EXPECT_EQ(RenderAt(4321, in, i16(direction)).bits, expected.bits)
          << c.width << " x " << c.height << ", direction " << direction;
    }
  }
}

// Rows of a few long stretches of one brightness: bars whose colours share a brightness (the
// picks shuffle those colours among each other), and grey steps of one colour each that fall
// towards the travel's end, so that the picks break them into more and more stretches.
TEST_F(Stagger, RowsOfLongStretchesMatchTheReference) {
  const RGBQUAD bars[] = {Grey(255), {0, 255, 255, 0}, {255, 255, 0, 0}, Grey(85),  {255, 0, 255, 0},
                          {0, 0, 255, 0}, {255, 0, 0, 0},   Grey(170),     {0, 255, 0, 0}};
  struct Case {
    int width, height, steps;  // steps 0: the bars
  };
  const Case cases[] = {{90, 6, 0}, {1001, 3, 0}, {1200, 3, 240}, {1201, 2, 255}};
  for (const Case& c : cases) {
    Picture in = fxhost::MakePicture(c.width, c.height, 24);
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) {
        const int step = x * c.steps / c.width;
        const RGBQUAD bar = bars[(x * 9 / c.width + y) % 9];
        fxhost::PutPixel(in, x, y, c.steps == 0 ? bar : Grey(u8(255 - step - y)));
      }
    for (int direction : {1, 2}) {
      const Picture expected = ReferenceStagger(in, direction, 2024);
      EXPECT_TRUE(RenderAt(2024, in, i16(direction)).bits == expected.bits)
          << c.width << " x " << c.height << ", steps " << c.steps << ", direction " << direction;
    }
  }
}

TEST_F(Stagger, PicturesThatCannotChange) {
  Picture narrow = fxhost::MakePicture(1, 17, 24);
  for (int y = 0; y < 17; ++y)
    fxhost::PutPixel(narrow, 0, y, RGBQUAD{u8(9 * y), u8(200 - y), 7, 0});
  Picture flat = fxhost::MakePicture(9, 6, 24);
  Picture falling = fxhost::MakePicture(12, 5, 24);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 9; ++x) fxhost::PutPixel(flat, x, y, RGBQUAD{10, 200, 30, 0});
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 12; ++x) fxhost::PutPixel(falling, x, y, Grey(u8(240 - 20 * x + y)));
  for (int direction : {1, 2}) {
    EXPECT_EQ(RenderAt(99, narrow, i16(direction)).bits, narrow.bits) << "one pixel wide";
    EXPECT_EQ(RenderAt(99, flat, i16(direction)).bits, flat.bits) << "one colour";
  }
  // Every right neighbour is darker: nothing travels right; travelling left changes the rows.
  EXPECT_EQ(RenderAt(99, falling, 1).bits, falling.bits);
  EXPECT_NE(RenderAt(99, falling, 2).bits, falling.bits);
}

TEST_F(Stagger, SameSecondSameResultOtherSecondsDiffer) {
  const Picture in = fxtest::PinnedPicture();
  const Picture first = RenderAt(4242, in, 2);
  EXPECT_EQ(RenderAt(4242, in, 2).bits, first.bits);
  EXPECT_NE(RenderAt(4243, in, 2).bits, first.bits);
  EXPECT_NE(RenderAt(4242 + 0x8000, in, 2).bits, first.bits);
}

// The render takes two blocks of its own, its last allocations: room to hold rows while their
// picks go, and the picks sorted by row. Without either the picks go in the order drawn, reading the pixels, and
// give the same picture; nothing is left allocated.
TEST_F(Stagger, WithoutMemoryForItsBlocksTheRenderGivesTheSamePicture) {
  const Picture in = fxtest::PinnedPicture(200, 9);
  w16test::ResetAllocationCount();
  const Picture normal = RenderAt(12, in, 2);
  const long allocations = w16test::AllocationCount();
  const long blocks = w16test::LiveGlobalBlocks();
  for (i16 direction : {1, 2}) {
    const Picture expected = RenderAt(12, in, direction);
    for (long failing : {allocations - 1, allocations}) {
      w16test::ResetAllocationCount();
      w16test::FailAllocation(int(failing));
      EXPECT_EQ(RenderAt(12, in, direction).bits, expected.bits) << direction << ", allocation " << failing;
      w16test::FailAllocation(0);
    }
  }
  EXPECT_NE(normal.bits, in.bits);
  EXPECT_EQ(w16test::LiveGlobalBlocks(), blocks);
}

// The direction is never animated: every frame takes the Start key's, and any stored value
// other than 1 travels left as 2 does.
TEST_F(Stagger, EveryFrameTakesTheStartKeysDirection) {
  const Picture in = fxtest::PinnedPicture();
  const Picture left = RenderAt(77, in, 1);
  const Picture right = RenderAt(77, in, 2);
  ASSERT_NE(left.bits, right.bits);
  EXPECT_EQ(RenderAt(77, in, 1, 2, 3, 7).bits, left.bits);
  EXPECT_EQ(RenderAt(77, in, 1, 2, 6, 7).bits, left.bits);
  EXPECT_EQ(RenderAt(77, in, 2, 1, 4, 9).bits, right.bits);
  for (i16 odd : {0, 3, -1, 0x7FFF}) EXPECT_EQ(RenderAt(77, in, odd, 1).bits, right.bits) << odd;
}

// The fixed picture rendered at a fixed clock, pinned by checksum.
class StaggerPinned : public testing::TestWithParam<fxtest::PinnedCase> {
 protected:
  void SetUp() override { w16test::SetCalendarSeconds(0x5EED0123); }
  void TearDown() override { w16test::UseRealCalendar(); }
};

TEST_P(StaggerPinned, OutputMatchesItsChecksum) { fxtest::ExpectPinnedOutput(GetParam()); }

const fxtest::PinnedCase kPinned[] = {
    {"stagger", "default keys, one frame", {}, 0, 1, 0x85bcd78au},
    {"stagger", "to the left, End to the right, frame 3 of 7", {1, 0, 2, 0}, 3, 7, 0xdb902ea0u},
    {"stagger", "stored direction 0, frame 6 of 7", {0, 0, 1, 0}, 6, 7, 0x85bcd78au},
};
INSTANTIATE_TEST_SUITE_P(Stagger, StaggerPinned, testing::ValuesIn(kPinned),
                         [](const testing::TestParamInfo<fxtest::PinnedCase>& info) {
                           return std::to_string(info.index);
                         });

}  // namespace
