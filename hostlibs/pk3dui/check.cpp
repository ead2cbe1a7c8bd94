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
// picture is a sunken white box with a cross while checked, and the window text beside it in
// the dialog's font (grey while disabled, in a dotted frame while focused).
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

constexpr int kBoxSide = 13;
constexpr int kLabelGap = 4;

void PaintLabel(HWND hwnd, HDC dc, const RECT& rc, int left) {
  char text[128] = {};
  GetWindowText(hwnd, text, sizeof text);
  if (!text[0]) return;
  HFONT font = DialogFontOf(hwnd);
  HGDIOBJ old = font ? SelectObject(dc, font) : 0;
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, IsWindowEnabled(hwnd) ? kDark : kShadow);
  RECT label{static_cast<i16>(left), rc.top, rc.right, rc.bottom};
  DrawText(dc, text, -1, &label, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
  if (GetFocus() == hwnd) {
    RECT used = label;
    DrawText(dc, text, -1, &used, DT_CALCRECT | DT_SINGLELINE);
    const int top = (rc.bottom - (used.bottom - used.top)) / 2;
    RECT focus{static_cast<i16>(left - 1), static_cast<i16>(top - 1),
               static_cast<i16>(std::min<int>(used.right + 1, rc.right)),
               static_cast<i16>(top + (used.bottom - used.top) + 1)};
    DrawFocusFrame(dc, focus);
  }
  if (old) SelectObject(dc, old);
}

void Paint(HWND hwnd, const CheckState& s) {
  PaintScope paint(hwnd);
  RECT rc = ClientRect(hwnd);
  FillColor(paint.dc(), rc, kFace);
  int side = std::min<int>({rc.bottom, rc.right, kBoxSide});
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
  PaintLabel(hwnd, paint.dc(), rc, side + kLabelGap);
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
    case WM_SETTEXT: {
      LRESULT r = DefWindowProc(hwnd, msg, wParam, lParam);
      Repaint(hwnd);
      return r;
    }
    case WM_ENABLE:
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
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
