// Writes BMP files byte by byte for the host's tests, with control over every header field,
// so that each depth, orientation and bit-field layout can be produced.
#pragma once

#include <array>
#include <cstring>
#include <vector>

#include "win16/windows.h"

namespace fxhost_test {

struct TestBmp {
  int width = 3;
  int height = 2;          // rows; the file stores them top-down when topDown is set
  bool topDown = false;
  int bitCount = 24;
  u32 compression = 0;
  u32 headerSize = 40;
  std::array<u32, 3> masks{};  // red, green, blue: written when compression is 3
  std::vector<RGBQUAD> palette;  // 8-bit files
  std::vector<u32> pixels;  // top row first: an index, a packed 16/32-bit value or 0xRRGGBB
};

inline void Put32(std::vector<u8>& f, size_t at, u32 v) {
  for (int i = 0; i < 4; ++i) f[at + i] = static_cast<u8>(v >> (8 * i));
}
inline void Put16(std::vector<u8>& f, size_t at, u16 v) {
  f[at] = static_cast<u8>(v);
  f[at + 1] = static_cast<u8>(v >> 8);
}

inline std::vector<u8> Encode(const TestBmp& b) {
  const size_t stride = (static_cast<size_t>(b.width) * b.bitCount / 8 + 3) / 4 * 4;
  const bool separateMasks = b.compression == 3 && b.headerSize == 40;
  const size_t tableAt = 14 + b.headerSize + (separateMasks ? 12 : 0);
  const size_t pixelsAt = tableAt + 4 * b.palette.size();
  std::vector<u8> f(pixelsAt + stride * b.height, 0);
  f[0] = 'B';
  f[1] = 'M';
  Put32(f, 2, static_cast<u32>(f.size()));
  Put32(f, 10, static_cast<u32>(pixelsAt));
  Put32(f, 14, b.headerSize);
  Put32(f, 18, static_cast<u32>(b.width));
  Put32(f, 22, static_cast<u32>(b.topDown ? -b.height : b.height));
  Put16(f, 26, 1);
  Put16(f, 28, static_cast<u16>(b.bitCount));
  Put32(f, 30, b.compression);
  Put32(f, 46, static_cast<u32>(b.palette.size()));
  if (b.compression == 3)
    for (int i = 0; i < 3; ++i) Put32(f, 54 + 4 * i, b.masks[i]);
  for (size_t i = 0; i < b.palette.size(); ++i) std::memcpy(&f[tableAt + 4 * i], &b.palette[i], 4);
  for (int y = 0; y < b.height; ++y) {
    const int fileRow = b.topDown ? y : b.height - 1 - y;
    u8* row = &f[pixelsAt + fileRow * stride];
    for (int x = 0; x < b.width; ++x) {
      const u32 v = b.pixels[static_cast<size_t>(y) * b.width + x];
      const int bytes = b.bitCount / 8;
      for (int k = 0; k < bytes; ++k) row[x * bytes + k] = static_cast<u8>(v >> (8 * k));
    }
  }
  return f;
}

}  // namespace fxhost_test
