// Pictures as the host keeps them: device-independent bitmaps in host memory, bottom row first,
// rows padded to 4 bytes; depth conversion and nearest-neighbour scaling.
#pragma once

#include <cstdint>
#include <vector>

#include "win16/windows.h"

namespace fxhost {

// The largest width or height the host accepts: the plug-ins read the low word of a
// dimension as a signed 16-bit value.
constexpr int kMaxDimension = 32767;
// The largest pixel array the host accepts (bytes).
constexpr int64_t kMaxPictureBytes = int64_t{1} << 28;

struct Picture {
  int width = 0;
  int height = 0;
  int bitCount = 24;             // 8 (colour table), 16 (5-5-5), 24 (blue, green, red) or 32
  std::vector<RGBQUAD> colours;  // 8-bit pictures: always 256 entries
  std::vector<u8> bits;          // bottom row first, each row padded to a multiple of 4 bytes
};

// Bytes of one padded row.
int64_t Stride(int64_t width, int bitCount);

bool IsSupportedDepth(int bitCount);

// A zero-filled picture; 8-bit pictures get a grey-ramp colour table.
Picture MakePicture(int width, int height, int bitCount);

// The colour of the pixel at x and y (y = 0 is the top row).
RGBQUAD PixelAt(const Picture& picture, int x, int y);
// Writes a pixel of a 16-, 24- or 32-bit picture (y = 0 is the top row).
void PutPixel(Picture& picture, int x, int y, RGBQUAD colour);

// The picture at another direct-colour depth (16, 24 or 32 bits); from any depth.
Picture ConvertDepth(const Picture& picture, int bitCount);

// The picture scaled to width x height, nearest neighbour, at the same depth.
Picture ScaleNearest(const Picture& picture, int width, int height);

}  // namespace fxhost
