// ValueRadioDialogHook in the test modules radio_swirl (twist 1..720 in word 0, direction in
// word 1, help context 46) and radio_zoom (speed 1..100 in word 1, mode in word 0, help 33),
// run by the scripted user through their exports: the value is refused outside 1..max with
// message 330 and restored, a stored value out of range is shown and stored as 1, a radio
// button writes the choice into both keys, Start/End swap the 4-byte keys.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "effect_harness.h"
#include "win16/testing.h"

namespace {

std::string ModulePath(const std::string& name) {
  const char* folder = std::getenv("FX_PLUGIN_DIR");
  return std::string(folder != nullptr ? folder : FX_PLUGIN_DIR) + "/test/" + name;
}

// Start key (word 0, word 1), then End key.
std::vector<u8> Keys(i16 s0, i16 s1, i16 e0, i16 e1) {
  std::vector<u8> keys;
  for (i16 w : {s0, s1, e0, e1}) {
    keys.push_back(u8(w & 0xFF));
    keys.push_back(u8(u16(w) >> 8));
  }
  return keys;
}

struct Member {
  const char* module;
  int valueWord, choiceWord;
  i16 maximum;
  u32 helpContext;
  const char* message;
};

void PrintTo(const Member& m, std::ostream* os) { *os << m.module; }

const Member kSwirl{"radio_swirl", 0, 1, 720, 46, "The twist must be within the range (1..720)."};
const Member kZoom{"radio_zoom", 1, 0, 100, 33, "The speed must be within the range (1..100)."};

// A key of the member from its value and choice.
std::vector<u8> MemberKeys(const Member& m, i16 startValue, i16 startChoice, i16 endValue, i16 endChoice) {
  i16 words[4];
  words[m.valueWord] = startValue;
  words[m.choiceWord] = startChoice;
  words[2 + m.valueWord] = endValue;
  words[2 + m.choiceWord] = endChoice;
  return Keys(words[0], words[1], words[2], words[3]);
}

class RadioDialog : public testing::TestWithParam<Member> {
 protected:
  void TearDown() override { w16test::ResetUser(); }
};

TEST_P(RadioDialog, ValueIsRefusedOutsideItsRangeAndTheMaximumIsTaken) {
  const Member& m = GetParam();
  fxtest::EffectHost host(ModulePath(m.module));
  std::vector<u8> keys = MemberKeys(m, 30, 1, 40, 1);
  const std::string max = std::to_string(m.maximum), over = std::to_string(m.maximum + 1);
  // Each character is checked as it lands: the one past the maximum is refused and the text
  // before it comes back; 0 is refused; then the maximum itself is taken.
  const i16 result = host.Edit(keys, "type 210 " + over + "\ntype 210 0\ntype 210 " + max + "\nclick 1\n");
  EXPECT_EQ(result, 1);
  EXPECT_EQ(keys, MemberKeys(m, m.maximum, 1, 40, 1));
  EXPECT_EQ(host.messages(), std::vector<std::string>(2, m.message));
}

TEST_P(RadioDialog, RadioButtonWritesTheChoiceIntoBothKeys) {
  const Member& m = GetParam();
  fxtest::EffectHost host(ModulePath(m.module));
  std::vector<u8> keys = MemberKeys(m, 30, 1, 40, 1);
  EXPECT_EQ(host.Edit(keys, "click 250\nclick 1\n"), 1);
  EXPECT_EQ(keys, MemberKeys(m, 30, 0, 40, 0));
  // On the End key the same: both keys again.
  EXPECT_EQ(host.Edit(keys, "click 9901\nclick 251\ntype 210 9\nclick 1\n"), 1);
  EXPECT_EQ(keys, MemberKeys(m, 30, 1, 9, 1));
  EXPECT_TRUE(host.messages().empty());
}

TEST_P(RadioDialog, StoredValuesOutOfRangeAreShownAndStoredAsOne) {
  const Member& m = GetParam();
  fxtest::EffectHost host(ModulePath(m.module));
  // A Start value above the maximum and an End value of 0, as a key never edited here may hold.
  std::vector<u8> keys = MemberKeys(m, i16(m.maximum + 1), 0, 0, 0);
  EXPECT_EQ(host.Edit(keys, "click 9901\nclick 9901\nclick 1\n"), 1);
  EXPECT_EQ(keys, MemberKeys(m, 1, 0, 1, 0));
  EXPECT_TRUE(host.messages().empty());
}

TEST_P(RadioDialog, StartAndEndSwapTheKeysAndCancelLeavesThemWithHelpOpened) {
  const Member& m = GetParam();
  fxtest::EffectHost host(ModulePath(m.module));
  std::vector<u8> keys = MemberKeys(m, 30, 0, 40, 0);
  // Start while Start is shown changes nothing; End shows 40; back on Start 30 is kept; OK with
  // End selected still gives Start first.
  EXPECT_EQ(host.Edit(keys, "click 9900\nclick 9901\ntype 210 45\nclick 9900\ntype 210 35\nclick 9901\nclick 1\n"),
            1);
  EXPECT_EQ(keys, MemberKeys(m, 35, 0, 45, 0));

  const std::vector<u8> before = keys;
  EXPECT_EQ(host.Edit(keys, "type 210 12\nclick 251\nclick 293\nclick 2\n"), 2);
  EXPECT_EQ(keys, before);
  const auto& help = w16test::HelpCalls();
  ASSERT_EQ(help.size(), 1u);
  EXPECT_EQ(help[0].file, "FXHELP.HLP >d");
  EXPECT_EQ(help[0].command, HELP_CONTEXT);
  EXPECT_EQ(help[0].data, m.helpContext);
}

INSTANTIATE_TEST_SUITE_P(Members, RadioDialog, testing::Values(kSwirl, kZoom),
                         [](const testing::TestParamInfo<Member>& info) {
                           return std::string(info.param.module);
                         });

}  // namespace
