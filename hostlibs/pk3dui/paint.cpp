// Drawing helpers of the control pictures and the track arithmetic of the mover and slider.
#include "controls.h"

namespace pk3dui {

// Rounds down, and gives 0 for an empty range or a track of one pixel, which also keeps the
// division from a zero span. With -128..127 on 95 pixels, value 0 has offset 128 and lands on 128
// * 94 / 255 = 47; PixelToValue turns 47 back into 0.
int ValueToPixel(long v, long low, long high, int pixels) {
  if (high <= low || pixels <= 1) return 0;
  // Widened before subtracting, since the span of two longs may not fit a 32-bit long.
  long long span = static_cast<long long>(high) - low;
  long long offset = ClampTo<long long>(static_cast<long long>(v) - low, 0, span);
  return static_cast<int>(offset * (pixels - 1) / span);
}

long PixelToValue(int pixel, long low, long high, int pixels) {
  if (high <= low || pixels <= 1) return low;
  long long span = static_cast<long long>(high) - low;
  long long p = ClampTo<long long>(pixel, 0, pixels - 1);
  long long last = pixels - 1;
  // Adding half the divisor rounds to the nearest value; this works because p is clamped to be
  // non-negative.
  return static_cast<long>(low + (p * span + last / 2) / last);
}

void FillColor(HDC dc, const RECT& rc, COLORREF colour) {
  HBRUSH brush = CreateSolidBrush(colour);
  FillRect(dc, &rc, brush);
  DeleteObject(brush);
}

void DrawLine(HDC dc, int x0, int y0, int x1, int y1, COLORREF colour) {
  HPEN pen = CreatePen(PS_SOLID, 1, colour);
  HGDIOBJ old = SelectObject(dc, pen);
  MoveTo(dc, x0, y0);
  LineTo(dc, x1, y1);
  // The pen has to leave the DC before it is deleted.
  SelectObject(dc, old);
  DeleteObject(pen);
}

void DrawBevel(HDC dc, const RECT& rc, bool raised) {
  if (rc.right - rc.left < 2 || rc.bottom - rc.top < 2) return;
  COLORREF topLeft = raised ? kHighlight : kShadow;
  COLORREF bottomRight = raised ? kShadow : kHighlight;
  int right = rc.right - 1;
  int bottom = rc.bottom - 1;
  DrawLine(dc, rc.left, bottom, rc.left, rc.top, topLeft);
  DrawLine(dc, rc.left, rc.top, right, rc.top, topLeft);
  DrawLine(dc, right, rc.top, right, bottom, bottomRight);
  // LineTo leaves out its end point, so going to left - 1 covers the bottom-left corner,
  // overwriting the first line's pixel there.
  DrawLine(dc, right, bottom, rc.left - 1, bottom, bottomRight);
}

void DrawArrow(HDC dc, int cx, int baseY, int halfWidth, bool up, COLORREF colour) {
  for (int i = 0; i <= halfWidth; ++i) {
    int y = up ? baseY - i : baseY + i;
    // Row i is 2 * (halfWidth - i) + 1 pixels wide: a halfWidth of 3 gives rows of 7, 5, 3 and 1.
    DrawLine(dc, cx - halfWidth + i, y, cx + halfWidth - i + 1, y, colour);
  }
}

void DrawFocusFrame(HDC dc, const RECT& rc) {
  for (int x = rc.left; x < rc.right; x += 2) {
    SetPixel(dc, x, rc.top, kDark);
    SetPixel(dc, x, rc.bottom - 1, kDark);
  }
  for (int y = rc.top; y < rc.bottom; y += 2) {
    SetPixel(dc, rc.left, y, kDark);
    SetPixel(dc, rc.right - 1, y, kDark);
  }
}

HFONT DialogFontOf(HWND control) {
  return static_cast<HFONT>(SendMessage(GetParent(control), WM_GETFONT, 0, 0));
}

void PaintSpinPicture(HWND hwnd) {
  PaintScope paint(hwnd);
  RECT rc = ClientRect(hwnd);
  FillColor(paint.dc(), rc, kFace);
  int middle = rc.bottom / 2;
  RECT upper{rc.left, rc.top, rc.right, static_cast<i16>(middle)};
  RECT lower{rc.left, static_cast<i16>(middle), rc.right, rc.bottom};
  DrawBevel(paint.dc(), upper, true);
  DrawBevel(paint.dc(), lower, true);
  int cx = (rc.right - 1) / 2;
  // A 16 by 24 client area gives half 4: the up arrow spans rows 8 to 4, the down arrow 16 to 20.
  int half = std::max(1, std::min<int>(rc.right / 4, middle / 3));
  COLORREF arrow = IsWindowEnabled(hwnd) ? kDark : kShadow;
  DrawArrow(paint.dc(), cx, middle / 2 + half / 2, half, true, arrow);
  DrawArrow(paint.dc(), cx, middle + (rc.bottom - middle) / 2 - half / 2, half, false, arrow);
}

}  // namespace pk3dui
