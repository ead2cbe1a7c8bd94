// Routines shared by the light effects: the blend of a run of pixels toward a colour with a
// weight per pixel, in the plain form and in a vector form that gives the same bytes.
#pragma once

#include "shell/shell.h"

// Byte b of pixel x (3 bytes a pixel) := trunc(src x keep[x] + colour[b] x give[x]), held in
// 0..255, for x in 0..pixels - 1; each value worked out in double precision in that order (both
// products, then their sum). A blend b x (1 - K) + c x K is keep 1 - K and give K.
void BlendPixelsPlain(u8 FAR* dst, const u8 FAR* src, const double* keep, const double* give,
                      const double colour[3], int pixels);
// The same bytes, four pixels at a time in AVX2 lanes (each lane rounds as the plain form does).
void BlendPixelsAvx2(u8 FAR* dst, const u8 FAR* src, const double* keep, const double* give,
                     const double colour[3], int pixels);
bool HasAvx2();
// The form the processor runs best.
inline void BlendPixels(u8 FAR* dst, const u8 FAR* src, const double* keep, const double* give,
                        const double colour[3], int pixels) {
  if (HasAvx2()) {
    BlendPixelsAvx2(dst, src, keep, give, colour, pixels);
  } else {
    BlendPixelsPlain(dst, src, keep, give, colour, pixels);
  }
}
