// Routines shared by the warp effects: the dialog hook of a block of one value and one two-way
// choice, the copy of the whole source into the destination that comes before a warp
// overwrites the pixels it maps, and the bilinear sample with 8-bit integer weights that reads
// a source picture at a fractional position.
#pragma once

#include <cstdint>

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

// Whether the row routines take their AVX2 build: when the processor has it, unless the module
// is a baseline-only build (FX_BASELINE_ROWS, which the tests compare the AVX2 rows with).
inline bool UseAvx2Rows() {
#ifdef FX_BASELINE_ROWS
  return false;
#else
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
#endif
}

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

// A 3-byte pixel with each byte in a 16-bit field of its own (bytes 0, 1, 2 at bits 0, 16, 32).
inline uint64_t SpreadPixel(const u8 FAR* p) {
  return uint64_t{p[0]} | uint64_t{p[1]} << 16 | uint64_t{p[2]} << 32;
}

// One 3-byte pixel: byte-wise (w00 p00 + w10 p10 + w01 p01 + w11 p11) >> 8. Each byte's sum is at
// most 256 x 255 = 65280 and fits its 16-bit field, so the four products are added in one word,
// each field holding exactly that byte's 16-bit sum.
inline void BlendPixels(u8 FAR* out, const BilinearWeights& w, const u8 FAR* p00, const u8 FAR* p10,
                        const u8 FAR* p01, const u8 FAR* p11) {
  const uint64_t sums = w.w00 * SpreadPixel(p00) + w.w10 * SpreadPixel(p10) + w.w01 * SpreadPixel(p01) +
                        w.w11 * SpreadPixel(p11);
  out[0] = static_cast<u8>(sums >> 8);
  out[1] = static_cast<u8>(sums >> 24);
  out[2] = static_cast<u8>(sums >> 40);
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
