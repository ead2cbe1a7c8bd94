// Timers on the virtual clock: WM_TIMER only as virtual time passes, coalesced while one
// waits, one per period while the scripted user waits in a dialog.
#include "user_test_support.h"

namespace {

using namespace usertest;

class TimerTest : public UserTest {
 protected:
  HWND Window() {
    HWND w = CreateWindow("static", "", WS_POPUP, 0, 0, 10, 10, 0, 0, 0, nullptr);
    EXPECT_TRUE(w);
    return w;
  }
  // The WM_TIMER messages waiting now, taken from the queue.
  int TakeTimers(HWND hwnd, UINT* id = nullptr) {
    int n = 0;
    MSG m;
    while (PeekMessage(&m, hwnd, WM_TIMER, WM_TIMER, PM_REMOVE)) {
      ++n;
      if (id) *id = m.wParam;
    }
    return n;
  }
};

TEST_F(TimerTest, FiresOnlyAsVirtualTimePasses) {
  HWND w = Window();
  const DWORD start = GetTickCount();
  EXPECT_EQ(SetTimer(w, 200, 800, nullptr), 200u);
  EXPECT_EQ(TakeTimers(w), 0);
  w16test::AdvanceTime(799);
  EXPECT_EQ(TakeTimers(w), 0);
  w16test::AdvanceTime(1);
  UINT id = 0;
  EXPECT_EQ(TakeTimers(w, &id), 1);
  EXPECT_EQ(id, 200u);
  EXPECT_EQ(GetTickCount() - start, 800u);
  EXPECT_EQ(GetCurrentTime(), GetTickCount());
  // Periods that pass while one WM_TIMER waits are coalesced into it.
  w16test::AdvanceTime(2400);
  EXPECT_EQ(TakeTimers(w), 1);
  w16test::AdvanceTime(799);  // the next period ends 800 ms after the last one due (3200)
  EXPECT_EQ(TakeTimers(w), 0);
  w16test::AdvanceTime(1);
  EXPECT_EQ(TakeTimers(w), 1);
  EXPECT_TRUE(KillTimer(w, 200));
  EXPECT_FALSE(KillTimer(w, 200));
  w16test::AdvanceTime(5000);
  EXPECT_EQ(TakeTimers(w), 0);
}

TEST_F(TimerTest, SettingAgainRestartsAndDestroyingKills) {
  HWND w = Window();
  SetTimer(w, 1, 100, nullptr);
  w16test::AdvanceTime(60);
  SetTimer(w, 1, 100, nullptr);  // restarts the period
  w16test::AdvanceTime(60);
  EXPECT_EQ(TakeTimers(w), 0);
  w16test::AdvanceTime(40);
  EXPECT_EQ(TakeTimers(w), 1);
  SetTimer(w, 2, 10, nullptr);
  DestroyWindow(w);
  w16test::AdvanceTime(100);
  EXPECT_EQ(TakeTimers(0), 0);
}

UINT procCalls = 0;
void CALLBACK CountingTimerProc(HWND, UINT msg, UINT, DWORD) {
  if (msg == WM_TIMER) ++procCalls;
}

TEST_F(TimerTest, TimerProcedureIsCalledByDispatch) {
  procCalls = 0;
  const UINT id = SetTimer(0, 0, 50, CountingTimerProc);
  EXPECT_NE(id, 0u);
  w16test::AdvanceTime(50);
  MSG m;
  ASSERT_TRUE(PeekMessage(&m, 0, WM_TIMER, WM_TIMER, PM_REMOVE));
  EXPECT_EQ(m.wParam, id);
  DispatchMessage(&m);
  EXPECT_EQ(procCalls, 1u);
  KillTimer(0, id);
}

TEST_F(TimerTest, ScriptedWaitGivesOneTickPerPeriod) {
  std::vector<DWORD> ticks;
  DWORD opened = 0;
  Handler() = [&](HWND hDlg, UINT msg, WPARAM wParam, LPARAM) -> BOOL {
    if (msg == WM_INITDIALOG) {
      opened = GetTickCount();
      SetTimer(hDlg, 200, 800, nullptr);
    }
    if (msg == WM_TIMER && wParam == 200) ticks.push_back(GetTickCount() - opened);
    if (msg == WM_COMMAND && wParam == IDOK) EndDialog(hDlg, 1);
    return FALSE;
  };
  EXPECT_EQ(Run(101, "wait 700\nwait 1700\nkey RETURN"), 1);
  EXPECT_EQ(ticks, (std::vector<DWORD>{800, 1600, 2400}));
  // Nothing fires without a wait: a dialog that is answered at once never ticks.
  ticks.clear();
  EXPECT_EQ(Run(101, "key RETURN"), 1);
  EXPECT_TRUE(ticks.empty());
}

}  // namespace
