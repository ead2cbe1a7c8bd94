// Host pictures: pixel access, depth conversion and nearest-neighbour scaling.
#include "host/picture.h"

#include <cstring>

namespace fxhost {
namespace {

// Reads, writes, converts and scales pictures whose rows are stored bottom-up and padded to 4
// bytes. Callers count y from the top, and RowAt turns that into the stored row: in a picture 4
// rows high, y 0 is stored row 3. ConvertDepth goes pixel by pixel through PixelAt and PutPixel,
// with RGBQUAD as the common form, while ScaleNearest copies raw pixel bytes and so keeps the
// depth. Coordinates are not checked, so callers must stay inside the picture.
u8* RowAt(Picture& picture, int y) {
  const int64_t row = picture.height - 1 - y;
  return picture.bits.data() + row * Stride(picture.width, picture.bitCount);
}

const u8* RowAt(const Picture& picture, int y) {
  const int64_t row = picture.height - 1 - y;
  return picture.bits.data() + row * Stride(picture.width, picture.bitCount);
}

// 5-bit channel to 8 bits and back.
u8 Expand5(unsigned v) { return static_cast<u8>(v * 255 / 31); }
// Dropping the low three bits undoes Expand5 exactly: 30 expands to 246, and 246 >> 3 is 30 again.
unsigned Reduce5(u8 v) { return v >> 3; }

}  // namespace

// Rounds the row's bytes up to a multiple of 4: 5 pixels of 24 bits take 15 bytes and get a stride
// of 16.
int64_t Stride(int64_t width, int bitCount) { return (width * bitCount / 8 + 3) / 4 * 4; }

bool IsSupportedDepth(int bitCount) {
  return bitCount == 8 || bitCount == 16 || bitCount == 24 || bitCount == 32;
}

Picture MakePicture(int width, int height, int bitCount) {
  Picture picture;
  picture.width = width;
  picture.height = height;
  picture.bitCount = bitCount;
  picture.bits.assign(static_cast<size_t>(Stride(width, bitCount) * height), 0);
  // An 8-bit picture needs a colour table before PixelAt can read it, so it starts with a grey
  // ramp in which index and brightness agree.
  if (bitCount == 8) {
    picture.colours.resize(256);
    for (int i = 0; i < 256; ++i) {
      const u8 v = static_cast<u8>(i);
      picture.colours[i] = RGBQUAD{v, v, v, 0};
    }
  }
  return picture;
}

RGBQUAD PixelAt(const Picture& picture, int x, int y) {
  const u8* row = RowAt(picture, y);
  switch (picture.bitCount) {
    case 8:
      // The table must have an entry for each index that the bits use.
      return picture.colours[row[x]];
    case 16: {
      // The low byte comes first, with blue in bits 0-4, green in 5-9 and red in 10-14; bit 15 is
      // ignored. 0x7C00 is full red.
      const unsigned v = row[2 * x] | (row[2 * x + 1] << 8);
      return RGBQUAD{Expand5(v & 31), Expand5((v >> 5) & 31), Expand5((v >> 10) & 31), 0};
    }
    case 24:
      return RGBQUAD{row[3 * x], row[3 * x + 1], row[3 * x + 2], 0};
    default:
      return RGBQUAD{row[4 * x], row[4 * x + 1], row[4 * x + 2], 0};
  }
}

void PutPixel(Picture& picture, int x, int y, RGBQUAD colour) {
  u8* row = RowAt(picture, y);
  switch (picture.bitCount) {
    case 16: {
      const unsigned v = Reduce5(colour.rgbBlue) | (Reduce5(colour.rgbGreen) << 5) |
                         (Reduce5(colour.rgbRed) << 10);
      row[2 * x] = static_cast<u8>(v);
      row[2 * x + 1] = static_cast<u8>(v >> 8);
      break;
    }
    case 24:
      row[3 * x] = colour.rgbBlue;
      row[3 * x + 1] = colour.rgbGreen;
      row[3 * x + 2] = colour.rgbRed;
      break;
    case 32:
      row[4 * x] = colour.rgbBlue;
      row[4 * x + 1] = colour.rgbGreen;
      row[4 * x + 2] = colour.rgbRed;
      row[4 * x + 3] = 0;
      break;
    default:
      break;
  }
}

Picture ConvertDepth(const Picture& picture, int bitCount) {
  if (picture.bitCount == bitCount) return picture;
  Picture out = MakePicture(picture.width, picture.height, bitCount);
  for (int y = 0; y < picture.height; ++y)
    for (int x = 0; x < picture.width; ++x) PutPixel(out, x, y, PixelAt(picture, x, y));
  return out;
}

Picture ScaleNearest(const Picture& picture, int width, int height) {
  if (picture.width == width && picture.height == height) return picture;
  Picture out = MakePicture(width, height, picture.bitCount);
  // The copied bytes of an 8-bit picture are indexes into the source's table, so that table must
  // replace the grey ramp.
  out.colours = picture.colours;
  const int bytesPerPixel = picture.bitCount / 8;
  for (int y = 0; y < height; ++y) {
    // Rounds down, so the source row stays below picture.height: from 3 rows to 6, y 5 reads row
    // 2. The 64-bit product cannot overflow.
    const int sy = static_cast<int>(int64_t{y} * picture.height / height);
    const u8* src = RowAt(picture, sy);
    u8* dst = RowAt(out, y);
    for (int x = 0; x < width; ++x) {
      const int sx = static_cast<int>(int64_t{x} * picture.width / width);
      std::memcpy(dst + x * bytesPerPixel, src + sx * bytesPerPixel, bytesPerPixel);
    }
  }
  return out;
}

}  // namespace fxhost
