// The control classes of PK3DUI as the effect dialogs use them: what moves them silently, what
// the user's actions notify, and Pk3dSetupSpin's stepping of the buddy edit.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "hostlibs/pk3dui.h"
#include "win16/testing.h"

namespace {

// One WM_COMMAND as ParentProc or ScriptedDialogProc received it. The capture and the check state
// are sampled inside the handler because both can differ once the control's own code goes on, for
// example after a hook has released a latched button.
struct Command {
  WPARAM id;
  LPARAM lParam;
  HWND capture;   // the capture while the parent handled it
  UINT checked;   // IsDlgButtonChecked of the control while the parent handled it
};

// A window procedure gets no pointer to the running test, so ParentProc leaves its records here in
// order of arrival. ControlTest::SetUp empties the list, and tests may empty it again to drop what
// their own preparation caused.
std::vector<Command> g_commands;
// Runs after the command has been recorded. Empty means the parent only records.
std::function<void(HWND, WPARAM)> g_onCommand;

// The parent hands every message to the library first, as the effect dialogs do.
LRESULT CALLBACK ParentProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  Pk3dDialogMessage(hwnd, msg, wParam, lParam);
  if (msg == WM_COMMAND) {
    // Recorded before the hook runs, so the snapshot shows the state the control had set by
    // itself, not what the hook made of it.
    g_commands.push_back({wParam, lParam, GetCapture(), IsDlgButtonChecked(hwnd, wParam)});
    if (g_onCommand) g_onCommand(hwnd, wParam);
    return 0;
  }
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

constexpr const char* kParentClass = "Pk3duiTestParent";
// Cast once so that a test can combine it with a position and compare the result with a recorded
// lParam: 5 | kFinal is a final report at position 5.
constexpr LPARAM kFinal = static_cast<LPARAM>(PK_MOVER_FINAL);

// Looks the class up before registering it, because many tests call this in one process and a
// second registration of the same name would fail. It returns true whether the class was there
// already or has just been added.
bool RegisterParentClass() {
  WNDCLASS wc{};
  // The class is registered with instance 0, while IconButtonPicture creates its parent with a
  // module's instance. A global class is found from either.
  wc.style = CS_GLOBALCLASS;
  wc.lpfnWndProc = ParentProc;
  wc.lpszClassName = kParentClass;
  WNDCLASS existing{};
  return GetClassInfo(0, kParentClass, &existing) || RegisterClass(&wc) != 0;
}

// Gives each test a fresh visible parent window and an empty command record. Tests put controls on
// the parent with Make, drive them by sending messages directly, and read what the parent was told
// through Notifications or g_commands.
class ControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so the tests can use parent_
    // without checking it.
    ASSERT_TRUE(RegisterParentClass());
    parent_ = CreateWindow(kParentClass, "parent", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 400, 300, 0,
                           0, 0, nullptr);
    ASSERT_NE(parent_, 0);
    g_commands.clear();
    g_onCommand = nullptr;
  }
  void TearDown() override {
    // The hook goes first, so that no message sent while the windows are torn down can run it.
    g_onCommand = nullptr;
    w16test::ResetUser();
  }

  // Every control lands at the same place. This does no harm, since the tests send messages to a
  // window handle and never depend on which window lies under a point. For a child window the menu
  // argument carries the control id.
  HWND Make(const char* className, const char* text, int id, int width = 100, int height = 20) {
    HWND hwnd = CreateWindow(className, text, WS_CHILD | WS_VISIBLE, 10, 10, width, height,
                             parent_, static_cast<HMENU>(id), 0, nullptr);
    EXPECT_NE(hwnd, 0) << className;
    return hwnd;
  }

  // Press and release at one point in the control's client coordinates, sent synchronously: when
  // it returns, any notification the control sent during the click is already in g_commands.
  static void Click(HWND hwnd, int x, int y) {
    SendMessage(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELONG(x, y));
    SendMessage(hwnd, WM_LBUTTONUP, 0, MAKELONG(x, y));
  }

  // The lParams of one control's commands in order of arrival. Comparing the whole vector also
  // catches an extra, missing or misplaced notification.
  static std::vector<LPARAM> Notifications(WPARAM id) {
    std::vector<LPARAM> out;
    for (const Command& c : g_commands)
      if (c.id == id) out.push_back(c.lParam);
    return out;
  }

  HWND parent_ = 0;
};

TEST_F(ControlTest, EveryClassIsRegisteredGlobally) {
  for (const char* name :
       {"Pk3dMover", "Pk3dIconButton", "Pk3dSlider2", "PK3dSpinButton", "PKSpinButton", "Pk_Check"}) {
    WNDCLASS wc{};
    ASSERT_TRUE(GetClassInfo(0, name, &wc)) << name;
    // The global style lets dialogs of other modules create these controls by class name.
    EXPECT_TRUE(wc.style & CS_GLOBALCLASS) << name;
  }
}

// ---- Pk3dMover ----

TEST_F(ControlTest, MoverRangeAndPositionMessagesDoNotNotify) {
  HWND mover = Make("Pk3dMover", "", 230);
  EXPECT_EQ(SendMessage(mover, PKM_MOVER_GETRANGE, 0, 0), 0);
  SendMessage(mover, PKM_MOVER_SETRANGE, 1, 9);
  EXPECT_EQ(SendMessage(mover, PKM_MOVER_GETRANGE, 0, 0), 9);
  SendMessage(mover, PKM_MOVER_SETPOS, 1, 4);
  EXPECT_EQ(SendMessage(mover, PKM_MOVER_GETPOS, 0, 0), 4);
  SendMessage(mover, PKM_MOVER_SETPOS, 1, 20);  // beyond the range
  EXPECT_EQ(SendMessage(mover, PKM_MOVER_GETPOS, 0, 0), 9);
  SendMessage(mover, PKM_MOVER_SETRANGE, 1, 3);  // the position follows a smaller range
  EXPECT_EQ(SendMessage(mover, PKM_MOVER_GETPOS, 0, 0), 3);
  EXPECT_TRUE(g_commands.empty());
}

TEST_F(ControlTest, MoverScriptedDragTracksThenSetsBit31OnTheRelease) {
  HWND mover = Make("Pk3dMover", "", 231);
  SendMessage(mover, PKM_MOVER_SETRANGE, 1, 9);
  // wParam is the position to go to and a nonzero lParam marks the release, as in the last step
  // below. With the range at 9, the step to 12 is reported as 9.
  SendMessage(mover, WM_SCRIPT_DRAG, 2, 0);
  SendMessage(mover, WM_SCRIPT_DRAG, 2, 0);  // a step that stays is reported too
  SendMessage(mover, WM_SCRIPT_DRAG, 12, 0);  // clamped
  SendMessage(mover, WM_SCRIPT_DRAG, 5, 1);
  EXPECT_EQ(Notifications(231), (std::vector<LPARAM>{2, 2, 9, 5 | kFinal}));
  EXPECT_EQ(SendMessage(mover, PKM_MOVER_GETPOS, 0, 0), 5);
}

TEST_F(ControlTest, MoverMouseDragMapsTheTrackAndReleasesTheCaptureBeforeTheFinal) {
  HWND mover = Make("Pk3dMover", "", 230, 100, 20);
  SendMessage(mover, PKM_MOVER_SETRANGE, 1, 9);
  // The press itself reports 0 although the mover already stands there. The next two moves also
  // map to 0 and add nothing, so the list below starts with a single 0.
  SendMessage(mover, WM_LBUTTONDOWN, MK_LBUTTON, MAKELONG(0, 10));
  EXPECT_EQ(GetCapture(), mover);
  SendMessage(mover, WM_MOUSEMOVE, MK_LBUTTON, MAKELONG(0, 10));  // no change: no report
  SendMessage(mover, WM_MOUSEMOVE, MK_LBUTTON, MAKELONG(-30, 10));  // outside, captured
  SendMessage(mover, WM_MOUSEMOVE, MK_LBUTTON, MAKELONG(500, 10));
  // x 50 is the middle of the 100 pixels, 4.5 on a range of 9, and is reported as 5. The final
  // report uses the release point, not the last tracked position, which was 9.
  SendMessage(mover, WM_LBUTTONUP, 0, MAKELONG(50, 10));
  ASSERT_EQ(Notifications(230), (std::vector<LPARAM>{0, 9, 5 | kFinal}));
  // The second report, position 9, comes from the middle of the drag, so the capture is still
  // held. By the final report it is gone, and a handler that starts something long does not hold
  // the mouse.
  EXPECT_EQ(g_commands[1].capture, mover);
  EXPECT_EQ(g_commands.back().capture, 0);
}

TEST_F(ControlTest, DisabledMoverAndSliderTakeNoUserMoves) {
  HWND mover = Make("Pk3dMover", "", 230);
  HWND slider = Make("Pk3dSlider2", "1,100,11", 260);
  SendMessage(mover, PKM_MOVER_SETRANGE, 1, 9);
  EnableWindow(mover, FALSE);
  EnableWindow(slider, FALSE);
  // Leaves only what the user moves below may cause.
  g_commands.clear();
  // Tries both routes a user move can take, the scripted message and the real mouse messages.
  // Neither may notify or move the control: the mover stays at 0 and the slider at its minimum, 1.
  for (HWND hwnd : {mover, slider}) {
    SendMessage(hwnd, WM_SCRIPT_DRAG, 3, 1);
    Click(hwnd, 50, 10);
  }
  EXPECT_TRUE(g_commands.empty());
  EXPECT_EQ(SendMessage(mover, PKM_MOVER_GETPOS, 0, 0), 0);
  EXPECT_EQ(SendMessage(slider, PKM_SLIDER_GETPOS, 0, 0), 1);
}

TEST_F(ControlTest, MoverThumbIsDrawnAtItsPosition) {
  HWND mover = Make("Pk3dMover", "", 230, 100, 20);
  SendMessage(mover, PKM_MOVER_SETRANGE, 1, 9);
  UpdateWindow(mover);
  const COLORREF white = RGB(255, 255, 255);
  EXPECT_EQ(w16test::WindowPixel(mover, 0, 10), white);  // the thumb's lit edge at the left
  SendMessage(mover, PKM_MOVER_SETPOS, 1, 9);
  // UpdateWindow paints only when some area is invalid, so this also relies on the position change
  // having caused the redraw.
  UpdateWindow(mover);
  EXPECT_NE(w16test::WindowPixel(mover, 0, 10), white);
  EXPECT_EQ(w16test::WindowPixel(mover, 92, 10), white);  // 100 - thumb width 8
}

// ---- what the library draws ----

int CountPixels(HWND hwnd, COLORREF colour) {
  int n = 0;
  for (int y = 0; y < w16test::WindowSurfaceHeight(hwnd); ++y)
    for (int x = 0; x < w16test::WindowSurfaceWidth(hwnd); ++x)
      n += w16test::WindowPixel(hwnd, x, y) == colour;
  return n;
}

TEST_F(ControlTest, KeyButtonsShowTheSelectedKeyPressedInAndTheFrameHasNoCaption) {
  const COLORREF white = RGB(255, 255, 255), shadow = RGB(128, 128, 128), black = RGB(0, 0, 0);
  auto make = [&](const char* text, int id, DWORD style, int x, int width, int height) {
    HWND h = CreateWindow("button", text, WS_CHILD | WS_VISIBLE | style, x, 100, width, height,
                          parent_, static_cast<HMENU>(id), 0, nullptr);
    EXPECT_NE(h, 0);
    return h;
  };
  // Owner-drawn buttons are painted by way of WM_DRAWITEM to the parent, which ParentProc hands to
  // the library. That is how the library comes to draw them in a plain window.
  HWND start = make("@&Start@3,4@8,BA_Y+6", 9900, BS_OWNERDRAW, 10, 58, 28);
  HWND end = make("@&End@3,4@8,BA_Y+6", 9901, BS_OWNERDRAW, 80, 58, 28);
  HWND frame = make("@2@2", 9999, BS_GROUPBOX, 150, 100, 60);
  HWND titled = make("Title", 9998, BS_GROUPBOX, 260, 100, 60);
  // The parent is no dialog and would never get this message by itself. It is sent after the
  // controls exist, so that the library can find them when it picks the selected key button.
  SendMessage(parent_, WM_INITDIALOG, 0, 0);
  // Invalidates all four controls before updating them, so that the pixels read afterwards are
  // current even for a control that nothing else marked for repainting.
  auto paint = [&] {
    for (HWND h : {start, end, frame, titled}) {
      InvalidateRect(h, nullptr, TRUE);
      UpdateWindow(h);
    }
  };
  paint();
  // The face's top-left edge: shadow when pressed in, lit when raised.
  EXPECT_EQ(w16test::WindowPixel(start, 1, 1), shadow) << "Start is selected at the start";
  EXPECT_EQ(w16test::WindowPixel(end, 1, 1), white);
  // An outline one pixel wide around 58 by 28 takes at most 2 * (58 + 28) = 172 black pixels.
  // Anything above that must be the caption.
  EXPECT_GT(CountPixels(start, black), 2 * (58 + 28)) << "the caption beside the outline";
  Click(end, 5, 5);
  paint();
  EXPECT_EQ(w16test::WindowPixel(start, 1, 1), white);
  EXPECT_EQ(w16test::WindowPixel(end, 1, 1), shadow) << "the clicked key button is selected";

  // A framing group box draws its frame only; its text stays for whoever reads it.
  EXPECT_EQ(CountPixels(frame, black), 0);
  EXPECT_GT(CountPixels(titled, black), 0) << "an ordinary group box shows its caption";
  EXPECT_GT(CountPixels(frame, shadow), 0);
  char text[16] = {};
  GetWindowText(frame, text, sizeof text);
  EXPECT_STREQ(text, "@2@2");
}

TEST_F(ControlTest, CheckBoxDrawsItsLabelGreyWhileDisabled) {
  HWND check = Make("Pk_Check", "Statio&nary", 421, 120, 20);
  UpdateWindow(check);
  const COLORREF black = RGB(0, 0, 0), shadow = RGB(128, 128, 128);
  // Counts from x 20 on, to leave out the box and its mark at the left.
  int labelInk = 0;
  for (int y = 0; y < 20; ++y)
    for (int x = 20; x < 120; ++x) labelInk += w16test::WindowPixel(check, x, y) == black;
  EXPECT_GT(labelInk, 20) << "the label right of the box";
  EnableWindow(check, FALSE);
  UpdateWindow(check);
  int grey = 0, ink = 0;
  for (int y = 0; y < 20; ++y)
    for (int x = 20; x < 120; ++x) {
      grey += w16test::WindowPixel(check, x, y) == shadow;
      ink += w16test::WindowPixel(check, x, y) == black;
    }
  EXPECT_EQ(ink, 0);
  // The same number of grey pixels as there were black ones: the disabled label is the same text
  // in another colour, with no second, shifted copy.
  EXPECT_EQ(grey, labelInk);
}

// Does without the fixture because the button needs a parent and an instance from the module that
// holds its bitmap. It therefore does its own clean-up at the end.
TEST(IconButtonPicture, ShowsItsBitmapPressedInWhileLatched) {
  // The module path matters only while LoadLibrary searches, and is emptied again so that later
  // loads are not affected.
  w16test::SetModulePath(std::string(FX_PLUGIN_DIR) + "/test");
  HINSTANCE module = LoadLibrary("pk3dui_dialogs");
  w16test::SetModulePath("");
  // LoadLibrary reports failure in 16-bit Windows by a value below 32, not only by 0.
  ASSERT_GE(module, 32);
  ASSERT_TRUE(RegisterParentClass());
  // Taken after the module is loaded and the class registered, so that the comparison at the end
  // covers only what the two windows create and release.
  const long objects = w16test::LiveGdiObjects();
  HWND parent = CreateWindow(kParentClass, "", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 100, 100,
                             0, 0, module, nullptr);
  HWND button = CreateWindow("Pk3dIconButton", "400,0,0,17,17;400,0,0,17,17",
                             WS_CHILD | WS_VISIBLE, 0, 0, 24, 24, parent, static_cast<HMENU>(291),
                             module, nullptr);
  ASSERT_NE(button, 0);
  UpdateWindow(button);
  // The bitmap's lit corner (2, 1) and a pixel of its triangle (7, 4), centred at (3, 3).
  EXPECT_EQ(w16test::WindowPixel(button, 5, 4), RGB(255, 255, 255));
  // The triangle's pixel (7, 4) moved by the centring offset (3, 3) gives (10, 7). Latched, the
  // picture moves one further each way, so the same pixel is looked for at (11, 8).
  EXPECT_EQ(w16test::WindowPixel(button, 10, 7), RGB(0, 0, 0));
  // Latches the button without a click, so only the drawing is tested here.
  SendMessage(button, BM_SETCHECK, 1, 0);
  UpdateWindow(button);
  EXPECT_EQ(w16test::WindowPixel(button, 6, 5), RGB(255, 255, 255)) << "one pixel on";
  EXPECT_EQ(w16test::WindowPixel(button, 11, 8), RGB(0, 0, 0));
  EnableWindow(button, FALSE);
  UpdateWindow(button);
  EXPECT_EQ(w16test::WindowPixel(button, 11, 8), RGB(128, 128, 128)) << "grey while disabled";
  DestroyWindow(parent);
  EXPECT_EQ(w16test::LiveGdiObjects(), objects) << "the bitmap goes with the button";
  FreeLibrary(module);
  w16test::ResetUser();
}

// ---- Pk3dSlider2 ----

TEST_F(ControlTest, SliderTakesItsRangeFromItsTextAndStartsAtTheMinimum) {
  struct Case {
    const char* text;
    i16 minimum, maximum;
  };
  const Case cases[] = {
      {"1,100,11", 1, 100}, {"-128,127,8", -128, 127}, {"0,255,8", 0, 255},
      {"50,10,3", 10, 50},  {"2,50", 2, 50},          {"abc", 0, 100},
  };
  // Swapped bounds are put in order, so 50 and 10 give 10 to 50. A missing third number does no
  // harm, and text without numbers falls back to 0 to 100.
  for (const Case& c : cases) {
    HWND slider = Make("Pk3dSlider2", c.text, 260);
    LRESULT range = SendMessage(slider, PKM_SLIDER_GETRANGE, 0, 0);
    // The range comes as two signed words packed in one result. Without the cast -128 would read
    // as 65408.
    EXPECT_EQ(static_cast<i16>(LOWORD(range)), c.minimum) << c.text;
    EXPECT_EQ(static_cast<i16>(HIWORD(range)), c.maximum) << c.text;
    EXPECT_EQ(SendMessage(slider, PKM_SLIDER_GETPOS, 0, 0), c.minimum) << c.text;
    // The next round uses the same id again, so the old slider has to go first.
    DestroyWindow(slider);
  }
}

TEST_F(ControlTest, SliderSetPositionClampsAndDoesNotNotify) {
  HWND slider = Make("Pk3dSlider2", "-100,100,11", 261);
  // The negative position travels in an unsigned wParam and must come back with its sign.
  SendMessage(slider, PKM_SLIDER_SETPOS, static_cast<WPARAM>(-40), 0);
  EXPECT_EQ(SendMessage(slider, PKM_SLIDER_GETPOS, 0, 0), -40);
  SendMessage(slider, PKM_SLIDER_SETPOS, 300, 0);
  EXPECT_EQ(SendMessage(slider, PKM_SLIDER_GETPOS, 0, 0), 100);
  SetWindowText(slider, "1,5,5");  // a new range pulls the position in
  EXPECT_EQ(SendMessage(slider, PKM_SLIDER_GETPOS, 0, 0), 5);
  EXPECT_TRUE(g_commands.empty());
}

TEST_F(ControlTest, SliderDragSendsTrackingCodesThenCode4WithSignedPositions) {
  HWND slider = Make("Pk3dSlider2", "-100,100,11", 262);
  // With a minimum of -100, the step to -150 is clamped and reported as -100.
  for (i16 p : {-150, 30}) SendMessage(slider, WM_SCRIPT_DRAG, static_cast<WPARAM>(p), 0);
  SendMessage(slider, WM_SCRIPT_DRAG, 70, 1);
  std::vector<LPARAM> got = Notifications(262);
  // Fatal, because the loop below indexes expected by the number of reports and must not run past
  // its three entries.
  ASSERT_EQ(got.size(), 3u);
  const struct {
    WORD code;
    i16 position;
  } expected[] = {{PK_SLIDER_TRACKING, -100}, {PK_SLIDER_TRACKING, 30}, {PK_SLIDER_FINAL, 70}};
  for (size_t i = 0; i < got.size(); ++i) {
    // A slider report has the code in the low word and the position in the high word. The position
    // is signed: -100 is stored as 65436 and needs the cast to i16.
    EXPECT_EQ(LOWORD(got[i]), expected[i].code) << i;
    EXPECT_EQ(static_cast<i16>(HIWORD(got[i])), expected[i].position) << i;
  }
  EXPECT_EQ(SendMessage(slider, PKM_SLIDER_GETPOS, 0, 0), 70);
}

TEST_F(ControlTest, SliderMouseDragEndsWithCode4AtTheReleasePoint) {
  HWND slider = Make("Pk3dSlider2", "0,10,11", 260, 106, 20);
  SendMessage(slider, WM_LBUTTONDOWN, MK_LBUTTON, MAKELONG(3, 5));
  // No move comes between press and release, and x 200 lies beyond the 106-pixel control. The
  // final position is still taken from the release point and clamped to 10.
  SendMessage(slider, WM_LBUTTONUP, 0, MAKELONG(200, 5));
  std::vector<LPARAM> got = Notifications(260);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], MAKELONG(PK_SLIDER_TRACKING, 0));
  EXPECT_EQ(got[1], MAKELONG(PK_SLIDER_FINAL, 10));
  EXPECT_EQ(g_commands.back().capture, 0);
}

// ---- PK3dSpinButton and Pk3dSetupSpin ----

class SpinTest : public ControlTest {
 protected:
  void SetUp() override {
    ControlTest::SetUp();
    edit_ = Make("edit", "", 210, 40, 20);
    spin_ = Make("PK3dSpinButton", "", 270, 16, 24);
  }
  // Setting the text makes the edit send EN_CHANGE itself. Clearing afterwards leaves only the
  // changes that later spin steps cause.
  void Show(const char* text) {
    SetDlgItemText(parent_, 210, text);
    g_commands.clear();
  }
  std::string Text() { return w16test::ControlText(parent_, 210); }
  // For an edit control the high word of lParam holds the notification code. Filtering by id and
  // code keeps other commands out of the count.
  int EditChanges() {
    int n = 0;
    for (const Command& c : g_commands)
      if (c.id == 210 && HIWORD(c.lParam) == EN_CHANGE) ++n;
    return n;
  }
  HWND edit_ = 0, spin_ = 0;
};

TEST_F(SpinTest, StepsTheBuddyEditWithinTheRangeAndTheDialogGetsEnChange) {
  // The arguments after the spin are the minimum, the maximum, the buddy's control id and the
  // starting value.
  ASSERT_EQ(Pk3dSetupSpin(spin_, -2, 2, 210, 1), 1);
  EXPECT_EQ(SendMessage(spin_, PKM_SPIN_GETBUDDY, 0, 0), 210);
  struct Case {
    const char* shown;
    bool up;
    const char* after;  // nullptr: the edit is left alone
  };
  const Case cases[] = {
      {"1", true, "2"},    {"2", true, nullptr},  // at the top: nothing written
      {"-1", false, "-2"}, {"-2", false, nullptr},
      {"-1", true, "0"},   // goes on from a typed value
      {"7", false, "2"},   // a typed value outside the range is pulled in
      {"-9", true, "-2"},
  };
  // The step is taken first and the result clamped afterwards: 7 down is 6, pulled in to 2.
  // Clamping first would give 1. In the same way -9 up is -8, pulled in to -2.
  for (const Case& c : cases) {
    Show(c.shown);
    SendMessage(spin_, WM_SCRIPT_SPIN, c.up ? 1 : 0, 0);
    EXPECT_EQ(Text(), c.after ? c.after : c.shown) << c.shown << (c.up ? " up" : " down");
    // At a limit nothing is written at all, so the dialog gets no EN_CHANGE for a value that stays
    // the same.
    EXPECT_EQ(EditChanges(), c.after ? 1 : 0) << c.shown;
    EXPECT_TRUE(Notifications(270).empty()) << "the spin itself never notifies";
  }
}

TEST_F(SpinTest, UnreadableTextStepsFromTheLastValue) {
  Pk3dSetupSpin(spin_, 0, 360, 210, 40);
  // Text that is no number makes the spin use the value it remembers, 40 from the set-up, so a
  // step up writes 41. That step is remembered in turn: from an empty edit, a step down leads to
  // 40.
  Show("abc");
  SendMessage(spin_, WM_SCRIPT_SPIN, 1, 0);
  EXPECT_EQ(Text(), "41");
  Show("");
  SendMessage(spin_, WM_SCRIPT_SPIN, 0, 0);
  EXPECT_EQ(Text(), "40");
  EXPECT_EQ(SendMessage(spin_, PKM_SPIN_GETVALUE, 0, 0), 40);
}

TEST_F(SpinTest, MousePressOnEitherHalfSteps) {
  Pk3dSetupSpin(spin_, 1, 100, 210, 50);
  Show("50");
  // The spin is 24 pixels high, so y 2 is in the upper half and steps up, while y 20 steps down.
  // The step happens on the press, and no release is needed before the next one: 50, 51, 50, 49.
  SendMessage(spin_, WM_LBUTTONDOWN, MK_LBUTTON, MAKELONG(8, 2));
  EXPECT_EQ(Text(), "51");
  SendMessage(spin_, WM_LBUTTONDOWN, MK_LBUTTON, MAKELONG(8, 20));
  SendMessage(spin_, WM_LBUTTONDOWN, MK_LBUTTON, MAKELONG(8, 20));
  EXPECT_EQ(Text(), "49");
}

TEST_F(SpinTest, UnboundSpinAndSetupOnOtherWindows) {
  Show("5");
  SendMessage(spin_, WM_SCRIPT_SPIN, 1, 0);
  EXPECT_EQ(Text(), "5");
  EXPECT_EQ(EditChanges(), 0);
  EXPECT_EQ(SendMessage(spin_, PKM_SPIN_GETBUDDY, 0, 0), 0);
  // The set-up returns 0 for a window that is no spin button and for a null handle.
  EXPECT_EQ(Pk3dSetupSpin(edit_, 0, 10, 210, 1), 0);
  EXPECT_EQ(Pk3dSetupSpin(0, 0, 10, 210, 1), 0);
  // The set-up itself writes nothing into the edit.
  Pk3dSetupSpin(spin_, 0, 10, 210, 3);
  EXPECT_EQ(Text(), "5");
  EXPECT_EQ(EditChanges(), 0);
}

// ---- PKSpinButton ----

TEST_F(ControlTest, PlainSpinNotifiesUpAndDown) {
  HWND spin = Make("PKSpinButton", "", 272, 16, 24);
  SendMessage(spin, WM_SCRIPT_SPIN, 1, 0);
  SendMessage(spin, WM_SCRIPT_SPIN, 0, 0);
  SendMessage(spin, WM_LBUTTONDOWN, MK_LBUTTON, MAKELONG(8, 3));
  SendMessage(spin, WM_LBUTTONDOWN, MK_LBUTTON, MAKELONG(8, 21));
  // This class has no buddy and leaves the stepping to the parent: the low word of lParam is the
  // spin's handle, the high word 1 for up and 0 for down.
  EXPECT_EQ(Notifications(272),
            (std::vector<LPARAM>{MAKELONG(spin, 1), MAKELONG(spin, 0), MAKELONG(spin, 1),
                                 MAKELONG(spin, 0)}));
}

// ---- Pk_Check ----

TEST_F(ControlTest, CheckBoxSetSilentlyReadAndToggledByAClick) {
  HWND check = Make("Pk_Check", "Statio&nary", 421, 100, 18);
  EXPECT_EQ(IsDlgButtonChecked(parent_, 421), 0u);
  // Any nonzero state counts as checked, so 5 reads back as 1. It comes last on purpose for what
  // follows: the box is checked when the first click arrives.
  for (WPARAM state : {1, 0, 5}) {
    SendMessage(check, PKM_CHECK_SETSTATE, state, 0);
    EXPECT_EQ(IsDlgButtonChecked(parent_, 421), state ? 1u : 0u);
  }
  EXPECT_TRUE(g_commands.empty());

  Click(check, 5, 9);
  ASSERT_EQ(Notifications(421), (std::vector<LPARAM>{MAKELONG(check, BN_CLICKED)}));
  // The click turns the checked box off before it notifies, so the parent already reads 0. The
  // second click turns it on again.
  EXPECT_EQ(g_commands[0].checked, 0u) << "the new state is readable in the notification";
  EXPECT_EQ(g_commands[0].capture, 0);
  Click(check, 5, 9);
  EXPECT_EQ(IsDlgButtonChecked(parent_, 421), 1u);
  EXPECT_EQ(g_commands.size(), 2u);
}

TEST_F(ControlTest, ReleaseOutsideIsNoClick) {
  HWND check = Make("Pk_Check", "", 421, 100, 18);
  HWND play = Make("Pk3dIconButton", "400,0,0,17,17;400,0,0,17,17", 291, 24, 24);
  for (HWND hwnd : {check, play}) {
    // Leaving the control before the release cancels the click but must still give up the capture.
    // The second release is inside, yet has no press of its own and must be ignored too.
    SendMessage(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELONG(5, 5));
    SendMessage(hwnd, WM_LBUTTONUP, 0, MAKELONG(-20, 5));
    EXPECT_EQ(GetCapture(), 0);
    SendMessage(hwnd, WM_LBUTTONUP, 0, MAKELONG(5, 5));  // no press before it
  }
  EXPECT_TRUE(g_commands.empty());
  EXPECT_EQ(IsDlgButtonChecked(parent_, 421), 0u);
  EXPECT_EQ(IsDlgButtonChecked(parent_, 291), 0u);
}

// ---- Pk3dIconButton ----

TEST_F(ControlTest, IconButtonLatchesOnAClickAndCheckDlgButtonReleasesIt) {
  HWND play = Make("Pk3dIconButton", "400,0,0,17,17;400,0,0,17,17", 291, 24, 24);
  Click(play, 12, 12);
  ASSERT_EQ(Notifications(291), (std::vector<LPARAM>{MAKELONG(play, BN_CLICKED)}));
  EXPECT_EQ(g_commands[0].checked, 1u) << "latched before the notification";
  EXPECT_EQ(g_commands[0].capture, 0);
  EXPECT_EQ(IsDlgButtonChecked(parent_, 291), 1u);
  // The click only latches the button; letting it go is the parent's job.
  CheckDlgButton(parent_, 291, 0);
  EXPECT_EQ(IsDlgButtonChecked(parent_, 291), 0u);
}

TEST_F(ControlTest, IconButtonReleasedInsideItsNotificationStaysReleased) {
  HWND play = Make("Pk3dIconButton", "400,0,0,17,17;400,0,0,17,17", 292, 24, 24);
  g_onCommand = [](HWND hwnd, WPARAM id) { CheckDlgButton(hwnd, id, 0); };  // the play loop's end
  Click(play, 12, 12);
  EXPECT_EQ(Notifications(292).size(), 1u);
  // The hook clears the latch while the button is still busy with its click. This fails if the
  // button sets its state again after the notification returns, so the latch must be set before
  // it.
  EXPECT_EQ(IsDlgButtonChecked(parent_, 292), 0u);
}

// ---- in a dialog, driven by the scripted user ----

struct DialogRecord {
  std::vector<Command> commands;
  bool playLoopSawClick = false;
  std::string editAtEnd;
};
// ScriptedDialogProc uses this without a null check, so it has to point to a record for as long as
// the dialog runs.
DialogRecord* g_dialog = nullptr;

// Sets the controls up as the effect dialogs do, records every command, and answers the play
// button with a loop that polls the dialog for a mouse press, as the play loop does.
BOOL CALLBACK ScriptedDialogProc(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG:
      SendDlgItemMessage(hDlg, 230, PKM_MOVER_SETRANGE, 1, 9);
      Pk3dSetupSpin(GetDlgItem(hDlg, 270), 1, 100, 210, 5);
      // Pk3dSetupSpin writes nothing into the edit, so the starting value is shown here. That
      // causes an EN_CHANGE, which the next line drops, so that only the script's actions are
      // counted.
      SetDlgItemInt(hDlg, 210, 5, FALSE);
      g_dialog->commands.clear();
      return 0;
    case WM_COMMAND:
      g_dialog->commands.push_back(
          {wParam, lParam, GetCapture(), IsDlgButtonChecked(hDlg, wParam)});
      if (wParam == 291) {
        // The limit of 50 polls makes a press that never arrives end in a failed check, not in a
        // hanging test. The filter takes button presses only and leaves other messages queued.
        for (int poll = 0; poll < 50 && !g_dialog->playLoopSawClick; ++poll) {
          MSG m{};
          if (PeekMessage(&m, hDlg, WM_LBUTTONDOWN, WM_LBUTTONDOWN, PM_REMOVE | PM_NOYIELD))
            g_dialog->playLoopSawClick = true;
        }
        CheckDlgButton(hDlg, 291, 0);
      }
      if (wParam == IDCANCEL) {
        // Read before EndDialog, while the edit still exists.
        g_dialog->editAtEnd = w16test::ControlText(hDlg, 210);
        EndDialog(hDlg, IDCANCEL);
      }
      return 1;
    default:
      return 0;
  }
}

TEST(ScriptedDialog, TheScriptedUserDrivesEveryControl) {
  w16test::SetModulePath(std::string(FX_PLUGIN_DIR) + "/test");
  HINSTANCE module = LoadLibrary("pk3dui_dialogs");
  w16test::SetModulePath("");
  ASSERT_GE(module, 32);
  // SetScript returns an error text, empty when the script was accepted. The order matters near
  // the end: the click on 291 starts the polling loop, and the mousedown after it is the press
  // that loop waits for.
  ASSERT_EQ(w16test::SetScript("drag 230 3 7\n"
                               "drag 260 40 50\n"
                               "spin 270 up 2\n"
                               "spin 272 down\n"
                               "click 421\n"
                               "click 291\n"
                               "mousedown dialog 4 4\n"
                               "mouseup dialog 4 4\n"),
            "");
  DialogRecord record;
  g_dialog = &record;
  EXPECT_EQ(DialogBox(module, MAKEINTRESOURCE(100), 0, ScriptedDialogProc), IDCANCEL);
  g_dialog = nullptr;

  auto lParams = [&](WPARAM id) {
    std::vector<LPARAM> out;
    for (const Command& c : record.commands)
      if (c.id == id) out.push_back(c.lParam);
    return out;
  };
  EXPECT_EQ(lParams(230), (std::vector<LPARAM>{3, 7 | kFinal}));
  EXPECT_EQ(lParams(260), (std::vector<LPARAM>{MAKELONG(PK_SLIDER_TRACKING, 40),
                                               MAKELONG(PK_SLIDER_FINAL, 50)}));
  int editChanges = 0;
  for (LPARAM l : lParams(210)) editChanges += HIWORD(l) == EN_CHANGE;
  // The edit starts at 5, and two steps up write 6 and 7, each with its own EN_CHANGE.
  EXPECT_EQ(editChanges, 2) << "one EN_CHANGE per spin step";
  EXPECT_EQ(record.editAtEnd, "7");
  EXPECT_TRUE(lParams(270).empty());
  ASSERT_EQ(lParams(272).size(), 1u);
  EXPECT_EQ(HIWORD(lParams(272)[0]), PK_SPIN_DOWN);
  ASSERT_EQ(lParams(421).size(), 1u);
  EXPECT_EQ(HIWORD(lParams(421)[0]), BN_CLICKED);
  for (const Command& c : record.commands) {
    if (c.id == 421) {
      EXPECT_EQ(c.checked, 1u);
    }
  }
  ASSERT_EQ(lParams(291).size(), 1u);
  EXPECT_TRUE(record.playLoopSawClick) << "the press on the dialog reached the dialog";
  FreeLibrary(module);
  w16test::ResetUser();
}

}  // namespace
