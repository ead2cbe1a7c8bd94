// PKSpinButton: the plain up/down arrows beside Brightness & Contrast's gamma edit.
//
//   A press (WM_SCRIPT_SPIN: wParam 1 up, 0 down; or the left button pressed on the upper or
//     lower half) notifies the parent with WM_COMMAND (id, MAKELONG(spin window, 1 up or
//     0 down)). The dialog does the stepping itself; the spin keeps no value and no buddy.
//
// Choices of this library: the notification goes out on the press, not the release, and once
// per press (no auto-repeat); a disabled spin takes no presses.
#include "controls.h"

namespace pk3dui {
namespace {

void Press(HWND hwnd, bool up) {
  NotifyParent(hwnd, MAKELONG(hwnd, up ? PK_SPIN_UP : PK_SPIN_DOWN));
}

}  // namespace

LRESULT CALLBACK SpinButtonProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_SCRIPT_SPIN:
      if (IsWindowEnabled(hwnd)) Press(hwnd, wParam != 0);
      return 0;
    case WM_LBUTTONDOWN:
      if (IsWindowEnabled(hwnd)) Press(hwnd, InUpperHalf(hwnd, MousePoint(lParam)));
      return 0;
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
