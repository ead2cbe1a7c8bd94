// Dialogs built from the test module's templates and run by the scripted user: geometry in
// dialog units, the modal loop to OK and to Cancel, the run-out, WM_INITDIALOG's focus rule,
// EN_CHANGE re-entering the dialog procedure, and GetDlgItemInt's accepted and refused texts.
#include "user_test_support.h"

namespace {

using namespace usertest;

// Each test installs a lambda through Handler() as the dialog procedure's hook, then calls Run
// with a template number and a script for the simulated user, and checks what Run returns. The
// lambda captures the test's locals by reference, because the dialog and its controls can only be
// measured while the modal loop runs. Most expectations therefore stand after Run, when those
// locals are filled. A script that ends without closing the dialog leads to a Cancel, which is why
// runs with an empty script come back at all. A few tests skip the dialog and use a plain parent
// window with an edit child.
class DialogTest : public UserTest {};

TEST_F(DialogTest, TemplateGivesControlsInDialogUnitsAndCaptionFrame) {
  RECT dialogWindow{}, dialogClient{}, pane{}, paneClient{};
  std::string comboClass, paneClass;
  Handler() = [&](HWND hDlg, UINT msg, WPARAM, LPARAM) -> BOOL {
    if (msg != WM_INITDIALOG) return FALSE;
    GetWindowRect(hDlg, &dialogWindow);
    GetClientRect(hDlg, &dialogClient);
    GetWindowRect(GetDlgItem(hDlg, 220), &pane);
    GetClientRect(GetDlgItem(hDlg, 220), &paneClient);
    char name[32];
    GetClassName(GetDlgItem(hDlg, 200), name, sizeof name);
    comboClass = name;
    GetClassName(GetDlgItem(hDlg, 220), name, sizeof name);
    paneClass = name;
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(hDlg, 210)) == FALSE);  // the dialog is not shown yet
    // IsWindowVisible also looks at the parents, so it is FALSE under the hidden dialog although
    // the control's own WS_VISIBLE bit is set. The pair tells the two apart.
    EXPECT_TRUE(GetWindowLong(GetDlgItem(hDlg, 210), GWL_STYLE) & WS_VISIBLE);
    EXPECT_EQ(GetDlgCtrlID(GetDlgItem(hDlg, 421)), 421);
    return TRUE;
  };
  EXPECT_EQ(Run(100, ""), IDCANCEL);
  // 279 x 162 units at 36, 20: a client of 558 x 324 pixels, a 1-pixel border and an 18-pixel
  // caption around it.
  EXPECT_EQ(dialogClient.right, 558);
  EXPECT_EQ(dialogClient.bottom, 324);
  EXPECT_EQ(dialogWindow.left, 72);
  EXPECT_EQ(dialogWindow.top, 40);
  EXPECT_EQ(dialogWindow.right - dialogWindow.left, 560);
  EXPECT_EQ(dialogWindow.bottom - dialogWindow.top, 344);
  // The placeholder of 80 x 59 units at 20, 20: 160 x 118 pixels at 40, 40 of the client area.
  EXPECT_EQ(pane.left, 72 + 1 + 40);
  EXPECT_EQ(pane.top, 40 + 19 + 40);
  EXPECT_EQ(paneClient.right, 160);
  EXPECT_EQ(paneClient.bottom, 118);
  EXPECT_EQ(comboClass, "combobox");
  EXPECT_EQ(paneClass, "static");
  // Base units of 8 and 16 make a horizontal unit 8/4 = 2 pixels and a vertical one 16/8 = 2, so
  // 279 x 162 units become 558 x 324 pixels.
  EXPECT_EQ(GetDialogBaseUnits(), static_cast<DWORD>(MAKELONG(8, 16)));
}

// Template 101 has neither caption nor border: both rectangles must measure 200 x 120, with
// nothing added for a frame.
TEST_F(DialogTest, DialogWithoutCaptionHasClientEqualToWindow) {
  RECT window{}, client{};
  Handler() = [&](HWND hDlg, UINT msg, WPARAM, LPARAM) -> BOOL {
    if (msg == WM_INITDIALOG) {
      GetWindowRect(hDlg, &window);
      GetClientRect(hDlg, &client);
    }
    return FALSE;
  };
  EXPECT_EQ(Run(101, ""), IDCANCEL);
  EXPECT_EQ(window.right - window.left, 200);
  EXPECT_EQ(window.bottom - window.top, 120);
  EXPECT_EQ(client.right, 200);
  EXPECT_EQ(client.bottom, 120);
}

TEST_F(DialogTest, ScriptedUserTypesAndConfirms) {
  UINT valueAtOk = 0;
  BOOL translated = FALSE;
  HWND dialog = 0;
  Handler() = [&](HWND hDlg, UINT msg, WPARAM wParam, LPARAM) -> BOOL {
    dialog = hDlg;
    if (msg == WM_COMMAND && wParam == IDOK) {
      EXPECT_EQ(w16test::ActiveDialog(), hDlg);
      valueAtOk = GetDlgItemInt(hDlg, 210, &translated, FALSE);
      // 7 is no button id, so getting it back from Run proves that EndDialog's argument is the
      // result, not the id of the button clicked.
      EndDialog(hDlg, 7);
      return TRUE;
    }
    return FALSE;
  };
  EXPECT_EQ(Run(100, "type 210 42\nclick 1"), 7);
  EXPECT_EQ(valueAtOk, 42u);
  EXPECT_TRUE(translated);
  EXPECT_TRUE(w16test::ScriptFinished());
  // The dialog is gone before DialogBox returns, and WM_DESTROY reached its procedure.
  EXPECT_FALSE(IsWindow(dialog));
  EXPECT_EQ(Count(WM_DESTROY), 1);
  EXPECT_EQ(w16test::ActiveDialog(), 0);
}

// Keys and clicks must take the same path: each ends in one BN_CLICKED from the button whose id is
// the result, so c.result serves both as the expected return value and as the control to count.
TEST_F(DialogTest, CancelButtonEscapeAndReturnEndTheDialog) {
  struct Case {
    const char* script;
    int result;
  } cases[] = {
      {"click 2", IDCANCEL},
      {"key ESCAPE", IDCANCEL},
      {"key RETURN", IDOK},  // the default push button is OK
      {"click 1", IDOK},
  };
  for (const Case& c : cases) {
    // Cleared for each case, since the count of exactly one notification would otherwise include
    // the earlier runs.
    Log().clear();
    EXPECT_EQ(Run(100, c.script), c.result) << c.script;
    EXPECT_EQ(Notifications(c.result, BN_CLICKED), 1) << c.script;
  }
}

TEST_F(DialogTest, ScriptRunningOutCancelsFromTheCancelButton) {
  HWND cancelButton = 0;
  LPARAM cancelLParam = 0;
  Handler() = [&](HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam) -> BOOL {
    if (msg == WM_INITDIALOG) cancelButton = GetDlgItem(hDlg, IDCANCEL);
    // In 16-bit WM_COMMAND, wParam is the control id alone; the control's handle is the low word
    // of lParam and the notification code the high word.
    if (msg == WM_COMMAND && wParam == IDCANCEL) {
      cancelLParam = lParam;
      EndDialog(hDlg, IDCANCEL);
      return TRUE;
    }
    return FALSE;
  };
  EXPECT_EQ(Run(100, "type 211 3"), IDCANCEL);
  // The button's handle in the low word shows that running out acts as a click on Cancel and not
  // as a bare command with lParam 0.
  EXPECT_EQ(cancelLParam, MAKELONG(cancelButton, BN_CLICKED));
}

// Cancel is offered once; as the procedure claims it without calling EndDialog, the loop is ended
// anyway and still reports IDCANCEL.
TEST_F(DialogTest, DialogThatIgnoresCancelIsEndedByForce) {
  int cancels = 0;
  Handler() = [&](HWND, UINT msg, WPARAM wParam, LPARAM) -> BOOL {
    if (msg == WM_COMMAND && wParam == IDCANCEL) ++cancels;
    return msg == WM_COMMAND;  // handles every command and never ends
  };
  EXPECT_EQ(Run(101, "stop\nclick 1"), IDCANCEL);
  EXPECT_EQ(cancels, 1);
  EXPECT_TRUE(w16test::ScriptFinished());  // stop drops the rest
}

TEST_F(DialogTest, InitDialogResultDecidesTheFocus) {
  // The hook focuses 211 and returns r: non-zero moves the focus to the first tab stop (given
  // in wParam), 0 keeps the hook's. The focus is read inside the loop, at a command the
  // dialog posts itself when it first paints.
  for (BOOL r : {TRUE, FALSE}) {
    HWND first = 0, hooks = 0, initWParam = 0, focus = 0;
    LPARAM initLParam = 0;
    Handler() = [&](HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam) -> BOOL {
      if (msg == WM_INITDIALOG) {
        first = GetDlgItem(hDlg, 210);
        hooks = GetDlgItem(hDlg, 211);
        initWParam = wParam;
        initLParam = lParam;
        SetFocus(hooks);
        return r;
      }
      // Posted rather than read here or in WM_INITDIALOG: the focus is settled only after that
      // handler has returned, so an earlier reading would show 211 in both rounds.
      if (msg == WM_PAINT) PostMessage(hDlg, WM_COMMAND, 5000, 0);
      if (msg == WM_COMMAND && wParam == 5000) {
        focus = GetFocus();
        EndDialog(hDlg, 1);
      }
      return FALSE;
    };
    EXPECT_EQ(Run(100, "", 0, 1234), 1);
    EXPECT_EQ(initWParam, first);
    EXPECT_EQ(initLParam, 1234);
    // With r TRUE the focus ends on 210, the first tab stop; with FALSE it stays on 211.
    EXPECT_EQ(focus, r ? first : hooks) << "WM_INITDIALOG result " << r;
  }
}

TEST_F(DialogTest, OwnerIsDisabledWhileTheLoopRuns) {
  WNDCLASS wc{};
  wc.lpfnWndProc = DefWindowProc;
  wc.lpszClassName = "UserTestOwner";
  RegisterClass(&wc);
  HWND owner = CreateWindow("UserTestOwner", "", WS_POPUP | WS_VISIBLE, 100, 50, 300, 200, 0, 0,
                            0, nullptr);
  ASSERT_TRUE(owner);
  SetActiveWindow(owner);
  // Starts as TRUE so that the later check fails unless the handler ran and found the owner
  // disabled.
  BOOL enabledInside = TRUE;
  RECT dialogRect{};
  Handler() = [&](HWND hDlg, UINT msg, WPARAM, LPARAM) -> BOOL {
    if (msg == WM_INITDIALOG) {
      enabledInside = IsWindowEnabled(owner);
      GetWindowRect(hDlg, &dialogRect);
    }
    // Any command ends the dialog with 3, so the Cancel of the empty script gives 3 here instead
    // of IDCANCEL.
    if (msg == WM_COMMAND) EndDialog(hDlg, 3);
    return FALSE;
  };
  EXPECT_EQ(Run(101, "", owner), 3);
  EXPECT_FALSE(enabledInside);
  EXPECT_TRUE(IsWindowEnabled(owner));
  EXPECT_EQ(GetActiveWindow(), owner);
  EXPECT_EQ(dialogRect.left, 100);  // placed relative to the owner's client origin
  EXPECT_EQ(dialogRect.top, 50);
}

// Both failures come before WM_INITDIALOG and leave no active dialog behind. The result -1 cannot
// be confused with a button id.
TEST_F(DialogTest, MissingTemplateOrClassGivesMinusOne) {
  EXPECT_EQ(Run(999, ""), -1);
  EXPECT_EQ(Run(102, ""), -1);
  EXPECT_EQ(Count(WM_INITDIALOG), 0);
  EXPECT_EQ(w16test::ActiveDialog(), 0);
}

TEST_F(DialogTest, SetDlgItemIntReentersTheDialogProcedureWithEnChange) {
  // The dialog-hook pattern: a guard flag around the hook's own writes; EN_CHANGE arrives
  // synchronously, inside SetDlgItemInt, also when the text does not change.
  bool inside = false, guard = false;
  int unguarded = 0, guarded = 0, nestedCalls = 0;
  std::string textSeen;
  Handler() = [&](HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam) -> BOOL {
    if (msg == WM_COMMAND && wParam == 210 && HIWORD(lParam) == EN_CHANGE) {
      // Counts notifications that arrive while WM_INITDIALOG is still on the stack; a posted
      // EN_CHANGE would come after inside is cleared and be missed.
      if (inside) ++nestedCalls;
      (guard ? guarded : unguarded)++;
      textSeen = w16test::ControlText(hDlg, 210);
      return TRUE;
    }
    if (msg == WM_INITDIALOG) {
      // Drops whatever was counted before this point, so that only the three writes below matter.
      unguarded = guarded = nestedCalls = 0;
      inside = true;
      guard = true;
      // As a 16-bit UINT, -5 is 0xFFFB; the TRUE makes it be written as "-5" and not as "65531".
      SetDlgItemInt(hDlg, 210, static_cast<UINT>(-5), TRUE);
      // Lowered after one write, which gives 1 guarded and 2 unguarded notifications, all 3 of
      // them nested.
      guard = false;
      SetDlgItemInt(hDlg, 210, static_cast<UINT>(-5), TRUE);  // the same text again
      SetDlgItemText(hDlg, 210, "-5");
      inside = false;
      EXPECT_EQ(LOWORD(lParam), 0);
    }
    return FALSE;
  };
  Run(100, "");
  EXPECT_EQ(guarded, 1);
  EXPECT_EQ(unguarded, 2);
  EXPECT_EQ(nestedCalls, 3);
  EXPECT_EQ(textSeen, "-5");
}

TEST_F(DialogTest, SetDlgItemIntWritesSignedAndUnsigned) {
  // The item functions need only a parent and a child with the id, so a static window can take the
  // dialog's place.
  HWND parent = CreateWindow("static", "", WS_POPUP, 0, 0, 100, 100, 0, 0, 0, nullptr);
  CreateWindow("edit", "", WS_CHILD, 0, 0, 50, 12, parent, 1, 0, nullptr);
  SetDlgItemInt(parent, 1, 0xFFFF, TRUE);
  EXPECT_EQ(w16test::ControlText(parent, 1), "-1");
  SetDlgItemInt(parent, 1, 0xFFFF, FALSE);
  EXPECT_EQ(w16test::ControlText(parent, 1), "65535");
  // 0x8000 is the lowest signed 16-bit value, whose magnitude 32768 does not fit the positive
  // range.
  SetDlgItemInt(parent, 1, 0x8000, TRUE);
  EXPECT_EQ(w16test::ControlText(parent, 1), "-32768");
}

TEST_F(DialogTest, GetDlgItemIntAcceptsAndRefusesAs16BitWindows) {
  // value holds the 16-bit pattern, so a signed -1 is 0xFFFF. Refused texts give 0, the same as a
  // valid "0", and only ok separates them. Accepted ranges are 0 to 65535 unsigned and -32768 to
  // 32767 signed.
  struct Case {
    const char* text;
    bool isSigned;
    bool ok;
    UINT value;
  } cases[] = {
      {"0", false, true, 0},
      {"65535", false, true, 65535},
      {"65536", false, false, 0},
      {"-1", false, false, 0},
      {"-1", true, true, 0xFFFF},
      {"-0", true, true, 0},
      {"32767", true, true, 32767},
      {"32768", true, false, 0},
      {"-32768", true, true, 0x8000},
      {"-32769", true, false, 0},
      {"  12", false, true, 12},   // leading blanks skipped
      {"\t12", true, true, 12},
      {"12  ", false, true, 12},   // trailing blanks accepted
      {"007", false, true, 7},
      {"12a", false, false, 0},    // any other trailing character refuses
      {"1 2", false, false, 0},
      {"a12", false, false, 0},
      {"", false, false, 0},
      {"   ", true, false, 0},
      {"+5", true, false, 0},
      {"- 5", true, false, 0},
      {"-", true, false, 0},
      {"99999999999", false, false, 0},
      {"1.5", false, false, 0},
  };
  HWND parent = CreateWindow("static", "", WS_POPUP, 0, 0, 100, 100, 0, 0, 0, nullptr);
  CreateWindow("edit", "", WS_CHILD, 0, 0, 50, 12, parent, 9, 0, nullptr);
  for (const Case& c : cases) {
    SetDlgItemText(parent, 9, c.text);
    // 2 is neither TRUE nor FALSE, so a call that leaves the flag unwritten fails in every case.
    BOOL translated = 2;
    const UINT v = GetDlgItemInt(parent, 9, &translated, c.isSigned);
    EXPECT_EQ(translated, c.ok ? TRUE : FALSE) << '"' << c.text << '"' << (c.isSigned ? " signed" : "");
    EXPECT_EQ(v, c.value) << '"' << c.text << '"';
  }
  BOOL translated = TRUE;
  EXPECT_EQ(GetDlgItemInt(parent, 77, &translated, FALSE), 0u);  // no such control
  EXPECT_FALSE(translated);
  // The control still holds "1.5" from the last case, so 0 is the refusal, reported without a flag
  // to write to.
  EXPECT_EQ(GetDlgItemInt(parent, 9, nullptr, FALSE), 0u);       // no flag wanted
}

TEST_F(DialogTest, GetDlgItemTextReturnsTheLengthCopied) {
  HWND parent = CreateWindow("static", "", WS_POPUP, 0, 0, 100, 100, 0, 0, 0, nullptr);
  CreateWindow("edit", "abcdef", WS_CHILD, 0, 0, 50, 12, parent, 9, 0, nullptr);
  // Filled without a terminator, so the string comparison depends on the call writing one: a size
  // of 4 leaves room for 3 characters and the zero.
  char text[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(GetDlgItemText(parent, 9, text, sizeof text), 3);
  EXPECT_STREQ(text, "abc");
  // A missing control must also empty the buffer, which still holds "abc" at this point.
  EXPECT_EQ(GetDlgItemText(parent, 10, text, sizeof text), 0);
  EXPECT_STREQ(text, "");
}

TEST_F(DialogTest, TabOrderFollowsTheTemplateAndWraps) {
  std::vector<int> order;
  Handler() = [&](HWND hDlg, UINT msg, WPARAM, LPARAM) -> BOOL {
    if (msg != WM_INITDIALOG) return FALSE;
    HWND h = GetNextDlgTabItem(hDlg, 0, FALSE);
    // The walk wraps and so never returns 0 by itself; 9 steps cover the eight tab stops and the
    // return to 210.
    for (int i = 0; i < 9 && h; ++i, h = GetNextDlgTabItem(hDlg, h, FALSE))
      order.push_back(GetDlgCtrlID(h));
    // TRUE asks for the previous stop, so going back from the first one wraps to the last, 2.
    EXPECT_EQ(GetDlgCtrlID(GetNextDlgTabItem(hDlg, GetDlgItem(hDlg, 210), TRUE)), 2);
    return FALSE;
  };
  Run(100, "");
  EXPECT_EQ(order, (std::vector<int>{210, 211, 200, 201, 250, 421, 1, 2, 210}));
}

}  // namespace
