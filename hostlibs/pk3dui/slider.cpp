// Pk3dSlider2: the value slider beside an effect's edit.
//
//   Window text "minimum,maximum,ticks" (such as "1,100,11" or "-128,127,8") gives the range
//     and the number of tick marks drawn under the track (the ticks may be left out); it is
//     read when the slider is made and again whenever its text is set.
//   WM_USER+110 (PKM_SLIDER_SETPOS), wParam position (signed 16-bit): moves the slider,
//     clamped to the range. No notification.
//   WM_USER+111 (PKM_SLIDER_GETPOS) and WM_USER+112 (PKM_SLIDER_GETRANGE) read the position
//     and MAKELONG(minimum, maximum) back.
//   The user's drag (WM_SCRIPT_DRAG: wParam position, signed, lParam 1 on the release; or the
//     left button pressed, moved and released on the slider) clamps each position to the range
//     and notifies the parent with WM_COMMAND (id, MAKELONG(code, position)): code 5
//     (PK_SLIDER_TRACKING) for the positions of the drag, 4 (PK_SLIDER_FINAL) on the release.
//
// Choices of this library: a new slider stands at its minimum, and only WM_USER+110 moves it
// otherwise (binding a spin button to the edit beside it does not); a text that does not
// begin with two numbers gives the range 0..100 without ticks; a minimum above the maximum is
// swapped with it; when the text changes the position is pulled into the new range; a
// disabled slider takes no user moves; the capture is released before the final
// notification.
#include <cstdlib>

#include "controls.h"

namespace pk3dui {
namespace {

constexpr int kThumbWidth = 6;

struct SliderState {
  i16 minimum = 0;
  i16 maximum = 100;
  i16 ticks = 0;
  i16 position = 0;
  bool dragging = false;
};

WindowStates<SliderState>& States() {
  static WindowStates<SliderState> states;
  return states;
}

// Reads the next comma-separated decimal number of a range text; false when there is none.
bool ReadNumber(const char*& p, long& out) {
  char* end = nullptr;
  out = std::strtol(p, &end, 10);
  if (end == p) return false;
  while (*end == ' ') ++end;
  if (*end == ',') ++end;
  p = end;
  return true;
}

void ReadRange(HWND hwnd, SliderState& s) {
  char text[64] = {};
  GetWindowText(hwnd, text, sizeof text);
  const char* p = text;
  long low = 0, high = 0, ticks = 0;
  if (ReadNumber(p, low) && ReadNumber(p, high)) {
    if (!ReadNumber(p, ticks)) ticks = 0;
    if (low > high) std::swap(low, high);
    s.minimum = static_cast<i16>(ClampTo<long>(low, -32768, 32767));
    s.maximum = static_cast<i16>(ClampTo<long>(high, -32768, 32767));
    s.ticks = static_cast<i16>(ClampTo<long>(ticks, 0, 1000));
  } else {
    s.minimum = 0;
    s.maximum = 100;
    s.ticks = 0;
  }
  s.position = ClampTo(s.position, s.minimum, s.maximum);
}

int TrackPixels(HWND hwnd) { return std::max(1, ClientRect(hwnd).right - kThumbWidth + 1); }

i16 PositionAt(HWND hwnd, const SliderState& s, POINT pt) {
  return static_cast<i16>(
      PixelToValue(pt.x - kThumbWidth / 2, s.minimum, s.maximum, TrackPixels(hwnd)));
}

// The user moved the slider to `position`: take it (clamped) and tell the parent. The state is
// not touched after the notification.
void UserMove(HWND hwnd, SliderState& s, int position, bool final) {
  s.position = static_cast<i16>(ClampTo<int>(position, s.minimum, s.maximum));
  WORD code = final ? PK_SLIDER_FINAL : PK_SLIDER_TRACKING;
  LPARAM report = MAKELONG(code, static_cast<WORD>(s.position));
  Repaint(hwnd);
  NotifyParent(hwnd, report);
}

void Paint(HWND hwnd, const SliderState& s) {
  PaintScope paint(hwnd);
  RECT rc = ClientRect(hwnd);
  FillColor(paint.dc(), rc, kFace);
  int trackBottom = std::max<int>(rc.bottom - 3, 4);
  int middle = trackBottom / 2;
  RECT groove{rc.left, static_cast<i16>(middle - 1), rc.right, static_cast<i16>(middle + 2)};
  DrawBevel(paint.dc(), groove, false);
  int pixels = TrackPixels(hwnd);
  for (int i = 0; i < s.ticks; ++i) {
    int x = kThumbWidth / 2 + (s.ticks == 1 ? 0 : i * (pixels - 1) / (s.ticks - 1));
    DrawLine(paint.dc(), x, trackBottom, x, rc.bottom, kDark);
  }
  int left = ValueToPixel(s.position, s.minimum, s.maximum, pixels);
  RECT thumb{static_cast<i16>(left), rc.top, static_cast<i16>(left + kThumbWidth),
             static_cast<i16>(trackBottom)};
  FillColor(paint.dc(), thumb, IsWindowEnabled(hwnd) ? kFace : kShadow);
  DrawBevel(paint.dc(), thumb, true);
}

}  // namespace

LRESULT CALLBACK Slider2Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_CREATE) {
    SliderState& s = States().Create(hwnd);
    ReadRange(hwnd, s);
    s.position = s.minimum;
    return 0;
  }
  SliderState* s = States().Find(hwnd);
  if (!s) return DefWindowProc(hwnd, msg, wParam, lParam);
  switch (msg) {
    case WM_DESTROY:
      States().Drop(hwnd);
      return 0;
    case WM_SETTEXT: {
      LRESULT r = DefWindowProc(hwnd, msg, wParam, lParam);
      ReadRange(hwnd, *s);
      Repaint(hwnd);
      return r;
    }
    case PKM_SLIDER_SETPOS:
      s->position = ClampTo(static_cast<i16>(wParam), s->minimum, s->maximum);
      Repaint(hwnd);
      return 0;
    case PKM_SLIDER_GETPOS:
      return s->position;
    case PKM_SLIDER_GETRANGE:
      return MAKELONG(s->minimum, s->maximum);
    case WM_SCRIPT_DRAG:
      if (IsWindowEnabled(hwnd)) UserMove(hwnd, *s, static_cast<i16>(wParam), lParam != 0);
      return 0;
    case WM_LBUTTONDOWN:
      if (!IsWindowEnabled(hwnd)) return 0;
      s->dragging = true;
      SetCapture(hwnd);
      UserMove(hwnd, *s, PositionAt(hwnd, *s, MousePoint(lParam)), false);
      return 0;
    case WM_MOUSEMOVE:
      if (s->dragging) {
        i16 p = PositionAt(hwnd, *s, MousePoint(lParam));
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
