// Oil Paint's row routines in lanes against the plain arithmetic: the scatter offsets (four
// lanes, eight with AVX2, remainders by a span fixed when compiling) against the generator
// stepped one draw at a time, for every radius, run lengths around the lane counts, and states
// that carry into the high bits, the state afterwards standing where the last draw left it;
// and the blend with the source at every level, in both lane forms, over rows of every length
// class, the bytes after a row left alone.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

// The routines are internal to the effect's source, so it is compiled here.
#include "impasto.cpp"

namespace {

// The offsets drawn one at a time, by division.
std::vector<i16> DirectOffsets(u32& state, int count, i16 radius) {
  std::vector<i16> out;
  for (int i = 0; i < count; ++i) {
    state = state * 214013u + 2531011u;
    const int draw = int((state >> 16) & 0x7FFF);
    out.push_back(i16(draw % (2 * radius + 1) - radius));
  }
  return out;
}

TEST(OilPaintOffsets, EveryFormGivesTheDrawsInOrder) {
  const bool avx2 = __builtin_cpu_supports("avx2");
  for (i16 radius = 0; radius <= kMaxStroke; ++radius) {
    const SpanDivisor span = DivisorFor(u32(2 * radius + 1));
    for (int count : {0, 1, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 64, 511, 512}) {
      for (u32 seed : {0u, 1u, 0xFFFFu, 0x89ABCDEFu, 0xFFFFFFFFu}) {
        u32 expectedState = seed;
        const std::vector<i16> expected = DirectOffsets(expectedState, count, radius);
        std::vector<OffsetRoutine> forms = {ChooseOffsets(radius, false), OffsetsPlain<0>};
        if (avx2) forms.push_back(ChooseOffsets(radius, true));
        for (size_t f = 0; f < forms.size(); ++f) {
          u32 state = seed;
          std::vector<i16> out(size_t(count) + 1, 0x5A5A);
          forms[f](state, out.data(), count, span);
          ASSERT_EQ(std::vector<i16>(out.begin(), out.begin() + count), expected)
              << "form " << f << ", radius " << radius << ", " << count << " draws from " << seed;
          EXPECT_EQ(out[size_t(count)], 0x5A5A) << "written past the run";
          EXPECT_EQ(state, expectedState) << "form " << f << ", radius " << radius << ", " << count << " draws";
        }
      }
    }
  }
}

TEST(OilPaintBlend, BothLaneFormsGiveTheTruncatedBlendAtEveryLevel) {
  std::vector<BlendRoutine> forms = {BlendRowPlain};
  if (__builtin_cpu_supports("avx2")) forms.push_back(BlendRowAvx2);
  u32 seed = 99;
  for (int bytes : {0, 1, 7, 8, 9, 15, 16, 17, 31, 33, 5760}) {
    std::vector<u8> painted(size_t(bytes) + 4), source(size_t(bytes) + 4);
    for (size_t k = 0; k < painted.size(); ++k) {
      seed = seed * 214013u + 2531011u;
      painted[k] = k % 5 == 0 ? 255 : u8(seed >> 16);
      source[k] = k % 7 == 0 ? 255 : u8(seed >> 24);
    }
    for (u16 level = 0; level <= 100; ++level) {
      std::vector<u8> expected = painted;
      for (int k = 0; k < bytes; ++k) expected[k] = u8((level * painted[k] + (100 - level) * source[k]) / 100);
      for (size_t f = 0; f < forms.size(); ++f) {
        std::vector<u8> out = painted;
        forms[f](out.data(), source.data(), bytes, level);
        ASSERT_EQ(out, expected) << "form " << f << ", " << bytes << " bytes, level " << level;
      }
    }
  }
}

}  // namespace
