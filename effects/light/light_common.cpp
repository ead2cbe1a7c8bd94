#include "light_common.h"

#include <immintrin.h>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

inline u8 BlendByte(u8 src, double keep, double colour, double give) {
  const double v = src * keep + colour * give;
  if (!(v >= 0)) return 0;
  return v >= 255 ? 255 : static_cast<u8>(v);
}

inline void BlendPixelPlain(u8 FAR* dst, const u8 FAR* src, double keep, double give, const double colour[3]) {
  for (int b = 0; b < 3; ++b) dst[b] = BlendByte(src[b], keep, colour[b], give);
}

}  // namespace

void BlendPixelsPlain(u8 FAR* dst, const u8 FAR* src, const double* keep, const double* give,
                      const double colour[3], int pixels) {
  for (int x = 0; x < pixels; ++x) BlendPixelPlain(dst + 3 * x, src + 3 * x, keep[x], give[x], colour);
}

namespace {

// Four source bytes widened to doubles.
__attribute__((target("avx2"))) inline __m256d FourBytes(const u8 FAR* src) {
  u32 four;
  std::memcpy(&four, src, sizeof four);
  return _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(static_cast<int>(four))));
}

__attribute__((target("avx2"))) inline __m256d BlendFour(__m256d src, __m256d keep, __m256d colour, __m256d give) {
  return _mm256_add_pd(_mm256_mul_pd(src, keep), _mm256_mul_pd(colour, give));
}

}  // namespace

// Four pixels (twelve bytes) per step: the four weights are spread over the bytes of their
// pixels (0 0 0 1 | 1 1 2 2 | 2 3 3 3), the colour repeats every three lanes. The truncated
// values are held in 0..255 by the two saturating packs; the truncation gives 0x80000000 for
// values of 2^31 and beyond, which the blends never reach, and holds everything below as the
// plain form does.
__attribute__((target("avx2"))) void BlendPixelsAvx2(u8 FAR* dst, const u8 FAR* src, const double* keep,
                                                     const double* give, const double colour[3], int pixels) {
  const __m256d c0 = _mm256_setr_pd(colour[0], colour[1], colour[2], colour[0]);
  const __m256d c1 = _mm256_setr_pd(colour[1], colour[2], colour[0], colour[1]);
  const __m256d c2 = _mm256_setr_pd(colour[2], colour[0], colour[1], colour[2]);
  int x = 0;
  for (; x + 4 <= pixels; x += 4) {
    const __m256d k = _mm256_loadu_pd(keep + x);
    const __m256d g = _mm256_loadu_pd(give + x);
    const u8 FAR* s = src + 3 * x;
    const __m256d v0 = BlendFour(FourBytes(s), _mm256_permute4x64_pd(k, 0x40), c0, _mm256_permute4x64_pd(g, 0x40));
    const __m256d v1 = BlendFour(FourBytes(s + 4), _mm256_permute4x64_pd(k, 0xA5), c1, _mm256_permute4x64_pd(g, 0xA5));
    const __m256d v2 = BlendFour(FourBytes(s + 8), _mm256_permute4x64_pd(k, 0xFE), c2, _mm256_permute4x64_pd(g, 0xFE));
    const __m128i words01 = _mm_packs_epi32(_mm256_cvttpd_epi32(v0), _mm256_cvttpd_epi32(v1));
    const __m128i words2 = _mm_packs_epi32(_mm256_cvttpd_epi32(v2), _mm256_cvttpd_epi32(v2));
    const __m128i bytes = _mm_packus_epi16(words01, words2);
    u8 out[16];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
    std::memcpy(dst + 3 * x, out, 12);
  }
  for (; x < pixels; ++x) BlendPixelPlain(dst + 3 * x, src + 3 * x, keep[x], give[x], colour);
}

bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

namespace {

inline void SunAndHaloWeightPlain(const SunAndHalo& s, double ddx, double ddy, double* keep, double* give,
                                  double* haloKeep, double* haloGive) {
  const double d2 = ddx * ddx + ddy * ddy;
  *keep = *haloKeep = 1;
  *give = *haloGive = 0;
  if (d2 > s.glow2 && d2 > s.haloOut2) return;
  const double dist = std::sqrt(d2);
  if (s.core2 < d2 && d2 <= s.glow2) {
    const double K = s.a * (1.5 * s.o - dist) / s.o;
    *keep = 1 - K;
    *give = K;
  }
  if (d2 <= s.core2) {
    *keep = 1 - s.a;
    *give = s.a;
  }
  if (s.haloIn2 <= d2 && d2 <= s.haloOut2) {
    // Rising side a x (r - 0.5 t) / t, multiplied before the division; falling side
    // a x (1 - (r - 0.5 t) / t).
    const double beyond = dist - 0.5 * s.t;
    const double K = d2 < s.halo2 ? s.a * beyond / s.t : s.a * (1 - beyond / s.t);
    *haloKeep = 1 - K;
    *haloGive = K;
  }
}

typedef double Doubles4 __attribute__((vector_size(32)));

}  // namespace

void SunAndHaloWeightsPlain(const SunAndHalo& s, int py, int x0, int count, double* keep, double* give,
                            double* haloKeep, double* haloGive) {
  const double ddy = static_cast<double>(py) - s.cy;
  for (int k = 0; k < count; ++k) {
    SunAndHaloWeightPlain(s, static_cast<double>(x0 + k) - s.cx, ddy, keep + k, give + k, haloKeep + k,
                          haloGive + k);
  }
}

// Every lane works out every weight and the masks pick the ones that apply (a lane's unused
// quotients are dropped).
__attribute__((target("avx2"))) void SunAndHaloWeightsAvx2(const SunAndHalo& s, int py, int x0, int count,
                                                           double* keep, double* give, double* haloKeep,
                                                           double* haloGive) {
  const double ddy = static_cast<double>(py) - s.cy;
  const Doubles4 one{1, 1, 1, 1}, zero{0, 0, 0, 0};
  const Doubles4 a = one * s.a, o = one * s.o, t = one * s.t;
  const Doubles4 sunEdge = one * (1.5 * s.o), haloStart = one * (0.5 * s.t);
  const Doubles4 dy2 = one * (ddy * ddy);
  int k = 0;
  for (; k + 4 <= count; k += 4) {
    const double x = static_cast<double>(x0 + k) - s.cx;
    const Doubles4 ddx{x, x + 1, x + 2, x + 3};
    const Doubles4 d2 = ddx * ddx + dy2;
    const Doubles4 dist = __builtin_ia32_sqrtpd256(d2);
    const auto core = d2 <= s.core2;
    const auto glow = (d2 > s.core2) & (d2 <= s.glow2);
    const Doubles4 glowK = a * (sunEdge - dist) / o;
    const Doubles4 K = core ? a : glow ? glowK : zero;
    const Doubles4 keepK = core ? one - a : glow ? one - glowK : one;
    const Doubles4 beyond = dist - haloStart;
    const Doubles4 haloK = d2 < s.halo2 ? a * beyond / t : a * (one - beyond / t);
    const auto halo = (d2 >= s.haloIn2) & (d2 <= s.haloOut2);
    const Doubles4 hK = halo ? haloK : zero;
    const Doubles4 hKeep = halo ? one - haloK : one;
    std::memcpy(keep + k, &keepK, sizeof keepK);
    std::memcpy(give + k, &K, sizeof K);
    std::memcpy(haloKeep + k, &hKeep, sizeof hKeep);
    std::memcpy(haloGive + k, &hK, sizeof hK);
  }
  for (; k < count; ++k) {
    SunAndHaloWeightPlain(s, static_cast<double>(x0 + k) - s.cx, ddy, keep + k, give + k, haloKeep + k,
                          haloGive + k);
  }
}
