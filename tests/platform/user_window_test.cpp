// Windows: classes, creation and destruction order, window words, geometry with and without a
// caption, focus and activation messages, finding windows under a point, painting with an
// update region, and pointers carried in LPARAM.
#include "user_test_support.h"

namespace {

using namespace usertest;

// Creates windows of a class whose procedure logs each message before handing it to DefWindowProc,
// then checks USER calls against return values, geometry, pixels and that log. A test builds its
// windows with Make, acts on them, and reads the log through Count, MessagesOf or by index.
// Creation logs messages too, so a test that compares exact sequences or indexes the log clears it
// just before the call it examines. The base fixture empties the log and resets the user state
// before each test, but the recording class stays registered.
class WindowTest : public UserTest {
 protected:
  void SetUp() override {
    UserTest::SetUp();
    WNDCLASS wc{};
    wc.lpfnWndProc = RecordingWindowProc;
    // Room for two words, at offsets 0 and 2. WindowWords depends on this size: a word at offset 3
    // would need bytes 3 and 4, and byte 4 is past the end.
    wc.cbWndExtra = 4;
    // The paint test reads this brush back as RGB(192, 192, 192) after the background is erased.
    wc.hbrBackground = GetStockObject(LTGRAY_BRUSH);
    wc.lpszClassName = "UserTestRecorder";
    // Make creates its windows with instance 0 and the class test with the module's instance; a
    // global class serves both.
    wc.style = CS_GLOBALCLASS;
    // The result is not checked, because from the second test on the class is already there.
    RegisterClass(&wc);  // kept from one test to the next
  }
  // For a child window the menu argument carries the control id, which is what GetDlgItem and
  // GWW_ID look up. The creation messages are already in the log when this returns.
  HWND Make(DWORD style, int x, int y, int w, int h, HWND parent = 0, int id = 0) {
    HWND hwnd = CreateWindow("UserTestRecorder", "", style, x, y, w, h, parent,
                             static_cast<HMENU>(id), 0, nullptr);
    EXPECT_TRUE(hwnd);
    return hwnd;
  }
  // The procedure logs on entry, so a message sent while another is being handled stands after the
  // outer one.
  std::vector<UINT> MessagesOf(HWND hwnd) {
    std::vector<UINT> v;
    for (const Seen& s : Log())
      if (s.hwnd == hwnd) v.push_back(s.msg);
    return v;
  }
};

// Differs from the recording procedure so that GetClassInfo can be seen to return this class's own
// record; its windows leave nothing in the log.
LRESULT CALLBACK OtherProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

TEST_F(WindowTest, ClassesLocalGlobalAndWithoutCase) {
  // A global class registered without an instance serves every instance, by any case.
  EXPECT_TRUE(CreateWindow("usertestRECORDER", "", WS_POPUP, 0, 0, 1, 1, 0, 0, module(), nullptr));
  WNDCLASS local{};
  local.lpfnWndProc = OtherProc;
  local.lpszClassName = "UserTestLocal";
  // Without CS_GLOBALCLASS the class belongs to this instance alone, which the lookups with
  // instance 0 below rely on.
  local.hInstance = module();
  ASSERT_TRUE(RegisterClass(&local));
  EXPECT_FALSE(RegisterClass(&local));  // twice for one instance
  WNDCLASS info{};
  EXPECT_TRUE(GetClassInfo(module(), "USERTESTLOCAL", &info));
  const WNDPROC proc = info.lpfnWndProc;  // copied out of the packed record
  EXPECT_EQ(proc, OtherProc);
  EXPECT_FALSE(GetClassInfo(0, "UserTestLocal", &info));  // another instance does not see it
  EXPECT_FALSE(CreateWindow("UserTestLocal", "", WS_POPUP, 0, 0, 1, 1, 0, 0, 0, nullptr));
  HWND w = CreateWindow("UserTestLocal", "", WS_POPUP, 0, 0, 1, 1, 0, 0, module(), nullptr);
  ASSERT_TRUE(w);
  // Eight bytes hold seven characters and the terminator, so the name is cut to "UserTes" and the
  // returned length leaves the terminator out.
  char name[8];
  EXPECT_EQ(GetClassName(w, name, sizeof name), 7);
  EXPECT_STREQ(name, "UserTes");
  EXPECT_FALSE(UnregisterClass("UserTestLocal", module()));  // a window of it exists
  DestroyWindow(w);
  EXPECT_TRUE(UnregisterClass("UserTestLocal", module()));
  EXPECT_FALSE(GetClassInfo(module(), "UserTestLocal", &info));
  EXPECT_TRUE(GetClassInfo(0, "Edit", &info));  // the built-in classes
}

// WM_DESTROY travels from the parent down, while the children still exist; WM_NCDESTROY comes back
// from the innermost window up.
TEST_F(WindowTest, CreationAndDestructionOrder) {
  HWND parent = Make(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
  HWND child = Make(WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, parent, 5);
  HWND grandchild = Make(WS_CHILD, 0, 0, 5, 5, child, 6);
  // The exact list also shows that creating the grandchild sent the child nothing.
  EXPECT_EQ(MessagesOf(child), (std::vector<UINT>{WM_NCCREATE, WM_CREATE}));
  // Focus, capture and activation go to three different windows of the tree, so destroying the
  // parent has to clear each of them, not just those it holds itself.
  SetFocus(grandchild);
  SetCapture(child);
  SetActiveWindow(parent);
  Log().clear();
  EXPECT_TRUE(DestroyWindow(parent));
  std::vector<std::pair<HWND, UINT>> order;
  for (const Seen& s : Log())
    if (s.msg == WM_DESTROY || s.msg == WM_NCDESTROY) order.emplace_back(s.hwnd, s.msg);
  EXPECT_EQ(order, (std::vector<std::pair<HWND, UINT>>{{parent, WM_DESTROY},
                                                        {child, WM_DESTROY},
                                                        {grandchild, WM_DESTROY},
                                                        {grandchild, WM_NCDESTROY},
                                                        {child, WM_NCDESTROY},
                                                        {parent, WM_NCDESTROY}}));
  EXPECT_FALSE(IsWindow(child));
  EXPECT_FALSE(IsWindow(grandchild));
  EXPECT_EQ(GetFocus(), 0);
  EXPECT_EQ(GetCapture(), 0);
  EXPECT_EQ(GetActiveWindow(), 0);
  // The handle is stale by now, and a second destruction reports failure.
  EXPECT_FALSE(DestroyWindow(parent));
}

TEST_F(WindowTest, WindowWords) {
  HWND parent = Make(WS_POPUP, 0, 0, 100, 100);
  HWND child = Make(WS_CHILD | WS_TABSTOP, 0, 0, 10, 10, parent, 42);
  // The return value is the previous word, and the extra bytes start out as zero.
  EXPECT_EQ(SetWindowWord(child, 0, 0x1234), 0);
  SetWindowWord(child, 2, 0xBEEF);
  EXPECT_EQ(GetWindowWord(child, 0), 0x1234);
  // The long at offset 0 spans both words, low word first: 0x1234 from offset 0 and 0xBEEF from
  // offset 2 give 0xBEEF1234.
  EXPECT_EQ(GetWindowLong(child, 0), static_cast<LONG>(0xBEEF1234u));
  EXPECT_EQ(GetWindowWord(child, 3), 0);  // past the 4 window bytes
  EXPECT_EQ(GetWindowWord(child, GWW_ID), 42);
  EXPECT_EQ(GetWindowWord(child, GWW_HWNDPARENT), parent);
  EXPECT_EQ(GetParent(child), parent);
  EXPECT_EQ(GetDlgItem(parent, 42), child);
  EXPECT_EQ(static_cast<DWORD>(GetWindowLong(child, GWL_STYLE)), static_cast<DWORD>(WS_CHILD | WS_TABSTOP));
}

// The frame takes one pixel on each side and the caption 18 more at the top. A window of 100 by 80
// thus keeps a client area of 98 by 60, since 80 - 1 - 18 - 1 = 60.
TEST_F(WindowTest, GeometryWithACaptionFrame) {
  HWND top = Make(WS_POPUP | WS_CAPTION, 10, 20, 100, 80);
  RECT r;
  GetWindowRect(top, &r);
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.bottom, 100);
  GetClientRect(top, &r);
  EXPECT_EQ(r.right, 98);
  EXPECT_EQ(r.bottom, 60);
  EXPECT_EQ(w16test::WindowSurfaceWidth(top), 98);
  EXPECT_EQ(w16test::WindowSurfaceHeight(top), 60);
  POINT p{0, 0};
  ClientToScreen(top, &p);
  // The client origin is the window position plus the frame: 10 + 1 = 11 across and 20 + 1 + 18 =
  // 39 down.
  EXPECT_EQ(p.x, 11);
  EXPECT_EQ(p.y, 39);
  HWND child = Make(WS_CHILD, 5, 6, 30, 20, top);
  GetWindowRect(child, &r);
  // A child is placed from the parent's client origin, not its window corner: 11 + 5 = 16, 39 + 6
  // = 45, and the right edge is 16 + 30 = 46.
  EXPECT_EQ(r.left, 16);
  EXPECT_EQ(r.top, 45);
  EXPECT_EQ(r.right, 46);
  // One pixel left of and above the child's corner at (16, 45), to show that client coordinates
  // may be negative.
  p = POINT{15, 44};
  ScreenToClient(child, &p);
  EXPECT_EQ(p.x, -1);
  EXPECT_EQ(p.y, -1);
  EXPECT_TRUE(MoveWindow(child, 1, 2, 40, 25, TRUE));
  EXPECT_EQ(w16test::WindowSurfaceWidth(child), 40);
  EXPECT_EQ(w16test::WindowSurfaceHeight(child), 25);
  // Creation sent no WM_SIZE, so the one counted comes from MoveWindow.
  EXPECT_EQ(Count(WM_SIZE, child), 1);
}

TEST_F(WindowTest, FocusActivationAndEnabling) {
  HWND a = Make(WS_POPUP | WS_VISIBLE, 0, 0, 50, 50);
  HWND b = Make(WS_POPUP | WS_VISIBLE, 60, 0, 50, 50);
  HWND c = Make(WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, b);
  // The result is the window that was active before; 0 shows that creating visible popups
  // activates none of them.
  EXPECT_EQ(SetActiveWindow(a), 0);
  Log().clear();
  EXPECT_EQ(SetActiveWindow(b), a);
  // Guards the indexing below. The window losing activation is told before the one gaining it.
  ASSERT_GE(Log().size(), 2u);
  EXPECT_EQ(Log()[0].hwnd, a);
  EXPECT_EQ(Log()[0].msg, static_cast<UINT>(WM_ACTIVATE));
  EXPECT_EQ(Log()[0].wParam, WA_INACTIVE);
  EXPECT_EQ(Log()[1].hwnd, b);
  EXPECT_EQ(Log()[1].wParam, WA_ACTIVE);
  EXPECT_EQ(GetFocus(), b);  // the default activation focuses the window
  Log().clear();
  EXPECT_EQ(SetFocus(c), b);
  EXPECT_EQ(Log()[0].msg, static_cast<UINT>(WM_KILLFOCUS));
  // Each focus message names the other window: WM_KILLFOCUS the one gaining the focus, WM_SETFOCUS
  // the one losing it.
  EXPECT_EQ(Log()[0].wParam, c);
  EXPECT_EQ(Log()[1].msg, static_cast<UINT>(WM_SETFOCUS));
  EXPECT_EQ(Log()[1].wParam, b);
  Log().clear();
  // EnableWindow returns whether the window was disabled before the call, not whether it
  // succeeded.
  EXPECT_FALSE(EnableWindow(c, FALSE));  // it was enabled
  EXPECT_TRUE(EnableWindow(c, FALSE));   // already disabled: no message
  EXPECT_EQ(Count(WM_ENABLE, c), 1);
  EXPECT_FALSE(IsWindowEnabled(c));
  EXPECT_EQ(GetFocus(), 0);  // a disabled window loses the focus
  EXPECT_TRUE(EnableWindow(c, TRUE));
  // The log was not cleared in between, so this counts one message for disabling and one for
  // enabling.
  EXPECT_EQ(Count(WM_ENABLE, c), 2);
}

// The popup has no frame, so its client origin is (100, 100) and screen point (115, 115) is client
// point (15, 15), inside the edit control.
TEST_F(WindowTest, WindowsUnderAPoint) {
  HWND top = Make(WS_POPUP | WS_VISIBLE, 100, 100, 200, 100);
  HWND edit = CreateWindow("edit", "", WS_CHILD | WS_VISIBLE, 10, 10, 50, 20, top, 1, 0, nullptr);
  HWND swatch = CreateWindow("static", "", WS_CHILD | WS_VISIBLE | SS_BLACKRECT, 70, 10, 20, 20,
                             top, 2, 0, nullptr);
  HWND off = Make(WS_CHILD | WS_VISIBLE | WS_DISABLED, 100, 10, 20, 20, top, 3);
  EXPECT_EQ(WindowFromPoint(POINT{115, 115}), edit);
  EXPECT_EQ(WindowFromPoint(POINT{175, 115}), top);  // statics are mouse-transparent
  EXPECT_EQ(WindowFromPoint(POINT{205, 115}), top);  // disabled windows are passed over
  EXPECT_EQ(WindowFromPoint(POINT{5, 5}), 0);
  // This lookup takes client coordinates and, unlike WindowFromPoint, does find statics and
  // disabled windows.
  EXPECT_EQ(ChildWindowFromPoint(top, POINT{75, 15}), swatch);
  EXPECT_EQ(ChildWindowFromPoint(top, POINT{105, 15}), off);
  // A point in the client area without a child gives the parent itself; x = 250 lies outside the
  // 200 pixel width and gives 0.
  EXPECT_EQ(ChildWindowFromPoint(top, POINT{150, 80}), top);
  EXPECT_EQ(ChildWindowFromPoint(top, POINT{250, 80}), 0);
}

TEST_F(WindowTest, PaintComesWhenTheQueueIsEmptyWithTheUnionOfInvalidRectangles) {
  HWND w = Make(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
  MSG m;
  ASSERT_TRUE(PeekMessage(&m, w, WM_PAINT, WM_PAINT, PM_REMOVE));  // created visible: invalid
  // Taking WM_PAINT from the queue does not validate the window; the painting does, and without it
  // the next PeekMessage would find WM_PAINT again.
  DispatchMessage(&m);                                               // DefWindowProc paints
  EXPECT_EQ(w16test::WindowPixel(w, 50, 50), RGB(192, 192, 192));  // erased with the class brush
  EXPECT_FALSE(PeekMessage(&m, w, WM_PAINT, WM_PAINT, PM_REMOVE));
  RECT a{10, 10, 20, 20}, b{50, 5, 60, 15};
  InvalidateRect(w, &a, FALSE);
  InvalidateRect(w, &b, FALSE);
  // Posted after both invalidations and still delivered first, because WM_PAINT waits for an empty
  // queue.
  PostMessage(w, WM_USER, 1, 2);
  ASSERT_TRUE(PeekMessage(&m, 0, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_USER));  // posted messages come first
  ASSERT_TRUE(PeekMessage(&m, 0, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_PAINT));
  PAINTSTRUCT ps;
  BeginPaint(w, &ps);
  // The union takes the outermost edges of both rectangles: left 10 and bottom 20 from the first,
  // top 5 and right 60 from the second.
  EXPECT_EQ(ps.rcPaint.left, 10);
  EXPECT_EQ(ps.rcPaint.top, 5);
  EXPECT_EQ(ps.rcPaint.right, 60);
  EXPECT_EQ(ps.rcPaint.bottom, 20);
  EndPaint(w, &ps);
  EXPECT_FALSE(PeekMessage(&m, 0, WM_PAINT, WM_PAINT, PM_REMOVE));
  // TRUE asks for erasing, so BeginPaint inside DefWindowProc sends WM_ERASEBKGND, which is logged
  // after the WM_PAINT it is nested in.
  InvalidateRect(w, nullptr, TRUE);
  Log().clear();
  UpdateWindow(w);  // paints at once
  EXPECT_EQ(MessagesOf(w), (std::vector<UINT>{WM_PAINT, WM_ERASEBKGND}));
  ShowWindow(w, SW_HIDE);
  InvalidateRect(w, nullptr, TRUE);
  EXPECT_FALSE(PeekMessage(&m, 0, WM_PAINT, WM_PAINT, PM_REMOVE));  // hidden windows wait
}

TEST_F(WindowTest, PeekMessageFiltersByWindowOnly) {
  HWND parent = Make(WS_POPUP, 0, 0, 100, 100);
  HWND child = Make(WS_CHILD, 0, 0, 10, 10, parent);
  PostMessage(child, WM_LBUTTONDOWN, 0, 0);
  MSG m;
  // The message range matches, but a parent as filter does not cover messages of its children.
  EXPECT_FALSE(PeekMessage(&m, parent, WM_LBUTTONDOWN, WM_LBUTTONDOWN, PM_REMOVE));
  // The upper end of the range is inclusive. PM_NOREMOVE leaves the message for the next call to
  // take.
  EXPECT_TRUE(PeekMessage(&m, child, WM_KEYDOWN, WM_LBUTTONDOWN, PM_NOREMOVE));
  EXPECT_TRUE(PeekMessage(&m, 0, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.hwnd, child);
  EXPECT_FALSE(PeekMessage(&m, 0, 0, 0, PM_REMOVE));
  EXPECT_FALSE(PostMessage(0x7777, WM_USER, 0, 0));
}

TEST_F(WindowTest, TextsThroughMessages) {
  HWND w = Make(WS_POPUP, 0, 0, 10, 10);
  SetWindowText(w, "Brightness");
  char out[6];
  // Six bytes take five characters and the terminator, while GetWindowTextLength still reports all
  // ten.
  EXPECT_EQ(GetWindowText(w, out, sizeof out), 5);
  EXPECT_STREQ(out, "Brigh");
  EXPECT_EQ(GetWindowTextLength(w), 10);
  EXPECT_EQ(Count(WM_SETTEXT, w), 1);
}

// A pointer keeps one token however often it is converted, null and 0 stand for each other, and a
// number that was not handed out as a token converts to null.
TEST_F(WindowTest, PointersTravelAsTokens) {
  int a = 0, b = 0;
  const LPARAM ta = PointerToLParam(&a);
  EXPECT_NE(ta, 0);
  EXPECT_EQ(PointerToLParam(&a), ta);
  EXPECT_NE(PointerToLParam(&b), ta);
  EXPECT_EQ(LParamToPointer(ta), &a);
  EXPECT_EQ(PointerToLParam(nullptr), 0);
  EXPECT_EQ(LParamToPointer(0), nullptr);
  EXPECT_EQ(LParamToPointer(12345), nullptr);
}

TEST_F(WindowTest, HelpSystemColoursAndReset) {
  HWND w = Make(WS_POPUP, 0, 0, 10, 10);
  EXPECT_TRUE(WinHelp(w, "FXHELP.HLP >d", HELP_CONTEXT, 34));
  ASSERT_EQ(w16test::HelpCalls().size(), 1u);
  EXPECT_EQ(w16test::HelpCalls()[0].file, "FXHELP.HLP >d");
  EXPECT_EQ(w16test::HelpCalls()[0].data, 34u);
  EXPECT_EQ(GetSysColor(COLOR_WINDOW), RGB(255, 255, 255));
  EXPECT_EQ(GetSysColor(COLOR_ACTIVECAPTION), RGB(0, 0, 128));
  // A running timer gives the reset something to stop: with a period of 10 ms, the 100 ms below
  // would otherwise leave a WM_TIMER in the queue.
  SetTimer(w, 1, 10, nullptr);
  w16test::ResetUser();
  EXPECT_FALSE(IsWindow(w));
  EXPECT_TRUE(w16test::HelpCalls().empty());
  w16test::AdvanceTime(100);
  MSG m;
  EXPECT_FALSE(PeekMessage(&m, 0, 0, 0, PM_REMOVE));
  WNDCLASS info;
  EXPECT_TRUE(GetClassInfo(0, "UserTestRecorder", &info));  // global classes stay
}

}  // namespace
