// What the GDI sources (gdi_*.cpp, drawdib.cpp) share: the table of device contexts and
// drawing objects behind the 16-bit handles, the display depth setting, and the fonts
// realised for text.
// Only the GDI sources include this header.
#pragma once

#include <vector>

#include "internal.h"

namespace w16::gdi {

enum class ObjectKind { Pen, Brush, Palette, Bitmap, Font };

enum class BrushStyle { Solid, Hatched, Hollow };

struct PenData {
  int style = PS_SOLID;
  int width = 1;
  COLORREF colour = 0;
};

struct BrushData {
  BrushStyle style = BrushStyle::Solid;
  int hatch = 0;  // HS_* when hatched
  COLORREF colour = 0;
};

struct BitmapData {
  std::vector<u8> dib;  // packed DIB: header, colour table, bits
  i16 width = 0;
  i16 height = 0;
  WORD bitCount = 0;
  Surface pixels;  // the picture, as a memory device context draws on and copies from it
};

struct GdiObject {
  ObjectKind kind = ObjectKind::Pen;
  bool stock = false;  // stock objects are never deleted
  PenData pen;
  BrushData brush;
  std::vector<PALETTEENTRY> palette;
  BitmapData bitmap;
  LOGFONT font{};
};

struct DeviceContext {
  HWND hwnd = 0;                   // the window whose client surface is drawn on (0: none)
  Surface* ownSurface = nullptr;   // a surface DC draws here instead of on a window
  bool memory = false;             // CreateCompatibleDC: draws on its selected bitmap
  HBITMAP bitmap = 0;
  HPEN pen = 0;
  HBRUSH brush = 0;
  HPALETTE palette = 0;
  HFONT font = 0;
  POINT position{0, 0};
  COLORREF bkColour = RGB(255, 255, 255);
  COLORREF textColour = RGB(0, 0, 0);
  int bkMode = OPAQUE;
};

// Lookups; null when the handle names no such thing.
GdiObject* FindObject(HGDIOBJ handle);
GdiObject* FindObject(HGDIOBJ handle, ObjectKind kind);
DeviceContext* FindDC(HDC handle);

// Registers a new object or device context under a fresh handle; 0 when none is left.
HGDIOBJ AddObject(GdiObject object);
HDC AddDC(DeviceContext dc);
void RemoveDC(HDC handle);
std::vector<HDC> AllDCs();

// The picture a device context draws on; null when it has none (any more).
Surface* TargetOf(const DeviceContext& dc);

// The bitmap a new memory device context holds (1 x 1 pixel).
HBITMAP DefaultBitmap();

// The stock object of an index of GetStockObject (the default palette is index 15).
HGDIOBJ Stock(int index);
constexpr int kDefaultPaletteIndex = 15;

int DisplayDepth();

// ---- fonts (gdi_font.cpp) ----
// One glyph, rasterised: `width` x `rows` pixels (1 = ink), its top left at (left, -top) from
// the pen position on the baseline.
struct Glyph {
  int left = 0;
  int top = 0;
  int width = 0;
  int rows = 0;
  int advance = 0;
  std::vector<u8> ink;
};

// A font at one pixel size, as text is laid out and drawn with it.
class RealFont {
 public:
  virtual ~RealFont() = default;
  virtual const Glyph& GlyphOf(u8 ansi) const = 0;
  virtual const TEXTMETRIC& Metrics() const = 0;
  int Advance(u8 ansi) const { return GlyphOf(ansi).advance; }
};

// The realised font of a logical font (of a device context's selected font); never null.
const RealFont& Realise(const LOGFONT& font);
const RealFont& FontOf(const DeviceContext& dc);
// The logical fonts of the stock fonts.
LOGFONT StockFont(int index);

}  // namespace w16::gdi
