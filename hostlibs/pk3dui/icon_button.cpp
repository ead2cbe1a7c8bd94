// Pk3dIconButton: the play buttons under the preview panes.
//
//   Window text "400,0,0,17,17;400,0,0,17,17": a bitmap id of the parent's module and a
//     source rectangle (left, top, width, height) for the button up and for it down. The
//     picture is that part of the bitmap centred on a raised face (on a sunken one, moved one
//     pixel down and right, while held or latched; its black drawn grey while disabled). Without
//     the bitmap a play triangle is drawn in its place.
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
#include <cstdio>
#include <cstring>

#include "controls.h"

namespace pk3dui {
namespace {

// One picture of the text: a bitmap and the part of it shown.
struct Picture {
  HBITMAP bitmap = 0;
  int x = 0, y = 0, width = 0, height = 0;
};

struct IconButtonState {
  bool latched = false;
  ButtonPress press;
  Picture up, down;
};

// "id,x,y,w,h": false when the text does not hold five numbers.
bool ParsePicture(const char* text, HINSTANCE instance, Picture& out) {
  int id = 0, x = 0, y = 0, w = 0, h = 0;
  if (std::sscanf(text, "%d,%d,%d,%d,%d", &id, &x, &y, &w, &h) != 5) return false;
  if (id <= 0 || id > 0xFFFF || x < 0 || y < 0 || w <= 0 || h <= 0 || w > 256 || h > 256)
    return false;
  out = Picture{LoadBitmap(instance, MAKEINTRESOURCE(id)), x, y, w, h};
  return out.bitmap != 0;
}

void LoadPictures(HWND hwnd, IconButtonState& s) {
  char text[64] = {};
  GetWindowText(hwnd, text, sizeof text);
  const HINSTANCE instance = GetWindowWord(hwnd, GWW_HINSTANCE);
  ParsePicture(text, instance, s.up);
  const char* second = std::strchr(text, ';');
  if (!second || !ParsePicture(second + 1, instance, s.down)) {
    s.down = s.up;
    s.down.bitmap = 0;  // shares the up bitmap
  }
}

void FreePictures(IconButtonState& s) {
  if (s.up.bitmap) DeleteObject(s.up.bitmap);
  if (s.down.bitmap) DeleteObject(s.down.bitmap);
}

void DrawPicture(HDC dc, const Picture& p, HBITMAP bitmap, int left, int top, bool enabled) {
  HDC source = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(source, bitmap);
  BitBlt(dc, left, top, p.width, p.height, source, p.x, p.y, SRCCOPY);
  SelectObject(source, old);
  DeleteDC(source);
  if (enabled) return;
  for (int y = top; y < top + p.height; ++y)
    for (int x = left; x < left + p.width; ++x)
      if (GetPixel(dc, x, y) == kDark) SetPixel(dc, x, y, kShadow);
}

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
  const Picture& picture = down ? s.down : s.up;
  HBITMAP bitmap = picture.bitmap ? picture.bitmap : s.up.bitmap;
  if (bitmap) {
    DrawPicture(paint.dc(), picture, bitmap, (rc.right - picture.width) / 2 + shift,
                (rc.bottom - picture.height) / 2 + shift, IsWindowEnabled(hwnd));
    return;
  }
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
    LoadPictures(hwnd, States().Create(hwnd));
    return 0;
  }
  IconButtonState* s = States().Find(hwnd);
  if (!s) return DefWindowProc(hwnd, msg, wParam, lParam);
  switch (msg) {
    case WM_DESTROY:
      FreePictures(*s);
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
