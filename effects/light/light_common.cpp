#include "light_common.h"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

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

void BlendPixelsReversedPlain(u8 FAR* dst, const u8 FAR* src, const double* keep, const double* give,
                              const double colour[3], int pixels) {
  for (int x = 0; x < pixels; ++x) {
    BlendPixelPlain(dst + 3 * x, src + 3 * x, keep[pixels - 1 - x], give[pixels - 1 - x], colour);
  }
}

namespace {

// Four source bytes widened to doubles.
__attribute__((target("avx2"))) inline __m256d FourBytes(const u8 FAR* src) {
  u32 four;
  std::memcpy(&four, src, sizeof four);
  return _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(static_cast<int>(four))));
}

// Twelve bytes out of the first twelve of v.
__attribute__((target("avx2"), always_inline)) inline void StoreTwelve(u8 FAR* p, __m128i v) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
  const u32 last = static_cast<u32>(_mm_extract_epi32(v, 2));
  std::memcpy(p + 8, &last, sizeof last);
}

__attribute__((target("avx2"))) inline __m256d BlendFour(__m256d src, __m256d keep, __m256d colour, __m256d give) {
  return _mm256_add_pd(_mm256_mul_pd(src, keep), _mm256_mul_pd(colour, give));
}

// Four pixels (twelve bytes) per step: the four weights are spread over the bytes of their
// pixels (0 0 0 1 | 1 1 2 2 | 2 3 3 3, or 3 3 3 2 | 2 2 1 1 | 1 0 0 0 for weights taken in the
// other order), the colour repeats every three lanes. The truncated values are held in 0..255
// by the two saturating packs; the truncation gives 0x80000000 for values of 2^31 and beyond,
// which the blends never reach, and holds everything below as the plain form does.
template <bool Reversed>
__attribute__((target("avx2"), always_inline)) inline void BlendPixelsLanes(u8 FAR* dst, const u8 FAR* src,
                                                                            const double* keep, const double* give,
                                                                            const double colour[3], int pixels) {
  constexpr int kSpread0 = Reversed ? 0xBF : 0x40, kSpread1 = Reversed ? 0x5A : 0xA5, kSpread2 = Reversed ? 0x01 : 0xFE;
  const __m256d c0 = _mm256_setr_pd(colour[0], colour[1], colour[2], colour[0]);
  const __m256d c1 = _mm256_setr_pd(colour[1], colour[2], colour[0], colour[1]);
  const __m256d c2 = _mm256_setr_pd(colour[2], colour[0], colour[1], colour[2]);
  int x = 0;
  for (; x + 4 <= pixels; x += 4) {
    const int at = Reversed ? pixels - 4 - x : x;
    const __m256d k = _mm256_loadu_pd(keep + at);
    const __m256d g = _mm256_loadu_pd(give + at);
    const u8 FAR* s = src + 3 * x;
    const __m256d v0 =
        BlendFour(FourBytes(s), _mm256_permute4x64_pd(k, kSpread0), c0, _mm256_permute4x64_pd(g, kSpread0));
    const __m256d v1 =
        BlendFour(FourBytes(s + 4), _mm256_permute4x64_pd(k, kSpread1), c1, _mm256_permute4x64_pd(g, kSpread1));
    const __m256d v2 =
        BlendFour(FourBytes(s + 8), _mm256_permute4x64_pd(k, kSpread2), c2, _mm256_permute4x64_pd(g, kSpread2));
    const __m128i words01 = _mm_packs_epi32(_mm256_cvttpd_epi32(v0), _mm256_cvttpd_epi32(v1));
    const __m128i words2 = _mm_packs_epi32(_mm256_cvttpd_epi32(v2), _mm256_cvttpd_epi32(v2));
    const __m128i bytes = _mm_packus_epi16(words01, words2);
    StoreTwelve(dst + 3 * x, bytes);
  }
  for (; x < pixels; ++x) {
    const int at = Reversed ? pixels - 1 - x : x;
    BlendPixelPlain(dst + 3 * x, src + 3 * x, keep[at], give[at], colour);
  }
}

}  // namespace

__attribute__((target("avx2"))) void BlendPixelsAvx2(u8 FAR* dst, const u8 FAR* src, const double* keep,
                                                     const double* give, const double colour[3], int pixels) {
  BlendPixelsLanes<false>(dst, src, keep, give, colour, pixels);
}

__attribute__((target("avx2"))) void BlendPixelsReversedAvx2(u8 FAR* dst, const u8 FAR* src, const double* keep,
                                                             const double* give, const double colour[3], int pixels) {
  BlendPixelsLanes<true>(dst, src, keep, give, colour, pixels);
}

bool HasAvx2() {
#ifdef FX_BASELINE_ROWS
  return false;
#else
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
#endif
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
typedef long Mask4 __attribute__((vector_size(32)));

// Whether any lane of a comparison's mask is set.
__attribute__((target("avx2"))) inline bool AnyLane(Mask4 mask) {
  return _mm256_movemask_pd(reinterpret_cast<__m256d>(mask)) != 0;
}

}  // namespace

void SunAndHaloWeightsPlain(const SunAndHalo& s, int py, int x0, int count, double* keep, double* give,
                            double* haloKeep, double* haloGive) {
  const double ddy = static_cast<double>(py) - s.cy;
  for (int k = 0; k < count; ++k) {
    SunAndHaloWeightPlain(s, static_cast<double>(x0 + k) - s.cx, ddy, keep + k, give + k, haloKeep + k,
                          haloGive + k);
  }
}

// Every lane of a group works out the weights any lane of it needs and the masks pick the ones
// that apply (a lane's unused quotients are dropped).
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
    const Doubles4 glowK = AnyLane(glow) ? a * (sunEdge - dist) / o : zero;
    const Doubles4 K = core ? a : glow ? glowK : zero;
    const Doubles4 keepK = core ? one - a : glow ? one - glowK : one;
    const Doubles4 beyond = dist - haloStart;
    const auto halo = (d2 >= s.haloIn2) & (d2 <= s.haloOut2);
    const auto rising = d2 < s.halo2;
    const Doubles4 risingK = AnyLane(halo & rising) ? a * beyond / t : zero;
    const Doubles4 fallingK = AnyLane(halo & ~rising) ? a * (one - beyond / t) : zero;
    const Doubles4 haloK = rising ? risingK : fallingK;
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

// ---- Light: a spot light's terms along a row, and the bytes they decide -----------------------

namespace {

// One pixel's term: its estimate times the light's weights is the centre of the interval its
// share of each byte's sum lies in, and half is the interval's half width. Near the cone's edge
// the exact arc cosine may put the pixel on either side of the edge: there the pixel is worked
// out exactly (an infinite half width).
struct ConeTerm {
  double centre, half;
};

// c[0] + c[1] u + ... + c[n - 1] u^(n - 1) as its even and odd terms in u², two chains of
// products that overlap.
inline double SplitSeries(const double* c, int n, double u) {
  const double u2 = u * u;
  const int last = n - 1;
  const int lastEven = last % 2 == 0 ? last : last - 1, lastOdd = last % 2 == 1 ? last : last - 1;
  double even = c[lastEven];
  for (int k = lastEven - 2; k >= 0; k -= 2) even = even * u2 + c[k];
  double odd = 0;
  if (lastOdd >= 1) {
    odd = c[lastOdd];
    for (int k = lastOdd - 2; k >= 1; k -= 2) odd = odd * u2 + c[k];
  }
  return even + u * odd;
}

// 1 / sqrt(a) from the processor's estimate (within 1.5 x 2^-12 of it) and two Newton steps,
// each of which takes a relative error e to 1.5 e² and a little more: within 3.5e-12 of it even
// from an estimate four times as far off. The estimate comes from a in single precision, so a
// lies between 1 and the largest single-precision number.
inline double InverseRoot(double a) {
  double y = _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(static_cast<float>(a))));
  const double h = 0.5 * a;
  y = y * (1.5 - h * y * y);
  y = y * (1.5 - h * y * y);
  return y;
}

// The estimate never clamps u at 0: where rounding carries the cosine a hair above 1, u lies a
// hair below 0, within the bound's allowance for the cosine, and the series serves there too.
inline ConeTerm ConeTermPlain(const ConeRow& k, double c) {
  const double ux = c - k.Px;
  const double rho2 = k.Q + ux * ux;
  const double inv = InverseRoot(rho2);
  const double w = (k.halfA + k.halfDx * ux) * inv;
  if (w < k.halfOutside) return ConeTerm{0, 0};
  if (w < k.halfInside) return ConeTerm{0, std::numeric_limits<double>::infinity()};
  const double u = 0.5 - w;
  const double f = SplitSeries(k.falloff, k.terms, u);
  const double q = k.Dk * inv;
  const double cube = q * q * q;
  return ConeTerm{f * cube, cube * k.spreadWeight};
}

inline void AddConeTerm(const ConeRow& k, const ConeTerm& t, int i, const LitSums& sums) {
  if (sums.channels == 1) {
    sums.sum[0][i] += t.centre;
  } else {
    for (int ch = 0; ch < 3; ++ch) sums.sum[ch][i] += t.centre * k.weight[ch];
  }
  sums.spread[i] += t.half;
}

// Any value within e of acc clamped and truncated as the exact sum is.
constexpr double kRoundingAllowance = 1e-12;

inline double ClampedByte(double v) {
  if (v > 255) return 255;
  if (!(v > 0)) return 0;
  return std::trunc(v);
}

// One pixel's bytes, false where a byte is left open (nothing written then).
inline bool FinishLitPixelPlain(const double ambient[3], const LitSums& sums, int x, const u8 FAR* src,
                                u8 FAR* dst) {
  const double spread = sums.spread[x];
  if (!(spread <= std::numeric_limits<double>::max())) return false;
  u8 bytes[3];
  for (int ch = 0; ch < 3; ++ch) {
    const double s = src[3 * x + ch];
    const double acc = s * (ambient[ch] + sums.scale[ch] * sums.sum[ch][x]);
    const double e = s * spread + (spread > 0 ? kRoundingAllowance * std::fabs(acc) : 0);
    const double lo = ClampedByte(acc - e);
    if (lo != ClampedByte(acc + e)) return false;
    bytes[ch] = static_cast<u8>(lo);
  }
  std::memcpy(dst + 3 * x, bytes, 3);
  return true;
}

typedef long long Longs4 __attribute__((vector_size(32)));

__attribute__((target("avx2"), always_inline)) inline Doubles4 Lanes(const double* p) {
  Doubles4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
__attribute__((target("avx2"), always_inline)) inline void Store(double* p, Doubles4 v) {
  std::memcpy(p, &v, sizeof v);
}
__attribute__((target("avx2"), always_inline)) inline Doubles4 Magnitude(Doubles4 v) {
  return v < 0 ? -v : v;
}

// InverseRoot in lanes.
__attribute__((target("avx2"), always_inline)) inline Doubles4 InverseRootLanes(Doubles4 a) {
  const __m128 estimate = _mm_rsqrt_ps(_mm256_cvtpd_ps(reinterpret_cast<__m256d>(a)));
  Doubles4 y = reinterpret_cast<Doubles4>(_mm256_cvtps_pd(estimate));
  const Doubles4 h = 0.5 * a;
  y = y * (1.5 - h * y * y);
  y = y * (1.5 - h * y * y);
  return y;
}

// SplitSeries in lanes; `Terms` fixes the number of terms at compile time (0: n), so that the
// chains unroll.
template <int Terms>
__attribute__((target("avx2"), always_inline)) inline Doubles4 SplitSeriesLanes(const double* c, int n, Doubles4 u) {
  if (Terms > 0) n = Terms;
  const Doubles4 u2 = u * u;
  const int last = n - 1;
  const int lastEven = last % 2 == 0 ? last : last - 1, lastOdd = last % 2 == 1 ? last : last - 1;
  Doubles4 even = Doubles4{c[lastEven], c[lastEven], c[lastEven], c[lastEven]};
  for (int k = lastEven - 2; k >= 0; k -= 2) even = even * u2 + c[k];
  Doubles4 odd{};
  if (lastOdd >= 1) {
    odd = Doubles4{c[lastOdd], c[lastOdd], c[lastOdd], c[lastOdd]};
    for (int k = lastOdd - 2; k >= 1; k -= 2) odd = odd * u2 + c[k];
  }
  return even + u * odd;
}

// Twelve bytes into the low twelve of a vector, read as eight and four.
__attribute__((target("avx2"), always_inline)) inline __m128i TwelveBytes(const u8 FAR* p) {
  u32 last;
  std::memcpy(&last, p + 8, sizeof last);
  return _mm_insert_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), static_cast<int>(last), 2);
}

// The blue, green and red bytes of four pixels (twelve bytes) widened to doubles; nothing past
// the twelfth is read.
__attribute__((target("avx2"), always_inline)) inline void FourPixels(const u8 FAR* p, Doubles4 s[3]) {
  const __m128i v = TwelveBytes(p);
  for (int ch = 0; ch < 3; ++ch) {
    const __m128i pick = _mm_setr_epi8(static_cast<char>(ch), -1, -1, -1, static_cast<char>(ch + 3), -1, -1, -1,
                                       static_cast<char>(ch + 6), -1, -1, -1, static_cast<char>(ch + 9), -1, -1, -1);
    s[ch] = reinterpret_cast<Doubles4>(_mm256_cvtepi32_pd(_mm_shuffle_epi8(v, pick)));
  }
}


}  // namespace

void AddConeTermsPlain(const ConeRow& cone, int first, int end, int origin, const LitSums& sums) {
  for (int c = first; c < end; ++c) AddConeTerm(cone, ConeTermPlain(cone, c), c - origin, sums);
}

// Four columns c .. c + 3 as ConeTermPlain works out each.
struct ConeTerms4 {
  Doubles4 centre, half;
};

template <int Terms>
__attribute__((target("avx2"), always_inline)) inline ConeTerms4 ConeTermsFour(const ConeRow& k, Doubles4 columns) {
  const Doubles4 zero{0, 0, 0, 0}, half{0.5, 0.5, 0.5, 0.5};
  const Doubles4 exact = zero + std::numeric_limits<double>::infinity();
  const Doubles4 ux = columns - k.Px;
  const Doubles4 rho2 = k.Q + ux * ux;
  const Doubles4 inv = InverseRootLanes(rho2);
  const Doubles4 w = (k.halfA + k.halfDx * ux) * inv;
  const Doubles4 u = half - w;
  const Doubles4 f = SplitSeriesLanes<Terms>(k.falloff, k.terms, u);
  const Doubles4 q = k.Dk * inv;
  const Doubles4 cube = q * q * q;
  const Doubles4 term = f * cube;
  const Doubles4 bound = cube * k.spreadWeight;
  const Longs4 outside = w < k.halfOutside, edge = w < k.halfInside;
  return ConeTerms4{edge ? zero : term, edge ? (outside ? zero : exact) : bound};
}

template <int Channels>
__attribute__((target("avx2"), always_inline)) inline void AddConeTermsFour(const ConeRow& k, const ConeTerms4& t,
                                                                            int i, const LitSums& sums) {
  if (Channels == 1) {
    Store(sums.sum[0] + i, Lanes(sums.sum[0] + i) + t.centre);
  } else {
    for (int ch = 0; ch < 3; ++ch) Store(sums.sum[ch] + i, Lanes(sums.sum[ch] + i) + t.centre * k.weight[ch]);
  }
  Store(sums.spread + i, Lanes(sums.spread + i) + t.half);
}

// Eight columns a step, two groups of four whose chains of products overlap.
template <int Terms, int Channels>
__attribute__((target("avx2"))) void AddConeTermsLanes(const ConeRow& cone, int first, int end, int origin,
                                                       const LitSums& sums) {
  // Copies, which the stores into the sums cannot reach.
  ConeRow k = cone;
  double falloff[Terms > 0 ? Terms : 1];
  if (Terms > 0) {
    std::memcpy(falloff, cone.falloff, sizeof falloff);
    k.falloff = falloff;
  }
  int c = first;
  const double from = first;
  Doubles4 columns{from, from + 1, from + 2, from + 3};
  for (; c + 8 <= end; c += 8, columns += 8) {
    const ConeTerms4 a = ConeTermsFour<Terms>(k, columns), b = ConeTermsFour<Terms>(k, columns + 4);
    AddConeTermsFour<Channels>(k, a, c - origin, sums);
    AddConeTermsFour<Channels>(k, b, c + 4 - origin, sums);
  }
  for (; c + 4 <= end; c += 4, columns += 4) {
    AddConeTermsFour<Channels>(k, ConeTermsFour<Terms>(k, columns), c - origin, sums);
  }
  AddConeTermsPlain(k, c, end, origin, sums);
}

// The forms with the series unrolled, by the number of terms (entry 0: any number), for one sum
// and for three.
typedef void (*LaneForm)(const ConeRow&, int, int, int, const LitSums&);
template <int Channels, int... Terms>
constexpr auto MakeLaneForms(std::integer_sequence<int, Terms...>) {
  return std::array<LaneForm, sizeof...(Terms)>{&AddConeTermsLanes<Terms, Channels>...};
}
constexpr auto kOneSumForms = MakeLaneForms<1>(std::make_integer_sequence<int, 17>{});
constexpr auto kThreeSumForms = MakeLaneForms<3>(std::make_integer_sequence<int, 17>{});

void AddConeTermsAvx2(const ConeRow& k, int first, int end, int origin, const LitSums& sums) {
  const size_t form = k.terms >= 0 && static_cast<size_t>(k.terms) < kOneSumForms.size() ? k.terms : 0;
  (sums.channels == 1 ? kOneSumForms : kThreeSumForms)[form](k, first, end, origin, sums);
}

int FinishLitPixelsPlain(const double ambient[3], const LitSums& sums, const u8 FAR* src, u8 FAR* dst, int count,
                         u8* open) {
  int opened = 0;
  for (int x = 0; x < count; ++x) {
    open[x] = FinishLitPixelPlain(ambient, sums, x, src, dst) ? 0 : 1;
    opened += open[x];
  }
  return opened;
}

namespace {

// One channel of four pixels: the truncations of the bound's two ends, held at 256 from above
// (the saturating packs then give the clamped bytes: a value below 0 or at 256 and beyond
// packs to 0 or 255, as ClampedByte clamps it).
struct EndBytes {
  __m128i lo, hi;
};

__attribute__((target("avx2"), always_inline)) inline EndBytes ChannelEnds(Doubles4 s, double ambient, double scale,
                                                                           const double* sum, Doubles4 spread,
                                                                           Doubles4 relative) {
  const Doubles4 ceiling{256, 256, 256, 256};
  const Doubles4 acc = s * (ambient + scale * Lanes(sum));
  const Doubles4 e = s * spread + relative * Magnitude(acc);
  const __m256d lo = _mm256_min_pd(reinterpret_cast<__m256d>(acc - e), reinterpret_cast<__m256d>(ceiling));
  const __m256d hi = _mm256_min_pd(reinterpret_cast<__m256d>(acc + e), reinterpret_cast<__m256d>(ceiling));
  return EndBytes{_mm256_cvttpd_epi32(lo), _mm256_cvttpd_epi32(hi)};
}

// Twelve bytes, channel by channel (blue of pixels 0..3, green, red), from three channels of
// four truncated values, saturated to 0..255.
__attribute__((target("avx2"), always_inline)) inline __m128i SaturatedBytes(__m128i b, __m128i g, __m128i r) {
  return _mm_packus_epi16(_mm_packs_epi32(b, g), _mm_packs_epi32(r, r));
}

// The open flags of four pixels from the bits of a mask, one byte each.
constexpr std::array<u32, 16> MakeOpenBytes() {
  std::array<u32, 16> bytes{};
  for (u32 m = 0; m < 16; ++m) {
    for (u32 k = 0; k < 4; ++k) bytes[m] |= ((m >> k) & 1) << (8 * k);
  }
  return bytes;
}
constexpr std::array<u32, 16> kOpenBytes = MakeOpenBytes();

}  // namespace

// Four pixels per step, their twelve bytes stored at once (an open pixel's bytes are left for
// the caller to write over).
__attribute__((target("avx2"))) int FinishLitPixelsAvx2(const double ambient[3], const LitSums& sums,
                                                        const u8 FAR* src, u8 FAR* dst, int count, u8* open) {
  const Doubles4 zero{0, 0, 0, 0};
  const __m128i interleave = _mm_setr_epi8(0, 4, 8, 1, 5, 9, 2, 6, 10, 3, 7, 11, -1, -1, -1, -1);
  int opened = 0;
  int x = 0;
  for (; x + 4 <= count; x += 4) {
    Doubles4 s[3];
    FourPixels(src + 3 * x, s);
    const Doubles4 spread = Lanes(sums.spread + x);
    const Longs4 exact = ~(spread <= std::numeric_limits<double>::max());  // a NaN spread too, as the plain form
    const Doubles4 relative = spread > 0 ? zero + kRoundingAllowance : zero;
    const EndBytes b = ChannelEnds(s[0], ambient[0], sums.scale[0], sums.sum[0] + x, spread, relative);
    const EndBytes g = ChannelEnds(s[1], ambient[1], sums.scale[1], sums.sum[1] + x, spread, relative);
    const EndBytes r = ChannelEnds(s[2], ambient[2], sums.scale[2], sums.sum[2] + x, spread, relative);
    const __m128i low = SaturatedBytes(b.lo, g.lo, r.lo), high = SaturatedBytes(b.hi, g.hi, r.hi);
    // Bit k + 4 ch of `same`: channel ch of pixel k has one byte at both ends.
    const int same = _mm_movemask_epi8(_mm_cmpeq_epi8(low, high));
    const int decided = same & (same >> 4) & (same >> 8) & 0xF;
    const int lanes = (~decided & 0xF) | _mm256_movemask_pd(reinterpret_cast<__m256d>(exact));
    StoreTwelve(dst + 3 * x, _mm_shuffle_epi8(low, interleave));
    std::memcpy(open + x, &kOpenBytes[lanes], 4);
    opened += __builtin_popcount(static_cast<unsigned>(lanes));
  }
  LitSums rest = sums;
  for (int ch = 0; ch < 3; ++ch) rest.sum[ch] += x;
  rest.spread += x;
  return opened + FinishLitPixelsPlain(ambient, rest, src + 3 * x, dst + 3 * x, count - x, open + x);
}

// ---- Light: the same terms at listed columns ---------------------------------------------------

void AddConeTermsAtPlain(const ConeRow& cone, const int* columns, int count, const LitSums& sums) {
  for (int i = 0; i < count; ++i) AddConeTerm(cone, ConeTermPlain(cone, columns[i]), i, sums);
}

namespace {

// p[j] += v[j] in the lanes j that `active` sets; the others are neither read nor written.
__attribute__((target("avx2"), always_inline)) inline void AddActive(double* p, __m256i active, Doubles4 v) {
  _mm256_maskstore_pd(p, active, _mm256_add_pd(_mm256_maskload_pd(p, active), reinterpret_cast<__m256d>(v)));
}

// The sums of the first `lanes` columns of four, those of the others left as they are.
template <int Channels>
__attribute__((target("avx2"), always_inline)) inline void AddConeTermsTailFour(const ConeRow& k, const ConeTerms4& t,
                                                                                int i, int lanes,
                                                                                const LitSums& sums) {
  const __m256i active = _mm256_cmpgt_epi64(_mm256_set1_epi64x(lanes), _mm256_setr_epi64x(0, 1, 2, 3));
  if (Channels == 1) {
    AddActive(sums.sum[0] + i, active, t.centre);
  } else {
    for (int ch = 0; ch < 3; ++ch) AddActive(sums.sum[ch] + i, active, t.centre * k.weight[ch]);
  }
  AddActive(sums.spread + i, active, t.half);
}

template <int Terms, int Channels>
__attribute__((target("avx2"))) void AddConeTermsAtLanes(const ConeRow& cone, const int* columns, int count,
                                                         const LitSums& sums) {
  ConeRow k = cone;
  double falloff[Terms > 0 ? Terms : 1];
  if (Terms > 0) {
    std::memcpy(falloff, cone.falloff, sizeof falloff);
    k.falloff = falloff;
  }
  int i = 0;
  for (; i + 4 <= count; i += 4) {
    const Doubles4 at{static_cast<double>(columns[i]), static_cast<double>(columns[i + 1]),
                      static_cast<double>(columns[i + 2]), static_cast<double>(columns[i + 3])};
    AddConeTermsFour<Channels>(k, ConeTermsFour<Terms>(k, at), i, sums);
  }
  if (i < count) {
    // The last column again in the lanes past the end.
    const int lanes = count - i;
    double at[4];
    for (int j = 0; j < 4; ++j) at[j] = columns[i + std::min(j, lanes - 1)];
    AddConeTermsTailFour<Channels>(k, ConeTermsFour<Terms>(k, Lanes(at)), i, lanes, sums);
  }
}

typedef void (*LaneFormAt)(const ConeRow&, const int*, int, const LitSums&);
template <int Channels, int... Terms>
constexpr auto MakeLaneFormsAt(std::integer_sequence<int, Terms...>) {
  return std::array<LaneFormAt, sizeof...(Terms)>{&AddConeTermsAtLanes<Terms, Channels>...};
}
constexpr auto kOneSumFormsAt = MakeLaneFormsAt<1>(std::make_integer_sequence<int, 17>{});
constexpr auto kThreeSumFormsAt = MakeLaneFormsAt<3>(std::make_integer_sequence<int, 17>{});

}  // namespace

void AddConeTermsAtAvx2(const ConeRow& k, const int* columns, int count, const LitSums& sums) {
  const size_t form = k.terms >= 0 && static_cast<size_t>(k.terms) < kOneSumFormsAt.size() ? k.terms : 0;
  (sums.channels == 1 ? kOneSumFormsAt : kThreeSumFormsAt)[form](k, columns, count, sums);
}

// ---- Light: a first estimate of the terms in single precision ---------------------------------

namespace {

struct ConeTermSingle {
  float centre, half;
};

// 1 / sqrt(a) in float from the processor's estimate and one Newton step, each step rounded to
// float: within 1.5 x the square of the estimate's error and a few roundings of it.
inline float InverseRootSingle(float a) {
  const float y = _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(a)));
  const float h = 0.5f * a;
  return y * (1.5f - h * y * y);
}

inline float SplitSeriesSingle(const float* c, int n, float u) {
  const float u2 = u * u;
  const int last = n - 1;
  const int lastEven = last % 2 == 0 ? last : last - 1, lastOdd = last % 2 == 1 ? last : last - 1;
  float even = c[lastEven];
  for (int k = lastEven - 2; k >= 0; k -= 2) even = even * u2 + c[k];
  float odd = 0;
  if (lastOdd >= 1) {
    odd = c[lastOdd];
    for (int k = lastOdd - 2; k >= 1; k -= 2) odd = odd * u2 + c[k];
  }
  return even + u * odd;
}

// Column c given as c - column0, a whole number that float holds exactly.
inline ConeTermSingle ConeTermSinglePlain(const ConeRowSingle& k, float column) {
  const float ux = column - k.frac;
  const float rho2 = k.Q + ux * ux;
  const float inv = InverseRootSingle(rho2);
  const float w = (k.halfA + k.halfDx * ux) * inv;
  if (w < k.halfOutside) return ConeTermSingle{0, 0};
  if (w < k.halfInside) return ConeTermSingle{0, std::numeric_limits<float>::infinity()};
  const float u = 0.5f - w;
  const float f = SplitSeriesSingle(k.falloff, k.terms, u);
  const float q = k.Dk * inv;
  const float cube = q * q * q;
  return ConeTermSingle{f * cube, cube * k.spreadWeight};
}

inline void AddConeTermSingle(const ConeRowSingle& k, const ConeTermSingle& t, int i, const LitSumsSingle& sums) {
  if (sums.channels == 1) {
    sums.sum[0][i] += t.centre;
  } else {
    for (int ch = 0; ch < 3; ++ch) sums.sum[ch][i] += t.centre * k.weight[ch];
  }
  sums.spread[i] += t.half;
}

typedef float Floats8 __attribute__((vector_size(32)));
typedef int Ints8 __attribute__((vector_size(32)));

__attribute__((target("avx2"), always_inline)) inline Floats8 LanesSingle(const float* p) {
  Floats8 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
__attribute__((target("avx2"), always_inline)) inline void StoreSingle(float* p, Floats8 v) {
  std::memcpy(p, &v, sizeof v);
}

__attribute__((target("avx2"), always_inline)) inline Floats8 InverseRootEight(Floats8 a) {
  const Floats8 y = reinterpret_cast<Floats8>(_mm256_rsqrt_ps(reinterpret_cast<__m256>(a)));
  const Floats8 h = 0.5f * a;
  return y * (1.5f - h * y * y);
}

template <int Terms>
__attribute__((target("avx2"), always_inline)) inline Floats8 SplitSeriesEight(const float* c, int n, Floats8 u) {
  if (Terms > 0) n = Terms;
  const Floats8 u2 = u * u;
  const int last = n - 1;
  const int lastEven = last % 2 == 0 ? last : last - 1, lastOdd = last % 2 == 1 ? last : last - 1;
  Floats8 even = Floats8{c[lastEven], c[lastEven], c[lastEven], c[lastEven], c[lastEven], c[lastEven], c[lastEven],
                 c[lastEven]};
  for (int k = lastEven - 2; k >= 0; k -= 2) even = even * u2 + c[k];
  Floats8 odd{};
  if (lastOdd >= 1) {
    const float top = c[lastOdd];
    odd = Floats8{top, top, top, top, top, top, top, top};
    for (int k = lastOdd - 2; k >= 1; k -= 2) odd = odd * u2 + c[k];
  }
  return even + u * odd;
}

struct ConeTermsEight {
  Floats8 centre, half;
};

template <int Terms>
__attribute__((target("avx2"), always_inline)) inline ConeTermsEight ConeTermsSingleEight(const ConeRowSingle& k,
                                                                                          Floats8 columns) {
  const Floats8 zero{}, half = zero + 0.5f;
  const Floats8 exact = zero + std::numeric_limits<float>::infinity();
  const Floats8 ux = columns - k.frac;
  const Floats8 rho2 = k.Q + ux * ux;
  const Floats8 inv = InverseRootEight(rho2);
  const Floats8 w = (k.halfA + k.halfDx * ux) * inv;
  const Floats8 u = half - w;
  const Floats8 f = SplitSeriesEight<Terms>(k.falloff, k.terms, u);
  const Floats8 q = k.Dk * inv;
  const Floats8 cube = q * q * q;
  const Floats8 term = f * cube;
  const Floats8 bound = cube * k.spreadWeight;
  const Ints8 outside = w < k.halfOutside, edge = w < k.halfInside;
  return ConeTermsEight{edge ? zero : term, edge ? (outside ? zero : exact) : bound};
}

__attribute__((target("avx2"), always_inline)) inline void AddActiveSingle(float* p, __m256i active, Floats8 v) {
  _mm256_maskstore_ps(p, active, _mm256_add_ps(_mm256_maskload_ps(p, active), reinterpret_cast<__m256>(v)));
}

// The sums of the first `lanes` columns of eight, those of the others left as they are.
template <int Channels>
__attribute__((target("avx2"), always_inline)) inline void AddConeTermsTailEight(const ConeRowSingle& k,
                                                                                 const ConeTermsEight& t, int i,
                                                                                 int lanes,
                                                                                 const LitSumsSingle& sums) {
  const __m256i active = _mm256_cmpgt_epi32(_mm256_set1_epi32(lanes), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
  if (Channels == 1) {
    AddActiveSingle(sums.sum[0] + i, active, t.centre);
  } else {
    for (int ch = 0; ch < 3; ++ch) AddActiveSingle(sums.sum[ch] + i, active, t.centre * k.weight[ch]);
  }
  AddActiveSingle(sums.spread + i, active, t.half);
}

template <int Channels>
__attribute__((target("avx2"), always_inline)) inline void AddConeTermsEight(const ConeRowSingle& k,
                                                                             const ConeTermsEight& t, int i,
                                                                             const LitSumsSingle& sums) {
  if (Channels == 1) {
    StoreSingle(sums.sum[0] + i, LanesSingle(sums.sum[0] + i) + t.centre);
  } else {
    for (int ch = 0; ch < 3; ++ch) {
      StoreSingle(sums.sum[ch] + i, LanesSingle(sums.sum[ch] + i) + t.centre * k.weight[ch]);
    }
  }
  StoreSingle(sums.spread + i, LanesSingle(sums.spread + i) + t.half);
}

// Sixteen columns a step, two groups of eight whose chains of products overlap.
template <int Terms, int Channels>
__attribute__((target("avx2"))) void AddConeTermsSingleLanes(const ConeRowSingle& cone, int first, int end,
                                                             int origin, const LitSumsSingle& sums) {
  ConeRowSingle k = cone;
  float falloff[Terms > 0 ? Terms : 1];
  if (Terms > 0) {
    std::memcpy(falloff, cone.falloff, sizeof falloff);
    k.falloff = falloff;
  }
  int c = first;
  const float from = static_cast<float>(first - k.column0);
  Floats8 columns{from, from + 1, from + 2, from + 3, from + 4, from + 5, from + 6, from + 7};
  for (; c + 16 <= end; c += 16, columns += 16) {
    const ConeTermsEight a = ConeTermsSingleEight<Terms>(k, columns), b = ConeTermsSingleEight<Terms>(k, columns + 8);
    AddConeTermsEight<Channels>(k, a, c - origin, sums);
    AddConeTermsEight<Channels>(k, b, c + 8 - origin, sums);
  }
  for (; c + 8 <= end; c += 8, columns += 8) {
    AddConeTermsEight<Channels>(k, ConeTermsSingleEight<Terms>(k, columns), c - origin, sums);
  }
  if (c < end) {
    AddConeTermsTailEight<Channels>(k, ConeTermsSingleEight<Terms>(k, columns), c - origin, end - c, sums);
  }
}

typedef void (*LaneFormSingle)(const ConeRowSingle&, int, int, int, const LitSumsSingle&);
template <int Channels, int... Terms>
constexpr auto MakeLaneFormsSingle(std::integer_sequence<int, Terms...>) {
  return std::array<LaneFormSingle, sizeof...(Terms)>{&AddConeTermsSingleLanes<Terms, Channels>...};
}
constexpr auto kOneSumFormsSingle = MakeLaneFormsSingle<1>(std::make_integer_sequence<int, 17>{});
constexpr auto kThreeSumFormsSingle = MakeLaneFormsSingle<3>(std::make_integer_sequence<int, 17>{});

}  // namespace

void AddConeTermsSinglePlain(const ConeRowSingle& cone, int first, int end, int origin,
                             const LitSumsSingle& sums) {
  for (int c = first; c < end; ++c) {
    AddConeTermSingle(cone, ConeTermSinglePlain(cone, static_cast<float>(c - cone.column0)), c - origin, sums);
  }
}

void AddConeTermsSingleAvx2(const ConeRowSingle& k, int first, int end, int origin, const LitSumsSingle& sums) {
  const size_t form = k.terms >= 0 && static_cast<size_t>(k.terms) < kOneSumFormsSingle.size() ? k.terms : 0;
  (sums.channels == 1 ? kOneSumFormsSingle : kThreeSumFormsSingle)[form](k, first, end, origin, sums);
}

// ---- Light: a series one term shorter -----------------------------------------------------------

namespace {

constexpr int kLongestShortened = 17;

// Chebyshev's polynomial T_n as its coefficients of x^0 .. x^n, whole numbers (exact in double
// for n up to 16).
void ChebyshevCoefficients(int n, double* t) {
  double before[kLongestShortened + 1] = {1}, now[kLongestShortened + 1] = {0, 1};
  if (n == 0) {
    t[0] = 1;
    return;
  }
  for (int k = 1; k < n; ++k) {
    double next[kLongestShortened + 1] = {};
    for (int j = 0; j <= k; ++j) next[j + 1] += 2 * now[j];
    for (int j = 0; j < k; ++j) next[j] -= before[j];
    std::copy(now, now + k + 1, before);
    std::copy(next, next + k + 2, now);
  }
  std::copy(now, now + n + 1, t);
}

}  // namespace

// The top term c u^N (N = n - 1) becomes c (u^N - m^N / 2^(2N - 1) T_N(2u / m - 1)), of degree
// N - 1. On [0, m] the two lie within |c| m^N / 2^(2N - 1) of each other; below 0, |T_N| stays
// within T_N(1 + 2 below / m). With T_N(2u / m - 1) = sum over i of (2/m)^i S_i u^i (whole
// numbers S_i, exact in double here; S_N = 2^(N - 1)), u^i gains -c S_i / 2^(N - 1) (m / 2)^(N - i).
// Each of those, rounded in N + 3 steps, lies within (N + 4) 2^-53 of itself, and within
// |c| S_i / 2^(N - 1) m^N once multiplied by u^i (|u| at most m); each new coefficient then
// rounds once more, by 2^-53 of itself.
double ShortenSeries(double* c, int n, double m, double below) {
  const int N = n - 1;
  if (N < 1 || n > kLongestShortened) return std::numeric_limits<double>::infinity();
  double t[kLongestShortened + 1];
  ChebyshevCoefficients(N, t);
  const double top = c[N];
  double binomial[kLongestShortened + 1] = {1};  // row j of Pascal's triangle, built up with j
  double S[kLongestShortened + 1] = {};
  for (int j = 0; j <= N; ++j) {
    for (int i = j; i > 0; --i) binomial[i] += binomial[i - 1];
    for (int i = 0; i <= j; ++i) S[i] += t[j] * binomial[i] * ((j - i) % 2 == 0 ? 1 : -1);
  }
  const double half = std::ldexp(1.0, N - 1);
  double power = 1, sizes = 0;  // power: (m / 2)^(N - i)
  for (int i = N - 1; i >= 0; --i) {
    power *= m / 2;
    c[i] -= top * S[i] / half * power;
    sizes += std::fabs(S[i]) / half;
  }
  c[N] = 0;
  double magnitude = 0;
  for (int i = N - 1; i >= 0; --i) magnitude = magnitude * m + std::fabs(c[i]);
  const double mN = std::fabs(top) * std::pow(m, N);
  const double beyond = std::cosh(N * std::acosh(1 + 2 * below / m));
  return 1.01 * (mN / std::ldexp(1.0, 2 * N - 1) * beyond + (N + 4) * 0x1p-53 * mN * sizes +
                 0x1p-53 * magnitude);
}

// ---- Light: the bytes single-precision sums decide, worked out in single precision ------------

namespace {

// Where the bytes come from sums in single precision, so do the ends of each byte's interval:
// the ambient factor and the scale rounded to float, the products and sums rounded to float. The
// ends move out by kSingleWidening x s x (ambient + scale |sum|), far more than those roundings
// (a few 2^-24 of it) and the double roundings of the exact form, and the spread by as much of
// itself, more than its own float roundings.
constexpr float kSingleWidening = 0x1p-19f;
constexpr float kSingleSpreadScale = 1 + 0x1p-19f;

struct SingleFactors {
  float ambient[3], scale[3];
};

SingleFactors SingleFactorsOf(const double ambient[3], const LitSumsSingle& sums) {
  SingleFactors f;
  for (int ch = 0; ch < 3; ++ch) {
    f.ambient[ch] = static_cast<float>(ambient[ch]);
    f.scale[ch] = static_cast<float>(sums.scale[ch]);
  }
  return f;
}

// The byte a value truncates to, held in 0..255.
inline int SingleByte(float v) {
  if (v >= 256) return 255;
  if (!(v > 0)) return 0;
  return static_cast<int>(v);
}

inline bool FinishLitPixelSinglePlain(const SingleFactors& f, const LitSumsSingle& sums, int x, const u8 FAR* src,
                                      u8 FAR* dst) {
  const float spread = sums.spread[x];
  if (!(spread <= std::numeric_limits<float>::max())) return false;
  const float widened = spread * kSingleSpreadScale;
  u8 bytes[3];
  for (int ch = 0; ch < 3; ++ch) {
    const float s = src[3 * x + ch];
    const float sum = sums.sum[ch][x];
    const float acc = s * (f.ambient[ch] + f.scale[ch] * sum);
    const float e = s * (widened + kSingleWidening * (f.ambient[ch] + f.scale[ch] * std::fabs(sum)));
    const int lo = SingleByte(acc - e);
    if (lo != SingleByte(acc + e)) return false;
    bytes[ch] = static_cast<u8>(lo);
  }
  std::memcpy(dst + 3 * x, bytes, 3);
  return true;
}

}  // namespace

int FinishLitPixelsPlain(const double ambient[3], const LitSumsSingle& sums, const u8 FAR* src, u8 FAR* dst,
                         int count, u8* open) {
  const SingleFactors f = SingleFactorsOf(ambient, sums);
  int opened = 0;
  for (int x = 0; x < count; ++x) {
    open[x] = FinishLitPixelSinglePlain(f, sums, x, src, dst) ? 0 : 1;
    opened += open[x];
  }
  return opened;
}

namespace {

// The blue, green and red bytes of eight pixels (24 bytes) as floats; nothing past the 24th is
// read.
__attribute__((target("avx2"), always_inline)) inline void EightPixels(const u8 FAR* p, Floats8 s[3]) {
  const __m256i both = _mm256_set_m128i(TwelveBytes(p + 12), TwelveBytes(p));
  for (int ch = 0; ch < 3; ++ch) {
    const char c0 = static_cast<char>(ch), c1 = static_cast<char>(ch + 3), c2 = static_cast<char>(ch + 6),
               c3 = static_cast<char>(ch + 9);
    const __m256i pick = _mm256_setr_epi8(c0, -1, -1, -1, c1, -1, -1, -1, c2, -1, -1, -1, c3, -1, -1, -1, c0, -1, -1,
                                          -1, c1, -1, -1, -1, c2, -1, -1, -1, c3, -1, -1, -1);
    s[ch] = reinterpret_cast<Floats8>(_mm256_cvtepi32_ps(_mm256_shuffle_epi8(both, pick)));
  }
}

struct EndBytesEight {
  __m256i lo, hi;
};

__attribute__((target("avx2"), always_inline)) inline EndBytesEight ChannelEndsEight(Floats8 s, float ambient,
                                                                                     float scale, const float* sum,
                                                                                     Floats8 widened) {
  const Floats8 ceiling = Floats8{} + 256.0f;
  const Floats8 v = LanesSingle(sum);
  const Floats8 magnitude = reinterpret_cast<Floats8>(
      _mm256_andnot_ps(_mm256_set1_ps(-0.0f), reinterpret_cast<__m256>(v)));
  const Floats8 acc = s * (ambient + scale * v);
  const Floats8 e = s * (widened + kSingleWidening * (ambient + scale * magnitude));
  const __m256 lo = _mm256_min_ps(reinterpret_cast<__m256>(acc - e), reinterpret_cast<__m256>(ceiling));
  const __m256 hi = _mm256_min_ps(reinterpret_cast<__m256>(acc + e), reinterpret_cast<__m256>(ceiling));
  return EndBytesEight{_mm256_cvttps_epi32(lo), _mm256_cvttps_epi32(hi)};
}

// Per half of 128 bits, as SaturatedBytes gives them for four pixels.
__attribute__((target("avx2"), always_inline)) inline __m256i SaturatedBytesEight(__m256i b, __m256i g, __m256i r) {
  return _mm256_packus_epi16(_mm256_packs_epi32(b, g), _mm256_packs_epi32(r, r));
}

}  // namespace

// Eight pixels per step, in two halves of four laid out as the double form lays out its four; an
// open pixel's bytes are stored too, for the caller to write over.
__attribute__((target("avx2"))) int FinishLitPixelsAvx2(const double ambient[3], const LitSumsSingle& sums,
                                                        const u8 FAR* src, u8 FAR* dst, int count, u8* open) {
  const SingleFactors f = SingleFactorsOf(ambient, sums);
  const __m256i interleave = _mm256_setr_epi8(0, 4, 8, 1, 5, 9, 2, 6, 10, 3, 7, 11, -1, -1, -1, -1, 0, 4, 8, 1, 5, 9,
                                              2, 6, 10, 3, 7, 11, -1, -1, -1, -1);
  int opened = 0;
  int x = 0;
  for (; x + 8 <= count; x += 8) {
    Floats8 s[3];
    EightPixels(src + 3 * x, s);
    const Floats8 spread = LanesSingle(sums.spread + x);
    const int exact = _mm256_movemask_ps(
        reinterpret_cast<__m256>(~(spread <= std::numeric_limits<float>::max())));  // a NaN spread too
    const Floats8 widened = spread * kSingleSpreadScale;
    const EndBytesEight b = ChannelEndsEight(s[0], f.ambient[0], f.scale[0], sums.sum[0] + x, widened);
    const EndBytesEight g = ChannelEndsEight(s[1], f.ambient[1], f.scale[1], sums.sum[1] + x, widened);
    const EndBytesEight r = ChannelEndsEight(s[2], f.ambient[2], f.scale[2], sums.sum[2] + x, widened);
    const __m256i low = SaturatedBytesEight(b.lo, g.lo, r.lo), high = SaturatedBytesEight(b.hi, g.hi, r.hi);
    // Bit k + 4 ch (+ 16 for pixels 4..7) of `same`: channel ch of pixel k has one byte at both ends.
    const u32 same = static_cast<u32>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, high)));
    const u32 decided = same & (same >> 4) & (same >> 8);
    const int lanes = static_cast<int>(~((decided & 0xF) | ((decided >> 12) & 0xF0)) & 0xFF) | exact;
    const __m256i ordered = _mm256_shuffle_epi8(low, interleave);
    StoreTwelve(dst + 3 * x, _mm256_castsi256_si128(ordered));
    StoreTwelve(dst + 3 * x + 12, _mm256_extracti128_si256(ordered, 1));
    std::memcpy(open + x, &kOpenBytes[lanes & 0xF], 4);
    std::memcpy(open + x + 4, &kOpenBytes[lanes >> 4], 4);
    opened += __builtin_popcount(static_cast<unsigned>(lanes));
  }
  int rest = 0;
  for (; x < count; ++x) {
    open[x] = FinishLitPixelSinglePlain(f, sums, x, src, dst) ? 0 : 1;
    rest += open[x];
  }
  return opened + rest;
}
