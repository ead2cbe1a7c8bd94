// The handle table of device contexts and drawing objects, the stock objects, pens, brushes,
// fonts, SelectObject, DeleteObject and GetObject.
//
// Device contexts and objects share one range of 16-bit handles (0x8000 and up), so one value
// never names both. A handle is given out again only after it was freed, and the search for a
// free one moves on round the range, so a stale handle stays invalid for as long as possible.
#include <cstring>
#include <map>
#include <memory>

#include "gdi_internal.h"
#include "win16/testing.h"

namespace w16::gdi {
namespace {

constexpr u16 kFirstHandle = 0x8000;

struct Entry {
  std::unique_ptr<GdiObject> object;
  std::unique_ptr<DeviceContext> dc;
};

struct Table {
  std::map<u16, Entry> entries;
  u16 nextHandle = kFirstHandle;
  long liveObjects = 0;  // objects that are not stock
};

Table& TheTable() {
  static Table* table = new Table;  // never destroyed: modules may delete objects at exit
  return *table;
}

u16 FreeHandle() {
  Table& table = TheTable();
  for (u32 tries = 0; tries < 0x10000u - kFirstHandle; ++tries) {
    const u16 h = table.nextHandle;
    table.nextHandle = h == 0xFFFF ? kFirstHandle : static_cast<u16>(h + 1);
    if (table.entries.count(h) == 0) return h;
  }
  return 0;
}

// True when any device context has the object selected.
bool IsSelected(HGDIOBJ handle) {
  for (const auto& [h, entry] : TheTable().entries) {
    const DeviceContext* dc = entry.dc.get();
    if (dc && (dc->pen == handle || dc->brush == handle || dc->palette == handle ||
               dc->font == handle || dc->bitmap == handle))
      return true;
  }
  return false;
}

GdiObject MakePen(int style, int width, COLORREF colour) {
  GdiObject o;
  o.kind = ObjectKind::Pen;
  o.pen = {style, width, colour};
  return o;
}

GdiObject MakeBrush(BrushStyle style, int hatch, COLORREF colour) {
  GdiObject o;
  o.kind = ObjectKind::Brush;
  o.brush = {style, hatch, colour};
  return o;
}

// The twenty static colours of a palette display.
GdiObject MakeDefaultPalette() {
  static const BYTE kColours[20][3] = {
      {0, 0, 0},       {128, 0, 0},     {0, 128, 0},     {128, 128, 0},   {0, 0, 128},
      {128, 0, 128},   {0, 128, 128},   {192, 192, 192}, {192, 220, 192}, {166, 202, 240},
      {255, 251, 240}, {160, 160, 164}, {128, 128, 128}, {255, 0, 0},     {0, 255, 0},
      {255, 255, 0},   {0, 0, 255},     {255, 0, 255},   {0, 255, 255},   {255, 255, 255}};
  GdiObject o;
  o.kind = ObjectKind::Palette;
  for (const auto& c : kColours) o.palette.push_back(PALETTEENTRY{c[0], c[1], c[2], 0});
  return o;
}

GdiObject MakeFont(const LOGFONT& font) {
  GdiObject o;
  o.kind = ObjectKind::Font;
  o.font = font;
  return o;
}

constexpr int kStockCount = kDefaultPaletteIndex + 1;

GdiObject StockObject(int index) {
  switch (index) {
    case WHITE_BRUSH: return MakeBrush(BrushStyle::Solid, 0, RGB(255, 255, 255));
    case LTGRAY_BRUSH: return MakeBrush(BrushStyle::Solid, 0, RGB(192, 192, 192));
    case GRAY_BRUSH: return MakeBrush(BrushStyle::Solid, 0, RGB(128, 128, 128));
    case DKGRAY_BRUSH: return MakeBrush(BrushStyle::Solid, 0, RGB(64, 64, 64));
    case BLACK_BRUSH: return MakeBrush(BrushStyle::Solid, 0, RGB(0, 0, 0));
    case NULL_BRUSH: return MakeBrush(BrushStyle::Hollow, 0, 0);
    case WHITE_PEN: return MakePen(PS_SOLID, 1, RGB(255, 255, 255));
    case BLACK_PEN: return MakePen(PS_SOLID, 1, RGB(0, 0, 0));
    case NULL_PEN: return MakePen(PS_NULL, 1, 0);
    case ANSI_VAR_FONT:
    case SYSTEM_FONT:
    case DEVICE_DEFAULT_FONT: return MakeFont(StockFont(index));
    default: return MakeDefaultPalette();
  }
}

bool IsStockIndex(int index) {
  return (index >= WHITE_BRUSH && index <= NULL_PEN) ||
         (index >= ANSI_VAR_FONT && index <= DEVICE_DEFAULT_FONT) || index == kDefaultPaletteIndex;
}

}  // namespace

GdiObject* FindObject(HGDIOBJ handle) {
  auto it = TheTable().entries.find(handle);
  return it == TheTable().entries.end() ? nullptr : it->second.object.get();
}

GdiObject* FindObject(HGDIOBJ handle, ObjectKind kind) {
  GdiObject* o = FindObject(handle);
  return o && o->kind == kind ? o : nullptr;
}

DeviceContext* FindDC(HDC handle) {
  auto it = TheTable().entries.find(handle);
  return it == TheTable().entries.end() ? nullptr : it->second.dc.get();
}

HGDIOBJ AddObject(GdiObject object) {
  const u16 h = FreeHandle();
  if (h == 0) return 0;
  if (!object.stock) ++TheTable().liveObjects;
  TheTable().entries[h].object = std::make_unique<GdiObject>(std::move(object));
  return h;
}

HDC AddDC(DeviceContext dc) {
  const u16 h = FreeHandle();
  if (h == 0) return 0;
  dc.pen = Stock(BLACK_PEN);
  dc.brush = Stock(WHITE_BRUSH);
  dc.palette = Stock(kDefaultPaletteIndex);
  dc.font = Stock(SYSTEM_FONT);
  TheTable().entries[h].dc = std::make_unique<DeviceContext>(dc);
  return h;
}

void RemoveDC(HDC handle) {
  auto it = TheTable().entries.find(handle);
  if (it != TheTable().entries.end() && it->second.dc) TheTable().entries.erase(it);
}

std::vector<HDC> AllDCs() {
  std::vector<HDC> out;
  for (const auto& [h, entry] : TheTable().entries)
    if (entry.dc) out.push_back(h);
  return out;
}

HGDIOBJ Stock(int index) {
  static HGDIOBJ handles[kStockCount] = {};
  if (!IsStockIndex(index)) return 0;
  if (handles[index] == 0) {
    GdiObject o = StockObject(index);
    o.stock = true;
    handles[index] = AddObject(std::move(o));
  }
  return handles[index];
}

}  // namespace w16::gdi

using namespace w16::gdi;

HGDIOBJ GetStockObject(int index) { return Stock(index); }

// Width 0 draws one pixel wide, as on Windows; dashed and dotted styles are drawn solid.
HPEN CreatePen(int style, int width, COLORREF colour) {
  if (style < PS_SOLID || style > 6) return 0;  // up to PS_INSIDEFRAME
  return AddObject(MakePen(style, width < 1 ? 1 : width, colour));
}

HBRUSH CreateSolidBrush(COLORREF colour) {
  return AddObject(MakeBrush(BrushStyle::Solid, 0, colour));
}

HBRUSH CreateHatchBrush(int hatchStyle, COLORREF colour) {
  if (hatchStyle < HS_HORIZONTAL || hatchStyle > HS_DIAGCROSS) return 0;
  return AddObject(MakeBrush(BrushStyle::Hatched, hatchStyle, colour));
}

// Pens, brushes, fonts, and bitmaps into memory device contexts; a palette goes in with
// SelectPalette, and no bitmap can be selected into a window's device context.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object) {
  DeviceContext* dc = FindDC(hdc);
  GdiObject* o = FindObject(object);
  if (!dc || !o) return 0;
  HGDIOBJ* slot = nullptr;
  if (o->kind == ObjectKind::Pen) slot = &dc->pen;
  if (o->kind == ObjectKind::Brush) slot = &dc->brush;
  if (o->kind == ObjectKind::Font) slot = &dc->font;
  if (o->kind == ObjectKind::Bitmap && dc->memory) slot = &dc->bitmap;
  if (!slot) return 0;
  const HGDIOBJ previous = *slot;
  *slot = object;
  return previous;
}

// Stock objects stay (TRUE, nothing done). An object still selected into a device context is
// refused (FALSE) rather than left dangling there.
BOOL DeleteObject(HGDIOBJ object) {
  GdiObject* o = FindObject(object);
  if (!o) return FALSE;
  if (o->stock) return TRUE;
  if (IsSelected(object)) return FALSE;
  TheTable().entries.erase(object);
  --TheTable().liveObjects;
  return TRUE;
}

namespace {

int CopyOut(const void* record, int recordSize, int size, void* out) {
  if (!out) return recordSize;
  const int n = size < recordSize ? size : recordSize;
  if (n <= 0) return 0;
  std::memcpy(out, record, static_cast<size_t>(n));
  return n;
}

}  // namespace

// A bitmap reports its DIB's size and depth (rows word-aligned, as bitmaps' rows are); a
// palette reports its number of entries as a WORD, a font its LOGFONT. Pens and brushes report
// nothing (0).
int GetObject(HGDIOBJ object, int size, void FAR* out) {
  const GdiObject* o = FindObject(object);
  if (!o) return 0;
  if (o->kind == ObjectKind::Bitmap) {
    const BitmapData& b = o->bitmap;
    BITMAP bm{};
    bm.bmType = 0;
    bm.bmWidth = b.width;
    bm.bmHeight = b.height;
    bm.bmWidthBytes = static_cast<i16>((b.width * b.bitCount + 15) / 16 * 2);
    bm.bmPlanes = 1;
    bm.bmBitsPixel = static_cast<BYTE>(b.bitCount);
    bm.bmBits = nullptr;
    return CopyOut(&bm, sizeof bm, size, out);
  }
  if (o->kind == ObjectKind::Font) return CopyOut(&o->font, sizeof o->font, size, out);
  if (o->kind == ObjectKind::Palette) {
    const WORD count = static_cast<WORD>(o->palette.size());
    return CopyOut(&count, sizeof count, size, out);
  }
  return 0;
}

namespace w16test {

long LiveGdiObjects() { return TheTable().liveObjects; }

long LiveDCs() { return static_cast<long>(AllDCs().size()); }

}  // namespace w16test
