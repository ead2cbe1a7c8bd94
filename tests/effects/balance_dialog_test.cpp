// Color Balance's dialog: three signed edits (red 210, green 211, blue 212), each with its
// slider and spin button, range -128..127 and one range message; a lone minus sign becomes -1
// with the 1 selected.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "effect_harness.h"
#include "win16/testing.h"

namespace {

constexpr size_t kBlockSize = 98;
constexpr const char* kRangeMessage = "The level must be within the range (-128..127).";

void PutWord(std::vector<u8>& keys, size_t at, i16 value) {
  keys[at] = u8(u16(value) & 0xFF);
  keys[at + 1] = u8(u16(value) >> 8);
}

// The host's default keys with the three values of each key replaced.
std::vector<u8> Keys(const std::vector<u8>& defaults, i16 r0, i16 g0, i16 b0, i16 r1 = 0,
                     i16 g1 = 0, i16 b1 = 0) {
  std::vector<u8> keys = defaults;
  const i16 values[2][3] = {{r0, g0, b0}, {r1, g1, b1}};
  for (size_t key = 0; key < 2; ++key)
    for (size_t k = 0; k < 3; ++k) PutWord(keys, key * kBlockSize + 12 + 2 * k, values[key][k]);
  return keys;
}

struct DialogCase {
  const char* what;
  std::vector<u8> keys;
  const char* script;
  i16 result;
  std::vector<u8> expected;
  size_t messages;  // how many times the range message was shown
};

TEST(ColorBalanceDialog, EditsTheThreeValuesOfEachKey) {
  fxtest::EffectHost host("balance");
  const std::vector<u8> d = host.DefaultKeys();
  const DialogCase cases[] = {
      {"typing each value", d, "type 210 -50\ntype 211 77\ntype 212 127\nclick 1\n", 1,
       Keys(d, -50, 77, 127), 0},
      {"-128 and 127 are accepted", d, "type 210 -128\ntype 212 127\nclick 1\n", 1,
       Keys(d, -128, 0, 127), 0},
      // Each typed character is validated: 2 and 20 are taken, 200 is refused.
      {"200 is refused and 20 comes back", d, "type 210 200\nclick 1\n", 1, Keys(d, 20, 0, 0), 1},
      {"-129 is refused", d, "type 211 -129\nclick 1\n", 1, Keys(d, 0, -12, 0), 1},
      {"a letter is refused", d, "type 212 x\nclick 1\n", 1, d, 1},
      {"an emptied edit is restored without a message", Keys(d, 5, 6, 7),
       "clear 211\nclick 1\n", 1, Keys(d, 5, 6, 7), 0},
      {"a lone minus sign stores -1", d, "type 210 -\nclick 1\n", 1, Keys(d, -1, 0, 0), 0},
      // The aid selects the 1 of "-1": the next digit replaces it.
      {"the digit after a minus sign replaces the 1", d, "type 211 -\nchar 7\nclick 1\n", 1,
       Keys(d, 0, -7, 0), 0},
      {"a slider drag stores its final position", d, "drag 262 10 20 -30\nclick 1\n", 1,
       Keys(d, 0, 0, -30), 0},
      {"the End key is edited after End", d,
       "click 9901\ntype 210 100\nclick 9900\ntype 210 -100\nclick 1\n", 1,
       Keys(d, -100, 0, 0, 100, 0, 0), 0},
      {"OK with End shown gives Start then End", d, "click 9901\ntype 212 9\nclick 1\n", 1,
       Keys(d, 0, 0, 0, 0, 0, 9), 0},
      {"End clicked twice swaps once", Keys(d, 1, 2, 3, 4, 5, 6),
       "click 9901\nclick 9901\ntype 211 50\nclick 1\n", 1, Keys(d, 1, 2, 3, 4, 50, 6), 0},
      // A stored value outside the range is shown, and kept, as -128 once its key is shown.
      {"stored values out of range come back as -128", Keys(d, 128, 3, -129, 300, -300, 4),
       "click 9901\nclick 1\n", 1, Keys(d, -128, 3, -128, -128, -128, 4), 0},
      // The key not shown keeps its value: the Preview's render at the last frame refuses it.
      {"a stored End value out of range is refused by the render", Keys(d, 0, 0, 0, 300, 0, 0),
       "drag 231 2 4\nclick 1\n", 1, Keys(d, 0, 0, 0, 300, 0, 0), 1},
      {"Cancel leaves the keys", d, "type 210 1\nclick 9901\ntype 211 2\nclick 2\n", 2, d, 0},
  };
  for (const DialogCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<u8> keys = c.keys;
    const size_t before = host.messages().size();
    EXPECT_EQ(host.Edit(keys, c.script), c.result);
    EXPECT_EQ(keys, c.expected);
    ASSERT_EQ(host.messages().size() - before, c.messages);
    for (size_t m = before; m < host.messages().size(); ++m)
      EXPECT_EQ(host.messages()[m], kRangeMessage);
  }
}

TEST(ColorBalanceDialog, SpinButtonsStepTheirEdits) {
  fxtest::EffectHost host("balance");
  const std::vector<u8> d = host.DefaultKeys();
  std::vector<u8> keys = Keys(d, 125, 0, -127);
  EXPECT_EQ(host.Edit(keys, "spin 270 up 5\nspin 271 down 2\nspin 272 down 4\nclick 1\n"), 1);
  EXPECT_EQ(keys, Keys(d, 127, -2, -128));
  EXPECT_TRUE(host.messages().empty());
}

TEST(ColorBalanceDialog, HelpOpensItsTopic) {
  fxtest::EffectHost host("balance");
  std::vector<u8> keys = host.DefaultKeys();
  const size_t before = w16test::HelpCalls().size();
  EXPECT_EQ(host.Edit(keys, "click 293\nclick 2\n"), 2);
  const auto& calls = w16test::HelpCalls();
  ASSERT_EQ(calls.size(), before + 1);
  EXPECT_EQ(calls.back().file, "FXHELP.HLP >d");
  EXPECT_EQ(calls.back().command, HELP_CONTEXT);
  EXPECT_EQ(calls.back().data, 3u);
}

}  // namespace
