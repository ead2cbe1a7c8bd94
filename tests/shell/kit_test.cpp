// The effect kit's interpolation: the field convention, InterpolateWord and its member tables.
// This test program is a module of library "punch" (kit_effect.cpp).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "shell/shell.h"

namespace {

struct FieldCase {
  i16 start, end;
  u32 frame, frameCount;
  i16 expected;
};

TEST(InterpolateField, FollowsTheConvention) {
  const FieldCase cases[] = {
      // 1 -> 100 over five frames, and back: a negative step truncates toward zero.
      {1, 100, 0, 5, 1},     {1, 100, 1, 5, 25},   {1, 100, 2, 5, 50},   {1, 100, 3, 5, 75},
      {1, 100, 4, 5, 100},   {100, 1, 0, 5, 100},  {100, 1, 1, 5, 76},   {100, 1, 2, 5, 51},
      {100, 1, 3, 5, 26},    {100, 1, 4, 5, 1},
      // A one-frame clip gives the Start key, whatever the frame.
      {7, 99, 0, 1, 7},      {7, 99, 5, 1, 7},
      // The difference and the sum are 16-bit: -30000 -> 30000 differs by -5536 in 16 bits.
      {-30000, 30000, 1, 2, -30000 - 5536 + 65536},
      {-30000, 30000, 0, 2, -30000},
  };
  for (const FieldCase& c : cases) {
    EXPECT_EQ(InterpolateField(c.start, c.end, c.frame, c.frameCount), c.expected)
        << c.start << " -> " << c.end << ", frame " << c.frame << " of " << c.frameCount;
  }
}

// The same form with the quotient and the product in double precision.
i16 InterpolateInDouble(i16 start, i16 end, u32 frame, u32 frameCount) {
  const double quotient = frame / (frameCount - 1.0);
  const i16 difference = static_cast<i16>(end - start);
  return static_cast<i16>(start + static_cast<long long>(std::trunc(difference * quotient)));
}

TEST(InterpolateField, QuotientIsExtendedPrecision) {
  // Frame 5 of 8 from 0 to 21: exactly 15 in real arithmetic. 5/7 rounded to a 64-bit
  // mantissa lies below 5/7, so the product stays below 15 and truncates to 14; in double
  // precision the product rounds up to 15.
  EXPECT_EQ(InterpolateField(0, 21, 5, 8), 14);
  EXPECT_EQ(InterpolateInDouble(0, 21, 5, 8), 15);
  // And the other way round: here the double product falls below the integer.
  EXPECT_EQ(InterpolateField(22932, 0, 5, 8), 22932 - 16379);
  EXPECT_EQ(InterpolateInDouble(22932, 0, 5, 8), 22932 - 16380);
}

class KeyBlocks : public ::testing::Test {
 protected:
  void SetUp() override {
    std::memset(editedParams, 0, sizeof editedParams);
    std::memset(otherParams, 0, sizeof otherParams);
    savedStartShown = startShown;
  }
  void TearDown() override { startShown = savedStartShown; }

  // Puts the Start and End keys where startShown says they are.
  void SetKeys(const std::vector<i16>& start, const std::vector<i16>& end, i16 shown) {
    startShown = shown;
    u8* startBlock = shown ? editedParams : otherParams;
    u8* endBlock = shown ? otherParams : editedParams;
    for (size_t k = 0; k < start.size(); ++k) WriteBlockWord(startBlock, k, start[k]);
    for (size_t k = 0; k < end.size(); ++k) WriteBlockWord(endBlock, k, end[k]);
  }

  // Runs an interpolation into a buffer of block size + 16 bytes filled with a pattern and
  // returns its words; the bytes after the block must stay untouched.
  template <typename Interpolate>
  std::vector<i16> Run(Interpolate interpolate, u16 blockSize) {
    std::vector<u8> buffer(blockSize + 16, 0xA5);
    interpolate(buffer.data());
    for (size_t b = blockSize; b < buffer.size(); ++b) EXPECT_EQ(buffer[b], 0xA5) << b;
    std::vector<i16> words(blockSize / 2);
    for (size_t k = 0; k < words.size(); ++k) words[k] = ReadBlockWord(buffer.data(), k);
    return words;
  }

  i16 savedStartShown = 0;
};

TEST_F(KeyBlocks, InterpolateWordAnimatesOnlyItsWord) {
  struct Case {
    const char* library;
    std::vector<i16> start, end;
    u32 frame, frameCount;
    std::vector<i16> expected;
  };
  const Case cases[] = {
      {"punch", {1}, {100}, 3, 5, {75}},
      {"pinch", {100}, {1}, 1, 5, {76}},
      {"average", {2}, {12}, 1, 2, {12}},
      // Whirlpool: the twist moves, the direction is the Start key's.
      {"swirl", {10, 0}, {50, 1}, 2, 5, {30, 0}},
      // Zoom Motion: the mode (word 0) is the Start key's, the speed (word 1) moves.
      {"zoom", {1, 20}, {0, 40}, 1, 3, {1, 30}},
      // Vignette: softness moves; shape and the matte colour come from the Start key.
      {"vignette", {0, 2, 0x1234, 0x0056}, {100, 3, 0x7777, 0x0011}, 1, 2, {100, 2, 0x1234, 0x56}},
      // One frame: the whole Start key.
      {"swirl", {10, 1}, {50, 0}, 0, 1, {10, 1}},
  };
  for (const Case& c : cases) {
    const WordMember* member = FindWordMember(c.library);
    ASSERT_NE(member, nullptr) << c.library;
    for (i16 shown : {1, 0}) {
      SetKeys(c.start, c.end, shown);
      const std::vector<i16> words = Run(
          [&](void* out) {
            EXPECT_EQ(InterpolateWordOf(*member, out, c.frame, c.frameCount), out);
          },
          member->blockSize);
      EXPECT_EQ(words, c.expected) << c.library << ", startShown " << shown;
    }
  }
}

TEST_F(KeyBlocks, InterpolateWordOfThisModule) {
  // This program is the "punch" module: one animated word in a 2-byte block.
  const std::pair<u32, i16> frames[] = {{0, 1}, {1, 25}, {2, 50}, {3, 75}, {4, 100}};
  for (const auto& [frame, expected] : frames) {
    SetKeys({1}, {100}, 1);
    // Copied into the lambda: clang 14 cannot capture a structured binding.
    EXPECT_EQ(Run([&, frame = frame](void* out) { InterpolateWord(out, frame, 5); }, 2),
              std::vector<i16>{expected});
  }
}

TEST(MemberTables, AgreeWithThePluginTable) {
  for (const char* library : {"punch", "pinch", "blur", "sharp", "purg"}) {
    const SingleValueMember* member = FindSingleValueMember(library);
    const PluginConstants* plugin = FindPluginConstants(library);
    ASSERT_NE(member, nullptr) << library;
    ASSERT_NE(plugin, nullptr) << library;
    EXPECT_EQ(member->helpContext, plugin->helpContext) << library;
    EXPECT_EQ(plugin->blockSize, 2) << library;
  }
  for (const char* library : {"punch", "pinch", "average", "swirl", "zoom", "vignette"}) {
    const WordMember* member = FindWordMember(library);
    const PluginConstants* plugin = FindPluginConstants(library);
    ASSERT_NE(member, nullptr) << library;
    ASSERT_NE(plugin, nullptr) << library;
    EXPECT_EQ(member->blockSize, plugin->blockSize) << library;
    EXPECT_LT(member->animatedWord * 2, member->blockSize) << library;
  }
  EXPECT_EQ(FindSingleValueMember("average"), nullptr);
  EXPECT_EQ(FindWordMember("blur"), nullptr);
}

}  // namespace
