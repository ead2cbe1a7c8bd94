// Timers on a virtual clock. GetTickCount and GetCurrentTime read the clock (milliseconds,
// 0 at start); it moves only when a test lets time pass (w16test::AdvanceTime) or the scripted
// user waits (`wait MS`). A timer comes due once per elapse period; as on Windows, a due timer
// has at most one WM_TIMER waiting (wParam the id, lParam 0), so periods that pass while it
// waits are coalesced. The scripted user's wait stops at every due time, so that a loop that
// takes its messages sees one WM_TIMER per period.
//
// While the screen shows windows to a person, the clock follows real time instead: from the
// moment it is switched over it advances with the steady clock, read whenever the time or a
// due timer is asked for.
#include <algorithm>
#include <chrono>
#include <limits>

#include "user_internal.h"
#include "win16/testing.h"

namespace w16::user {
namespace {

struct Timer {
  HWND hwnd = 0;
  UINT id = 0;
  DWORD elapse = 1;
  TIMERPROC proc = nullptr;
  DWORD due = 0;
  bool pending = false;
};

using RealClock = std::chrono::steady_clock;

struct Clock {
  DWORD now = 0;
  std::vector<Timer> timers;  // in the order they were set
  UINT nextId = 1;
  bool real = false;
  RealClock::time_point realStart{};
  DWORD realBase = 0;  // the virtual time at realStart
};

Clock& C() {
  static Clock* c = new Clock;
  return *c;
}

void MarkDue() {
  Clock& c = C();
  for (Timer& t : c.timers) {
    if (c.now < t.due) continue;
    t.pending = true;
    const DWORD periods = (c.now - t.due) / t.elapse + 1;
    t.due += periods * t.elapse;
  }
}

// On real time: the clock catches up with the steady clock.
void FollowRealTime() {
  Clock& c = C();
  if (!c.real) return;
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(RealClock::now() - c.realStart);
  const DWORD now = c.realBase + static_cast<DWORD>(elapsed.count());
  if (now == c.now) return;
  c.now = now;
  MarkDue();
}

Timer* FindTimer(HWND hwnd, UINT id) {
  for (Timer& t : C().timers)
    if (t.hwnd == hwnd && t.id == id) return &t;
  return nullptr;
}

}  // namespace

bool TakeTimer(HWND filter, UINT first, UINT last, bool remove, MSG* out) {
  if (!(first == 0 && last == 0) && (WM_TIMER < first || WM_TIMER > last)) return false;
  FollowRealTime();
  for (Timer& t : C().timers) {
    if (!t.pending || (filter && t.hwnd != filter)) continue;
    if (remove) t.pending = false;
    *out = MSG{t.hwnd, WM_TIMER, static_cast<WPARAM>(t.id), 0, 0, POINT{0, 0}};
    return true;
  }
  return false;
}

bool DispatchTimerProc(const MSG& msg) {
  Timer* t = FindTimer(msg.hwnd, msg.wParam);
  if (!t || !t->proc) return false;
  TIMERPROC proc = t->proc;
  proc(msg.hwnd, WM_TIMER, msg.wParam, GetTickCount());
  return true;
}

DWORD AdvanceClockStep(DWORD ms) {
  Clock& c = C();
  DWORD step = ms;
  for (const Timer& t : c.timers)
    if (!t.pending) step = std::min(step, t.due > c.now ? t.due - c.now : 0);
  c.now += step;
  MarkDue();
  return step;
}

void AdvanceClock(DWORD ms) {
  C().now += ms;
  MarkDue();
}

void UseRealTime(bool on) {
  Clock& c = C();
  FollowRealTime();
  c.real = on;
  c.realStart = RealClock::now();
  c.realBase = c.now;
}

DWORD TimeToNextTimer(DWORD most) {
  FollowRealTime();
  const Clock& c = C();
  DWORD wait = most;
  for (const Timer& t : c.timers) wait = std::min(wait, t.pending || t.due <= c.now ? 0 : t.due - c.now);
  return wait;
}

void KillTimersOf(HWND hwnd) {
  auto& v = C().timers;
  v.erase(std::remove_if(v.begin(), v.end(), [hwnd](const Timer& t) { return t.hwnd == hwnd; }),
          v.end());
}

void ResetTimers() { C().timers.clear(); }

}  // namespace w16::user

using namespace w16::user;

UINT SetTimer(HWND hwnd, UINT id, UINT elapseMs, TIMERPROC proc) {
  if (hwnd && !IsWindow(hwnd)) return 0;
  FollowRealTime();
  Clock& c = C();
  if (!hwnd) {
    // A timer without a window gets an id of its own.
    do {
      id = c.nextId++;
      if (c.nextId == 0) c.nextId = 1;
    } while (id == 0 || FindTimer(0, id));
  }
  Timer* t = FindTimer(hwnd, id);
  if (!t) {
    c.timers.push_back(Timer{});
    t = &c.timers.back();
  }
  t->hwnd = hwnd;
  t->id = id;
  t->elapse = std::max<DWORD>(elapseMs, 1);
  t->proc = proc;
  t->due = c.now + t->elapse;
  t->pending = false;
  return hwnd ? (id ? id : 1) : id;
}

BOOL KillTimer(HWND hwnd, UINT id) {
  auto& v = C().timers;
  auto it = std::find_if(v.begin(), v.end(),
                         [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
  if (it == v.end()) return FALSE;
  v.erase(it);
  return TRUE;
}

DWORD GetTickCount() {
  FollowRealTime();
  return C().now;
}

DWORD GetCurrentTime() { return GetTickCount(); }

namespace w16test {

void AdvanceTime(DWORD milliseconds) { AdvanceClock(milliseconds); }

}  // namespace w16test
