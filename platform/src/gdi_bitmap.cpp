// Bitmaps of a module's resources. LoadBitmap keeps its own copy of the packed DIB (header,
// colour table, bits), so the bitmap outlives the module it came from, and tests can read it
// back through w16test::BitmapDib; its picture is decoded once (1, 4, 8, 24 and 32 bits, no
// compression), for memory device contexts to copy from with BitBlt.
#include <algorithm>
#include <cstring>

#include "gdi_internal.h"
#include "win16/testing.h"

using namespace w16::gdi;

namespace {

constexpr size_t kHeaderSize = sizeof(BITMAPINFOHEADER);

bool ReadHeader(const std::vector<u8>& dib, BITMAPINFOHEADER& h) {
  if (dib.size() < kHeaderSize) return false;
  std::memcpy(&h, dib.data(), kHeaderSize);
  return h.biSize >= kHeaderSize && h.biWidth > 0 && h.biWidth <= 0x7FFF && h.biHeight > 0 &&
         h.biHeight <= 0x7FFF;
}

// The picture of a DIB whose header was read; false when the data is shorter than its rows
// and colour table need, or the format is not one decoded here.
bool Decode(const std::vector<u8>& dib, const BITMAPINFOHEADER& h, w16::Surface& out) {
  const int bits = h.biBitCount;
  if (h.biCompression != 0 || (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32))
    return false;
  const size_t colours = bits <= 8 ? (h.biClrUsed ? std::min<size_t>(h.biClrUsed, 1u << bits)
                                                  : size_t{1} << bits)
                                   : 0;
  const size_t width = static_cast<size_t>(h.biWidth), height = static_cast<size_t>(h.biHeight);
  const size_t stride = (width * static_cast<size_t>(bits) + 31) / 32 * 4;
  const size_t table = h.biSize, pixels = table + colours * 4;
  if (h.biSize > dib.size() || pixels + stride * height > dib.size()) return false;
  out.Resize(static_cast<int>(width), static_cast<int>(height), RGB(0, 0, 0));
  for (size_t y = 0; y < height; ++y) {
    const u8* row = dib.data() + pixels + (height - 1 - y) * stride;  // bottom-up rows
    for (size_t x = 0; x < width; ++x) {
      COLORREF c = 0;
      if (bits > 8) {
        const u8* p = row + x * static_cast<size_t>(bits / 8);
        c = RGB(p[2], p[1], p[0]);
      } else {
        const size_t bit = x * static_cast<size_t>(bits);
        const size_t index = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
        if (index < colours) {
          const u8* q = dib.data() + table + index * 4;
          c = RGB(q[2], q[1], q[0]);
        }
      }
      out.Set(static_cast<int>(x), static_cast<int>(y), c);
    }
  }
  return true;
}

}  // namespace

namespace w16::gdi {

HBITMAP DefaultBitmap() {
  static HBITMAP handle = [] {
    GdiObject o;
    o.kind = ObjectKind::Bitmap;
    o.stock = true;
    o.bitmap.width = o.bitmap.height = 1;
    o.bitmap.bitCount = 1;
    o.bitmap.pixels.Resize(1, 1, RGB(0, 0, 0));
    return AddObject(std::move(o));
  }();
  return handle;
}

}  // namespace w16::gdi

// 0 for a name the module has no bitmap of, and for a resource that is no usable DIB.
HBITMAP LoadBitmap(HINSTANCE instance, LPCSTR name) {
  const std::vector<u8>* dib = w16::FindBitmapResource(instance, name);
  BITMAPINFOHEADER h;
  if (!dib || !ReadHeader(*dib, h)) return 0;
  GdiObject o;
  o.kind = ObjectKind::Bitmap;
  if (!Decode(*dib, h, o.bitmap.pixels)) return 0;
  o.bitmap.dib = *dib;
  o.bitmap.width = static_cast<i16>(h.biWidth);
  o.bitmap.height = static_cast<i16>(h.biHeight);
  o.bitmap.bitCount = h.biBitCount;
  return AddObject(std::move(o));
}

// Copies a rectangle between device contexts (SRCCOPY only), clipped at both surfaces' edges.
BOOL BitBlt(HDC destination, int x, int y, int width, int height, HDC source, int xSrc, int ySrc,
            DWORD rop) {
  const DeviceContext* d = FindDC(destination);
  const DeviceContext* s = FindDC(source);
  if (!d || !s || rop != SRCCOPY) return FALSE;
  w16::Surface* to = TargetOf(*d);
  const w16::Surface* from = TargetOf(*s);
  if (!to || !from) return TRUE;
  for (int j = 0; j < height; ++j)
    for (int i = 0; i < width; ++i) {
      const COLORREF c = from->Get(xSrc + i, ySrc + j);
      if (c != CLR_INVALID) to->Set(x + i, y + j, c);
    }
  return TRUE;
}

namespace w16test {

const std::vector<u8>* BitmapDib(HBITMAP bitmap) {
  const GdiObject* o = FindObject(bitmap, ObjectKind::Bitmap);
  return o ? &o->bitmap.dib : nullptr;
}

}  // namespace w16test
