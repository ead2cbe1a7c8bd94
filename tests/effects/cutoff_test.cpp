// Threshold: each colour byte becomes 0 below its level and 255 from it up; Master mode uses one
// level for all three bytes, channel mode one level per channel (red, green, blue in the key,
// blue, green, red in the picture). Longer clips animate every level in channel mode. The
// dialog edits the level of the chosen channel.
#include <gtest/gtest.h>

#include "effect_harness.h"
#include "host/picture.h"
#include "win16/testing.h"

namespace {

using fxhost::Picture;

// One 7-byte key: channel (i16), then the levels Master, Red, Green, Blue and the unused fifth.
std::vector<u8> Key(i16 channel, u8 master, u8 red = 0, u8 green = 0, u8 blue = 0, u8 fifth = 0) {
  return {u8(channel & 0xFF), u8(u16(channel) >> 8), master, red, green, blue, fifth};
}

std::vector<u8> Keys(const std::vector<u8>& start, const std::vector<u8>& end) {
  std::vector<u8> keys = start;
  keys.insert(keys.end(), end.begin(), end.end());
  return keys;
}

Picture AllValuesPicture(int width = 256, int height = 7) {
  return fxtest::AllValuesPicture(width, height);
}

// Every row byte compared with its step at the level of its byte position (blue, green, red);
// the padding after each row must stay as the zeroed result picture had it.
void ExpectThresholded(const Picture& in, const Picture& out, const int (&levels)[3]) {
  ASSERT_EQ(out.bits.size(), in.bits.size());
  const int stride = int(fxhost::Stride(in.width, 24));
  for (int y = 0; y < in.height; ++y) {
    for (int k = 0; k < stride; ++k) {
      const size_t at = size_t(y) * stride + k;
      const u8 expected = k >= 3 * in.width ? 0 : in.bits[at] < levels[k % 3] ? 0 : 255;
      ASSERT_EQ(out.bits[at], expected) << "row " << y << ", byte " << k << ", in " << int(in.bits[at]);
    }
  }
}

struct RenderCase {
  const char* what;
  std::vector<u8> keys;
  int frame, count;
  int levels[3];  // blue, green, red
};

TEST(Threshold, EachByteStepsAtTheLevelOfItsChannel) {
  fxtest::EffectHost host("cutoff");
  const RenderCase cases[] = {
      {"default keys: Master 128", host.DefaultKeys(), 0, 1, {128, 128, 128}},
      {"Master 0 turns everything white", Keys(Key(0, 0), Key(0, 0)), 0, 1, {0, 0, 0}},
      {"Master 255 keeps only 255", Keys(Key(0, 255), Key(0, 255)), 0, 1, {255, 255, 255}},
      {"Master mode ignores the channel levels", Keys(Key(0, 90, 1, 2, 3), Key(0, 5)), 0, 1,
       {90, 90, 90}},
      {"channel mode: Red 255, Green 0, Blue 0", Keys(Key(1, 128, 255, 0, 0), Key(0, 0)), 0, 1,
       {0, 0, 255}},
      {"channel mode: red in byte 2, blue in byte 0", Keys(Key(3, 128, 10, 20, 30, 77), Key(0, 0)),
       0, 1, {30, 20, 10}},
      {"Red chosen on the default key: levels 0", Keys(Key(1, 128), Key(0, 128)), 0, 1, {0, 0, 0}},
      {"a stored channel outside 0..3 is channel mode", Keys(Key(7, 128, 10, 20, 30), Key(0, 0)),
       0, 1, {30, 20, 10}},
      {"Master 100 to Master 200, frame 5 of 11", Keys(Key(0, 100), Key(0, 200)), 5, 11,
       {150, 150, 150}},
      // A Master key gives its level to all three channels: 100 + trunc((e - 100) / 3).
      {"Master 100 to R 50 G 150 B 250, frame 1 of 4", Keys(Key(0, 100, 9, 9, 9), Key(2, 0, 50, 150, 250)),
       1, 4, {150, 116, 84}},
      {"channel keys, frame 2 of 3: 200 - trunc(100 * 2 / 2)",
       Keys(Key(1, 0, 200, 0, 255), Key(3, 0, 100, 255, 0)), 2, 3, {0, 255, 100}},
      // Two Master keys over a clip render in channel mode, each at the master level.
      {"equal Master keys, frame 3 of 4", Keys(Key(0, 60, 1, 2, 3), Key(0, 60, 4, 5, 6)), 3, 4,
       {60, 60, 60}},
      {"one frame renders the Start key only", Keys(Key(2, 0, 40, 50, 60), Key(0, 255)), 0, 1,
       {60, 50, 40}},
  };
  for (const RenderCase& c : cases) {
    SCOPED_TRACE(c.what);
    const Picture in = AllValuesPicture();
    ExpectThresholded(in, host.Render(in, c.keys, c.frame, c.count), c.levels);
  }
}

TEST(Threshold, NarrowPicturesMapOnlyTheirPixelBytes) {
  fxtest::EffectHost host("cutoff");
  for (int width : {5, 6, 37}) {
    SCOPED_TRACE(width);
    const Picture in = AllValuesPicture(width, 9);
    ExpectThresholded(in, host.Render(in, Keys(Key(1, 0, 3, 200, 100), Key(0, 0)), 0, 1),
                      {100, 200, 3});
  }
}

// Without memory for either table block the render writes nothing (the result stays zeroed),
// shows nothing, and every block it took is given back.
// Master mode, channel mode with levels at both ends of the range, and a frame between keys,
// on pictures of every row length class, at one and at three threads.
TEST(Threshold, EveryPictureSizeAndThreadCountStepsAsTheTablesSay) {
  fxtest::EffectHost host("cutoff");
  fxtest::ExpectTableMappingAtEverySize(host, host.DefaultKeys());
  fxtest::ExpectTableMappingAtEverySize(host, Keys(Key(1, 0, 255, 1, 0), Key(0, 0)));
  fxtest::ExpectTableMappingAtEverySize(host, Keys(Key(0, 100), Key(2, 0, 50, 150, 250)), 1, 4);
}

TEST(Threshold, NoMemoryForTheTablesWritesNothing) {
  fxtest::EffectHost host("cutoff");
  const Picture in = AllValuesPicture(64, 8);
  w16test::ResetAllocationCount();
  host.Render(in, host.DefaultKeys(), 0, 1);
  const long allocations = w16test::AllocationCount();
  // The render routine's two blocks are the last taken before the row tables are released.
  for (long k : {allocations - 1, allocations}) {
    SCOPED_TRACE(k);
    const long live = w16test::LiveGlobalBlocks();
    w16test::ResetAllocationCount();
    w16test::FailAllocation(int(k));
    const Picture out = host.Render(in, host.DefaultKeys(), 0, 1);
    w16test::FailAllocation(0);
    EXPECT_EQ(out.bits, std::vector<u8>(in.bits.size(), 0));
    EXPECT_EQ(w16test::LiveGlobalBlocks(), live);
    EXPECT_TRUE(host.messages().empty());
  }
}

const fxtest::PinnedCase kPinned[] = {
    {"cutoff", "default keys, one frame", {}, 0, 1, 0xdd44a385u},
    {"cutoff", "Master 100 to R 50 G 150 B 250, frame 3 of 7",
     Keys(Key(0, 100), Key(1, 0, 50, 150, 250)), 3, 7, 0x8673033du},
    {"cutoff", "Master 255, one frame", Keys(Key(0, 255), Key(0, 255)), 0, 1, 0x3efcdfcbu},
};

using fxtest::PinnedOutput;
INSTANTIATE_TEST_SUITE_P(Threshold, PinnedOutput, testing::ValuesIn(kPinned),
                         fxtest::PinnedCaseName);

// ---- The dialog -------------------------------------------------------------------------------

struct DialogCase {
  const char* what;
  std::vector<u8> keys;
  const char* script;
  i16 result;
  std::vector<u8> expected;
  size_t messages;  // how many times message 330 was shown
};

TEST(ThresholdDialog, EditsTheLevelOfTheChosenChannel) {
  fxtest::EffectHost host("cutoff");
  const std::vector<u8> defaults = Keys(Key(0, 128), Key(0, 128));
  const DialogCase cases[] = {
      {"typing a level", defaults, "type 210 77\nclick 1\n", 1, Keys(Key(0, 77), Key(0, 128)), 0},
      {"choosing Red switches to channel mode", defaults, "choose 200 1\nclick 1\n", 1,
       Keys(Key(1, 128), Key(0, 128)), 0},
      {"the level typed after a choice is that channel's", defaults,
       "choose 200 3\ntype 210 33\nchoose 200 2\ntype 210 22\nclick 1\n", 1,
       Keys(Key(2, 128, 0, 22, 33), Key(0, 128)), 0},
      {"0 and 255 are accepted", defaults, "type 210 0\ntype 210 255\nclick 1\n", 1,
       Keys(Key(0, 255), Key(0, 128)), 0},
      // Each typed character is validated: 2 and 25 are taken, 256 is refused.
      {"256 is refused", defaults, "type 210 256\nclick 1\n", 1, Keys(Key(0, 25), Key(0, 128)), 1},
      {"a minus sign is refused", defaults, "type 210 -\nclick 1\n", 1, defaults, 1},
      {"a letter is refused", defaults, "type 210 x\nclick 1\n", 1, defaults, 1},
      {"an emptied edit is refused without a message", defaults, "clear 210\nclick 1\n", 1, defaults,
       0},
      {"a slider drag stores its final position", defaults, "drag 260 10 20 30\nclick 1\n", 1,
       Keys(Key(0, 30), Key(0, 128)), 0},
      {"the End key is edited after End", defaults,
       "click 9901\ntype 210 200\nclick 9900\ntype 210 10\nclick 1\n", 1,
       Keys(Key(0, 10), Key(0, 200)), 0},
      {"OK with End shown gives Start then End", defaults, "click 9901\nchoose 200 2\nclick 1\n", 1,
       Keys(Key(0, 128), Key(2, 128)), 0},
      {"a stored channel outside 0..3 comes back as Master", Keys(Key(9, 128, 1, 2, 3), Key(-1, 5)),
       "click 9901\nclick 1\n", 1, Keys(Key(0, 128, 1, 2, 3), Key(0, 5)), 0},
      {"Cancel leaves the keys", defaults, "type 210 1\nchoose 200 1\nclick 2\n", 2, defaults, 0},
  };
  for (const DialogCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<u8> keys = c.keys;
    const size_t before = host.messages().size();
    EXPECT_EQ(host.Edit(keys, c.script), c.result);
    EXPECT_EQ(keys, c.expected);
    ASSERT_EQ(host.messages().size() - before, c.messages);
    for (size_t m = before; m < host.messages().size(); ++m)
      EXPECT_EQ(host.messages()[m], "The threshold value must be within the range (0..255).");
  }
}

TEST(ThresholdDialog, HelpOpensItsTopic) {
  fxtest::EffectHost host("cutoff");
  std::vector<u8> keys = host.DefaultKeys();
  EXPECT_EQ(host.Edit(keys, "click 293\nclick 2\n"), 2);
  const auto& calls = w16test::HelpCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].file, "FXHELP.HLP >d");
  EXPECT_EQ(calls[0].command, HELP_CONTEXT);
  EXPECT_EQ(calls[0].data, 40u);
}

}  // namespace
