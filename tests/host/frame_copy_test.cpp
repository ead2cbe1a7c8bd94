// The hand-back copy: the same bytes as a plain copy at every thread count, for copies that
// stay in the calling thread and copies shared in chunks, with any alignment and a tail that
// fills no whole chunk or vector.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/frame_copy.h"
#include "thread_count_suite.h"

namespace {

class FrameCopy : public fxtest::ThreadCountSuite {};

TEST_P(FrameCopy, GivesThePlainCopysBytes) {
  // Sizes around the vector width, the shared-copy limit (1 MB) and the chunk (256 KB); a
  // 1920 x 1080 frame at 24 bits.
  const size_t sizes[] = {0, 1, 15, 16, 17, 63, 65, (size_t{1} << 20) - 1, size_t{1} << 20,
                          (size_t{3} << 20) + 7, 1920 * 3 * 1080};
  for (size_t bytes : sizes) {
    for (size_t srcOffset : {0, 3}) {
      for (size_t dstOffset : {0, 1, 8}) {
        std::vector<u8> src(bytes + srcOffset), dst(bytes + dstOffset + 1, 0xA5);
        for (size_t k = 0; k < src.size(); ++k) src[k] = static_cast<u8>(k * 131 + k / 4096);
        fxhost::CopyFrameBytes(dst.data() + dstOffset, src.data() + srcOffset, bytes);
        for (size_t k = 0; k < dstOffset; ++k) ASSERT_EQ(dst[k], 0xA5) << "before, " << bytes;
        ASSERT_TRUE(std::equal(src.begin() + srcOffset, src.end(), dst.begin() + dstOffset))
            << bytes << " bytes (offsets " << srcOffset << ", " << dstOffset << ")";
        ASSERT_EQ(dst.back(), 0xA5) << "after, " << bytes;
      }
    }
  }
}

TEST_P(FrameCopy, ManyCopiesInARow) {
  std::vector<u8> src(size_t{2} << 20), dst(src.size());
  for (int copy = 0; copy < 20; ++copy) {
    const u8 fill = static_cast<u8>(copy);
    std::fill(src.begin(), src.end(), fill);
    fxhost::CopyFrameBytes(dst.data(), src.data(), src.size());
    ASSERT_EQ(std::count(dst.begin(), dst.end(), fill), static_cast<long>(dst.size())) << "copy " << copy;
  }
}

// The large-page hint leaves every byte of the buffer, and the memory around it, as it was.
TEST(LargePages, TheHintKeepsTheBytes) {
  for (size_t bytes : {size_t{100}, (size_t{2} << 20) + 5, size_t{6220800}}) {
    std::vector<u8> buffer(bytes + 64);
    for (size_t k = 0; k < buffer.size(); ++k) buffer[k] = static_cast<u8>(k * 7 + k / 65536);
    const std::vector<u8> before = buffer;
    fxhost::PreferLargePages(buffer.data() + 32, bytes);
    EXPECT_TRUE(buffer == before) << bytes;
  }
}

INSTANTIATE_TEST_SUITE_P(Threads, FrameCopy, fxtest::ThreadCounts(), fxtest::ThreadCountName);

}  // namespace
