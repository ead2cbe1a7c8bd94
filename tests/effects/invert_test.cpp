// Invert: every colour byte becomes 255 - b, row by row, whatever the keys; the padding after
// each row is not written.
#include <gtest/gtest.h>

#include "effect_harness.h"
#include "host/picture.h"

namespace {

using fxhost::Picture;

TEST(Invert, EveryByteBecomesItsComplementAndPaddingIsNotWritten) {
  fxtest::EffectHost host("invert");
  // 5 pixels wide (15 bytes a row) takes the byte path, 6 wide (18 bytes) the word path.
  for (int width : {5, 6, 37}) {
    // Of the three widths, 5 and 37 have an odd number of bytes a row (15 and 111) and 6 an even
    // one (18).
    const Picture in = fxtest::PinnedPicture(width, 9);
    const Picture out = host.Render(in, host.DefaultKeys(), 0, 1);
    // Checked with ASSERT before the loops, since they index both buffers with the same offset and
    // a shorter result would be read past its end.
    ASSERT_EQ(out.bits.size(), in.bits.size());
    const int stride = int(fxhost::Stride(width, 24));
    for (int y = 0; y < in.height; ++y) {
      for (int k = 0; k < stride; ++k) {
        const size_t at = size_t(y) * stride + k;
        // The result picture starts zeroed; the effect leaves its padding so.
        const u8 expected = k < 3 * width ? u8(255 - in.bits[at]) : 0;
        ASSERT_EQ(out.bits[at], expected) << "width " << width << ", row " << y << ", byte " << k;
      }
    }
  }
}

TEST(Invert, EveryPictureSizeAndThreadCountIsComplemented) {
  fxtest::EffectHost host("invert");
  for (auto [width, height] : fxtest::RowSizeClasses()) {
    const Picture in = fxtest::PinnedPicture(width, height);
    const int stride = int(fxhost::Stride(width, 24));
    // Both thread counts are compared with values computed from the source, not with each other,
    // so an error common to both still fails.
    for (const char* threads : {"1", "3"}) {
      const Picture out = fxtest::RenderWithThreads(host, threads, in, host.DefaultKeys(), 0, 1);
      ASSERT_EQ(out.bits.size(), in.bits.size());
      for (size_t at = 0; at < in.bits.size(); ++at) {
        // The remainder is the byte's place in its row: at width 5 with a stride of 16, byte 31 is
        // place 15, not below 3 * 5, so it is padding and must be 0.
        const u8 expected = int(at % stride) < 3 * width ? u8(255 - in.bits[at]) : 0;
        ASSERT_EQ(out.bits[at], expected) << width << " x " << height << " at FX_THREADS="
                                          << threads << ", byte " << at;
      }
    }
  }
}

TEST(Invert, RenderingTheResultAgainGivesBackTheSource) {
  fxtest::EffectHost host("invert");
  const Picture in = fxtest::PinnedPicture();
  const Picture once = host.Render(in, host.DefaultKeys(), 0, 1);
  const Picture twice = host.Render(once, host.DefaultKeys(), 0, 1);
  // Just the colour bytes must come back, as 200 goes to 55 and then to 200 again; source padding
  // is lost in the first render, so the loops stop at rowBytes.
  const int rowBytes = 3 * in.width, stride = int(fxhost::Stride(in.width, 24));
  for (int y = 0; y < in.height; ++y)
    for (int k = 0; k < rowBytes; ++k)
      ASSERT_EQ(twice.bits[size_t(y) * stride + k], in.bits[size_t(y) * stride + k]);
}

TEST(Invert, KeysAndFramePositionsDoNotChangeTheResult) {
  fxtest::EffectHost host("invert");
  const Picture in = fxtest::PinnedPicture();
  const Picture reference = host.Render(in, {0, 0, 0, 0}, 0, 1);
  struct Case {
    std::vector<u8> keys;
    int frame, count;
  };
  // The cases change the low and high key bytes separately, and take the frame from the first
  // through the middle to the last of nine.
  const Case cases[] = {{{1, 0, 0, 0}, 0, 1}, {{0xFF, 0xFF, 0, 0}, 4, 9}, {{0, 0, 0xFF, 0xFF}, 8, 9}};
  for (const Case& c : cases) EXPECT_EQ(host.Render(in, c.keys, c.frame, c.count).bits, reference.bits);
}

}  // namespace
