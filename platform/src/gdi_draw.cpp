// Drawing on a device context's surface: the current position and lines, pixels, filled and
// framed rectangles, rectangles and ellipses with the current pen and brush (text is in
// gdi_text.cpp).
//
// Rectangles are exclusive at the right and bottom, as on Windows. Everything clips at the
// surface's edge, which for a window is the edge of its client area.
//
// Hatched brushes follow Windows: the hatch lines are 8-pixel patterns aligned to the device's
// origin and drawn in the brush's colour; the pixels between them take the device context's
// background colour in OPAQUE mode (the default, with a white background) and are left as
// they are in TRANSPARENT mode.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "gdi_internal.h"

namespace w16::gdi {
namespace {

int Mod8(int v) { return ((v % 8) + 8) % 8; }

bool HatchCovers(int hatch, int x, int y) {
  const bool horizontal = Mod8(y) == 0;
  const bool vertical = Mod8(x) == 0;
  const bool forward = Mod8(x - y) == 0;  // lines falling from left to right
  const bool backward = Mod8(x + y) == 0;  // lines rising from left to right
  switch (hatch) {
    case HS_HORIZONTAL: return horizontal;
    case HS_VERTICAL: return vertical;
    case HS_FDIAGONAL: return forward;
    case HS_BDIAGONAL: return backward;
    case HS_CROSS: return horizontal || vertical;
    case HS_DIAGCROSS: return forward || backward;
    default: return false;
  }
}

// What a brush paints: a brush object, or a system colour index + 1 as window classes give.
struct Paint {
  bool valid = false;
  BrushData brush;
};

Paint PaintOf(HBRUSH handle) {
  Paint p;
  if (const GdiObject* o = FindObject(handle, ObjectKind::Brush)) {
    p.valid = true;
    p.brush = o->brush;
  } else if (handle >= 1 && handle <= COLOR_BTNTEXT + 1) {
    p.valid = true;
    p.brush = {BrushStyle::Solid, 0, GetSysColor(handle - 1)};
  }
  return p;
}

void PaintPixel(Surface& s, const DeviceContext& dc, const BrushData& b, int x, int y) {
  switch (b.style) {
    case BrushStyle::Solid: s.Set(x, y, b.colour); break;
    case BrushStyle::Hatched:
      if (HatchCovers(b.hatch, x, y)) s.Set(x, y, b.colour);
      else if (dc.bkMode == OPAQUE) s.Set(x, y, dc.bkColour);
      break;
    case BrushStyle::Hollow: break;
  }
}

// Fills left..right-1 x top..bottom-1, clipped to the surface.
void PaintArea(Surface& s, const DeviceContext& dc, const BrushData& b, int left, int top,
               int right, int bottom) {
  if (b.style == BrushStyle::Hollow) return;
  const int x0 = std::max(left, 0), x1 = std::min(right, s.width);
  const int y0 = std::max(top, 0), y1 = std::min(bottom, s.height);
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) PaintPixel(s, dc, b, x, y);
}

// One point of a pen: a pixel, or a square of the pen's width centred on it.
void PlotPen(Surface& s, const PenData& pen, int x, int y) {
  if (pen.style == PS_NULL) return;
  if (pen.width <= 1) {
    s.Set(x, y, pen.colour);
    return;
  }
  const int x0 = x - pen.width / 2, y0 = y - pen.width / 2;
  for (int dy = 0; dy < pen.width; ++dy)
    for (int dx = 0; dx < pen.width; ++dx) s.Set(x0 + dx, y0 + dy, pen.colour);
}

// Bresenham's line from (x0, y0) towards (x1, y1); the end point itself is not drawn.
void PenLine(Surface& s, const PenData& pen, int x0, int y0, int x1, int y1) {
  const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
  const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  int err = dx + dy;
  int x = x0, y = y0;
  while (x != x1 || y != y1) {
    PlotPen(s, pen, x, y);
    const int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y += sy;
    }
  }
}

PenData PenOf(const DeviceContext& dc) {
  const GdiObject* o = FindObject(dc.pen, ObjectKind::Pen);
  return o ? o->pen : PenData{PS_NULL, 1, 0};
}

BrushData BrushOf(const DeviceContext& dc) {
  const GdiObject* o = FindObject(dc.brush, ObjectKind::Brush);
  return o ? o->brush : BrushData{BrushStyle::Hollow, 0, 0};
}

struct Box {
  int left, top, right, bottom;
};

Box Normalized(int left, int top, int right, int bottom) {
  return {std::min(left, right), std::min(top, bottom), std::max(left, right),
          std::max(top, bottom)};
}

// The pixels an ellipse inscribed in a box covers, as one span per row.
struct Span {
  int from = 0, to = -1;  // inclusive; empty when to < from
  bool Has(int x) const { return x >= from && x <= to; }
};

std::vector<Span> EllipseSpans(const Box& b) {
  const double cx = (b.left + b.right) / 2.0, cy = (b.top + b.bottom) / 2.0;
  const double rx = (b.right - b.left) / 2.0, ry = (b.bottom - b.top) / 2.0;
  std::vector<Span> spans(static_cast<size_t>(b.bottom - b.top));
  for (int y = b.top; y < b.bottom; ++y) {
    const double v = (y + 0.5 - cy) / ry;
    if (v * v > 1.0) continue;
    const double half = rx * std::sqrt(1.0 - v * v);
    Span& span = spans[static_cast<size_t>(y - b.top)];
    span.from = std::max(b.left, static_cast<int>(std::ceil(cx - half - 0.5)));
    span.to = std::min(b.right - 1, static_cast<int>(std::floor(cx + half - 0.5)));
  }
  return spans;
}

}  // namespace
}  // namespace w16::gdi

using namespace w16::gdi;

DWORD MoveTo(HDC hdc, int x, int y) {
  DeviceContext* dc = FindDC(hdc);
  if (!dc) return 0;
  const POINT previous = dc->position;
  dc->position = POINT{static_cast<i16>(x), static_cast<i16>(y)};
  return static_cast<DWORD>(MAKELONG(previous.x, previous.y));
}

BOOL LineTo(HDC hdc, int x, int y) {
  DeviceContext* dc = FindDC(hdc);
  if (!dc) return FALSE;
  const POINT from = dc->position;
  dc->position = POINT{static_cast<i16>(x), static_cast<i16>(y)};
  if (w16::Surface* s = TargetOf(*dc)) PenLine(*s, PenOf(*dc), from.x, from.y, x, y);
  return TRUE;
}

// The colour set, or CLR_INVALID when the point lies outside the surface.
COLORREF SetPixel(HDC hdc, int x, int y, COLORREF colour) {
  const DeviceContext* dc = FindDC(hdc);
  w16::Surface* s = dc ? TargetOf(*dc) : nullptr;
  if (!s || s->Get(x, y) == CLR_INVALID) return CLR_INVALID;
  const COLORREF c = colour & 0x00FFFFFFu;
  s->Set(x, y, c);
  return c;
}

COLORREF GetPixel(HDC hdc, int x, int y) {
  const DeviceContext* dc = FindDC(hdc);
  const w16::Surface* s = dc ? TargetOf(*dc) : nullptr;
  return s ? s->Get(x, y) : CLR_INVALID;
}

int FillRect(HDC hdc, const RECT FAR* rect, HBRUSH brush) {
  const DeviceContext* dc = FindDC(hdc);
  const Paint paint = PaintOf(brush);
  if (!dc || !rect || !paint.valid) return 0;
  if (w16::Surface* s = TargetOf(*dc))
    PaintArea(*s, *dc, paint.brush, rect->left, rect->top, rect->right, rect->bottom);
  return 1;
}

// A one-pixel border inside the rectangle, in the brush.
int FrameRect(HDC hdc, const RECT FAR* rect, HBRUSH brush) {
  const DeviceContext* dc = FindDC(hdc);
  const Paint paint = PaintOf(brush);
  if (!dc || !rect || !paint.valid) return 0;
  const int l = rect->left, t = rect->top, r = rect->right, b = rect->bottom;
  if (r <= l || b <= t) return 1;
  if (w16::Surface* s = TargetOf(*dc)) {
    PaintArea(*s, *dc, paint.brush, l, t, r, t + 1);
    PaintArea(*s, *dc, paint.brush, l, b - 1, r, b);
    PaintArea(*s, *dc, paint.brush, l, t + 1, l + 1, b - 1);
    PaintArea(*s, *dc, paint.brush, r - 1, t + 1, r, b - 1);
  }
  return 1;
}

// The border in the current pen on the outermost pixels, the inside in the current brush.
BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom) {
  const DeviceContext* dc = FindDC(hdc);
  if (!dc) return FALSE;
  w16::Surface* s = TargetOf(*dc);
  const Box b = Normalized(left, top, right, bottom);
  if (!s || b.right <= b.left || b.bottom <= b.top) return TRUE;
  const PenData pen = PenOf(*dc);
  if (pen.style == PS_NULL) {
    PaintArea(*s, *dc, BrushOf(*dc), b.left, b.top, b.right, b.bottom);
    return TRUE;
  }
  PaintArea(*s, *dc, BrushOf(*dc), b.left + 1, b.top + 1, b.right - 1, b.bottom - 1);
  for (int x = b.left; x < b.right; ++x) {
    PlotPen(*s, pen, x, b.top);
    PlotPen(*s, pen, x, b.bottom - 1);
  }
  for (int y = b.top + 1; y < b.bottom - 1; ++y) {
    PlotPen(*s, pen, b.left, y);
    PlotPen(*s, pen, b.right - 1, y);
  }
  return TRUE;
}

// The ellipse inscribed in the rectangle: the pixels on its edge in the current pen, the
// ones inside in the current brush.
BOOL Ellipse(HDC hdc, int left, int top, int right, int bottom) {
  const DeviceContext* dc = FindDC(hdc);
  if (!dc) return FALSE;
  w16::Surface* s = TargetOf(*dc);
  const Box b = Normalized(left, top, right, bottom);
  if (!s || b.right <= b.left || b.bottom <= b.top) return TRUE;
  const PenData pen = PenOf(*dc);
  const BrushData brush = BrushOf(*dc);
  const std::vector<Span> spans = EllipseSpans(b);
  const Span none;
  // Only the pixels that can reach the surface are visited (a pen's square reaches at most its
  // width past them), so an ellipse far larger than the surface costs no more than the surface.
  const int reach = std::max(pen.width, 1);
  for (size_t i = 0; i < spans.size(); ++i) {
    const Span& above = i > 0 ? spans[i - 1] : none;
    const Span& below = i + 1 < spans.size() ? spans[i + 1] : none;
    const int y = b.top + static_cast<int>(i);
    if (y < -reach || y >= s->height + reach) continue;
    const int from = std::max(spans[i].from, -reach), to = std::min(spans[i].to, s->width + reach);
    for (int x = from; x <= to; ++x) {
      const bool edge = x == spans[i].from || x == spans[i].to || !above.Has(x) || !below.Has(x);
      if (edge && pen.style != PS_NULL) PlotPen(*s, pen, x, y);
      else PaintPixel(*s, *dc, brush, x, y);
    }
  }
  return TRUE;
}
