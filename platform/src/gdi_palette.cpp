// Logical palettes: creating, selecting and realizing them, and reading their entries.
//
// Surfaces are 24-bit at every display depth, so a palette changes no pixel. Realizing one
// reports what a palette display would: nothing to map at more than 8 bits per pixel; at 8
// bits or fewer, every entry of the selected palette (at most the device's palette size),
// and none for the default palette, whose colours the device always holds.
#include <algorithm>
#include <cstring>

#include "gdi_internal.h"

using namespace w16::gdi;

namespace {

constexpr WORD kPaletteVersion = 0x300;

}  // namespace

HPALETTE CreatePalette(const LOGPALETTE FAR* palette) {
  if (!palette || palette->palVersion != kPaletteVersion || palette->palNumEntries == 0)
    return 0;
  GdiObject o;
  o.kind = ObjectKind::Palette;
  o.palette.resize(palette->palNumEntries);
  std::memcpy(o.palette.data(), palette->palPalEntry,
              o.palette.size() * sizeof(PALETTEENTRY));
  return AddObject(std::move(o));
}

HPALETTE SelectPalette(HDC hdc, HPALETTE palette, BOOL) {
  DeviceContext* dc = FindDC(hdc);
  if (!dc || !FindObject(palette, ObjectKind::Palette)) return 0;
  const HPALETTE previous = dc->palette;
  dc->palette = palette;
  return previous;
}

UINT RealizePalette(HDC hdc) {
  const DeviceContext* dc = FindDC(hdc);
  if (!dc || DisplayDepth() > 8 || dc->palette == Stock(kDefaultPaletteIndex)) return 0;
  const GdiObject* o = FindObject(dc->palette, ObjectKind::Palette);
  if (!o) return 0;
  const size_t deviceSize = size_t{1} << DisplayDepth();
  return static_cast<UINT>(std::min(o->palette.size(), deviceSize));
}

// With a null output: the number of entries of the palette.
UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY FAR* out) {
  const GdiObject* o = FindObject(palette, ObjectKind::Palette);
  if (!o) return 0;
  const size_t n = o->palette.size();
  if (!out) return static_cast<UINT>(n);
  if (start >= n) return 0;
  const size_t copied = std::min<size_t>(count, n - start);
  std::memcpy(out, o->palette.data() + start, copied * sizeof(PALETTEENTRY));
  return static_cast<UINT>(copied);
}
