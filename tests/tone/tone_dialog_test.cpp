// The tone dialogs' shared aids on real windows: the channel list's notices, the reload of a
// value edit under its guard, and the lone-minus typing aid.
#include <gtest/gtest.h>

#include <vector>

#include "tone_dialog.h"
#include "win16/testing.h"

// This test program is its own module.
const EffectDescriptor kEffect = {"tone_dialog_test", nullptr, nullptr, nullptr, nullptr, nullptr};

namespace {

constexpr u16 kCombo = 200;
constexpr u16 kEdit = 210;

// The guard as each EN_CHANGE of the edit found it.
u16 valueGuard = 0;
std::vector<u16> guardsAtChange;
LRESULT CALLBACK DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_COMMAND && wParam == kEdit && HIWORD(lParam) == EN_CHANGE) guardsAtChange.push_back(valueGuard);
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

std::vector<i16> chosen;
void RecordChoice(HWND, i16 channel) { chosen.push_back(channel); }

class ToneDialog : public testing::Test {
 protected:
  void SetUp() override {
    static const char* name = [] {
      WNDCLASS wc{};
      wc.lpfnWndProc = DialogProc;
      wc.lpszClassName = "ToneDialogTest";
      RegisterClass(&wc);
      return "ToneDialogTest";
    }();
    SetShellContext(&context);
    chosen.clear();
    guardsAtChange.clear();
    dialog = CreateWindow(name, "", WS_POPUP | WS_VISIBLE, 0, 0, 200, 150, 0, 0, 0, nullptr);
    combo = CreateWindow("combobox", "", WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, 10, 10, 100, 80, dialog,
                         reinterpret_cast<HMENU>(kCombo), 0, nullptr);
    edit = CreateWindow("edit", "", WS_CHILD | WS_VISIBLE, 10, 100, 50, 14, dialog,
                        reinterpret_cast<HMENU>(kEdit), 0, nullptr);
  }
  void TearDown() override { w16test::ResetUser(); }

  static inline ShellContext context{};
  HWND dialog = 0, combo = 0, edit = 0;
};

TEST_F(ToneDialog, TheChannelListNamesFourChannelsAndReportsAChoice) {
  FillChannelList(dialog, kCombo, 331);
  EXPECT_EQ(SendMessage(combo, CB_GETCOUNT, 0, 0), kToneChannelCount);
  SendMessage(combo, CB_SETCURSEL, 2, 0);
  EXPECT_EQ(ChannelListNotice(dialog, kCombo, MAKELONG(0, CBN_SELCHANGE), RecordChoice), 1);
  // No selection names no channel; a closed list only repaints.
  SendMessage(combo, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
  EXPECT_EQ(ChannelListNotice(dialog, kCombo, MAKELONG(0, CBN_SELCHANGE), RecordChoice), 1);
  EXPECT_EQ(ChannelListNotice(dialog, kCombo, MAKELONG(0, CBN_CLOSEUP), RecordChoice), 1);
  EXPECT_EQ(chosen, std::vector<i16>{2});
}

TEST_F(ToneDialog, AReloadedValueIsWrittenUnderItsGuard) {
  ReloadValueEdit(dialog, 270, kEdit, -100, 100, -42, &valueGuard);
  EXPECT_EQ(w16test::ControlText(dialog, kEdit), "-42");
  EXPECT_EQ(guardsAtChange, std::vector<u16>{1});
  EXPECT_EQ(valueGuard, 0);
}

// A lone minus sign becomes -1, written unguarded, with the 1 selected and the edit focused.
TEST_F(ToneDialog, ALoneMinusBecomesMinusOneWithTheOneSelected) {
  for (const char* text : {"-5", "", "--"}) {
    SetWindowText(edit, text);
    EXPECT_FALSE(EditHoldsLoneMinus(dialog, kEdit)) << text;
  }
  SetWindowText(edit, "-");
  ASSERT_TRUE(EditHoldsLoneMinus(dialog, kEdit));
  guardsAtChange.clear();
  valueGuard = 0;
  EXPECT_EQ(ShowMinusOneSelected(dialog, kEdit), 1);
  EXPECT_EQ(w16test::ControlText(dialog, kEdit), "-1");
  EXPECT_EQ(guardsAtChange, std::vector<u16>{0});
  EXPECT_EQ(GetFocus(), edit);
  EXPECT_EQ(LOWORD(SendMessage(edit, EM_GETSEL, 0, 0)), 1);
}

}  // namespace
