// Pk3dIconButton: the play buttons under the preview panes.
//
//   Window text "400,0,0,17,17;400,0,0,17,17": a bitmap id and a source rectangle for the
//     button up and down. The picture drawn is a play triangle on a raised face (sunken while
//     held or latched) in place of the bitmap.
//   A click (left button pressed on the button and released over it) latches the button
//     pressed and then notifies the parent with WM_COMMAND (id, MAKELONG(button window,
//     BN_CLICKED)). It stays pressed until BM_SETCHECK 0 (CheckDlgButton (hDlg, id, 0))
//     releases it, which the parent may do inside that notification (the play loop does).
//   BM_SETCHECK, wParam non-zero, latches it without notifying; BM_GETCHECK reports 1 while
//     it is latched.
//
// Choices of this library: the latch is set before the notification, so a release inside
// the notification stands; a click on a latched button notifies again; a release outside the
// button is no click; a disabled button takes no clicks.
#include "controls.h"

namespace pk3dui {
namespace {

struct IconButtonState {
  bool latched = false;
  ButtonPress press;
};

WindowStates<IconButtonState>& States() {
  static WindowStates<IconButtonState> states;
  return states;
}

void Paint(HWND hwnd, const IconButtonState& s) {
  PaintScope paint(hwnd);
  RECT rc = ClientRect(hwnd);
  bool down = s.latched || s.press.held();
  FillColor(paint.dc(), rc, kFace);
  DrawBevel(paint.dc(), rc, !down);
  int shift = down ? 1 : 0;
  int height = rc.bottom - rc.top;
  int half = std::max(1, height / 4);
  int left = (rc.right - half) / 2 + shift;
  int cy = height / 2 + shift;
  COLORREF colour = IsWindowEnabled(hwnd) ? kDark : kShadow;
  for (int i = 0; i < half; ++i)  // a triangle pointing right
    DrawLine(paint.dc(), left + i, cy - (half - i), left + i, cy + (half - i) + 1, colour);
}

}  // namespace

LRESULT CALLBACK IconButtonProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_CREATE) {
    States().Create(hwnd);
    return 0;
  }
  IconButtonState* s = States().Find(hwnd);
  if (!s) return DefWindowProc(hwnd, msg, wParam, lParam);
  switch (msg) {
    case WM_DESTROY:
      States().Drop(hwnd);
      return 0;
    case BM_SETCHECK:
      s->latched = wParam != 0;
      Repaint(hwnd);
      return 0;
    case BM_GETCHECK:
      return s->latched ? 1 : 0;
    case WM_LBUTTONDOWN:
      if (IsWindowEnabled(hwnd)) s->press.Press(hwnd);
      return 0;
    case WM_LBUTTONUP:
      if (s->press.Release(hwnd, lParam)) {
        s->latched = true;
        NotifyClicked(hwnd);
      }
      return 0;
    case WM_ENABLE:
      Repaint(hwnd);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
      Paint(hwnd, *s);
      return 0;
    default:
      return DefWindowProc(hwnd, msg, wParam, lParam);
  }
}

}  // namespace pk3dui
