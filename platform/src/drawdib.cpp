// DrawDib: draws device-independent bitmaps into a device context's surface.
//
// DrawDibDraw copies the source rectangle of a DIB (1, 4 and 8 bits with a colour table;
// 16 bits as 5-5-5; 24 and 32 bits) into the destination rectangle, scaling nearest-neighbour
// when the sizes differ and clipping at the surface's edge. DIB rows are bottom-up: the last
// row in memory is the top of the picture; source coordinates count from the top.
//
// What can be checked of a DIB is checked before any pixel is read: a header that is too
// small or absurdly large, a size that is not positive (top-down DIBs included) or beyond the
// 16-bit range, a compressed or unknown format, or a source rectangle outside the picture
// makes DrawDibBegin and DrawDibDraw return FALSE and draw nothing. That the bits block holds
// the whole picture cannot be checked; the caller vouches for it.
#include <algorithm>
#include <cstring>
#include <map>

#include "gdi_internal.h"

namespace {

using w16::gdi::DisplayDepth;
using w16::gdi::FindDC;
using w16::gdi::TargetOf;

constexpr DWORD kLargestHeader = 1024;
constexpr LONG kLargestSide = 0x7FFF;

struct DibFormat {
  int width = 0;
  int height = 0;
  int bitCount = 0;
  size_t stride = 0;
  const RGBQUAD* colours = nullptr;  // 8 bits or fewer
  size_t colourCount = 0;
};

bool ReadFormat(const BITMAPINFOHEADER* h, DibFormat& f) {
  if (!h || h->biSize < sizeof(BITMAPINFOHEADER) || h->biSize > kLargestHeader) return false;
  if (h->biWidth <= 0 || h->biWidth > kLargestSide) return false;
  if (h->biHeight <= 0 || h->biHeight > kLargestSide) return false;
  if (h->biCompression != BI_RGB) return false;
  switch (h->biBitCount) {
    case 1: case 4: case 8: case 16: case 24: case 32: break;
    default: return false;
  }
  f.width = static_cast<int>(h->biWidth);
  f.height = static_cast<int>(h->biHeight);
  f.bitCount = h->biBitCount;
  f.stride = (static_cast<size_t>(f.width) * f.bitCount + 31) / 32 * 4;
  if (f.bitCount <= 8) {
    const size_t full = size_t{1} << f.bitCount;
    f.colourCount = h->biClrUsed == 0 ? full : std::min<size_t>(h->biClrUsed, full);
    f.colours = reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const u8*>(h) + h->biSize);
  }
  return true;
}

u8 Expand5(unsigned v) { return static_cast<u8>((v << 3) | (v >> 2)); }

// The colour of the pixel in column x of row y (counted from the top).
COLORREF DibPixel(const DibFormat& f, const u8* bits, int x, int y) {
  const u8* row = bits + static_cast<size_t>(f.height - 1 - y) * f.stride;
  const size_t ux = static_cast<size_t>(x);
  size_t index = 0;
  switch (f.bitCount) {
    case 1: index = (row[ux / 8] >> (7 - ux % 8)) & 1; break;
    case 4: index = ux % 2 ? row[ux / 2] & 0x0F : row[ux / 2] >> 4; break;
    case 8: index = row[ux]; break;
    case 16: {
      const unsigned v = row[ux * 2] | (row[ux * 2 + 1] << 8);
      return RGB(Expand5((v >> 10) & 31), Expand5((v >> 5) & 31), Expand5(v & 31));
    }
    case 24: return RGB(row[ux * 3 + 2], row[ux * 3 + 1], row[ux * 3]);
    default: return RGB(row[ux * 4 + 2], row[ux * 4 + 1], row[ux * 4]);
  }
  if (index >= f.colourCount) return RGB(0, 0, 0);
  const RGBQUAD& q = f.colours[index];
  return RGB(q.rgbRed, q.rgbGreen, q.rgbBlue);
}

struct DrawDibState {
  bool begun = false;
  DibFormat format;
};

struct DrawDibTable {
  std::map<HDRAWDIB, DrawDibState> byHandle;
  HDRAWDIB next = 1;
};

DrawDibTable& Table() {
  static DrawDibTable* table = new DrawDibTable;
  return *table;
}

DrawDibState* Find(HDRAWDIB hdd) {
  auto it = Table().byHandle.find(hdd);
  return it == Table().byHandle.end() ? nullptr : &it->second;
}

// -1 stands for the whole extent; any other negative size is refused.
bool ResolveExtent(int& extent, int whole) {
  if (extent == -1) extent = whole;
  return extent >= 0;
}

void CopyScaled(w16::Surface& s, const DibFormat& f, const u8* bits, int xDst, int yDst,
                int dxDst, int dyDst, int xSrc, int ySrc, int dxSrc, int dySrc) {
  const int i0 = std::max(0, -xDst), i1 = std::min(dxDst, s.width - xDst);
  const int j0 = std::max(0, -yDst), j1 = std::min(dyDst, s.height - yDst);
  for (int j = j0; j < j1; ++j) {
    const int sy = ySrc + static_cast<int>(static_cast<long long>(j) * dySrc / dyDst);
    for (int i = i0; i < i1; ++i) {
      const int sx = xSrc + static_cast<int>(static_cast<long long>(i) * dxSrc / dxDst);
      s.Set(xDst + i, yDst + j, DibPixel(f, bits, sx, sy));
    }
  }
}

}  // namespace

HDRAWDIB DrawDibOpen() {
  DrawDibTable& t = Table();
  for (u32 tries = 0; tries < 0xFFFF; ++tries) {
    const HDRAWDIB h = t.next;
    t.next = h == 0xFFFF ? 1 : static_cast<HDRAWDIB>(h + 1);
    if (t.byHandle.count(h) == 0) {
      t.byHandle[h] = DrawDibState{};
      return h;
    }
  }
  return 0;
}

BOOL DrawDibClose(HDRAWDIB hdd) { return Table().byHandle.erase(hdd) ? TRUE : FALSE; }

BOOL DrawDibBegin(HDRAWDIB hdd, HDC, int dxDest, int dyDest, const BITMAPINFOHEADER FAR* header,
                  int dxSrc, int dySrc, UINT) {
  DrawDibState* state = Find(hdd);
  DibFormat f;
  if (!state || !ReadFormat(header, f) || dxDest < -1 || dyDest < -1 || dxSrc < -1 || dySrc < -1)
    return FALSE;
  state->begun = true;
  state->format = f;
  return TRUE;
}

BOOL DrawDibEnd(HDRAWDIB hdd) {
  DrawDibState* state = Find(hdd);
  if (!state) return FALSE;
  state->begun = false;
  return TRUE;
}

BOOL DrawDibDraw(HDRAWDIB hdd, HDC hdc, int xDst, int yDst, int dxDst, int dyDst,
                 const BITMAPINFOHEADER FAR* header, const void FAR* bits, int xSrc, int ySrc,
                 int dxSrc, int dySrc, UINT flags) {
  const w16::gdi::DeviceContext* dc = FindDC(hdc);
  DibFormat f;
  if (!Find(hdd) || !dc || !bits || !ReadFormat(header, f)) return FALSE;
  if (!ResolveExtent(dxSrc, f.width) || !ResolveExtent(dySrc, f.height)) return FALSE;
  if (!ResolveExtent(dxDst, dxSrc) || !ResolveExtent(dyDst, dySrc)) return FALSE;
  if (xSrc < 0 || ySrc < 0 || static_cast<long long>(xSrc) + dxSrc > f.width ||
      static_cast<long long>(ySrc) + dySrc > f.height)
    return FALSE;
  if (flags & DDF_DONTDRAW) return TRUE;
  if (dxSrc == 0 || dySrc == 0 || dxDst == 0 || dyDst == 0) return TRUE;
  if (w16::Surface* s = TargetOf(*dc))
    CopyScaled(*s, f, static_cast<const u8*>(bits), xDst, yDst, dxDst, dyDst, xSrc, ySrc, dxSrc,
               dySrc);
  return TRUE;
}

// Above 8 bits per pixel nothing needs realizing (0). On a palette display DrawDib realizes
// the colours of the format set by DrawDibBegin: the DIB's colour table, or a 256-colour
// halftone palette for deeper DIBs; the count is capped at the device's palette size.
UINT DrawDibRealize(HDRAWDIB hdd, HDC hdc, BOOL) {
  const DrawDibState* state = Find(hdd);
  if (!state || !FindDC(hdc) || DisplayDepth() > 8 || !state->begun) return 0;
  const size_t wanted = state->format.bitCount <= 8 ? state->format.colourCount : 256;
  return static_cast<UINT>(std::min(wanted, size_t{1} << DisplayDepth()));
}
