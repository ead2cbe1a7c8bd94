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

// The same blend with the weights taken in the other order: pixel x gets keep[pixels - 1 - x]
// and give[pixels - 1 - x] (a run to the left of a centre whose weights run outward).
void BlendPixelsReversedPlain(u8 FAR* dst, const u8 FAR* src, const double* keep, const double* give,
                              const double colour[3], int pixels);
void BlendPixelsReversedAvx2(u8 FAR* dst, const u8 FAR* src, const double* keep, const double* give,
                             const double colour[3], int pixels);
inline void BlendPixelsReversed(u8 FAR* dst, const u8 FAR* src, const double* keep, const double* give,
                                const double colour[3], int pixels) {
  if (HasAvx2()) {
    BlendPixelsReversedAvx2(dst, src, keep, give, colour, pixels);
  } else {
    BlendPixelsReversedPlain(dst, src, keep, give, colour, pixels);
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

// A spot light's term along one row of the light effect, estimated with a bound. The term of a
// pixel is cos(acos(x) K) (Dk / rho)³ inside the cone (x the cosine of the pixel's angle from
// the aim line, rho its distance from the light); the falloff cos(acos(x) K) is a polynomial in
// u = (1 - x) / 2 here, with its error folded into the bound.
struct ConeRow {
  double Px;            // the light's x
  double Q;             // uy² + uz² of the row (uy, uz from the light to the row)
  // Half the cosine times rho is halfA + halfDx ux: (dz uz + dy uy) / 2|d| and dx / 2|d|.
  double halfA, halfDx;
  double Dk;            // the light's distance from its aim point
  double halfOutside;   // half a cosine below which the term is 0 for certain
  double halfInside;    // half a cosine at or above which the pixel lies inside the cone for certain
  const double* falloff;  // coefficients of the falloff in u, from u^0
  int terms;
  double weight[3];   // per channel (blue, green, red): the light's exposure x colour byte x 1/255
  // The exact term lies within e x (Dk / rho)³ of the estimate; this is e x the largest weight.
  double spreadWeight;
};

// The sums of a run of a row's pixels: per channel the terms' estimates times their weights,
// and the bound on how far the exact terms can lie from them (infinite: the pixel is worked
// out exactly). Where every light has the same weights, one sum of the estimates serves the
// three channels (all three pointers name it), each channel's share being it times the weight.
// The sums are doubles, or floats where the estimates are in single precision.
template <typename T>
struct LitSumsOf {
  T* sum[3];
  T* spread;
  int channels;     // 3: a sum per channel, or 1: one sum for all three
  double scale[3];  // what each channel's sum is multiplied by: 1, or the shared weights
};
using LitSums = LitSumsOf<double>;
using LitSumsSingle = LitSumsOf<float>;

// Adds one light's terms of columns first .. end - 1 into the sums at c - origin: the estimate
// times each weight (the estimate itself into a sum shared by the channels), and
// (Dk / rho)³ x spreadWeight into the spread (infinite near the cone's edge, where the pixel is
// left to the exact form).
void AddConeTermsPlain(const ConeRow& cone, int first, int end, int origin, const LitSums& sums);
// The same sums, four columns at a time in AVX2 lanes (each lane rounds as the plain form does).
void AddConeTermsAvx2(const ConeRow& cone, int first, int end, int origin, const LitSums& sums);
inline void AddConeTerms(const ConeRow& cone, int first, int end, int origin, const LitSums& sums) {
  if (HasAvx2()) {
    AddConeTermsAvx2(cone, first, end, origin, sums);
  } else {
    AddConeTermsPlain(cone, first, end, origin, sums);
  }
}

// Pixels 0 .. count - 1 of a run (3 bytes a pixel) from their sums: each byte is the clamped
// truncation of s x (ambient + scale x sum), written where every value within the pixel's
// bound of it gives the same byte; a pixel whose sums leave a byte open gets open[x] = 1 and
// its bytes are left for the caller to write (they may hold anything). Returns the number of
// open pixels.
int FinishLitPixelsPlain(const double ambient[3], const LitSums& sums, const u8 FAR* src, u8 FAR* dst,
                         int count, u8* open);
int FinishLitPixelsAvx2(const double ambient[3], const LitSums& sums, const u8 FAR* src, u8 FAR* dst,
                        int count, u8* open);
// The same from single-precision sums (each widened to double exactly).
int FinishLitPixelsPlain(const double ambient[3], const LitSumsSingle& sums, const u8 FAR* src, u8 FAR* dst,
                         int count, u8* open);
int FinishLitPixelsAvx2(const double ambient[3], const LitSumsSingle& sums, const u8 FAR* src, u8 FAR* dst,
                        int count, u8* open);
template <typename T>
inline int FinishLitPixels(const double ambient[3], const LitSumsOf<T>& sums, const u8 FAR* src, u8 FAR* dst,
                           int count, u8* open) {
  return HasAvx2() ? FinishLitPixelsAvx2(ambient, sums, src, dst, count, open)
                   : FinishLitPixelsPlain(ambient, sums, src, dst, count, open);
}

// The same terms at listed columns: column columns[i] goes into the sums at i, for i in
// 0 .. count - 1 (a light's terms worked out again where a first estimate left a pixel open).
void AddConeTermsAtPlain(const ConeRow& cone, const int* columns, int count, const LitSums& sums);
void AddConeTermsAtAvx2(const ConeRow& cone, const int* columns, int count, const LitSums& sums);
inline void AddConeTermsAt(const ConeRow& cone, const int* columns, int count, const LitSums& sums) {
  if (HasAvx2()) {
    AddConeTermsAtAvx2(cone, columns, count, sums);
  } else {
    AddConeTermsAtPlain(cone, columns, count, sums);
  }
}

// A spot light's term along a row as ConeRow gives it, estimated in single precision: every
// value is a float and every operation rounds to float; the bound (spreadWeight) is wide enough
// for that. Columns are counted from column0, a whole column near the light's x, so that the
// light's x is a small fraction here and c - column0 is exact.
struct ConeRowSingle {
  int column0;
  float frac;           // the light's x - column0
  float Q, halfA, halfDx, Dk;
  float halfOutside;    // half a cosine below which the term is 0 for certain
  float halfInside;     // half a cosine at or above which the pixel lies inside the cone for certain
  const float* falloff;  // coefficients of the falloff in u, from u^0
  int terms;
  float weight[3];
  float spreadWeight;  // the estimate lies within spreadWeight x (Dk / rho)³ of the exact term
};

void AddConeTermsSinglePlain(const ConeRowSingle& cone, int first, int end, int origin, const LitSumsSingle& sums);
// The same sums, eight columns at a time in AVX2 lanes (each lane rounds as the plain form does).
void AddConeTermsSingleAvx2(const ConeRowSingle& cone, int first, int end, int origin, const LitSumsSingle& sums);
inline void AddConeTermsSingle(const ConeRowSingle& cone, int first, int end, int origin,
                               const LitSumsSingle& sums) {
  if (HasAvx2()) {
    AddConeTermsSingleAvx2(cone, first, end, origin, sums);
  } else {
    AddConeTermsSinglePlain(cone, first, end, origin, sums);
  }
}

// The polynomial c[0] + c[1] u + ... + c[n - 1] u^(n - 1), for u in [-below, m] (below at most
// m), one term shorter (c[n - 1] becomes 0): its top term is traded for the polynomial of lower
// degree that lies nearest to it over [0, m] in the largest distance (Chebyshev's economisation). Returns
// how far the new polynomial can lie from the old one over [-below, m], the roundings of its
// coefficients included; infinity (and c as it was) beyond 17 terms.
double ShortenSeries(double* c, int n, double m, double below);
