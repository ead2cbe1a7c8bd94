// Pseudo-random test bytes: the same bytes for the same seed on every run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "win16/types.h"

namespace fxtest {

inline std::vector<u8> RandomBytes(size_t count, uint32_t seed) {
  std::vector<u8> bytes(count);
  for (u8& b : bytes) {
    seed = seed * 214013u + 2531011u;
    b = static_cast<u8>(seed >> 16);
  }
  return bytes;
}

}  // namespace fxtest
