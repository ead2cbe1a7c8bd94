// Color Balance: each of red, green and blue becomes a levels curve with a gamma of its own
// byte of the pixel (blue, green, red in memory); the values animate between the keys.
// The expected curve entries below were worked out by hand from the value: c = (v + 128) x 200
// / 255, the black point 99 - c below c = 100, else the white point 355 - c, and the gamma
// position 128 + (c - 100) x 60 / 100.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>

#include "effect_harness.h"
#include "host/picture.h"
#include "win16/testing.h"

namespace {

using fxhost::Picture;

constexpr size_t kBlockSize = 98;
constexpr size_t kRedAt = 12, kGreenAt = 14, kBlueAt = 16;

void PutWord(std::vector<u8>& key, size_t at, i16 value) {
  key[at] = u8(u16(value) & 0xFF);
  key[at + 1] = u8(u16(value) >> 8);
}

// The stored default block: everything zero but the master's gamma position 128, the master's
// curve 0, 255, 0, 255 and the five exponents 1.0.
std::vector<u8> DefaultKey() {
  std::vector<u8> key(kBlockSize, 0);
  PutWord(key, 18, 128);
  key[38] = 0, key[39] = 255, key[40] = 0, key[41] = 255;
  for (size_t k = 0; k < 5; ++k) {
    const double one = 1.0;
    std::memcpy(key.data() + 58 + 8 * k, &one, 8);
  }
  return key;
}

std::vector<u8> Key(i16 red, i16 green, i16 blue) {
  std::vector<u8> key = DefaultKey();
  PutWord(key, kRedAt, red);
  PutWord(key, kGreenAt, green);
  PutWord(key, kBlueAt, blue);
  return key;
}

std::vector<u8> Keys(const std::vector<u8>& start, const std::vector<u8>& end) {
  std::vector<u8> keys = start;
  keys.insert(keys.end(), end.begin(), end.end());
  return keys;
}

Picture AllValuesPicture(int width = 256, int height = 3) {
  return fxtest::AllValuesPicture(width, height);
}

// The table each byte position went through (blue, green, red; -1 where a value never occurred).
// Fails when one input value gave two outputs, or when a padding byte was written (the result
// picture starts zeroed).
using Tables = std::array<std::array<int, 256>, 3>;
Tables ObservedTables(const Picture& in, const Picture& out) {
  Tables t;
  for (auto& table : t) table.fill(-1);
  EXPECT_EQ(out.bits.size(), in.bits.size());
  const int stride = int(fxhost::Stride(in.width, 24));
  for (int y = 0; y < in.height; ++y) {
    for (int k = 0; k < stride; ++k) {
      const size_t at = size_t(y) * stride + k;
      if (k >= 3 * in.width) {
        EXPECT_EQ(out.bits[at], 0) << "padding of row " << y;
        continue;
      }
      int& entry = t[k % 3][in.bits[at]];
      if (entry >= 0) {
        EXPECT_EQ(entry, out.bits[at]) << "byte position " << k % 3;
      }
      entry = out.bits[at];
    }
  }
  return t;
}

void ExpectIdentity(const std::array<int, 256>& table) {
  for (int v = 0; v < 256; ++v) ASSERT_EQ(table[v], v) << "entry " << v;
}

// Entries by input byte, or empty for the identity.
using Spots = std::map<int, int>;
const Spots kIdentity;
// Red 127: c 200, curve 0..155 (so 155 up give 255), gamma position 188.
const Spots kValue127 = {{0, 0}, {1, 20}, {31, 110}, {100, 203}, {154, 253}, {155, 255}, {255, 255}};
// -128: c 0, curve 99..255 (so 0..99 give 0), gamma position 68.
const Spots kValueMinus128 = {{0, 0}, {98, 0}, {99, 0}, {112, 0}, {113, 1}, {177, 53}, {254, 250},
                              {255, 255}};
// 1: c 101, curve 0..254, neutral gamma; the walk through the gamma table skips entry 128, so
// the upper half rises by one.
const Spots kValue1 = {{0, 0}, {127, 127}, {128, 129}, {253, 254}, {254, 255}, {255, 255}};
// 50: c 139, curve 0..216, gamma position 151.
const Spots kValue50 = {{0, 0}, {1, 3}, {64, 100}, {116, 157}, {117, 158}, {216, 255}, {255, 255}};
// -50: c 61, curve 38..255, gamma position 105.
const Spots kValueMinus50 = {{38, 0}, {40, 0}, {41, 1}, {100, 49}, {200, 173}, {255, 255}};

void ExpectSpots(const std::array<int, 256>& table, const Spots& spots) {
  if (spots.empty()) return ExpectIdentity(table);
  for (const auto& [in, out] : spots) EXPECT_EQ(table[in], out) << "entry " << in;
  for (int v = 1; v < 256; ++v) ASSERT_LE(table[v - 1], table[v]) << "entry " << v;
}

struct RenderCase {
  const char* what;
  std::vector<u8> keys;
  int frame, count;
  const Spots* red;
  const Spots* green;
  const Spots* blue;
};

TEST(ColorBalance, EachValueShapesTheCurveOfItsOwnByte) {
  fxtest::EffectHost host("balance");
  const RenderCase cases[] = {
      {"default keys", host.DefaultKeys(), 0, 1, &kIdentity, &kIdentity, &kIdentity},
      {"-1 keeps every byte too", Keys(Key(-1, -1, -1), Key(0, 0, 0)), 0, 1, &kIdentity, &kIdentity,
       &kIdentity},
      {"red 127", Keys(Key(127, 0, 0), Key(0, 0, 0)), 0, 1, &kValue127, &kIdentity, &kIdentity},
      {"blue -128", Keys(Key(0, 0, -128), Key(0, 0, 0)), 0, 1, &kIdentity, &kIdentity,
       &kValueMinus128},
      {"green 1", Keys(Key(0, 1, 0), Key(0, 0, 0)), 0, 1, &kIdentity, &kValue1, &kIdentity},
      {"red, green and blue apart", Keys(Key(50, -50, 127), Key(0, 0, 0)), 0, 1, &kValue50,
       &kValueMinus50, &kValue127},
      {"red and blue the other way", Keys(Key(-128, 1, 50), Key(0, 0, 0)), 0, 1, &kValueMinus128,
       &kValue1, &kValue50},
      {"red 0 to 100, frame 5 of 11", Keys(Key(0, 0, 0), Key(100, 0, 0)), 5, 11, &kValue50,
       &kIdentity, &kIdentity},
      {"the End key is reached on the last frame", Keys(Key(0, 0, 0), Key(127, 1, -128)), 3, 4,
       &kValue127, &kValue1, &kValueMinus128},
      {"one frame renders the Start key only", Keys(Key(0, -50, 0), Key(127, 127, 127)), 0, 1,
       &kIdentity, &kValueMinus50, &kIdentity},
  };
  for (const RenderCase& c : cases) {
    SCOPED_TRACE(c.what);
    const Picture in = AllValuesPicture();
    const Tables t = ObservedTables(in, host.Render(in, c.keys, c.frame, c.count));
    ExpectSpots(t[2], *c.red);
    ExpectSpots(t[1], *c.green);
    ExpectSpots(t[0], *c.blue);
  }
}

// Each value moves by start + trunc((end - start) x i / (n - 1)): a falling value stays nearer
// its Start value.
TEST(ColorBalance, ValuesAnimateTruncatedTowardTheStartKey) {
  fxtest::EffectHost host("balance");
  const Picture in = AllValuesPicture();
  // 127 + trunc(-95 / 2) = 80; -128 + trunc(101 / 2) = -78; 0 + trunc(-1 / 2) = 0. The
  // neighbours 79 and -77 give other curves.
  const Picture animated = host.Render(in, Keys(Key(127, -128, 0), Key(32, -27, -1)), 1, 3);
  EXPECT_TRUE(animated.bits == host.Render(in, Keys(Key(80, -78, 0), Key(0, 0, 0)), 0, 1).bits);
  EXPECT_FALSE(animated.bits == host.Render(in, Keys(Key(79, -78, 0), Key(0, 0, 0)), 0, 1).bits);
  EXPECT_FALSE(animated.bits == host.Render(in, Keys(Key(80, -77, 0), Key(0, 0, 0)), 0, 1).bits);
}

// The fields other than the three values are rebuilt by every render: whatever a stored key
// holds there (a channel word past the slots, curves with the black point above the white
// point, exponents that are not numbers) renders as the defaults do.
TEST(ColorBalance, WorkingStorageInTheKeyIsNotRead) {
  fxtest::EffectHost host("balance");
  std::vector<u8> odd = Key(50, -50, 127);
  for (size_t at = 0; at < kBlockSize; ++at) {
    if (at < kRedAt || at >= kBlueAt + 2) odd[at] = u8(0xF7 - 3 * at);
  }
  const Picture in = AllValuesPicture();
  EXPECT_EQ(host.Render(in, Keys(odd, odd), 0, 1).bits,
            host.Render(in, Keys(Key(50, -50, 127), Key(0, 0, 0)), 0, 1).bits);
}

TEST(ColorBalance, DefaultKeysAreTheStoredDefaultBlock) {
  fxtest::EffectHost host("balance");
  EXPECT_EQ(host.blockSize(), kBlockSize);
  EXPECT_EQ(host.DefaultKeys(), Keys(DefaultKey(), DefaultKey()));
}

// A value outside -128..127 refuses the render with the range message; the host gets no frame.
TEST(ColorBalance, ValueOutOfRangeWritesNothing) {
  fxtest::EffectHost host("balance");
  const Picture in = AllValuesPicture(16, 4);
  for (const std::vector<u8>& key : {Key(128, 0, 0), Key(0, -129, 0), Key(0, 0, 0x7FFF),
                                     Key(-32768, 0, 0)}) {
    SCOPED_TRACE(testing::PrintToString(key));
    EXPECT_EQ(host.RenderRefused(in, Keys(key, key), 0, 1),
              "The level must be within the range (-128..127).");
  }
}

TEST(ColorBalance, NarrowPicturesMapOnlyTheirPixelBytes) {
  fxtest::EffectHost host("balance");
  for (int width : {1, 5, 6}) {
    SCOPED_TRACE(width);
    const Picture in = AllValuesPicture(width, 9);
    const Tables t = ObservedTables(in, host.Render(in, Keys(Key(127, 0, 0), Key(0, 0, 0)), 0, 1));
    for (int v = 0; v < 256; ++v) {
      if (t[0][v] >= 0) {
        EXPECT_EQ(t[0][v], v);
      }
      if (t[1][v] >= 0) {
        EXPECT_EQ(t[1][v], v);
      }
    }
    EXPECT_EQ(t[2][0], 0);
  }
}

// Values that keep every byte, and three values apart, on pictures of every row length class,
// at one and at three threads.
TEST(ColorBalance, EveryPictureSizeAndThreadCountMapsAsTheTablesSay) {
  fxtest::EffectHost host("balance");
  fxtest::ExpectTableMappingAtEverySize(host, host.DefaultKeys());
  fxtest::ExpectTableMappingAtEverySize(host, Keys(Key(50, -50, 127), Key(0, 0, 0)));
}

// Without memory for either table block the render writes nothing (the result stays zeroed),
// shows nothing, and every block it took is given back.
TEST(ColorBalance, NoMemoryForTheTablesWritesNothing) {
  fxtest::EffectHost host("balance");
  const Picture in = AllValuesPicture(64, 8);
  const std::vector<u8> keys = Keys(Key(127, -128, 1), Key(0, 0, 0));
  w16test::ResetAllocationCount();
  host.Render(in, keys, 0, 1);
  const long allocations = w16test::AllocationCount();
  // The render routine's two blocks are the last taken before the row tables are released.
  for (long k : {allocations - 1, allocations}) {
    SCOPED_TRACE(k);
    const long live = w16test::LiveGlobalBlocks();
    w16test::ResetAllocationCount();
    w16test::FailAllocation(int(k));
    const Picture out = host.Render(in, keys, 0, 1);
    w16test::FailAllocation(0);
    EXPECT_EQ(out.bits, std::vector<u8>(in.bits.size(), 0));
    EXPECT_EQ(w16test::LiveGlobalBlocks(), live);
    EXPECT_TRUE(host.messages().empty());
  }
}

const fxtest::PinnedCase kPinned[] = {
    {"balance", "default keys, one frame", {}, 0, 1, 0x48835a84u},
    {"balance", "R -100 G 50 B 127 to R 100 G -50 B -128, frame 2 of 7",
     Keys(Key(-100, 50, 127), Key(100, -50, -128)), 2, 7, 0x87ff84f3u},
    {"balance", "all -128, one frame", Keys(Key(-128, -128, -128), Key(0, 0, 0)), 0, 1, 0xd1121ccau},
    {"balance", "all 127, one frame", Keys(Key(127, 127, 127), Key(0, 0, 0)), 0, 1, 0x624e83d1u},
};

using fxtest::PinnedOutput;
INSTANTIATE_TEST_SUITE_P(ColorBalance, PinnedOutput, testing::ValuesIn(kPinned),
                         fxtest::PinnedCaseName);

}  // namespace
