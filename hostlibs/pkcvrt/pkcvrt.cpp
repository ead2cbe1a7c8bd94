// The host's image-conversion library: PkConvertImage converts a DIB to another bit depth.
//
// Sources of 1, 4 and 8 bits (colour table of biClrUsed entries right after the header, whose
// biSize gives its length; 0 entries meaning the full 2^bits), 16 bits (5-5-5), 24 and 32 bits; destinations of 8, 16
// (5-5-5), 24 and 32 bits. Width and height stay; rows stay in bitmap order (bottom row
// first, as stored), each written with the stride of its depth and zero padding.
//
// Colours: 5-bit channels widen to 8 bits by repeating their top bits (31 gives 255) and
// narrow by keeping the top 5 bits; the fourth byte of a 32-bit pixel is written 0. An
// 8-bit destination takes, per pixel, the entry of its colour table (after its header,
// biClrUsed entries) nearest in RGB distance, the lowest index on a tie; with
// biClrUsed 0 it uses the fixed 3-3-2 palette (red in the top 3 bits, then green, blue in the
// low 2), and writes no colour table. A colour index beyond a source's table reads as black.
//
// Anything it cannot convert returns 0 and writes nothing: null pointers, headers shorter
// than 40 bytes, sizes that are not positive or that differ between the headers, compressed
// pictures, other depths (1- and 4-bit destinations included).
#include <cstring>

#include "hostlibs/pkcvrt.h"

namespace {

constexpr size_t kHeaderSize = sizeof(BITMAPINFOHEADER);

struct Rgb {
  u8 r, g, b;
};

struct Format {
  int width = 0;
  int height = 0;
  int bitCount = 0;
  size_t stride = 0;
  const RGBQUAD* colours = nullptr;
  size_t colourCount = 0;
};

bool IsSourceDepth(int bits) {
  return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

bool IsDestinationDepth(int bits) { return bits == 8 || bits == 16 || bits == 24 || bits == 32; }

// A source's colour table of biClrUsed 0 holds all 2^bits entries; a destination's holds
// none (the fixed palette is used instead).
bool ReadFormat(const BITMAPINFOHEADER* h, bool destination, Format& f) {
  if (h->biSize < kHeaderSize) return false;
  if (h->biWidth <= 0 || h->biHeight <= 0 || h->biCompression != BI_RGB) return false;
  f.width = static_cast<int>(h->biWidth);
  f.height = static_cast<int>(h->biHeight);
  f.bitCount = h->biBitCount;
  f.stride = (static_cast<size_t>(f.width) * f.bitCount + 31) / 32 * 4;
  if (f.bitCount <= 8) {
    const size_t full = size_t{1} << f.bitCount;
    const size_t stated = h->biClrUsed < full ? h->biClrUsed : full;
    f.colourCount = h->biClrUsed == 0 && !destination ? full : stated;
    f.colours = reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const u8*>(h) + h->biSize);
  }
  return true;
}

u8 Widen5(unsigned v) { return static_cast<u8>((v << 3) | (v >> 2)); }

Rgb ReadPixel(const Format& f, const u8* row, size_t x) {
  size_t index = 0;
  switch (f.bitCount) {
    case 1: index = (row[x / 8] >> (7 - x % 8)) & 1; break;
    case 4: index = x % 2 ? row[x / 2] & 0x0F : row[x / 2] >> 4; break;
    case 8: index = row[x]; break;
    case 16: {
      const unsigned v = row[x * 2] | (row[x * 2 + 1] << 8);
      return {Widen5((v >> 10) & 31), Widen5((v >> 5) & 31), Widen5(v & 31)};
    }
    case 24: return {row[x * 3 + 2], row[x * 3 + 1], row[x * 3]};
    default: return {row[x * 4 + 2], row[x * 4 + 1], row[x * 4]};
  }
  if (index >= f.colourCount) return {0, 0, 0};
  const RGBQUAD& q = f.colours[index];
  return {q.rgbRed, q.rgbGreen, q.rgbBlue};
}

// Finds the nearest colour-table entry; remembers the last colour, since neighbouring pixels
// are often alike.
class NearestEntry {
 public:
  explicit NearestEntry(const Format& f) : f_(f) {}

  u8 operator()(Rgb c) {
    if (f_.colourCount == 0) return Fixed332(c);
    if (!cached_ || c.r != last_.r || c.g != last_.g || c.b != last_.b) {
      lastIndex_ = Search(c);
      last_ = c;
      cached_ = true;
    }
    return lastIndex_;
  }

 private:
  static u8 Fixed332(Rgb c) { return static_cast<u8>((c.r & 0xE0) | ((c.g & 0xE0) >> 3) | (c.b >> 6)); }

  u8 Search(Rgb c) const {
    long best = -1;
    size_t bestIndex = 0;
    for (size_t i = 0; i < f_.colourCount; ++i) {
      const RGBQUAD& q = f_.colours[i];
      const long dr = q.rgbRed - c.r, dg = q.rgbGreen - c.g, db = q.rgbBlue - c.b;
      const long d = dr * dr + dg * dg + db * db;
      if (best < 0 || d < best) {
        best = d;
        bestIndex = i;
      }
    }
    return static_cast<u8>(bestIndex);
  }

  const Format& f_;
  bool cached_ = false;
  Rgb last_{0, 0, 0};
  u8 lastIndex_ = 0;
};

void WritePixel(int bitCount, u8* row, size_t x, Rgb c, NearestEntry& nearest) {
  switch (bitCount) {
    case 8: row[x] = nearest(c); break;
    case 16: {
      const unsigned v = ((c.r >> 3) << 10) | ((c.g >> 3) << 5) | (c.b >> 3);
      row[x * 2] = static_cast<u8>(v & 0xFF);
      row[x * 2 + 1] = static_cast<u8>(v >> 8);
      break;
    }
    case 24:
      row[x * 3] = c.b;
      row[x * 3 + 1] = c.g;
      row[x * 3 + 2] = c.r;
      break;
    default:
      row[x * 4] = c.b;
      row[x * 4 + 1] = c.g;
      row[x * 4 + 2] = c.r;
      row[x * 4 + 3] = 0;
      break;
  }
}

}  // namespace

LRESULT PkConvertImage(const void FAR* srcBits, const BITMAPINFOHEADER FAR* srcHeader,
                       void FAR* dstBits, const BITMAPINFOHEADER FAR* dstHeader) {
  if (!srcBits || !srcHeader || !dstBits || !dstHeader) return 0;
  if (!IsSourceDepth(srcHeader->biBitCount) || !IsDestinationDepth(dstHeader->biBitCount))
    return 0;
  Format src, dst;
  if (!ReadFormat(srcHeader, false, src) || !ReadFormat(dstHeader, true, dst)) return 0;
  if (src.width != dst.width || src.height != dst.height) return 0;

  NearestEntry nearest(dst);
  const u8* in = static_cast<const u8*>(srcBits);
  u8* out = static_cast<u8*>(dstBits);
  const size_t pixelBytes = static_cast<size_t>(dst.width) * (dst.bitCount / 8);
  for (int y = 0; y < src.height; ++y) {
    const u8* srcRow = in + static_cast<size_t>(y) * src.stride;
    u8* dstRow = out + static_cast<size_t>(y) * dst.stride;
    for (size_t x = 0; x < static_cast<size_t>(src.width); ++x)
      WritePixel(dst.bitCount, dstRow, x, ReadPixel(src, srcRow, x), nearest);
    std::memset(dstRow + pixelBytes, 0, dst.stride - pixelBytes);
  }
  return 1;
}
