// Routines shared by the warp effects (see warp_common.h).
#include "warp_common.h"

#include <cstring>

namespace {

constexpr int kPixelBytes = 3;

const u8 FAR* PixelAt(RowPointer row, i16 column) { return row + column * kPixelBytes; }

}  // namespace

// Row by row: a row that crosses a 64 KB boundary is a private copy, so the picture is never
// copied in one piece.
i16 CopySourceRows(RenderJob FAR* job) {
  const RowTable src = Shell()->srcRows;
  const RowTable dst = Shell()->dstRows;
  for (i16 row = 0; row < job->height; ++row) {
    std::memcpy(GetRowPointer(dst, row), GetRowPointer(src, row), static_cast<u16>(job->rowBytes));
  }
  return 0;
}

BilinearWeights ComputeBilinearWeights(float srcX, float srcY, i16 FAR* ix, i16 FAR* iy) {
  *ix = static_cast<i16>(srcX);
  *iy = static_cast<i16>(srcY);
  const float fx = (srcX - static_cast<float>(*ix)) * 256.0f;
  const float fy = (srcY - static_cast<float>(*iy)) * 256.0f;
  const float p = fx * fy * 0.00390625f;
  BilinearWeights w;
  w.w11 = static_cast<u16>(p);
  w.w10 = static_cast<u16>(fx - p);
  w.w01 = static_cast<u16>(fy - p);
  w.w00 = static_cast<u16>(256 - w.w10 - w.w01 - w.w11);
  return w;
}

void BlendPixels(u8 FAR* out, const BilinearWeights& w, const u8 FAR* p00, const u8 FAR* p10,
                 const u8 FAR* p01, const u8 FAR* p11) {
  for (int k = 0; k < kPixelBytes; ++k) {
    // At most 256 x 255 = 65280: the sum fits 16 bits.
    const u16 sum = static_cast<u16>(w.w00 * p00[k] + w.w10 * p10[k] + w.w01 * p01[k] + w.w11 * p11[k]);
    out[k] = static_cast<u8>(sum >> 8);
  }
}

void SampleBilinear(u8 FAR* out, float srcX, float srcY, RowTable srcRows) {
  i16 ix = 0, iy = 0;
  const BilinearWeights w = ComputeBilinearWeights(srcX, srcY, &ix, &iy);
  RowPointer top = nullptr, bottom = nullptr;
  GetRowPair(srcRows, iy, static_cast<i16>(iy + 1), &top, &bottom);
  BlendPixels(out, w, PixelAt(top, ix), PixelAt(top, static_cast<i16>(ix + 1)), PixelAt(bottom, ix),
              PixelAt(bottom, static_cast<i16>(ix + 1)));
}
