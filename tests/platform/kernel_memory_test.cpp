// Global and local memory: failure injection, 64 KB alignment, zero-initialisation, handles,
// lock counts and the live-block counts that catch leaks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "internal.h"
#include "win16/testing.h"

namespace {

// Exercises the Global* and Local* memory calls together with the w16test hooks that inject
// failures and count live blocks. SetUp disarms any pending failure and records both live-block
// counts, and TearDown compares with them, so a test must free what it allocates on both heaps. A
// typical test allocates a handle, locks it to get a pointer, checks or fills the bytes, then
// unlocks and frees. Counts are compared with the recorded start, so blocks already alive before a
// test do no harm.
class KernelMemory : public ::testing::Test {
 protected:
  void SetUp() override {
    w16test::FailAllocation(0);
    globalAtStart_ = w16test::LiveGlobalBlocks();
    localAtStart_ = w16test::LiveLocalBlocks();
  }
  void TearDown() override {
    // A test that stops early on an ASSERT may leave a failure armed, which would otherwise hit a
    // later allocation.
    w16test::FailAllocation(0);
    EXPECT_EQ(w16test::LiveGlobalBlocks(), globalAtStart_) << "global blocks leaked";
    EXPECT_EQ(w16test::LiveLocalBlocks(), localAtStart_) << "local blocks leaked";
  }
  long globalAtStart_ = 0;
  long localAtStart_ = 0;
};

TEST_F(KernelMemory, TheKthAllocationFromNowFailsWhicheverKind) {
  // One countdown serves both heaps: global, local, then the third request, a global one, fails
  // and the fourth succeeds again. The failed request is counted too, which makes 4.
  w16test::FailAllocation(3);
  HGLOBAL first = GlobalAlloc(GMEM_MOVEABLE, 10);
  HLOCAL second = LocalAlloc(LMEM_MOVEABLE, 10);
  HGLOBAL third = GlobalAlloc(GMEM_MOVEABLE, 10);
  HLOCAL fourth = LocalAlloc(LMEM_FIXED, 10);
  EXPECT_NE(first, 0);
  EXPECT_NE(second, 0);
  EXPECT_EQ(third, 0);
  EXPECT_NE(fourth, 0) << "only the k-th allocation fails";
  EXPECT_EQ(w16test::AllocationCount(), 4);
  GlobalFree(first);
  LocalFree(second);
  LocalFree(fourth);

  w16test::FailAllocation(1);
  EXPECT_EQ(LocalAlloc(LMEM_FIXED, 1), 0);
  // Arming with 2 and then 0 cancels the failure. Three allocations follow so that the second,
  // which would have failed, is among them.
  w16test::FailAllocation(2);
  w16test::FailAllocation(0);
  HGLOBAL disarmed[3] = {GlobalAlloc(0, 1), GlobalAlloc(0, 1), GlobalAlloc(0, 1)};
  for (HGLOBAL h : disarmed) {
    EXPECT_NE(h, 0);
    GlobalFree(h);
  }
}

TEST_F(KernelMemory, ResetHooksDisarmTheFailure) {
  w16test::FailAllocation(1);
  w16::RunResetHooks();
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 4);
  EXPECT_NE(h, 0);
  GlobalFree(h);
}

TEST_F(KernelMemory, ResetAllocationCountKeepsTheArmedFailure) {
  // The countdown does not hang on the visible count: after the reset the count restarts at 0, yet
  // the second allocation still fails.
  w16test::FailAllocation(2);
  w16test::ResetAllocationCount();
  HGLOBAL a = GlobalAlloc(0, 1);
  EXPECT_EQ(w16test::AllocationCount(), 1);
  EXPECT_EQ(GlobalAlloc(0, 1), 0);
  EXPECT_EQ(w16test::AllocationCount(), 2) << "a failed allocation still counts";
  GlobalFree(a);
}

TEST_F(KernelMemory, EveryGlobalBlockStartsOnA64KBoundary) {
  // The sizes take in an empty block, both sides of the 65536 boundary and a block of several
  // segments. Size 0 must still give a handle that locks to a non-null pointer.
  for (DWORD size : {0u, 1u, 100u, 65535u, 65536u, 65537u, 300000u}) {
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, size);
    ASSERT_NE(h, 0) << size;
    void* p = GlobalLock(h);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 65536, 0u) << size;
    EXPECT_EQ(GlobalSize(h), size);
    if (size > 0) std::memset(p, 0x5A, size);  // the whole block is writable
    GlobalUnlock(h);
    EXPECT_EQ(GlobalFree(h), 0);
  }
}

TEST_F(KernelMemory, ZeroInitClearsBlocksAndTheGrownPartOfAReallocation) {
  // Dirty some memory first, so a reused area would show.
  std::vector<HGLOBAL> dirty;
  for (int i = 0; i < 4; ++i) {
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 5000);
    // These locks are not released. GlobalFree must release a locked block all the same, or
    // TearDown reports a leak.
    std::memset(GlobalLock(h), 0xAB, 5000);
    dirty.push_back(h);
  }
  for (HGLOBAL h : dirty) GlobalFree(h);

  HGLOBAL h = GlobalAlloc(GHND, 5000);
  auto* p = static_cast<u8*>(GlobalLock(h));
  EXPECT_EQ(std::count(p, p + 5000, 0), 5000);
  std::memset(p, 0x11, 5000);
  GlobalUnlock(h);

  // The handle survives the reallocation but the address may change, so the block is locked again.
  // Bytes 0 to 4999 keep 0x11 and the 4000 bytes from 5000 to 8999 must be zero.
  EXPECT_EQ(GlobalReAlloc(h, 9000, GMEM_MOVEABLE | GMEM_ZEROINIT), h);
  p = static_cast<u8*>(GlobalLock(h));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 65536, 0u);
  EXPECT_EQ(GlobalSize(h), 9000u);
  EXPECT_EQ(std::count(p, p + 5000, 0x11), 5000) << "contents kept";
  EXPECT_EQ(std::count(p + 5000, p + 9000, 0), 4000) << "grown part zeroed";
  GlobalUnlock(h);
  GlobalFree(h);

  HLOCAL l = LocalAlloc(LHND, 300);
  auto* q = static_cast<u8*>(LocalLock(l));
  EXPECT_EQ(std::count(q, q + 300, 0), 300);
  EXPECT_EQ(LocalSize(l), 300);
  LocalUnlock(l);
  LocalFree(l);
}

// Picture-sized blocks, and the blocks kept for the next allocation of their size: each is
// its own, aligned, whole and writable; a kept block comes back zeroed when asked, and a
// reallocation between the sizes keeps the contents.
TEST_F(KernelMemory, PictureSizedAndKeptBlocksBehaveAsFreshOnes) {
  // The three middle sizes are 2 MB less one byte, 2 MB exactly and 2 MB plus one byte.
  const DWORD sizes[] = {5762, 65536, (2u << 20) - 1, 2u << 20, (2u << 20) + 1, 6220854};
  for (DWORD size : sizes) {
    for (int round = 0; round < 3; ++round) {  // the second and third get kept blocks
      HGLOBAL dirty = GlobalAlloc(GMEM_MOVEABLE, size);
      ASSERT_NE(dirty, 0) << size;
      std::memset(GlobalLock(dirty), 0xCD, size);
      GlobalUnlock(dirty);
      // Allocated before dirty is freed, so it cannot take over that memory. The GHND request
      // below can, and any 0xCD left from dirty would spoil its count of zeros.
      HGLOBAL beside = GlobalAlloc(GMEM_MOVEABLE, size);  // alive at once: two blocks
      GlobalFree(dirty);

      HGLOBAL h = GlobalAlloc(GHND, size);
      auto* p = static_cast<u8*>(GlobalLock(h));
      auto* q = static_cast<u8*>(GlobalLock(beside));
      EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 65536, 0u) << size;
      EXPECT_EQ(GlobalSize(h), size);
      EXPECT_EQ(std::count(p, p + size, 0), static_cast<long>(size)) << size << " round " << round;
      EXPECT_TRUE(p + size <= q || q + size <= p) << "blocks overlap, " << size;
      EXPECT_EQ(GlobalHandle(p + size - 1), h);
      std::memset(p, 0x11, size);
      GlobalUnlock(h);
      GlobalUnlock(beside);

      // Shrinks first, then grows: 65536 becomes 32769 and then 131072. After the shrink just the
      // first size / 2 + 1 bytes are sure to survive, so both passes compare that many.
      for (DWORD resized : {size / 2 + 1, size * 2}) {
        ASSERT_EQ(GlobalReAlloc(h, resized, GMEM_MOVEABLE | GMEM_ZEROINIT), h);
        p = static_cast<u8*>(GlobalLock(h));
        const DWORD kept = std::min(size / 2 + 1, resized);
        EXPECT_EQ(std::count(p, p + kept, 0x11), static_cast<long>(kept)) << "contents kept, " << size;
        GlobalUnlock(h);
      }
      GlobalFree(h);
      GlobalFree(beside);
    }
  }
}

TEST_F(KernelMemory, GlobalHandleFindsTheBlockFromAnyPointerInsideIt) {
  constexpr DWORD kSize = 200000;  // four segments
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, kSize);
  HGLOBAL other = GlobalAlloc(GMEM_MOVEABLE, 10);
  auto* p = static_cast<u8*>(GlobalLock(h));
  // Offsets 65535 and 65536 lie on either side of the first segment boundary, 140000 is in the
  // third segment, and kSize - 1 is the last byte, in the fourth.
  for (DWORD offset : {0u, 1u, 65535u, 65536u, 140000u, kSize - 1})
    EXPECT_EQ(GlobalHandle(p + offset), h) << offset;
  EXPECT_NE(GlobalHandle(p + kSize), h) << "one past the end is not in the block";
  EXPECT_EQ(GlobalHandle(GlobalLock(other)), other);
  int onTheStack = 0;
  EXPECT_EQ(GlobalHandle(&onTheStack), 0);
  EXPECT_EQ(GlobalHandle(nullptr), 0);
  GlobalUnlock(other);
  GlobalFree(other);
  GlobalUnlock(h);
  GlobalFree(h);
  EXPECT_EQ(GlobalHandle(p), 0) << "a freed block is found no more";
}

TEST_F(KernelMemory, LiveBlocksCountWhatIsNotFreedYet) {
  HGLOBAL g1 = GlobalAlloc(GMEM_MOVEABLE, 10);
  HGLOBAL g2 = GlobalAlloc(GMEM_FIXED, 0);
  HLOCAL l1 = LocalAlloc(LMEM_FIXED, 10);
  EXPECT_EQ(w16test::LiveGlobalBlocks(), globalAtStart_ + 2);
  EXPECT_EQ(w16test::LiveLocalBlocks(), localAtStart_ + 1);
  EXPECT_EQ(GlobalFree(g1), 0);
  EXPECT_EQ(w16test::LiveGlobalBlocks(), globalAtStart_ + 1);
  EXPECT_EQ(GlobalFree(g1), g1) << "freeing twice fails";
  // On failure the free calls return the handle they were given. Each heap refuses the other's
  // handle and leaves the block alive, so both are freed properly below.
  EXPECT_EQ(GlobalFree(l1), l1) << "a local handle is no global block";
  EXPECT_EQ(LocalFree(g2), g2) << "a global handle is no local block";
  EXPECT_EQ(GlobalFree(g2), 0);
  EXPECT_EQ(LocalFree(l1), 0);
  EXPECT_EQ(GlobalLock(g1), nullptr);
  EXPECT_EQ(GlobalSize(g1), 0u);
}

TEST_F(KernelMemory, HandlesAreNonZeroSixteenBitAndNotReusedAtOnce) {
  HGLOBAL a = GlobalAlloc(GMEM_MOVEABLE, 1);
  GlobalFree(a);
  HGLOBAL b = GlobalAlloc(GMEM_MOVEABLE, 1);
  HLOCAL c = LocalAlloc(LMEM_MOVEABLE, 1);
  EXPECT_NE(a, 0);
  EXPECT_NE(b, a);
  // Global and local handles alive together must differ, which lets each free call recognise a
  // handle of the other kind.
  EXPECT_NE(c, b);
  EXPECT_EQ(GlobalLock(a), nullptr) << "the freed handle stays invalid";
  GlobalFree(b);
  LocalFree(c);
}

TEST_F(KernelMemory, LockCountsAndFlags) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_DISCARDABLE, 16);
  void* p1 = GlobalLock(h);
  void* p2 = GlobalLock(h);
  EXPECT_EQ(p1, p2);
  // The low bits of the flags hold the lock count, here 2. Unlocking returns true while locks
  // remain: 2 to 1 gives true, 1 to 0 false, and a further call must leave the count at 0 instead
  // of wrapping.
  EXPECT_EQ(GlobalFlags(h), GMEM_DISCARDABLE | 2);
  EXPECT_TRUE(GlobalUnlock(h)) << "still locked once";
  EXPECT_FALSE(GlobalUnlock(h));
  EXPECT_FALSE(GlobalUnlock(h)) << "not locked at all";
  EXPECT_EQ(GlobalFlags(h), GMEM_DISCARDABLE);
  GlobalFree(h);

  HLOCAL l = LocalAlloc(LMEM_FIXED, 8);
  EXPECT_NE(LocalLock(l), nullptr);
  EXPECT_FALSE(LocalUnlock(l));
  LocalFree(l);
}

TEST_F(KernelMemory, BlocksLargerThanThePlatformGivesAreRefused) {
  EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, 0x7FFFFFFF), 0);
  // Rounding 0xFFFFFFFF up to whole segments in 32 bits would wrap to 0, so such a size has to be
  // refused before it can turn into a tiny block.
  EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 0xFFFFFFFF), 0);
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 10);
  EXPECT_EQ(GlobalReAlloc(h, 0xFFFFFFFF, GMEM_MOVEABLE), 0);
  EXPECT_EQ(GlobalSize(h), 10u) << "a refused reallocation keeps the block";
  GlobalFree(h);
}

TEST_F(KernelMemory, HmemcpyCopiesAcrossSegmentsAndOverlaps) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 3 * 65536);
  auto* p = static_cast<u8*>(GlobalLock(h));
  // Since 7 is odd, the pattern repeats after 256 bytes and no sooner, so a copy shifted by a few
  // bytes shows.
  for (long i = 0; i < 3 * 65536; ++i) p[i] = static_cast<u8>(i * 7);
  std::vector<u8> copy(100000);
  // The source runs from 60000 to 160000 and crosses the boundaries at 65536 and 131072.
  hmemcpy(copy.data(), p + 60000, 100000);
  EXPECT_EQ(std::memcmp(copy.data(), p + 60000, 100000), 0);

  // The target starts 10 bytes into the source. A plain ascending copy would overwrite bytes
  // before reading them and repeat the first 10 over and over.
  hmemcpy(p + 10, p, 70000);  // overlapping, forwards
  for (long i = 0; i < 70000; ++i) ASSERT_EQ(p[10 + i], static_cast<u8>(i * 7)) << i;
  hmemcpy(p, p, 0);
  // The count is signed: taken as unsigned, -5 would be an enormous length and run far outside the
  // block.
  hmemcpy(p, p + 1, -5);  // nothing for counts of 0 or less
  GlobalUnlock(h);
  GlobalFree(h);
}

}  // namespace
