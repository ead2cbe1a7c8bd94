// Sixteen-bit lanes for the area filters' vector code: eight at a time (one SSE2 register, any
// x86-64 processor) or sixteen (one AVX2 register). A routine is written once over a lane type
// V, always inlined, and instantiated in a plain function and in one built for AVX2, so that
// both give the same bytes from the same lane arithmetic.
#pragma once

#include <cstring>
#include <type_traits>

#include "shell/shell.h"

// Every load and store below also takes T = int, the scalar twin of a lane routine: one element,
// widened to int (a store narrows it again).
//
// A sixteen-lane vector never crosses a call between code built with and without AVX2 (every
// helper over V is always inlined into the function it serves), so the compiler's note that
// such a call would change the ABI does not apply. The note comes at the end of the including
// file, where the templates are instantiated, so it stays off from here on.
#pragma GCC diagnostic ignored "-Wpsabi"

#define FX_LANES_INLINE inline __attribute__((always_inline))

namespace lanes {

typedef i16 Int8 __attribute__((vector_size(16)));
typedef i16 Int16 __attribute__((vector_size(32)));
typedef u16 Word8 __attribute__((vector_size(16)));
typedef u16 Word16 __attribute__((vector_size(32)));

template <typename V>
constexpr int Count() {
  return static_cast<int>(sizeof(V) / 2);
}

// The Count<V>() bytes from p on, one per lane.
template <typename V>
FX_LANES_INLINE V LoadBytes(const u8* p) {
  if constexpr (std::is_same_v<V, int>) {
    return *p;
  } else if constexpr (Count<V>() == 16) {
    // Interleaved with zeros: one widening load (a conversion would be split in halves).
    typedef u8 Bytes __attribute__((vector_size(16)));
    typedef u8 Wide __attribute__((vector_size(32)));
    Bytes bytes;
    std::memcpy(&bytes, p, sizeof bytes);
    const Bytes zero = {};
    const Wide wide = __builtin_shufflevector(bytes, zero, 0, 16, 1, 16, 2, 16, 3, 16, 4, 16, 5, 16, 6, 16, 7, 16,
                                              8, 16, 9, 16, 10, 16, 11, 16, 12, 16, 13, 16, 14, 16, 15, 16);
    V v;
    std::memcpy(&v, &wide, sizeof v);
    return v;
  } else {
    typedef u8 Bytes __attribute__((vector_size(Count<V>())));
    Bytes bytes;
    std::memcpy(&bytes, p, sizeof bytes);
    return __builtin_convertvector(bytes, V);
  }
}

// Lanes holding 0..255, stored as Count<V>() bytes.
template <typename V>
FX_LANES_INLINE void StoreBytes(u8* p, V v) {
  typedef u8 Bytes __attribute__((vector_size(Count<V>())));
  const Bytes bytes = __builtin_convertvector(v, Bytes);
  std::memcpy(p, &bytes, sizeof bytes);
}

template <typename V, typename E>
FX_LANES_INLINE V Load(const E* p) {
  if constexpr (std::is_same_v<V, int>) {
    return *p;
  } else {
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
}
template <typename V, typename E>
FX_LANES_INLINE void Store(E* p, V v) {
  if constexpr (std::is_same_v<V, int>) *p = static_cast<E>(v);
  else std::memcpy(p, &v, sizeof v);
}

// The multiplier that divides exactly in single precision: for every divisor 1..2500 and every
// total 0 ... 255 x divisor, the product float(total) x Reciprocal(divisor), truncated, is the
// integer quotient total / divisor. It is the least float r with r x divisor >= 1, so an exact
// multiple never falls short; the quotient is below 256, so the product's rounding error stays
// well under the 1 / divisor that keeps the largest remainder from reaching the next integer.
inline float Reciprocal(u16 divisor) {
  float r = 1.0f / static_cast<float>(divisor);
  while (static_cast<double>(r) * divisor < 1.0) r = __builtin_nextafterf(r, 1.0f);
  return r;
}

}  // namespace lanes
