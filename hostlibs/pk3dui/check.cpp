// Pk_Check: the Stationary check box of the effects that place items on the picture.
//
//   WM_USER+1 (BM_SETCHECK, PKM_CHECK_SETSTATE), wParam state: sets it without notifying.
//   WM_USER+0 (BM_GETCHECK): the state, so IsDlgButtonChecked reads it.
//   A click (left button pressed on the box and released over it) toggles the state, then
//     notifies the parent with WM_COMMAND (id, MAKELONG(box window, BN_CLICKED)); the dialog
//     reads the new state with IsDlgButtonChecked.
//
// Choices of this library: the state is 0 or 1 (any non-zero wParam checks it), a new box is
// unchecked, a release outside the box is no click, and a disabled box takes no clicks. The
// label is not drawn: the picture is the box, with a cross while checked.
#include "controls.h"

namespace pk3dui {
namespace {

struct CheckState {
  bool checked = false;
  ButtonPress press;
};

WindowStates<CheckState>& States() {
  static WindowStates<CheckState> states;
  return states;
}

void Paint(HWND hwnd, const CheckState& s) {
  PaintScope paint(hwnd);
  RECT rc = ClientRect(hwnd);
  FillColor(paint.dc(), rc, kFace);
  int side = std::min<int>(rc.bottom, rc.right);
  if (side < 3) return;
  RECT box{0, static_cast<i16>((rc.bottom - side) / 2), static_cast<i16>(side), 0};
  box.bottom = static_cast<i16>(box.top + side);
  FillColor(paint.dc(), box, s.press.held() ? kFace : kHighlight);
  DrawBevel(paint.dc(), box, false);
  if (s.checked) {
    int a = box.left + 2, b = box.right - 3, top = box.top + 2, bottom = box.bottom - 3;
    COLORREF mark = IsWindowEnabled(hwnd) ? kDark : kShadow;
    DrawLine(paint.dc(), a, top, b + 1, bottom + 1, mark);
    DrawLine(paint.dc(), a, bottom, b + 1, top - 1, mark);
  }
}

}  // namespace

LRESULT CALLBACK CheckProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_CREATE) {
    States().Create(hwnd);
    return 0;
  }
  CheckState* s = States().Find(hwnd);
  if (!s) return DefWindowProc(hwnd, msg, wParam, lParam);
  switch (msg) {
    case WM_DESTROY:
      States().Drop(hwnd);
      return 0;
    case BM_SETCHECK:
      s->checked = wParam != 0;
      Repaint(hwnd);
      return 0;
    case BM_GETCHECK:
      return s->checked ? 1 : 0;
    case WM_LBUTTONDOWN:
      if (IsWindowEnabled(hwnd)) s->press.Press(hwnd);
      return 0;
    case WM_LBUTTONUP:
      if (s->press.Release(hwnd, lParam)) {
        s->checked = !s->checked;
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
