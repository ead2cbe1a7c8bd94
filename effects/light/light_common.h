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

// A star's sun glow, core and halo ring round the centre (cx, cy): o the sun size, t the halo
// size, a the colour's weight, and the squared radii (0.5 o)², (1.5 o)², (0.5 t)², t², (1.5 t)².
struct SunAndHalo {
  double cx, cy;
  double o, t, a;
  double core2, glow2, haloIn2, halo2, haloOut2;
};

// The blend weights of pixels x0 .. x0 + count - 1 of row py, as keep (1 - K) and give (K): the
// glow's K = a x (1.5 o - r) / o or the core's K = a into keep and give, the halo's
// K = a x (r - 0.5 t) / t (rising side, d² < t²) or a x (1 - (r - 0.5 t) / t) into haloKeep and
// haloGive, with r = √d²; a pixel outside a ring gets keep 1 and give 0 there.
void SunAndHaloWeightsPlain(const SunAndHalo& s, int py, int x0, int count, double* keep, double* give,
                            double* haloKeep, double* haloGive);
// The same weights, four pixels at a time in AVX2 lanes.
void SunAndHaloWeightsAvx2(const SunAndHalo& s, int py, int x0, int count, double* keep, double* give,
                           double* haloKeep, double* haloGive);
inline void SunAndHaloWeights(const SunAndHalo& s, int py, int x0, int count, double* keep, double* give,
                              double* haloKeep, double* haloGive) {
  if (HasAvx2()) {
    SunAndHaloWeightsAvx2(s, py, x0, count, keep, give, haloKeep, haloGive);
  } else {
    SunAndHaloWeightsPlain(s, py, x0, count, keep, give, haloKeep, haloGive);
  }
}
