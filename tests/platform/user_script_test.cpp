// The scripted user: a PeekMessage loop ended by a scripted click after a number of polls,
// the mouse with WM_SETCURSOR and capture (negative coordinates), cursors, keys, the colour
// chooser, pictures, parse errors and a script running out outside any dialog.
#include <fstream>

#include "user_test_support.h"

namespace {

using namespace usertest;

class ScriptTest : public UserTest {};

TEST_F(ScriptTest, PeekMessageLoopEndsAtAScriptedClick) {
  // A play loop inside a command handler: polls for a left-button press on the dialog window
  // itself, dispatching nothing.
  int polls = -1;
  MSG got{};
  size_t setCursorAt = 0, logAtPress = 0;
  Handler() = [&](HWND hDlg, UINT msg, WPARAM wParam, LPARAM) -> BOOL {
    if (msg == WM_COMMAND && wParam == 9900) {
      for (polls = 0; polls < 100; ++polls) {
        if (PeekMessage(&got, hDlg, WM_LBUTTONDOWN, WM_LBUTTONDOWN, PM_REMOVE | PM_NOYIELD)) break;
        MSG key;
        if (PeekMessage(&key, hDlg, WM_KEYDOWN, WM_KEYLAST, PM_REMOVE | PM_NOYIELD)) break;
      }
      logAtPress = Log().size();
      return TRUE;
    }
    if (msg == WM_SETCURSOR && wParam == hDlg && HIWORD(Log().back().lParam) == WM_LBUTTONDOWN &&
        !setCursorAt)
      setCursorAt = Log().size();
    if (msg == WM_COMMAND && wParam == IDOK) EndDialog(hDlg, 1);
    return FALSE;
  };
  HWND dialog = 0;
  Handler() = [&, inner = Handler()](HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam) -> BOOL {
    dialog = hDlg;
    return inner(hDlg, msg, wParam, lParam);
  };
  // Typing into an edit during the loop is not for the dialog window: the loop does not see
  // it. The press comes after 2 + 5 empty polls (one empty poll for `type`'s own poll).
  EXPECT_EQ(Run(100, "click 9900\ntype 211 9\npolls 5\nmousedown dialog 300 200\nmouseup dialog 300 200\nclick 1"), 1);
  EXPECT_EQ(polls, 3);  // 7 empty polls, two per step: the press is found in the fourth step
  EXPECT_EQ(got.hwnd, dialog);
  EXPECT_EQ(got.message, static_cast<UINT>(WM_LBUTTONDOWN));
  const LPARAM where = got.lParam;  // copied out of the packed record
  EXPECT_EQ(where, MAKELONG(300, 200));
  EXPECT_EQ(got.wParam, MK_LBUTTON);
  // WM_SETCURSOR (the dialog, HTCLIENT, WM_LBUTTONDOWN) came as the press was taken.
  ASSERT_GT(setCursorAt, 0u);
  EXPECT_LE(setCursorAt, logAtPress);
  const Seen& sc = Log()[setCursorAt - 1];
  EXPECT_EQ(sc.wParam, dialog);
  EXPECT_EQ(static_cast<i16>(LOWORD(sc.lParam)), HTCLIENT);
  // The text typed meanwhile was dispatched after the loop.
  EXPECT_EQ(Count(WM_LBUTTONUP), 1);
}

// A child window that captures the mouse while the button is down and records its input.
LRESULT CALLBACK TrackerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_LBUTTONDOWN) SetCapture(hwnd);
  if (msg == WM_LBUTTONUP) ReleaseCapture();
  return RecordingWindowProc(hwnd, msg, wParam, lParam);
}

TEST_F(ScriptTest, CapturedMouseGetsSignedCoordinatesOutsideTheWindow) {
  WNDCLASS wc{};
  wc.lpfnWndProc = TrackerProc;
  wc.lpszClassName = "UserTestTracker";
  RegisterClass(&wc);
  HWND tracker = 0, dialog = 0;
  Handler() = [&](HWND hDlg, UINT msg, WPARAM, LPARAM) -> BOOL {
    dialog = hDlg;
    if (msg == WM_INITDIALOG)
      tracker = CreateWindow("UserTestTracker", "", WS_CHILD | WS_VISIBLE, 100, 100, 50, 50, hDlg,
                             0, 0, nullptr);
    return FALSE;
  };
  Run(100,
      "mousemove UserTestTracker#0 1 1\nmousedown UserTestTracker#0 10 10\n"
      "mousemove UserTestTracker#0 -5 -7\nmousemove dialog 20 30\nmouseup dialog 20 30\n"
      "mousemove dialog 20 30");
  std::vector<Seen> input;
  int setCursors = 0;
  for (const Seen& s : Log()) {
    if (s.hwnd == tracker && s.msg >= WM_MOUSEFIRST && s.msg <= WM_MOUSELAST) input.push_back(s);
    if (s.hwnd == tracker && s.msg == WM_SETCURSOR) ++setCursors;
  }
  ASSERT_EQ(input.size(), 5u);
  EXPECT_EQ(input[0].msg, static_cast<UINT>(WM_MOUSEMOVE));
  EXPECT_EQ(input[0].wParam, 0);
  EXPECT_EQ(input[1].msg, static_cast<UINT>(WM_LBUTTONDOWN));
  EXPECT_EQ(input[1].lParam, MAKELONG(10, 10));
  EXPECT_EQ(input[2].lParam, MAKELONG(-5, -7));
  EXPECT_EQ(input[2].wParam, MK_LBUTTON);
  EXPECT_EQ(input[3].lParam, MAKELONG(20 - 100, 30 - 100));
  EXPECT_EQ(input[4].msg, static_cast<UINT>(WM_LBUTTONUP));
  EXPECT_EQ(input[4].lParam, MAKELONG(-80, -70));
  EXPECT_EQ(input[4].wParam, 0);
  EXPECT_EQ(setCursors, 2);  // before the move and the press; none while captured
  EXPECT_EQ(Count(WM_MOUSEMOVE, dialog), 1);  // the last move, after the release, went to the dialog
}

HCURSOR cursorAtMove = 0;
LRESULT CALLBACK CursorReadingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_MOUSEMOVE) cursorAtMove = GetCursor();
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

TEST_F(ScriptTest, SetCursorSetsTheClassCursorOrTheArrow) {
  const HCURSOR cross = LoadCursor(module(), MAKEINTRESOURCE(410));
  ASSERT_TRUE(cross);
  EXPECT_EQ(LoadCursor(module(), MAKEINTRESOURCE(410)), cross);  // the same handle again
  EXPECT_EQ(w16test::CursorOrigin(cross), std::make_pair(module(), 410));
  EXPECT_EQ(LoadCursor(module(), MAKEINTRESOURCE(411)), 0);
  const HCURSOR wait = LoadCursor(0, IDC_WAIT);
  EXPECT_EQ(wait, w16test::SystemCursor(IDC_WAIT));
  EXPECT_NE(wait, w16test::SystemCursor(IDC_ARROW));
  EXPECT_EQ(w16test::CursorOrigin(wait), std::make_pair(HINSTANCE{0}, 0));
  EXPECT_EQ(SetCursor(wait), w16test::SystemCursor(IDC_ARROW));
  EXPECT_EQ(SetCursor(cross), wait);

  WNDCLASS wc{};
  wc.lpfnWndProc = CursorReadingProc;
  wc.hCursor = cross;
  wc.lpszClassName = "UserTestCrossed";
  wc.hInstance = module();
  RegisterClass(&wc);
  HCURSOR atCancel = 0;
  Handler() = [&](HWND hDlg, UINT msg, WPARAM wParam, LPARAM) -> BOOL {
    if (msg == WM_INITDIALOG)
      CreateWindow("UserTestCrossed", "", WS_CHILD | WS_VISIBLE, 0, 250, 50, 50, hDlg, 0,
                   module(), nullptr);
    if (msg == WM_COMMAND && wParam == IDCANCEL) atCancel = GetCursor();
    return FALSE;
  };
  cursorAtMove = 0;
  Run(100, "mousemove UserTestCrossed#0 5 5\nmousemove 210 2 2");
  EXPECT_EQ(cursorAtMove, cross);                           // the class cursor over its window
  EXPECT_EQ(atCancel, w16test::SystemCursor(IDC_ARROW));   // the arrow over an edit
}

TEST_F(ScriptTest, KeysAndCharactersGoToTheFocusOrATarget) {
  std::vector<std::pair<UINT, WPARAM>> toDialog;
  Handler() = [&](HWND hDlg, UINT msg, WPARAM wParam, LPARAM) -> BOOL {
    if (msg == WM_INITDIALOG) SetFocus(GetDlgItem(hDlg, 211));
    if (msg == WM_KEYDOWN || msg == WM_KEYUP || msg == WM_CHAR) toDialog.emplace_back(msg, wParam);
    return FALSE;
  };
  std::string text;
  Handler() = [&, inner = Handler()](HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam) -> BOOL {
    if (msg == WM_COMMAND && wParam == IDCANCEL) text = w16test::ControlText(hDlg, 211);
    return inner(hDlg, msg, wParam, lParam);
  };
  Run(100, "char 4\nchar 0x32\nkey LEFT\nchar x\nkeydown 0x41 dialog\nkeyup 65 dialog\nchar q dialog");
  EXPECT_EQ(text, "4x2");
  EXPECT_EQ(toDialog, (std::vector<std::pair<UINT, WPARAM>>{
                          {WM_KEYDOWN, 0x41}, {WM_KEYUP, 0x41}, {WM_CHAR, 'q'}}));
}

TEST_F(ScriptTest, ColourChooserTakesOnlyAColourAnswer) {
  CHOOSECOLOR cc{};
  cc.lStructSize = 32;
  cc.rgbResult = RGB(1, 2, 3);
  ASSERT_EQ(w16test::SetScript("color 102030\ncolor cancel\nclick 1"), "");
  EXPECT_TRUE(ChooseColor(&cc));
  EXPECT_EQ(cc.rgbResult, RGB(0x10, 0x20, 0x30));
  cc.rgbResult = RGB(1, 2, 3);
  EXPECT_FALSE(ChooseColor(&cc));
  EXPECT_EQ(cc.rgbResult, RGB(1, 2, 3));
  EXPECT_FALSE(ChooseColor(&cc));  // the next action is no colour answer: Cancel, kept
  EXPECT_FALSE(w16test::ScriptFinished());
  w16test::ClearScript();
  EXPECT_FALSE(ChooseColor(&cc));
  EXPECT_FALSE(ChooseColor(nullptr));
}

TEST_F(ScriptTest, ParseErrorsNameTheLineAndInstallNothing) {
  struct Case {
    const char* script;
    const char* error;
  } cases[] = {
      {"bogus 1", "line 1: unknown action \"bogus\""},
      {"# a comment\n\nclick", "line 3: wrong number of arguments to click"},
      {"click x", "line 1: bad control id \"x\""},
      {"spin 270 sideways", "line 1: spin direction must be up or down"},
      {"color 12345", "line 1: colour must be RRGGBB or cancel"},
      {"type 210 \"abc", "line 1: unterminated text"},
      {"drag 230", "line 1: drag needs a control id and at least one position"},
      {"mousedown ZRPREW#x 1 2", "line 1: bad window index \"x\""},
      {"wait -5", "line 1: negative count"},
      {"key NOPE", "line 1: bad virtual key \"NOPE\""},
  };
  ASSERT_EQ(w16test::SetScript("polls 1"), "");
  for (const Case& c : cases) {
    EXPECT_EQ(w16test::SetScript(c.script), c.error) << c.script;
    EXPECT_EQ(w16test::AppendScript(c.script), c.error) << c.script;
  }
  EXPECT_FALSE(w16test::ScriptFinished());  // the pending script stayed
  EXPECT_EQ(w16test::SetScript("click 1 # the rest is a comment\n  # so is this\nmousedown ZRPREW#1 -3 0x10"), "");
}

TEST_F(ScriptTest, RunningOutOutsideADialogDoesNothing) {
  MSG m;
  ASSERT_EQ(w16test::SetScript("polls 2"), "");
  EXPECT_FALSE(PeekMessage(&m, 0, 0, 0, PM_REMOVE));
  EXPECT_FALSE(w16test::ScriptFinished());
  EXPECT_FALSE(PeekMessage(&m, 0, 0, 0, PM_REMOVE));
  EXPECT_TRUE(w16test::ScriptFinished());
  EXPECT_FALSE(PeekMessage(&m, 0, 0, 0, PM_REMOVE));
  EXPECT_FALSE(GetMessage(&m, 0, 0, 0));  // nothing can come: as WM_QUIT
  EXPECT_EQ(m.message, static_cast<UINT>(WM_QUIT));
}

TEST_F(ScriptTest, SavePicturesTheDialogOrATarget) {
  const std::string dialogPath = ::testing::TempDir() + "user_dialog.bmp";
  const std::string editPath = ::testing::TempDir() + "user_edit.bmp";
  Run(100, "save " + dialogPath + "\nsave " + editPath + " 210");
  auto size = [](const std::string& p) {
    std::ifstream in(p, std::ios::binary | std::ios::ate);
    return in ? static_cast<long>(in.tellg()) : -1L;
  };
  EXPECT_EQ(size(dialogPath), 54L + 1676 * 324);  // rows of 558 x 3 bytes, padded to 4
  EXPECT_EQ(size(editPath), 54L + 240 * 24);  // 80 x 24 pixels, rows of 240 bytes
  std::remove(dialogPath.c_str());
  std::remove(editPath.c_str());
}

}  // namespace
