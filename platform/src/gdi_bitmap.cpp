// Bitmaps of a module's resources. LoadBitmap keeps its own copy of the packed DIB (header,
// colour table, bits), so the bitmap outlives the module it came from, and tests can read it
// back through w16test::BitmapDib.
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

}  // namespace

// 0 for a name the module has no bitmap of, and for a resource that is no usable DIB.
HBITMAP LoadBitmap(HINSTANCE instance, LPCSTR name) {
  const std::vector<u8>* dib = w16::FindBitmapResource(instance, name);
  BITMAPINFOHEADER h;
  if (!dib || !ReadHeader(*dib, h)) return 0;
  GdiObject o;
  o.kind = ObjectKind::Bitmap;
  o.bitmap.dib = *dib;
  o.bitmap.width = static_cast<i16>(h.biWidth);
  o.bitmap.height = static_cast<i16>(h.biHeight);
  o.bitmap.bitCount = h.biBitCount;
  return AddObject(std::move(o));
}

namespace w16test {

const std::vector<u8>* BitmapDib(HBITMAP bitmap) {
  const GdiObject* o = FindObject(bitmap, ObjectKind::Bitmap);
  return o ? &o->bitmap.dib : nullptr;
}

}  // namespace w16test
