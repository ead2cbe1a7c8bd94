// Pk3dMover: the frame slider under a preview pane.
//
//   WM_USER+115 (PKM_MOVER_SETRANGE), lParam maximum: the range becomes 0..maximum (a negative
//     maximum counts as 0); a position beyond it is pulled back to it. No notification.
//   WM_USER+116 (PKM_MOVER_SETPOS), lParam position: moves the mover, clamped to the range.
//     No notification: only the user's moves are reported.
//   WM_USER+117 (PKM_MOVER_GETPOS) and WM_USER+118 (PKM_MOVER_GETRANGE) read the position and
//     the maximum back.
//   The user's drag (WM_SCRIPT_DRAG from the scripted user: wParam position, lParam 1 on the
//     release; or the left button pressed, moved and released on the mover, the x coordinate
//     mapped onto the track) clamps each position to the range and notifies the parent with
//     WM_COMMAND (id, position), bit 31 (PK_MOVER_FINAL) set on the release. Every scripted
//     step is reported, also one that does not change the position; a mouse move is reported
//     only when it changes the position.
//
// Choices of this library: a new mover has the range 0..0 and stands at 0; a disabled mover
// takes no user moves; the capture is released before the final notification, so the parent
// can run a mouse-polling loop from it.
#include "controls.h"

namespace pk3dui {
namespace {

constexpr int kThumbWidth = 8;

struct MoverState {
  LONG maximum = 0;
  LONG position = 0;
  bool dragging = false;
};

WindowStates<MoverState>& States() {
  static WindowStates<MoverState> states;
  return states;
}

int TrackPixels(HWND hwnd) { return std::max(1, ClientRect(hwnd).right - kThumbWidth + 1); }

LONG PositionAt(HWND hwnd, const MoverState& s, POINT pt) {
  return PixelToValue(pt.x - kThumbWidth / 2, 0, s.maximum, TrackPixels(hwnd));
}

// The user moved the mover to `position`: take it (clamped) and tell the parent. The state is
// not touched after the notification: the parent may destroy the mover from it.
void UserMove(HWND hwnd, MoverState& s, LONG position, bool final) {
  s.position = ClampTo<LONG>(position, 0, s.maximum);
  DWORD report = static_cast<DWORD>(s.position);
  if (final) report |= static_cast<DWORD>(PK_MOVER_FINAL);
  Repaint(hwnd);
  NotifyParent(hwnd, static_cast<LPARAM>(report));
}

void Paint(HWND hwnd, const MoverState& s) {
  PaintScope paint(hwnd);
  RECT rc = ClientRect(hwnd);
  FillColor(paint.dc(), rc, kFace);
  int middle = rc.bottom / 2;
  RECT groove{rc.left, static_cast<i16>(middle - 2), rc.right, static_cast<i16>(middle + 2)};
  DrawBevel(paint.dc(), groove, false);
  int left = ValueToPixel(s.position, 0, s.maximum, TrackPixels(hwnd));
  RECT thumb{static_cast<i16>(left), rc.top, static_cast<i16>(left + kThumbWidth), rc.bottom};
  FillColor(paint.dc(), thumb, IsWindowEnabled(hwnd) ? kFace : kShadow);
  DrawBevel(paint.dc(), thumb, true);
}

}  // namespace

LRESULT CALLBACK MoverProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_CREATE) {
    States().Create(hwnd);
    return 0;
  }
  MoverState* s = States().Find(hwnd);
  if (!s) return DefWindowProc(hwnd, msg, wParam, lParam);
  switch (msg) {
    case WM_DESTROY:
      States().Drop(hwnd);
      return 0;
    case PKM_MOVER_SETRANGE:
      s->maximum = std::max<LONG>(lParam, 0);
      s->position = std::min(s->position, s->maximum);
      Repaint(hwnd);
      return 0;
    case PKM_MOVER_SETPOS:
      s->position = ClampTo<LONG>(lParam, 0, s->maximum);
      Repaint(hwnd);
      return 0;
    case PKM_MOVER_GETPOS:
      return s->position;
    case PKM_MOVER_GETRANGE:
      return s->maximum;
    case WM_SCRIPT_DRAG:
      if (IsWindowEnabled(hwnd)) UserMove(hwnd, *s, wParam, lParam != 0);
      return 0;
    case WM_LBUTTONDOWN:
      if (!IsWindowEnabled(hwnd)) return 0;
      s->dragging = true;
      SetCapture(hwnd);
      UserMove(hwnd, *s, PositionAt(hwnd, *s, MousePoint(lParam)), false);
      return 0;
    case WM_MOUSEMOVE:
      if (s->dragging) {
        LONG p = PositionAt(hwnd, *s, MousePoint(lParam));
        if (p != s->position) UserMove(hwnd, *s, p, false);
      }
      return 0;
    case WM_LBUTTONUP:
      if (s->dragging) {
        s->dragging = false;
        if (GetCapture() == hwnd) ReleaseCapture();
        UserMove(hwnd, *s, PositionAt(hwnd, *s, MousePoint(lParam)), true);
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
