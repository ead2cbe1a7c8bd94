// Routines shared by the warp effects: the dialog hook of a block of one value and one two-way
// choice, the copy of the whole source into the destination that comes before a warp
// overwrites the pixels it maps, and the bilinear sample with 8-bit integer weights that reads
// a source picture at a fractional position.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include <immintrin.h>

#include "shell/bands.h"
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

// The bands for the rows of a warp whose rows differ in cost (a picture's ellipse is short at
// its top and bottom; a fold's mirror images change from row to row): four per thread, taken as
// threads come free, so that no thread waits long for the last. 1 where PlanRowBands gives 1.
inline int UnevenRowBands(int rows) {
  const int planned = PlanRowBands(rows);
  if (planned <= 1) return planned;
  return std::clamp(rows / 4, planned, 4 * planned);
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

// ---- The same blend from two pixel pairs ----
//
// A sample's four neighbours are two pairs of neighbouring pixels, one pair in each row. The
// weights of a pair are one word, the first pixel's in the low half. Eight bytes are read from
// each pair's first pixel, so the two bytes after the pair must lie in the row's stride too.
// Every product and every partial sum of a byte stays within that byte's total, at most 65280,
// so the lanes below hold them exactly, as the 16-bit fields of BlendPixels do: two forms with
// its bytes, one for the baseline instruction set and one for AVX2.

inline u32 PairWord(u16 first, u16 second) { return first | u32{second} << 16; }

// The same pair of weights for the pair in the other order.
inline u32 SwappedPair(u32 word) { return word >> 16 | word << 16; }

// 16-bit lanes (SSE2, which every x86-64 processor has): a pair's six bytes in lanes 0..5, the
// first weight in lanes 0..2 and the second in 3..5; the two halves of the products added.
struct PairBlendBaseline {
  static __m128i Pixels(const u8 FAR* p) {
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128());
  }
  static __m128i Weights(u32 word) {
    const __m128i both = _mm_shuffle_epi32(_mm_cvtsi32_si128(static_cast<int>(word)), 0);
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(both, _MM_SHUFFLE(1, 0, 0, 0)), _MM_SHUFFLE(1, 1, 1, 1));
  }
  static void Blend(u8 FAR* out, const u8 FAR* top, u32 upper, const u8 FAR* bottom, u32 lower) {
    const __m128i halves = _mm_add_epi16(_mm_mullo_epi16(Pixels(top), Weights(upper)),
                                         _mm_mullo_epi16(Pixels(bottom), Weights(lower)));
    const __m128i sums = _mm_add_epi16(halves, _mm_srli_si128(halves, 6));
    const __m128i bytes = _mm_packus_epi16(_mm_srli_epi16(sums, 8), _mm_setzero_si128());
    const u32 pixel = static_cast<u32>(_mm_cvtsi128_si32(bytes));
    std::memcpy(out, &pixel, 3);
  }
};

// AVX2 (with its byte shuffles): each byte of the pair's two pixels side by side in a 32-bit
// lane, multiplied by the pair's word and added in one step; the sums are below 65536, so
// byte 1 of each lane is the sum shifted down by 8.
struct PairBlendAvx2 {
  __attribute__((target("avx2"))) static __m128i Pixels(const u8 FAR* p) {
    const __m128i spread = _mm_setr_epi8(0, -1, 3, -1, 1, -1, 4, -1, 2, -1, 5, -1, -1, -1, -1, -1);
    return _mm_shuffle_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), spread);
  }
  __attribute__((target("avx2"))) static void Blend(u8 FAR* out, const u8 FAR* top, u32 upper, const u8 FAR* bottom,
                                                    u32 lower) {
    const __m128i sums = _mm_add_epi32(_mm_madd_epi16(Pixels(top), _mm_set1_epi32(static_cast<int>(upper))),
                                       _mm_madd_epi16(Pixels(bottom), _mm_set1_epi32(static_cast<int>(lower))));
    const __m128i pick = _mm_setr_epi8(1, 5, 9, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const u32 pixel = static_cast<u32>(_mm_cvtsi128_si32(_mm_shuffle_epi8(sums, pick)));
    std::memcpy(out, &pixel, 3);
  }
};

// ---- Eight samples of a row at a time ----
//
// The radial warps plan their samples in vector lanes, each lane rounding as the one-at-a-time
// step does: single values in single precision, the ellipse test and the square root in double
// precision, conversions truncating. The helpers are inlined into row routines built for more
// than one instruction set, and take the caller's.
#define WARP_LANES_INLINE inline __attribute__((always_inline))

namespace warp_lanes {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
typedef float Floats8 __attribute__((vector_size(32)));
typedef int Ints8 __attribute__((vector_size(32)));
typedef double Doubles4 __attribute__((vector_size(32)));
typedef float Floats4 __attribute__((vector_size(16)));
typedef long long Masks4 __attribute__((vector_size(32)));
constexpr int kLanes = 8;

// The samples of eight pixels: source columns and rows, and the pair words of the weights.
struct SamplePlans8 {
  Ints8 ix, iy, upper, lower;
};

// The table entries m and m + 1 of each lane.
WARP_LANES_INLINE void Gather(const float FAR* table, const Ints8& m, Floats8* at, Floats8* next) {
  for (int j = 0; j < kLanes; ++j) {
    (*at)[j] = table[m[j]];
    (*next)[j] = table[m[j] + 1];
  }
}

// The square roots of four lanes, rounded as std::sqrt rounds them (std::sqrt itself is taken
// one at a time): two at a time with the baseline instruction set, four at a time with AVX2.
// The lanes go by reference: a call between the two instruction sets passes no vector.
struct SquareRootsBaseline {
  static WARP_LANES_INLINE void Sqrt4(const Doubles4& v, Doubles4* roots) {
    const __m128d low = _mm_sqrt_pd(__m128d{v[0], v[1]});
    const __m128d high = _mm_sqrt_pd(__m128d{v[2], v[3]});
    *roots = Doubles4{low[0], low[1], high[0], high[1]};
  }
};

struct SquareRootsAvx2 {
  __attribute__((target("avx2"))) static void Sqrt4(const Doubles4& v, Doubles4* roots) {
    *roots = reinterpret_cast<Doubles4>(_mm256_sqrt_pd(reinterpret_cast<__m256d>(v)));
  }
};

// The lanes of a mask as bits 0..3, from the sign bits, two lanes at a time.
WARP_LANES_INLINE unsigned LaneBits(Masks4 m) {
  __m128d low, high;
  std::memcpy(&low, &m, sizeof low);
  std::memcpy(&high, reinterpret_cast<const char*>(&m) + sizeof low, sizeof high);
  return static_cast<unsigned>(_mm_movemask_pd(low) | _mm_movemask_pd(high) << 2);
}

// q = dx * dx / cx2 + qy for four lanes of dx * dx, and 255 x sqrt(q) in single precision (0
// where q >= 1, which also keeps the table index of such lanes in range); the lanes with q < 1
// as bits.
template <class Roots>
WARP_LANES_INLINE Floats4 RadiusOfHalf(const Floats4& dxx, double cx2, double qy, unsigned* inside) {
  const Doubles4 q = __builtin_convertvector(dxx, Doubles4) / cx2 + qy;
  const Masks4 in = q < 1.0;
  *inside = LaneBits(in);
  const Doubles4 kept = in ? q : Doubles4{};
  Doubles4 roots;
  Roots::Sqrt4(kept, &roots);
  return __builtin_convertvector(255.0 * roots, Floats4);
}

// The normalised radii 255 x sqrt(q) of eight pixels dx from the centre in a row whose own term
// is qy, the square roots taken by Roots (SquareRootsBaseline or SquareRootsAvx2); returns the
// lanes inside the ellipse (q < 1) as bits.
template <class Roots>
WARP_LANES_INLINE unsigned EllipseRadii8(const Floats8& dx, double cx2, double qy, Floats8* r) {
  const Floats8 dxx = dx * dx;
  unsigned insideLo, insideHi;
  const Floats4 rLo = RadiusOfHalf<Roots>(Floats4{dxx[0], dxx[1], dxx[2], dxx[3]}, cx2, qy, &insideLo);
  const Floats4 rHi = RadiusOfHalf<Roots>(Floats4{dxx[4], dxx[5], dxx[6], dxx[7]}, cx2, qy, &insideHi);
  *r = Floats8{rLo[0], rLo[1], rLo[2], rLo[3], rHi[0], rHi[1], rHi[2], rHi[3]};
  return insideLo | insideHi << 4;
}

// ComputeBilinearWeights of eight samples at (srcX, srcY) with their base pixels (ix, iy), as
// the pair words of the top and bottom pairs.
WARP_LANES_INLINE void PairWeights8(const Floats8& srcX, const Floats8& srcY, const Ints8& ix, const Ints8& iy,
                                    Ints8* upper, Ints8* lower) {
  const Floats8 fx = (srcX - __builtin_convertvector(ix, Floats8)) * 256.0f;
  const Floats8 fy = (srcY - __builtin_convertvector(iy, Floats8)) * 256.0f;
  const Floats8 p = fx * fy * 0.00390625f;
  const Ints8 w11 = __builtin_convertvector(p, Ints8);
  const Ints8 w10 = __builtin_convertvector(fx - p, Ints8);
  const Ints8 w01 = __builtin_convertvector(fy - p, Ints8);
  const Ints8 w00 = 256 - w10 - w01 - w11;
  *upper = w00 | w10 << 16;
  *lower = w01 | w11 << 16;
}
#pragma GCC diagnostic pop

}  // namespace warp_lanes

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
