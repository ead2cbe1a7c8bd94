// Routines shared by the warp effects: the dialog hook of a block of one value and one two-way
// choice, the copy of the whole source into the destination that comes before a warp
// overwrites the pixels it maps, and the bilinear sample with 8-bit integer weights that reads
// a source picture at a fractional position.
#pragma once

#include "shell/shell.h"

#pragma pack(push, 1)

// The weights of the four pixels around a sample position; each in 0..256, together 256.
struct BilinearWeights {
  u16 w00;  // column ix, row iy
  u16 w10;  // column ix + 1, row iy
  u16 w01;  // column ix, row iy + 1
  u16 w11;  // column ix + 1, row iy + 1
};

#pragma pack(pop)
static_assert(sizeof(BilinearWeights) == 8);

// Copies rowBytes bytes of every row from the source to the destination through the render's
// row tables. Returns 0.
i16 CopySourceRows(RenderJob FAR* job);

// The base pixel (ix, iy) of a sample at a non-negative position and the weights of it and its
// three neighbours, from the fractions in 1/256 steps (single precision). Inline: the warps
// call it once per sample.
inline BilinearWeights ComputeBilinearWeights(float srcX, float srcY, i16 FAR* ix, i16 FAR* iy) {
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

// One 3-byte pixel: byte-wise (w00 p00 + w10 p10 + w01 p01 + w11 p11) >> 8.
inline void BlendPixels(u8 FAR* out, const BilinearWeights& w, const u8 FAR* p00,
                        const u8 FAR* p10, const u8 FAR* p01, const u8 FAR* p11) {
  for (int k = 0; k < 3; ++k) {
    // At most 256 x 255 = 65280: the sum fits 16 bits.
    const u16 sum = static_cast<u16>(w.w00 * p00[k] + w.w10 * p10[k] + w.w01 * p01[k] + w.w11 * p11[k]);
    out[k] = static_cast<u8>(sum >> 8);
  }
}

// The bilinear sample of the source picture at (srcX, srcY) into out. The caller guarantees
// that columns ix, ix + 1 and rows iy, iy + 1 lie inside the picture.
void SampleBilinear(u8 FAR* out, float srcX, float srcY, RowTable srcRows);

// The modules whose 4-byte block holds one value (edit 210, slider 260, spin button 270, range
// message 330) and one two-way choice (radio buttons 250 and 251): which word is which, the
// value's maximum (its minimum is 1) and the help context.
struct ValueRadioMember {
  const char* library;
  u16 valueWord;
  i16 maximum;
  u16 choiceWord;
  u16 helpContext;
};
const ValueRadioMember* FindValueRadioMember(const char* library);

// The complete dialog hook of such a module. A choice is written into both keys at once.
BOOL CALLBACK ValueRadioDialogHook(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam);
