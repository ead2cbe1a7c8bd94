// The built-in controls: edit notifications and selection, typing, combo box lists and their
// notifications, buttons and check boxes, owner-drawn buttons, and mouse-transparent statics.
#include <algorithm>
#include <cstdio>
#include <fstream>

#include "user_test_support.h"

namespace {

using namespace usertest;

// Drives edit, combo box, button and static controls and checks the messages they send, the state
// they keep and the pixels they draw. Tests either create controls on the recording window from
// Parent and send them messages directly, or install a Handler and call Run with a script that
// acts on dialog 100. Notifications and Count read back what the windows received, so tests clear
// the log where messages from their own set-up would be counted. The drawing tests repaint before
// they measure, because InkBox, CountOf and WindowPixel read the surface as it was last drawn.
class ControlsTest : public UserTest {
 protected:
  // A recording top-level window with one child control.
  HWND Parent() {
    WNDCLASS wc{};
    wc.lpfnWndProc = RecordingWindowProc;
    wc.lpszClassName = "UserTestParent";
    RegisterClass(&wc);  // fails harmlessly when registered by an earlier test
    HWND p = CreateWindow("UserTestParent", "", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200, 0, 0, 0,
                          nullptr);
    EXPECT_TRUE(p);
    return p;
  }
};

TEST_F(ControlsTest, EditNotifiesEveryTextChangeAlsoWithoutChange) {
  HWND p = Parent();
  HWND edit = CreateWindow("edit", "7", WS_CHILD | WS_VISIBLE, 0, 0, 60, 20, p, 210, 0, nullptr);
  // Drops whatever creating the edit sent, so the count below covers the three calls that follow.
  Log().clear();
  // Three routes to the same text: directly, through the dialog item, and as a number converted to
  // "7". Each must send EN_CHANGE although the text is already "7".
  SetWindowText(edit, "7");
  SetDlgItemText(p, 210, "7");
  SetDlgItemInt(p, 210, 7, FALSE);
  EXPECT_EQ(Notifications(210, EN_CHANGE), 3);
  for (const Seen& s : Log()) {
    if (s.msg == WM_COMMAND) {
      // WM_COMMAND carries the control's id in wParam, its handle in the low word of lParam and
      // the notification code in the high word.
      EXPECT_EQ(LOWORD(s.lParam), edit);
    }
  }
  // WM_SETTEXT leaves the caret at the start with nothing selected.
  EXPECT_EQ(w16test::EditSelection(edit), std::make_pair(0, 0));
}

TEST_F(ControlsTest, EditSelectionIsClampedToTheText) {
  HWND p = Parent();
  HWND edit = CreateWindow("edit", "12345", WS_CHILD | WS_VISIBLE, 0, 0, 60, 20, p, 1, 0, nullptr);
  // The rows run in order on one edit, and the last depends on the one before it: {4, 1} is
  // reported as 1 to 4 but leaves the caret at 4, so {-1, 3} gives {4, 4}. An end of -1 means the
  // end of the text, and {7, 9} has both ends cut to the length, 5.
  struct Case {
    int start, end;
    std::pair<int, int> sel;
  } cases[] = {
      {0, 0x7FFF, {0, 5}},  // FocusAndSelectAll's form
      {2, 3, {2, 3}},
      {1, -1, {1, 5}},
      {7, 9, {5, 5}},
      {4, 1, {1, 4}},
      {-1, 3, {4, 4}},      // a negative start drops the selection, the caret stays
  };
  for (const Case& c : cases) {
    // Both ends travel in lParam, start in the low word and end in the high word. There -1 becomes
    // 0xFFFF, so the control must read the halves as signed 16-bit values.
    SendMessage(edit, EM_SETSEL, 0, MAKELONG(c.start, c.end));
    EXPECT_EQ(w16test::EditSelection(edit), c.sel) << c.start << ", " << c.end;
    const LRESULT got = SendMessage(edit, EM_GETSEL, 0, 0);
    EXPECT_EQ(LOWORD(got), c.sel.first);
    EXPECT_EQ(HIWORD(got), c.sel.second);
  }
}

TEST_F(ControlsTest, TypingReplacesTheSelectionAndEditsByKey) {
  HWND p = Parent();
  HWND edit = CreateWindow("edit", "12345", WS_CHILD | WS_VISIBLE, 0, 0, 60, 20, p, 1, 0, nullptr);
  // Selects "23", since the end is exclusive. Typing x replaces both characters and puts the caret
  // behind it, at 2.
  SendMessage(edit, EM_SETSEL, 0, MAKELONG(1, 3));
  Log().clear();
  SendMessage(edit, WM_CHAR, 'x', 1);
  EXPECT_EQ(w16test::ControlText(p, 1), "1x45");
  EXPECT_EQ(w16test::EditSelection(edit), std::make_pair(2, 2));
  // Backspace takes the x before the caret and leaves the caret at 1. Delete then takes the
  // character after it, the 4, which gives "15".
  SendMessage(edit, WM_CHAR, VK_BACK, 1);
  EXPECT_EQ(w16test::ControlText(p, 1), "145");
  SendMessage(edit, WM_KEYDOWN, VK_DELETE, 1);
  EXPECT_EQ(w16test::ControlText(p, 1), "15");
  SendMessage(edit, WM_KEYDOWN, VK_HOME, 1);
  SendMessage(edit, WM_CHAR, VK_BACK, 1);  // nothing before the caret: no change
  SendMessage(edit, WM_CHAR, VK_RETURN, 1);  // not a character of a one-line edit
  EXPECT_EQ(w16test::ControlText(p, 1), "15");
  // The x, the backspace and the delete each changed the text. The two keys without effect must
  // not notify.
  EXPECT_EQ(Notifications(1, EN_CHANGE), 3);
  // The text already has two characters, so with a limit of 2 the next one is refused.
  SendMessage(edit, EM_LIMITTEXT, 2, 0);
  SendMessage(edit, WM_CHAR, '9', 1);
  EXPECT_EQ(w16test::ControlText(p, 1), "15");
}

TEST_F(ControlsTest, EditReportsFocus) {
  HWND p = Parent();
  HWND a = CreateWindow("edit", "", WS_CHILD | WS_VISIBLE, 0, 0, 60, 20, p, 1, 0, nullptr);
  HWND b = CreateWindow("edit", "", WS_CHILD | WS_VISIBLE, 0, 30, 60, 20, p, 2, 0, nullptr);
  // The second SetFocus takes the focus from the first edit, so the parent hears of both the loss
  // and the gain.
  SetFocus(a);
  SetFocus(b);
  EXPECT_EQ(Notifications(1, EN_SETFOCUS), 1);
  EXPECT_EQ(Notifications(1, EN_KILLFOCUS), 1);
  EXPECT_EQ(Notifications(2, EN_SETFOCUS), 1);
}

TEST_F(ControlsTest, ScriptTypingSelectsThenReplacesCharacterByCharacter) {
  std::vector<std::string> texts;
  Handler() = [&](HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam) -> BOOL {
    if (msg == WM_INITDIALOG) {
      SetFocus(GetDlgItem(hDlg, 210));  // as the hooks do: focus, no selection
      // FALSE tells the dialog that the handler has placed the focus itself. TRUE would let the
      // dialog move it to its default control.
      return FALSE;
    }
    if (msg == WM_COMMAND && wParam == 210 && HIWORD(lParam) == EN_CHANGE)
      texts.push_back(w16test::ControlText(hDlg, 210));
    if (msg == WM_COMMAND && wParam == IDOK) EndDialog(hDlg, 1);
    return FALSE;
  };
  // The first character replaces the old text in one step, so "4" comes without an empty text
  // before it. The char command types at the caret and gives "427", and clear reports the empty
  // text. The quoted argument keeps its leading space, and its escaped quote arrives as a plain
  // one.
  EXPECT_EQ(Run(100, "type 210 42\nchar 7\nclear 210\ntype 210 \" a\\\"b\"\nclick 1"), 1);
  EXPECT_EQ(texts, (std::vector<std::string>{"4", "42", "427", "", " ", " a", " a\"", " a\"b"}));
}

TEST_F(ControlsTest, ComboBoxListMessages) {
  HWND p = Parent();
  HWND combo = CreateWindow("combobox", "", WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, 0, 0, 100,
                            132, p, 200, 0, nullptr);
  RECT r;
  GetClientRect(combo, &r);
  EXPECT_EQ(r.bottom, 24);  // closed height; the template's height is the open list's
  const char* names[] = {"Master", "Red", "Blue"};
  for (const char* n : names) SendMessage(combo, CB_ADDSTRING, 0, PointerToLParam(n));
  // Goes in before "Blue", which moves to index 3, so the list reads Master, Red, Green, Blue.
  EXPECT_EQ(SendMessage(combo, CB_INSERTSTRING, 2, PointerToLParam("Green")), 2);
  EXPECT_EQ(SendMessage(combo, CB_GETCOUNT, 0, 0), 4);
  EXPECT_EQ(SendMessage(combo, CB_GETCURSEL, 0, 0), CB_ERR);
  Log().clear();
  EXPECT_EQ(SendMessage(combo, CB_SETCURSEL, 3, 0), 3);
  // An index outside the list fails and also clears the selection: the 3 chosen just before is
  // gone, as the next query shows.
  EXPECT_EQ(SendMessage(combo, CB_SETCURSEL, 9, 0), CB_ERR);
  EXPECT_EQ(SendMessage(combo, CB_GETCURSEL, 0, 0), CB_ERR);
  SendMessage(combo, CB_SETCURSEL, 2, 0);
  EXPECT_EQ(Count(WM_COMMAND), 0);  // CB_SETCURSEL notifies nobody
  char text[16] = {};
  // The result is the length without the terminating zero. Index 4 is one past the last of the
  // four items and gives CB_ERR.
  EXPECT_EQ(SendMessage(combo, CB_GETLBTEXT, 2, PointerToLParam(text)), 5);
  EXPECT_STREQ(text, "Green");
  EXPECT_EQ(SendMessage(combo, CB_GETLBTEXT, 4, PointerToLParam(text)), CB_ERR);
  EXPECT_EQ(w16test::ControlText(p, 200), "Green");
  SendMessage(combo, CB_SHOWDROPDOWN, TRUE, 0);
  EXPECT_EQ(SendMessage(combo, CB_GETDROPPEDSTATE, 0, 0), TRUE);
  SendMessage(combo, CB_SHOWDROPDOWN, FALSE, 0);
  EXPECT_EQ(SendMessage(combo, CB_GETDROPPEDSTATE, 0, 0), FALSE);
  // Unlike CB_SETCURSEL, opening and closing the list by message does notify the parent, once
  // each.
  EXPECT_EQ(Notifications(200, CBN_DROPDOWN), 1);
  EXPECT_EQ(Notifications(200, CBN_CLOSEUP), 1);
  SendMessage(combo, CB_RESETCONTENT, 0, 0);
  EXPECT_EQ(SendMessage(combo, CB_GETCOUNT, 0, 0), 0);
  EXPECT_EQ(SendMessage(combo, CB_GETCURSEL, 0, 0), CB_ERR);
}

TEST_F(ControlsTest, ChoosingInAComboBoxNotifiesInOrder) {
  std::vector<WORD> codes;
  // Neither a valid index nor CB_ERR, which is -1, so a CBN_SELCHANGE that never arrives shows up
  // in the final check.
  LRESULT selectionAtChange = -2;
  Handler() = [&](HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam) -> BOOL {
    if (msg == WM_INITDIALOG) {
      for (const char* n : {"Ellipse", "Circle", "Square"})
        SendDlgItemMessage(hDlg, 200, CB_ADDSTRING, 0, PointerToLParam(n));
      // Starts on another item than the one the script chooses, so that choosing index 2 is a real
      // change.
      SendDlgItemMessage(hDlg, 200, CB_SETCURSEL, 0, 0);
    }
    if (msg == WM_COMMAND && wParam == 200) {
      codes.push_back(HIWORD(lParam));
      // A dialog reads the new choice with CB_GETCURSEL while handling this notification, so the
      // selection must be updated before it is sent.
      if (HIWORD(lParam) == CBN_SELCHANGE)
        selectionAtChange = SendDlgItemMessage(hDlg, 200, CB_GETCURSEL, 0, 0);
      if (HIWORD(lParam) == CBN_CLOSEUP) {
        EXPECT_FALSE(SendDlgItemMessage(hDlg, 200, CB_GETDROPPEDSTATE, 0, 0));
      }
    }
    if (msg == WM_COMMAND && wParam == IDOK) EndDialog(hDlg, 1);
    return FALSE;
  };
  EXPECT_EQ(Run(100, "choose 200 2\nclick 1"), 1);
  std::vector<WORD> notifications;
  // Focus notifications may come in between as the focus moves. They are left out so that the
  // order of the other three can be compared exactly.
  for (WORD c : codes)
    if (c != CBN_SETFOCUS && c != CBN_KILLFOCUS) notifications.push_back(c);
  EXPECT_EQ(notifications, (std::vector<WORD>{CBN_DROPDOWN, CBN_SELCHANGE, CBN_CLOSEUP}));
  EXPECT_EQ(selectionAtChange, 2);
}

TEST_F(ControlsTest, DropDownComboHasAnEditPart) {
  HWND editPart = 0, focus = 0;
  std::string parentClass;
  Handler() = [&](HWND hDlg, UINT msg, WPARAM, LPARAM) -> BOOL {
    if (msg != WM_INITDIALOG) return FALSE;
    HWND combo = GetDlgItem(hDlg, 201);
    editPart = w16test::FindChild(combo, "edit", 0);
    // Focusing the combo box passes the focus on to its edit child. GetFocus then returns the
    // child, and code that wants the combo box has to go through GetParent.
    SetFocus(combo);
    focus = GetFocus();
    char name[32];
    GetClassName(GetParent(focus), name, sizeof name);
    parentClass = name;
    SendMessage(combo, CB_ADDSTRING, 0, PointerToLParam("one"));
    SendMessage(combo, CB_SETCURSEL, 0, 0);
    EXPECT_EQ(w16test::ControlText(hDlg, 201), "one");
    return FALSE;
  };
  Run(100, "");
  EXPECT_TRUE(editPart);
  EXPECT_EQ(focus, editPart);  // the focus is "in the edit part of a combo box"
  EXPECT_EQ(parentClass, "combobox");
}

TEST_F(ControlsTest, ButtonsClickCheckAndStayUnchecked) {
  std::vector<int> clicks;
  // 9 is no check state, so a value that was not read in the handler fails the comparisons.
  UINT check = 9, radioA = 9, radioC = 9, radioD = 9;
  Handler() = [&](HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam) -> BOOL {
    if (msg == WM_INITDIALOG) EnableWindow(GetDlgItem(hDlg, 211), FALSE);
    if (msg == WM_COMMAND && HIWORD(lParam) == BN_CLICKED) clicks.push_back(wParam);
    // The states are read before EndDialog, while the dialog's buttons still exist.
    if (msg == WM_COMMAND && wParam == IDOK) {
      check = IsDlgButtonChecked(hDlg, 421);
      radioA = IsDlgButtonChecked(hDlg, 250);  // plain radio: the hook checks it itself
      radioC = IsDlgButtonChecked(hDlg, 252);
      radioD = IsDlgButtonChecked(hDlg, 253);
      EndDialog(hDlg, 1);
    }
    return FALSE;
  };
  // 421 is clicked three times and goes on, off, on. 250 reports its click but stays unchecked.
  // 252 and 253 check themselves, and clicking 253 clears 252 as a member of the same group.
  EXPECT_EQ(Run(100, "click 421\nclick 250\nclick 252\nclick 253\nclick 421\nclick 421\nclick 1"), 1);
  EXPECT_EQ(clicks, (std::vector<int>{421, 250, 252, 253, 421, 421, 1}));
  EXPECT_EQ(check, 1u);
  EXPECT_EQ(radioA, 0u);
  EXPECT_EQ(radioC, 0u);
  EXPECT_EQ(radioD, 1u);
}

TEST_F(ControlsTest, CheckStatesByDialogHelpers) {
  Handler() = [&](HWND hDlg, UINT msg, WPARAM, LPARAM) -> BOOL {
    if (msg != WM_INITDIALOG) return FALSE;
    // Checks the last argument's button and clears the rest of the range from 250 to 251, so the
    // second call moves the mark back.
    CheckRadioButton(hDlg, 250, 251, 251);
    EXPECT_EQ(IsDlgButtonChecked(hDlg, 250), 0u);
    EXPECT_EQ(IsDlgButtonChecked(hDlg, 251), 1u);
    CheckRadioButton(hDlg, 250, 251, 250);
    EXPECT_EQ(IsDlgButtonChecked(hDlg, 250), 1u);
    EXPECT_EQ(IsDlgButtonChecked(hDlg, 251), 0u);
    CheckDlgButton(hDlg, 421, 1);
    EXPECT_EQ(IsDlgButtonChecked(hDlg, 421), 1u);
    CheckDlgButton(hDlg, 421, 0);
    EXPECT_EQ(IsDlgButtonChecked(hDlg, 421), 0u);
    EXPECT_FALSE(CheckDlgButton(hDlg, 4242, 1));
    return FALSE;
  };
  Run(100, "");
  // Setting a state from code is not a click, so none of the calls above may have sent BN_CLICKED.
  for (WPARAM id : {250, 251, 421}) EXPECT_EQ(Notifications(id, BN_CLICKED), 0);
}

TEST_F(ControlsTest, DisabledButtonTakesNoClick) {
  Handler() = [&](HWND hDlg, UINT msg, WPARAM, LPARAM) -> BOOL {
    if (msg == WM_INITDIALOG) EnableWindow(GetDlgItem(hDlg, 421), FALSE);
    return FALSE;
  };
  Run(100, "click 421");
  EXPECT_EQ(Notifications(421, BN_CLICKED), 0);
  EXPECT_EQ(Count(WM_LBUTTONDOWN), 1);  // it reached the dialog under the disabled button
}

TEST_F(ControlsTest, OwnerDrawnButtonAsksItsParentToDraw) {
  UINT ctlId = 0, ctlType = 0;
  HWND item = 0, button = 0;
  Handler() = [&](HWND hDlg, UINT msg, WPARAM, LPARAM lParam) -> BOOL {
    if (msg == WM_INITDIALOG) button = GetDlgItem(hDlg, 9900);
    if (msg == WM_DRAWITEM) {
      auto* dis = static_cast<DRAWITEMSTRUCT*>(LParamToPointer(lParam));
      EXPECT_TRUE(dis);
      // EXPECT_TRUE does not stop the handler, and an ASSERT would not compile in a lambda that
      // returns BOOL, so a null pointer has to leave by hand.
      if (!dis) return FALSE;
      ctlId = dis->CtlID;
      ctlType = dis->CtlType;
      item = dis->hwndItem;
      EXPECT_TRUE(dis->hDC);
      EXPECT_EQ(dis->rcItem.right, 58);
      return TRUE;
    }
    return FALSE;
  };
  // The script touches no control, so the request to draw has to come from painting the dialog.
  Run(100, "polls 1");
  EXPECT_EQ(ctlId, 9900u);
  EXPECT_EQ(ctlType, static_cast<UINT>(ODT_BUTTON));
  EXPECT_EQ(item, button);
}

TEST_F(ControlsTest, ClickOnASwatchReachesTheDialog) {
  LPARAM at = 0;
  HWND target = 0, dialog = 0;
  Handler() = [&](HWND hDlg, UINT msg, WPARAM, LPARAM lParam) -> BOOL {
    // Recorded on each message. Without a button press reaching the dialog, target would stay 0
    // and differ from it.
    dialog = hDlg;
    if (msg == WM_LBUTTONDOWN) {
      target = hDlg;
      at = lParam;
    }
    return FALSE;
  };
  Run(100, "mousedown 280 3 4\nmouseup 280 3 4");
  EXPECT_EQ(target, dialog);
  EXPECT_EQ(at, MAKELONG(260 + 3, 180 + 4));  // the swatch's place in dialog coordinates
}

TEST_F(ControlsTest, SwatchShowsWhatTheDialogPaintsInsideItsFrame) {
  // A black-rectangle static paints itself black; a picture of the dialog keeps only its
  // frame, so the colour the dialog paints inside shows (the colour-swatch pattern).
  COLORREF staticPixel = 0;
  Handler() = [&](HWND hDlg, UINT msg, WPARAM, LPARAM) -> BOOL {
    if (msg == WM_PAINT) {
      PAINTSTRUCT ps;
      HDC hdc = BeginPaint(hDlg, &ps);
      // Starts one pixel inside the swatch's corner at (260, 180). Right and bottom are exclusive,
      // so the fill covers 261 to 274 across and 181 to 194 down and leaves the frame alone.
      RECT inner{261, 181, 275, 195};
      HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
      FillRect(hdc, &inner, red);
      DeleteObject(red);
      EndPaint(hDlg, &ps);
      return TRUE;
    }
    return FALSE;
  };
  const std::string path = ::testing::TempDir() + "user_swatch.bmp";
  // The capture copies the painting handler before the assignment replaces it. Calling Handler()
  // from inside the lambda instead would reach this same lambda and recurse without end.
  Handler() = [&, paint = Handler()](HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam) -> BOOL {
    // The static's own surface has to be read while the dialog and its controls still exist, which
    // is no longer so once Run returns.
    if (msg == WM_COMMAND && wParam == IDCANCEL)
      staticPixel = w16test::WindowPixel(GetDlgItem(hDlg, 280), 5, 5);
    return paint(hDlg, msg, wParam, lParam);
  };
  Run(100, "save " + path);
  EXPECT_EQ(staticPixel, RGB(0, 0, 0));
  std::ifstream in(path, std::ios::binary);
  std::vector<unsigned char> bmp((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t stride = 1676;  // 558 pixels of 3 bytes, padded to 4
  // 54 bytes are the two BMP headers, 14 and 40, followed by 324 rows: 54 + 1676 * 324 = 543078.
  ASSERT_EQ(bmp.size(), 54u + stride * 324);
  auto pixel = [&](int x, int y) {
    // BMP rows are stored from the bottom up, so y 323 comes first and y 180 is row 143. Each
    // pixel is blue, green, red, hence the reversed order in RGB below.
    const size_t o = 54 + static_cast<size_t>(323 - y) * stride + static_cast<size_t>(x) * 3;
    return RGB(bmp[o + 2], bmp[o + 1], bmp[o]);
  };
  EXPECT_EQ(pixel(260, 180), RGB(0, 0, 0));    // the swatch's frame
  EXPECT_EQ(pixel(265, 185), RGB(255, 0, 0));  // the dialog's colour inside it
  EXPECT_EQ(pixel(470, 25), RGB(192, 192, 192)) << "OK button face";
  std::remove(path.c_str());
}


// ---- what the controls draw ----

constexpr COLORREF kInk = RGB(0, 0, 0);
constexpr COLORREF kGrey = RGB(128, 128, 128);

// The smallest rectangle of a window's surface holding every pixel of a colour (right and
// bottom exclusive) within an inset from its edges; right < 0 when none.
RECT InkBox(HWND hwnd, COLORREF colour, int inset = 0) {
  // The starting values lie beyond any pixel, so the first match sets all four sides: a lone pixel
  // at (5, 7) gives {5, 7, 6, 8}. With no match right stays -1, which callers test for.
  RECT r{0x7FFF, 0x7FFF, -1, -1};
  for (int y = inset; y < w16test::WindowSurfaceHeight(hwnd) - inset; ++y)
    for (int x = inset; x < w16test::WindowSurfaceWidth(hwnd) - inset; ++x)
      if (w16test::WindowPixel(hwnd, x, y) == colour) {
        r.left = std::min<i16>(r.left, static_cast<i16>(x));
        r.top = std::min<i16>(r.top, static_cast<i16>(y));
        r.right = std::max<i16>(r.right, static_cast<i16>(x + 1));
        r.bottom = std::max<i16>(r.bottom, static_cast<i16>(y + 1));
      }
  return r;
}

// Counts over the whole surface with no inset, so outlines and borders of that colour are
// included.
int CountOf(HWND hwnd, COLORREF colour) {
  int n = 0;
  for (int y = 0; y < w16test::WindowSurfaceHeight(hwnd); ++y)
    for (int x = 0; x < w16test::WindowSurfaceWidth(hwnd); ++x)
      n += w16test::WindowPixel(hwnd, x, y) == colour;
  return n;
}

// Marks the whole window for redrawing and has it painted at once, without waiting for a message
// loop. Tests that call UpdateWindow alone check more: the control must have invalidated itself,
// or the old pixels stay.
void Paint(HWND hwnd) {
  InvalidateRect(hwnd, nullptr, TRUE);
  UpdateWindow(hwnd);
}

TEST_F(ControlsTest, StaticTextTakesItsAlignmentAndTurnsGreyWhenDisabled) {
  HWND p = Parent();
  struct Case {
    DWORD style;
    int leftAtMost, rightAtLeast;  // where the ink must reach
  };
  // Limits for a control 160 pixels wide. Left-aligned ink must start by x 2, centred ink must
  // span at least 60 to 100, and right-aligned ink must start by 130 and reach 158.
  const Case cases[] = {{SS_LEFT, 2, 0}, {SS_CENTER, 60, 100}, {SS_RIGHT, 130, 158}};
  int width = -1;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "style " << c.style);
    HWND st = CreateWindow("static", "Amount:", WS_CHILD | WS_VISIBLE | c.style, 0, 0, 160, 20, p,
                           300, 0, nullptr);
    Paint(st);
    const RECT ink = InkBox(st, kInk);
    ASSERT_GT(ink.right, 0) << "the text is drawn";
    // The first style sets the width that the later ones must match. Text cut off or spaced
    // differently under another alignment would change it.
    if (width < 0) width = ink.right - ink.left;
    EXPECT_EQ(ink.right - ink.left, width) << "the same glyphs wherever they stand";
    EXPECT_LE(ink.left, c.leftAtMost);
    EXPECT_GE(ink.right, c.rightAtLeast);
    EXPECT_LT(ink.bottom, 20);
    EnableWindow(st, FALSE);
    Paint(st);
    EXPECT_EQ(CountOf(st, kInk), 0);
    const RECT grey = InkBox(st, kGrey);
    EXPECT_EQ(grey.left, ink.left) << "the same text in grey";
    EXPECT_EQ(grey.right, ink.right);
    // The next style puts its static in the same place with the same id, so this one has to go
    // first.
    DestroyWindow(st);
  }
}

TEST_F(ControlsTest, DialogGivesItsControlsTheTemplateFontAndDeletesItWithTheDialog) {
  // Taken before the dialog exists, so a font left behind by it would raise the count.
  const long objects = w16test::LiveGdiObjects();
  HFONT dialogFont = 0, editFont = 0, staticFont = 0;
  Handler() = [&](HWND hDlg, UINT msg, WPARAM, LPARAM) -> BOOL {
    if (msg == WM_INITDIALOG) {
      dialogFont = static_cast<HFONT>(SendMessage(hDlg, WM_GETFONT, 0, 0));
      editFont = static_cast<HFONT>(SendDlgItemMessage(hDlg, 210, WM_GETFONT, 0, 0));
      staticFont = static_cast<HFONT>(SendDlgItemMessage(hDlg, 220, WM_GETFONT, 0, 0));
    }
    return FALSE;
  };
  Run(100, "");
  // Without this check the two comparisons below would also hold if no font had been set at all,
  // as 0 equals 0.
  ASSERT_NE(dialogFont, 0);
  EXPECT_EQ(editFont, dialogFont);
  EXPECT_EQ(staticFont, dialogFont);
  EXPECT_EQ(w16test::LiveGdiObjects(), objects) << "the font went with the dialog";
  // A control made outside a dialog keeps the system font until it is given one.
  HWND p = Parent();
  HWND edit = CreateWindow("edit", "", WS_CHILD | WS_VISIBLE, 0, 0, 60, 20, p, 1, 0, nullptr);
  EXPECT_EQ(SendMessage(edit, WM_GETFONT, 0, 0), 0);
}

TEST_F(ControlsTest, PushButtonCaptionMovesWhenHeldAndTheDefaultButtonHasADoubleOutline) {
  HWND p = Parent();
  HWND button = CreateWindow("button", "Cancel", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 0, 0, 84,
                             32, p, 2, 0, nullptr);
  Paint(button);
  // An inset of 3 leaves out the black outline, so what remains is the caption. Its middle should
  // be near 42, half of the 84-pixel width.
  const RECT up = InkBox(button, kInk, 3);  // inside the outline
  ASSERT_GT(up.right, 0);
  EXPECT_NEAR((up.left + up.right) / 2, 42, 2) << "centred";
  EXPECT_EQ(w16test::WindowPixel(button, 1, 1), RGB(255, 255, 255)) << "raised";
  SendMessage(button, BM_SETSTATE, 1, 0);
  // UpdateWindow without an InvalidateRect, so BM_SETSTATE itself has to mark the button for
  // redrawing. The caption then moves one pixel right and one down.
  UpdateWindow(button);
  const RECT down = InkBox(button, kInk, 3);
  EXPECT_EQ(down.left, up.left + 1);
  EXPECT_EQ(down.top, up.top + 1);
  EXPECT_EQ(w16test::WindowPixel(button, 1, 1), kGrey) << "sunken";
  EXPECT_EQ(w16test::WindowPixel(button, 1, 16), kGrey);
  // The style changes while the button is still held, and then it is released. The column at x 1,
  // grey while sunken, must now be black for the second outline.
  SendMessage(button, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
  SendMessage(button, BM_SETSTATE, 0, 0);
  UpdateWindow(button);
  EXPECT_EQ(w16test::WindowPixel(button, 1, 16), kInk) << "the default button's second outline";
}

TEST_F(ControlsTest, EditShowsTheSelectionHighlightedAndTheCaretOnlyWithTheFocus) {
  HWND p = Parent();
  HWND edit = CreateWindow("edit", "1234", WS_CHILD | WS_VISIBLE, 0, 0, 80, 24, p, 210, 0, nullptr);
  const COLORREF highlight = RGB(0, 0, 128), white = RGB(255, 255, 255);
  Paint(edit);
  // Measured without focus or selection, with an inset of 1 to leave out the border. It gives the
  // extent that the highlight must cover later.
  const RECT text = InkBox(edit, kInk, 1);
  ASSERT_GT(text.right, 0);
  SendMessage(edit, EM_SETSEL, 0, MAKELONG(0, -1));
  Paint(edit);
  EXPECT_EQ(CountOf(edit, highlight), 0) << "no selection shows without the focus";
  SetFocus(edit);
  SendMessage(edit, EM_SETSEL, 0, MAKELONG(0, -1));
  UpdateWindow(edit);
  const RECT selected = InkBox(edit, highlight);
  EXPECT_LE(selected.left, text.left);
  EXPECT_GE(selected.right, text.right);
  // A right side of -1 means InkBox found no black pixel inside the border.
  EXPECT_EQ(InkBox(edit, kInk, 1).right, -1) << "the selected text is white on the highlight";
  EXPECT_GT(CountOf(edit, white), 0);
  // The caret after the second character: one column of ink between its glyphs' columns.
  SendMessage(edit, EM_SETSEL, 0, MAKELONG(2, 2));
  UpdateWindow(edit);
  // Equal start and end make an empty selection, so the highlight goes and a caret takes its
  // place.
  EXPECT_EQ(CountOf(edit, highlight), 0);
  HDC dc = GetDC(edit);
  // This edit was not given a font and so draws with the system font. The width of "12" must be
  // measured in that font to find the caret's column.
  SelectObject(dc, GetStockObject(SYSTEM_FONT));
  const int caret = 3 - 1 + LOWORD(GetTextExtent(dc, "12", 2));
  TEXTMETRIC tm{};
  GetTextMetrics(dc, &tm);
  ReleaseDC(edit, dc);
  int column = 0;
  // Counts black pixels down the caret's column without the top and bottom rows of the 24-pixel
  // window. A gap in the caret, or a caret of another height, would miss tmHeight.
  for (int y = 1; y < 23; ++y) column += w16test::WindowPixel(edit, caret, y) == kInk;
  EXPECT_EQ(column, tm.tmHeight) << "a caret as high as the text at x " << caret;
}

TEST_F(ControlsTest, GroupBoxCaptionCoversItsFrameLineInPicturesOfTheParent) {
  HWND p = Parent();
  HWND group = CreateWindow("button", "Original", WS_CHILD | WS_VISIBLE | BS_GROUPBOX, 10, 10,
                            120, 80, p, 300, 0, nullptr);
  Paint(group);
  // The frame is grey and the caption black, so the black box measures the caption alone and the
  // grey box below gives the frame's top line.
  const RECT caption = InkBox(group, kInk);
  ASSERT_GT(caption.right, caption.left);
  EXPECT_GE(caption.left, 8);
  EXPECT_LE(caption.bottom, 20);
  const int frameTop = InkBox(group, kGrey).top;
  EXPECT_GT(frameTop, caption.top) << "the frame line runs through the caption's middle";
  EXPECT_LT(frameTop, caption.bottom);
  // The same row is read at two places: under the caption the line must be hidden, and at x 2,
  // left of the caption, it must show.
  EXPECT_NE(w16test::WindowPixel(group, caption.left + 1, frameTop), kGrey)
      << "the caption's cells cover the line";
  EXPECT_EQ(w16test::WindowPixel(group, 2, frameTop), kGrey);
}

TEST_F(ControlsTest, OpenComboListShowsItsItemsAndAClickOnOneChoosesIt) {
  HWND p = Parent();
  HWND combo = CreateWindow("combobox", "", WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, 10, 10, 120,
                            100, p, 200, 0, nullptr);
  for (const char* item : {"Longer", "Long", "Normal"})
    SendMessage(combo, CB_ADDSTRING, 0, PointerToLParam(item));
  SendMessage(combo, CB_SETCURSEL, 0, 0);
  EXPECT_EQ(w16test::WindowSurfaceHeight(combo), 24) << "closed";
  SendMessage(combo, CB_SHOWDROPDOWN, TRUE, 0);
  EXPECT_EQ(w16test::WindowSurfaceHeight(combo), 100) << "open to the template's height";
  // Opening the list must have marked the window for redrawing, as nothing here invalidates it.
  UpdateWindow(combo);
  EXPECT_GT(CountOf(combo, RGB(0, 0, 128)), 0) << "the current item highlighted in the list";
  // The third item lies two item heights below the field.
  HDC dc = GetDC(combo);
  TEXTMETRIC tm{};
  GetTextMetrics(dc, &tm);
  ReleaseDC(combo, dc);
  // Clears out the messages from opening the list, so the counts below belong to the click.
  Log().clear();
  // The list starts under the 24-pixel field, and the extra 2 puts the click just inside the third
  // row. With a text height of 16, y is 24 + 32 + 2 = 58, and (58 - 24) / 16 rounds down to index
  // 2.
  SendMessage(combo, WM_LBUTTONDOWN, MK_LBUTTON, MAKELONG(20, 24 + 2 * tm.tmHeight + 2));
  EXPECT_EQ(SendMessage(combo, CB_GETCURSEL, 0, 0), 2);
  EXPECT_EQ(Notifications(200, CBN_SELCHANGE), 1);
  EXPECT_EQ(Notifications(200, CBN_CLOSEUP), 1);
  EXPECT_EQ(w16test::WindowSurfaceHeight(combo), 24) << "closed again";
}

}  // namespace
