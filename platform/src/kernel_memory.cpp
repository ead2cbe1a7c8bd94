// Global and local memory, huge-pointer copies and the allocation hooks of the tests.
//
// Every global block is its own allocation aligned to 64 KB, so a far pointer's 16-bit offset
// is its address modulo 65536 and the sanitizers still see each block's real bounds. Handles
// are 16-bit values shared by global and local blocks (one handle never names both kinds);
// a handle is given out again only after its block was freed, and the search for a free one
// moves on round the range, so a freed handle stays invalid for as long as possible.
#include <malloc.h>
#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#include "internal.h"
#include "win16/testing.h"

namespace w16 {
namespace {

constexpr size_t kSegmentSize = 65536;
// The largest block 16-bit Windows hands out in enhanced mode: 64 MB less one segment.
constexpr DWORD kLargestGlobalBlock = 0x04000000 - 0x10000;
constexpr UINT kLockCountMask = 0x00FF;

enum class BlockKind { Global, Local };

struct Block {
  BlockKind kind;
  void* data;
  DWORD size;
  UINT flags;
  unsigned lockCount;
};

struct Heap {
  std::unique_ptr<Block> byHandle[65536];
  u16 nextHandle = 1;
  std::map<uintptr_t, u16> globalByAddress;  // block start -> handle
  long liveGlobal = 0;
  long liveLocal = 0;
  long allocationCount = 0;
  long failCountdown = 0;  // allocations to go until the one that fails, 0 for none
};

Heap& TheHeap() {
  static Heap* heap = new Heap;  // never destroyed: modules may free blocks at exit
  return *heap;
}

// Counts one Global/LocalAlloc and says whether the failure injection makes it fail.
bool AllocationMustFail() {
  Heap& heap = TheHeap();
  ++heap.allocationCount;
  return heap.failCountdown > 0 && --heap.failCountdown == 0;
}

u16 FreeHandle() {
  Heap& heap = TheHeap();
  for (int tries = 0; tries < 65535; ++tries) {
    u16 h = heap.nextHandle;
    heap.nextHandle = h == 65535 ? 1 : h + 1;
    if (!heap.byHandle[h]) return h;
  }
  return 0;
}

Block* FindBlock(HANDLE h, BlockKind kind) {
  Block* block = TheHeap().byHandle[h].get();
  return block && block->kind == kind ? block : nullptr;
}

// Renders allocate and free picture-sized blocks and many small 64 KB-aligned row copies on
// every frame. Keeping freed memory in the process (instead of trimming it back to the system
// at once) spares each render the page faults of fresh memory.
const bool kHeapTuned = [] {
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  return true;
}();

// The sanitizers get every block as an allocation of its own, fresh, so that they see its
// bounds and a freed block as freed.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// Small global blocks freed lately, kept for the next allocation of the same size: a render
// allocates and frees the same row-table and row-copy sizes on every frame, and an aligned
// allocation costs far more than a plain one.
constexpr int kKeptBlocks = kSanitized ? 0 : 8;
constexpr DWORD kLargestKeptBlock = 64 * 1024;

// Picture-sized blocks get memory mapped for them alone, on 2 MB boundaries and in large pages
// where the system has them, and the last few freed (128 MB at most) are kept for the next
// allocation of their size: a render streams through several such blocks on every frame, and
// fresh memory would fault in one small page at a time.
constexpr size_t kLargePage = size_t{2} << 20;
constexpr DWORD kSmallestMappedBlock = 2u << 20;
constexpr int kKeptMappings = kSanitized ? 0 : 4;
constexpr size_t kKeptMappingBytes = size_t{128} << 20;

struct KeptBlock {
  void* data;
  size_t size;
};

struct KeptList {
  KeptBlock blocks[8];
  int count = 0;
  size_t bytes = 0;

  void* Take(size_t size) {
    for (int k = count - 1; k >= 0; --k) {
      if (blocks[k].size != size) continue;
      void* data = blocks[k].data;
      blocks[k] = blocks[--count];
      bytes -= size;
      return data;
    }
    return nullptr;
  }
  bool Keep(void* data, size_t size, int limit, size_t byteLimit) {
    if (count >= limit || bytes + size > byteLimit) return false;
    blocks[count++] = KeptBlock{data, size};
    bytes += size;
    return true;
  }
};
KeptList keptBlocks;
KeptList keptMappings;

bool IsMapped(DWORD bytes) { return !kSanitized && bytes >= kSmallestMappedBlock; }
size_t MappedSize(DWORD bytes) { return (size_t{bytes} + kLargePage - 1) / kLargePage * kLargePage; }

void* MapBlock(DWORD bytes) {
  const size_t size = MappedSize(bytes);
  if (void* kept = keptMappings.Take(size)) return kept;
  // Mapped one large page over, then trimmed to the large-page boundary inside.
  void* raw = mmap(nullptr, size + kLargePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const uintptr_t from = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t start = (from + kLargePage - 1) / kLargePage * kLargePage;
  if (start > from) munmap(raw, start - from);
  const uintptr_t end = from + size + kLargePage;
  if (end > start + size) munmap(reinterpret_cast<void*>(start + size), end - (start + size));
  madvise(reinterpret_cast<void*>(start), size, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(start);
}

void* AlignedBlock(DWORD bytes) {
  if (IsMapped(bytes)) return MapBlock(bytes);
  if (void* kept = keptBlocks.Take(bytes)) return kept;
  void* p = nullptr;
  // A zero-byte block still gets a distinct address of its own.
  if (posix_memalign(&p, kSegmentSize, bytes == 0 ? 1 : bytes) != 0) return nullptr;
  return p;
}

// Frees a block of AlignedBlock, or keeps it for the next allocation of its size.
void FreeAlignedBlock(void* data, DWORD bytes) {
  if (IsMapped(bytes)) {
    if (!keptMappings.Keep(data, MappedSize(bytes), kKeptMappings, kKeptMappingBytes)) munmap(data, MappedSize(bytes));
    return;
  }
  if (bytes <= kLargestKeptBlock && keptBlocks.Keep(data, bytes, kKeptBlocks, size_t{kKeptBlocks} * kLargestKeptBlock))
    return;
  std::free(data);
}

HANDLE AddBlock(BlockKind kind, void* data, DWORD size, UINT flags) {
  Heap& heap = TheHeap();
  u16 h = FreeHandle();
  if (h == 0) return 0;
  heap.byHandle[h] = std::make_unique<Block>(Block{kind, data, size, flags, 0});
  if (kind == BlockKind::Global) {
    heap.globalByAddress[reinterpret_cast<uintptr_t>(data)] = h;
    ++heap.liveGlobal;
  } else {
    ++heap.liveLocal;
  }
  return h;
}

void RemoveBlock(HANDLE h) {
  Heap& heap = TheHeap();
  Block& block = *heap.byHandle[h];
  if (block.kind == BlockKind::Global) {
    heap.globalByAddress.erase(reinterpret_cast<uintptr_t>(block.data));
    --heap.liveGlobal;
  } else {
    --heap.liveLocal;
  }
  if (block.kind == BlockKind::Global) FreeAlignedBlock(block.data, block.size);
  else std::free(block.data);
  heap.byHandle[h].reset();
}

[[maybe_unused]] const bool kResetRegistered = [] {
  RegisterResetHook([] { w16test::FailAllocation(0); });
  return true;
}();

}  // namespace
}  // namespace w16

using namespace w16;

HGLOBAL GlobalAlloc(UINT flags, DWORD bytes) {
  if (AllocationMustFail() || bytes > kLargestGlobalBlock) return 0;
  void* data = AlignedBlock(bytes);
  if (!data) return 0;
  if (flags & GMEM_ZEROINIT) std::memset(data, 0, bytes);
  HGLOBAL h = AddBlock(BlockKind::Global, data, bytes, flags);
  if (h == 0) FreeAlignedBlock(data, bytes);
  return h;
}

HGLOBAL GlobalReAlloc(HGLOBAL mem, DWORD bytes, UINT flags) {
  Block* block = FindBlock(mem, BlockKind::Global);
  if (!block) return 0;
  if (flags & GMEM_MODIFY) {
    block->flags = (block->flags & ~GMEM_DISCARDABLE) | (flags & GMEM_DISCARDABLE);
    return mem;
  }
  if (bytes > kLargestGlobalBlock) return 0;
  void* data = AlignedBlock(bytes);
  if (!data) return 0;
  DWORD kept = bytes < block->size ? bytes : block->size;
  std::memcpy(data, block->data, kept);
  if ((flags & GMEM_ZEROINIT) && bytes > kept) std::memset(static_cast<u8*>(data) + kept, 0, bytes - kept);
  Heap& heap = TheHeap();
  heap.globalByAddress.erase(reinterpret_cast<uintptr_t>(block->data));
  FreeAlignedBlock(block->data, block->size);
  block->data = data;
  block->size = bytes;
  heap.globalByAddress[reinterpret_cast<uintptr_t>(data)] = mem;
  return mem;
}

void FAR* GlobalLock(HGLOBAL mem) {
  Block* block = FindBlock(mem, BlockKind::Global);
  if (!block) return nullptr;
  if (block->lockCount < kLockCountMask) ++block->lockCount;
  return block->data;
}

BOOL GlobalUnlock(HGLOBAL mem) {
  Block* block = FindBlock(mem, BlockKind::Global);
  if (!block || block->lockCount == 0) return FALSE;
  --block->lockCount;
  return block->lockCount != 0;
}

// Frees the block whatever its lock count, as 16-bit Windows does.
HGLOBAL GlobalFree(HGLOBAL mem) {
  if (!FindBlock(mem, BlockKind::Global)) return mem;
  RemoveBlock(mem);
  return 0;
}

DWORD GlobalSize(HGLOBAL mem) {
  Block* block = FindBlock(mem, BlockKind::Global);
  return block ? block->size : 0;
}

HGLOBAL GlobalHandle(const void FAR* pointerInBlock) {
  const auto& byAddress = TheHeap().globalByAddress;
  uintptr_t address = reinterpret_cast<uintptr_t>(pointerInBlock);
  auto it = byAddress.upper_bound(address);
  if (it == byAddress.begin()) return 0;
  --it;
  const Block& block = *TheHeap().byHandle[it->second];
  DWORD extent = block.size == 0 ? 1 : block.size;
  return address - it->first < extent ? it->second : 0;
}

UINT GlobalFlags(HGLOBAL mem) {
  Block* block = FindBlock(mem, BlockKind::Global);
  if (!block) return 0;
  return (block->flags & GMEM_DISCARDABLE) | (block->lockCount & kLockCountMask);
}

HLOCAL LocalAlloc(UINT flags, UINT bytes) {
  if (AllocationMustFail()) return 0;
  void* data = (flags & LMEM_ZEROINIT) ? std::calloc(bytes == 0 ? 1 : bytes, 1)
                                        : std::malloc(bytes == 0 ? 1 : bytes);
  if (!data) return 0;
  HLOCAL h = AddBlock(BlockKind::Local, data, bytes, flags);
  if (h == 0) std::free(data);
  return h;
}

HLOCAL LocalFree(HLOCAL mem) {
  if (!FindBlock(mem, BlockKind::Local)) return mem;
  RemoveBlock(mem);
  return 0;
}

void NEAR* LocalLock(HLOCAL mem) {
  Block* block = FindBlock(mem, BlockKind::Local);
  if (!block) return nullptr;
  if (block->lockCount < kLockCountMask) ++block->lockCount;
  return block->data;
}

BOOL LocalUnlock(HLOCAL mem) {
  Block* block = FindBlock(mem, BlockKind::Local);
  if (!block || block->lockCount == 0) return FALSE;
  --block->lockCount;
  return block->lockCount != 0;
}

UINT LocalSize(HLOCAL mem) {
  Block* block = FindBlock(mem, BlockKind::Local);
  return block ? static_cast<UINT>(block->size) : 0;
}

// Overlapping ranges are copied as if through a temporary buffer.
void hmemcpy(void FAR* dest, const void FAR* src, long count) {
  if (count > 0) std::memmove(dest, src, static_cast<size_t>(count));
}

// A no-op here: data segments are never moved.
void UnlockSegment(UINT) {}

namespace w16test {

void FailAllocation(int k) {
  Heap& heap = TheHeap();
  heap.allocationCount = 0;
  heap.failCountdown = k > 0 ? k : 0;
}

long AllocationCount() { return TheHeap().allocationCount; }

void ResetAllocationCount() { TheHeap().allocationCount = 0; }

long LiveGlobalBlocks() { return TheHeap().liveGlobal; }

long LiveLocalBlocks() { return TheHeap().liveLocal; }

}  // namespace w16test
