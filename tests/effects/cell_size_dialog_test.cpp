// The one-value dialogs of the area filters (Average, Tone High, Tone Medium: a cell size 2..50;
// Reduce Noise: a level 1..5), one table over the four plug-ins: typed values checked against
// the range, a stored value out of range, help, Cancel and the slider.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "effect_harness.h"
#include "win16/testing.h"

namespace {

struct OneValueDialog {
  const char* plugin;
  i16 low;
  i16 high;
  bool signedEdit;   // the edit is read signed, so a stored negative value is shown as such
  u32 helpTopic;
  const char* rangeMessage;
};

void PrintTo(const OneValueDialog& d, std::ostream* os) { *os << d.plugin; }

constexpr char kCellMessage[] = "The cell size must be within the range (2..50).";

const OneValueDialog kDialogs[] = {
    {"average", 2, 50, false, 2, kCellMessage},
    {"maximum", 2, 50, false, 23, kCellMessage},
    {"median", 2, 50, true, 24, kCellMessage},
    {"purg", 1, 5, false, 10, "The level must be within the range (1..5)."},
};
// The members whose value is a cell size.
const OneValueDialog* const kCellSizeDialogs = kDialogs;
constexpr size_t kCellSizeDialogCount = 3;

std::vector<u8> Keys(i16 start, i16 end) {
  return {u8(start & 0xFF), u8(u16(start) >> 8), u8(end & 0xFF), u8(u16(end) >> 8)};
}

std::string Number(int v) { return std::to_string(v); }

class OneValueDialogTest : public testing::TestWithParam<OneValueDialog> {
 protected:
  void SetUp() override { w16test::ResetUser(); }
  const OneValueDialog& d() const { return GetParam(); }
  i16 Middle() const { return i16((d().low + d().high) / 2); }
  std::vector<u8> InRangeKeys() const { return Keys(i16(d().low + 1), i16(d().high - 1)); }
};

std::string DialogName(const testing::TestParamInfo<OneValueDialog>& info) { return info.param.plugin; }

// Above the range, 0 and a minus sign are refused with the range message, so is text; an
// empty edit is restored silently; a valid value is kept; OK returns both keys. The minus of
// -3 is refused and the restored text, all selected, is replaced by the valid 3.
TEST_P(OneValueDialogTest, TypedValuesAreCheckedAndOkReturnsTheKeys) {
  fxtest::EffectHost host(d().plugin);
  std::vector<u8> keys = InRangeKeys();
  const std::string script = "type 210 " + Number(d().high + 1) + "\ntype 210 0\nclear 210\n" +
                             "type 210 -3\ntype 210 x\ntype 210 " + Number(Middle()) +
                             "\nclick 9901\ntype 210 " + Number(d().high) + "\nclick 1\n";
  EXPECT_EQ(host.Edit(keys, script), 1);
  EXPECT_EQ(keys, Keys(Middle(), d().high));
  EXPECT_EQ(host.messages(), std::vector<std::string>(4, d().rangeMessage));
}

// A stored value outside the range is shown as the lowest value and becomes it in the key;
// help opens the plug-in's topic; Cancel leaves the host's keys alone.
TEST_P(OneValueDialogTest, AStoredValueOutOfRangeBecomesTheLowest) {
  fxtest::EffectHost host(d().plugin);
  const i16 belowRange = d().signedEdit ? -5 : 0;
  std::vector<u8> keys = Keys(belowRange, i16(d().high + 1));
  EXPECT_EQ(host.Edit(keys, "click 293\nclick 9901\nclick 1\n"), 1);
  EXPECT_EQ(keys, Keys(d().low, d().low));
  EXPECT_TRUE(host.messages().empty());
  const auto& calls = w16test::HelpCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].command, HELP_CONTEXT);
  EXPECT_EQ(calls[0].data, d().helpTopic);

  std::vector<u8> kept = Keys(belowRange, i16(d().high + 1));
  EXPECT_EQ(host.Edit(kept, "type 210 " + Number(Middle()) + "\nclick 2\n"), 2);
  EXPECT_EQ(kept, Keys(belowRange, i16(d().high + 1)));
}

// Dragging the slider shows each position in the edit and stores the last one.
TEST_P(OneValueDialogTest, TheSliderStoresItsFinalPosition) {
  fxtest::EffectHost host(d().plugin);
  std::vector<u8> keys = InRangeKeys();
  const std::string drag = "drag 260 " + Number(d().low) + " " + Number(d().high) + " " +
                           Number(Middle()) + "\nclick 1\n";
  EXPECT_EQ(host.Edit(keys, drag), 1);
  EXPECT_EQ(keys, Keys(Middle(), i16(d().high - 1)));
}

INSTANTIATE_TEST_SUITE_P(AreaFilters, OneValueDialogTest, testing::ValuesIn(kDialogs), DialogName);

// A lone "1" is below the cell-size range: it becomes 10 with the 0 selected and no message, so
// a second digit replaces the 0.
class CellSizeDialogTest : public OneValueDialogTest {};
TEST_P(CellSizeDialogTest, ALoneOneBecomesTenWithTheZeroSelected) {
  fxtest::EffectHost host(d().plugin);
  std::vector<u8> keys = Keys(12, 30);
  EXPECT_EQ(host.Edit(keys, "type 210 1\nclick 9901\ntype 210 15\nclick 1\n"), 1);
  EXPECT_EQ(keys, Keys(10, 15));
  EXPECT_TRUE(host.messages().empty());
}

INSTANTIATE_TEST_SUITE_P(AreaFilters, CellSizeDialogTest,
                         testing::ValuesIn(kCellSizeDialogs, kCellSizeDialogs + kCellSizeDialogCount),
                         DialogName);

}  // namespace
