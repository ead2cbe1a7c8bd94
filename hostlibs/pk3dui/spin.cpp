// PK3dSpinButton: the up/down arrows beside an integer edit, and Pk3dSetupSpin (ordinal 31),
// which binds one to its edit.
//
//   Pk3dSetupSpin (spin, minimum, maximum, buddy edit id, value) binds the spin to the edit
//     of that id under the same parent, with the range and the value. It writes nothing into
//     the edit: the dialog shows the value itself, under its own guard.
//   A press (WM_SCRIPT_SPIN: wParam 1 up, 0 down; or the left button pressed on the upper or
//     lower half) reads the edit's current number (signed), steps it by 1 and clamps it to
//     the range, and writes it into the edit with SetDlgItemInt (signed), so the dialog gets
//     the edit's EN_CHANGE and validates the value as if typed. The spin sends no
//     notification of its own.
//   WM_USER+120 (PKM_SPIN_GETRANGE), +121 (PKM_SPIN_GETBUDDY), +122 (PKM_SPIN_GETVALUE) read
//     MAKELONG(minimum, maximum), the buddy id (0 while unbound) and the value back.
//
// Choices of this library: a spin that was never bound does nothing; a minimum above the
// maximum is swapped with it; the value given to the set-up is kept as it is, also outside the
// range; when the edit's text does not read as a number the step starts from the value the
// spin last set or stepped; a step that would leave the range writes the range's end, and a
// step that changes nothing (the value already at that end) writes nothing; a disabled spin
// takes no presses.
#include "controls.h"

namespace pk3dui {
namespace {

struct SpinState {
  bool bound = false;
  i16 minimum = 0;
  i16 maximum = 0;
  UINT buddy = 0;
  i16 value = 0;
};

WindowStates<SpinState>& States() {
  static WindowStates<SpinState> states;
  return states;
}

void Step(HWND hwnd, SpinState& s, bool up) {
  if (!s.bound) return;
  HWND parent = GetParent(hwnd);
  BOOL translated = FALSE;
  UINT text = GetDlgItemInt(parent, s.buddy, &translated, TRUE);
  int current = translated ? static_cast<i16>(text) : s.value;
  int next = ClampTo<int>(current + (up ? 1 : -1), s.minimum, s.maximum);
  if (next == current) return;
  s.value = static_cast<i16>(next);
  SetDlgItemInt(parent, s.buddy, static_cast<UINT>(s.value), TRUE);
}

}  // namespace

LRESULT CALLBACK SpinButton3dProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_CREATE) {
    States().Create(hwnd);
    return 0;
  }
  SpinState* s = States().Find(hwnd);
  if (!s) return DefWindowProc(hwnd, msg, wParam, lParam);
  switch (msg) {
    case WM_DESTROY:
      States().Drop(hwnd);
      return 0;
    case WM_SCRIPT_SPIN:
      if (IsWindowEnabled(hwnd)) Step(hwnd, *s, wParam != 0);
      return 0;
    case WM_LBUTTONDOWN:
      if (IsWindowEnabled(hwnd)) Step(hwnd, *s, InUpperHalf(hwnd, MousePoint(lParam)));
      return 0;
    case PKM_SPIN_GETRANGE:
      return MAKELONG(s->minimum, s->maximum);
    case PKM_SPIN_GETBUDDY:
      return s->bound ? s->buddy : 0;
    case PKM_SPIN_GETVALUE:
      return s->value;
    case WM_ENABLE:
      Repaint(hwnd);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
      PaintSpinPicture(hwnd);
      return 0;
    default:
      return DefWindowProc(hwnd, msg, wParam, lParam);
  }
}

}  // namespace pk3dui

LRESULT Pk3dSetupSpin(HWND spin, i16 minimum, i16 maximum, UINT buddyId, i16 value) {
  pk3dui::SpinState* s = pk3dui::States().Find(spin);
  if (!s) return 0;
  if (minimum > maximum) std::swap(minimum, maximum);
  s->bound = true;
  s->minimum = minimum;
  s->maximum = maximum;
  s->buddy = buddyId;
  s->value = value;
  return 1;
}
