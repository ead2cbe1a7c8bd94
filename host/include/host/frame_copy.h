// The copy of a frame's pixels that the host makes when a plug-in hands a frame back.
#pragma once

#include <cstddef>
#include <cstdint>

#include "win16/windows.h"

namespace fxhost {

// Copies `bytes` bytes from src to dst (the two do not overlap). The destination is written
// past the caches, since the next frame's render does not read it; a large copy is shared in
// chunks with the host's copy threads (as many as FX_THREADS allows, else the machine's cores,
// at most 8; FX_THREADS=1 copies in the calling thread only).
void CopyFrameBytes(u8* dst, const u8* src, size_t bytes);

// The size of a large page, and a size or address rounded up to a whole number of them.
constexpr size_t kLargePageBytes = size_t{2} << 20;
constexpr uintptr_t RoundUpToLargePage(uintptr_t n) { return (n + kLargePageBytes - 1) / kLargePageBytes * kLargePageBytes; }

// Asks the system to back a buffer the host keeps from frame to frame (the hand-back storage,
// the full mask) with large pages, where it has them: a frame streams through it once per
// render. Only a hint; the bytes stay as they are.
void PreferLargePages(void* buffer, size_t bytes);

}  // namespace fxhost
