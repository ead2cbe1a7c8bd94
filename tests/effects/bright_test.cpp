// Brightness & Contrast: each of the master, red, green and blue slots maps its bytes through a
// levels curve from its brightness and contrast, shaped by a gamma curve; every byte passes its
// own channel's table, then the master's. The dialog edits one channel at a time, the gamma as
// a two-decimal value (1 / exponent).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>

#include "effect_harness.h"
#include "host/picture.h"
#include "win16/testing.h"

namespace {

using fxhost::Picture;
using Table = std::array<u8, 256>;

// The stored key, 106 bytes; arrays by channel Master, Red, Green, Blue and an unused fifth.
// The record is packed, so the checks read its fields by value (unary +).
#pragma pack(push, 1)
struct Key {
  // The fields add up to 4 + 2 + 4 x 10 + 20 + 5 x 8 = 106 bytes. Adding, widening or reordering a
  // field changes the stored layout the effect reads.
  u32 reserved = 0;
  i16 channel = 0;
  i16 brightness[5] = {};
  i16 contrast[5] = {};
  i16 reservedWords[5] = {};
  // The four used channels start at the neutral position 128, the unused fifth at 0.
  i16 gammaPos[5] = {128, 128, 128, 128, 0};
  // The inner braces fill the first row; the other four rows are zero. The tests expect identity
  // curves for channels whose row is zero, so the expected curves follow from brightness, contrast
  // and gamma position, not from these bytes.
  u8 levels[5][4] = {{0, 255, 0, 255}};
  double exponent[5] = {1.0, 1.0, 1.0, 1.0, 1.0};
};
#pragma pack(pop)
static_assert(sizeof(Key) == 106);

// Indices into the five-entry arrays, and also the values that Key::channel and the dialog's
// channel list use.
constexpr int kMaster = 0, kRed = 1, kGreen = 2, kBlue = 3;

// The exponent 1.4 and the gamma position, left at 128, disagree on purpose of the stored format:
// rendering goes by the position and stays neutral, while opening the dialog derives position 99
// from the exponent.
Key DefaultKey() {
  Key k;
  k.brightness[kMaster] = 50;
  k.exponent[kMaster] = 1.4;
  return k;
}

// Lays out the 212 bytes the host takes: Start at offset 0, End at offset 106. Key is trivially
// copyable, so copying its bytes is well defined.
std::vector<u8> Keys(const Key& start, const Key& end) {
  std::vector<u8> keys(2 * sizeof(Key));
  std::memcpy(keys.data(), &start, sizeof start);
  std::memcpy(keys.data() + sizeof start, &end, sizeof end);
  return keys;
}

// Copies the bytes out instead of casting the pointer, so alignment and aliasing do not matter.
// The vector must hold at least 106 bytes.
Key StartOf(const std::vector<u8>& keys) {
  Key k;
  std::memcpy(&k, keys.data(), sizeof k);
  return k;
}

Key EndOf(const std::vector<u8>& keys) {
  Key k;
  // End begins one key size in, so the vector must hold both keys, 212 bytes.
  std::memcpy(&k, keys.data() + sizeof k, sizeof k);
  return k;
}

Picture AllValuesPicture(int width = 256, int height = 5) {
  return fxtest::AllValuesPicture(width, height);
}

// ---- Reference tables, written out from the curve definitions ------------------------------

Table Identity() {
  Table t;
  for (int v = 0; v < 256; ++v) t[v] = u8(v);
  return t;
}

// Entry v = trunc((v / 255) ^ e x 255), an exponent of exactly 1 the identity.
Table Power(double e) {
  // Without this shortcut, v x (1 / 255) x 255 can land just below v in floating point, and the
  // truncation would then lose one.
  if (e == 1.0) return Identity();
  Table t;
  // Truncation, not rounding: with e = 2, entry 100 is 10000 / 255 = 39.2 and becomes 39.
  // Exponents above 1 darken, those below 1 brighten.
  for (int v = 0; v < 256; ++v) t[v] = u8(std::trunc(std::pow(v * (1.0 / 255.0), e) * 255.0));
  return t;
}

// The exponent a gamma position stands for (128 exactly 1).
double ExponentOf(int position) {
  // The formula below would give log(0.5) / log(127 / 255), about 0.994, so the neutral position
  // needs its own case.
  if (position == 128) return 1.0;
  // Chosen so that input 255 - position maps to one half: position 99 gives log(0.5) / log(156 /
  // 255), about 1.41. Positions must lie in 1..254, as 0 would divide by log(1) = 0 and 255 would
  // take log(0).
  return std::log(0.5) / std::log((255 - position) * (1.0 / 255.0));
}

// The levels curve (inBlack, inWhite, outBlack, outWhite) through a gamma table: below inBlack
// outBlack, above inWhite outWhite; in between, at step j of span, the gamma entry
// 255 x j / span rounded to the nearest (halves down; 0 when that part is 0), scaled into
// outBlack..outWhite with rounding.
Table Levels(int inBlack, int inWhite, int outBlack, int outWhite, const Table& gamma) {
  Table t;
  // Callers pass inBlack <= inWhite. A span of 0 is allowed and leaves one input, which takes
  // gamma entry 0; the tests below for span == 0 keep the divisions from dividing by zero.
  const int span = inWhite - inBlack;
  for (int v = 0; v < 256; ++v) {
    if (v < inBlack) {
      t[v] = u8(outBlack);
    } else if (v > inWhite) {
      t[v] = u8(outWhite);
    } else {
      const int j = v - inBlack;
      // 255 x j / span is split into a whole part and a remainder. For span 2 and j = 1, whole is
      // 127 and part is 1 x 1 + 1 = 2.
      const int whole = span == 0 ? 0 : 255 / span * j;
      const int part = span == 0 ? 0 : 255 % span * j + span / 2;
      // Taking 1 off part sends exact halves down: span 2, j = 1 gives 127 + (2 - 1) / 2 = 127,
      // not 128. With span 1 and j = 0, part is 0, and without the guard f would be -1, outside
      // the table. At j = span, f reaches 255.
      const int f = whole + (part == 0 ? 0 : (part - 1) / span);
      // Adding 127 before dividing by 255 rounds to the nearest. This relies on outWhite >=
      // outBlack, since integer division of a negative product would round the other way.
      t[v] = u8(outBlack + (gamma[f] * (outWhite - outBlack) + 127) / 255);
    }
  }
  return t;
}

// The curve for a neutral gamma, where f passes through unchanged.
Table Levels(int inBlack, int inWhite, int outBlack, int outWhite) {
  return Levels(inBlack, inWhite, outBlack, outWhite, Identity());
}

Table Compose(const Table& channel, const Table& master) {
  Table t;
  // The order matters. With channel contrast 100 under master brightness -100, input 200 goes to
  // 255 in the channel table and then to 128 in the master's; input 100 goes to 0 and stays 0.
  for (int v = 0; v < 256; ++v) t[v] = master[channel[v]];
  return t;
}

// Every pixel byte compared with the table of its position (blue, green, red); the padding
// after each row stays as the zeroed result picture had it.
void ExpectMapped(const Picture& in, const Picture& out, const Table& blue, const Table& green,
                  const Table& red) {
  // The sizes must agree before out is indexed by in's geometry. A failed ASSERT leaves this
  // helper but not the calling test, so a caller's later cases still run.
  ASSERT_EQ(out.bits.size(), in.bits.size());
  const Table* tables[3] = {&blue, &green, &red};
  // The stride counts the padding too, so the loop also visits the bytes after the last pixel of
  // each row.
  const int stride = int(fxhost::Stride(in.width, 24));
  for (int y = 0; y < in.height; ++y) {
    for (int k = 0; k < stride; ++k) {
      const size_t at = size_t(y) * stride + k;
      // Each row starts on a pixel boundary, so k % 3 picks the channel: 0 blue, 1 green, 2 red.
      // The padding test comes first because those bytes belong to no channel.
      const u8 expected = k >= 3 * in.width ? 0 : (*tables[k % 3])[in.bits[at]];
      ASSERT_EQ(int(out.bits[at]), int(expected))
          << "row " << y << ", byte " << k << ", in " << int(in.bits[at]);
    }
  }
}

// For keys where the three colour channels are neutral and the master's curve alone decides each
// byte.
void ExpectMapped(const Picture& in, const Picture& out, const Table& all) {
  ExpectMapped(in, out, all, all, all);
}

// Builds a key with neutral colour channels. The master's exponent stays 1.0 even when gammaPos is
// not 128, so a render that matches the expected power table must have taken its gamma from the
// position.
Key Master(int brightness, int contrast, int gammaPos = 128) {
  Key k;
  k.brightness[kMaster] = i16(brightness);
  k.contrast[kMaster] = i16(contrast);
  k.gammaPos[kMaster] = i16(gammaPos);
  return k;
}

// Renders frame 0 of 1, which uses the Start key alone; the neutral End key is a filler. Other
// tests use this as the reference for what a given key looks like.
Picture RenderKey(fxtest::EffectHost& host, const Picture& in, const Key& key) {
  return host.Render(in, Keys(key, Key{}), 0, 1);
}

// ---- Render ---------------------------------------------------------------------------------

struct CurveCase {
  const char* what;
  Key key;
  Table expected;
};

// The master's curves, each given as its four points.
TEST(BrightContrast, MasterBrightnessAndContrastGiveTheirLevelsCurves) {
  fxtest::EffectHost host("bright");
  // Positive contrast narrows the input range, negative contrast the output range, and brightness
  // moves the line up or down, cut at 0 and 255. Brightness 50 gives slope 1 and a lift of 64:
  // input 100 becomes 164, and from 191 up the output is 255.
  const CurveCase cases[] = {
      {"neutral", Master(0, 0), Identity()},
      {"brightness 50: (0, 191, 64, 255)", Master(50, 0), Levels(0, 191, 64, 255)},
      {"contrast 100: (127, 128, 0, 255)", Master(0, 100), Levels(127, 128, 0, 255)},
      {"contrast -100: (0, 255, 127, 128)", Master(0, -100), Levels(0, 255, 127, 128)},
      {"contrast -50, brightness -100: (126, 255, 0, 64)", Master(-100, -50),
       Levels(126, 255, 0, 64)},
      {"contrast -50, brightness 100: (0, 129, 191, 255)", Master(100, -50),
       Levels(0, 129, 191, 255)},
      {"brightness -100: (127, 255, 0, 128)", Master(-100, 0), Levels(127, 255, 0, 128)},
      {"brightness 100, contrast 20: (0, 103, 127, 255)", Master(100, 20),
       Levels(0, 103, 127, 255)},
  };
  for (const CurveCase& c : cases) {
    SCOPED_TRACE(c.what);
    const Picture in = AllValuesPicture();
    ExpectMapped(in, RenderKey(host, in, c.key), c.expected);
  }
}

// Curves of two and four input steps take the gamma entries 0, 127, 255 and 0, 64, 127, 191,
// 255: brightness 100 with contrast 99 gives (0, 2, 85, 255), with contrast 97 (0, 4, 109, 255).
TEST(BrightContrast, ShortCurvesStepEvenlyThroughTheGammaTable) {
  fxtest::EffectHost host("bright");
  const Picture in = AllValuesPicture();
  Table two = Levels(0, 2, 85, 255);
  // Checks the reference table by hand before the render is held to it: 127 x 170 + 127 = 21717,
  // over 255 is 85, so the middle step is 170.
  EXPECT_EQ(int(two[1]), 85 + (127 * 170 + 127) / 255);
  ExpectMapped(in, RenderKey(host, in, Master(100, 99)), two);

  Table four;
  // Inputs above 4 lie past inWhite and stay at 255; the loop overwrites entries 0 to 4.
  four.fill(255);
  const int taken[5] = {0, 64, 127, 191, 255};
  // 146 is the output range 255 - 109. Step 1 gives 109 + (64 x 146 + 127) / 255 = 146.
  for (int j = 0; j < 5; ++j) four[j] = u8(109 + (taken[j] * 146 + 127) / 255);
  // The hand-made table must equal the one from Levels, so an error in the reference formula shows
  // up here and not as a render failure.
  EXPECT_EQ(four, Levels(0, 4, 109, 255));
  ExpectMapped(in, RenderKey(host, in, Master(100, 97)), four);
}

TEST(BrightContrast, GammaPositionsShapeTheCurveByTheirPowerTable) {
  fxtest::EffectHost host("bright");
  const Picture in = AllValuesPicture();
  // The ends of the range: position 1 is an exponent of about 176.4, 254 one of about 0.1251.
  EXPECT_NEAR(ExponentOf(1), 176.4, 0.05);
  // Small exponents are held to a tighter tolerance, since here an error of 0.05 would be a large
  // part of the value.
  EXPECT_NEAR(ExponentOf(254), 0.1251, 0.00005);
  // Both ends of the range, values between, and 127 and 129 beside the special case 128, which
  // must not spread to its neighbours.
  for (int position : {1, 60, 99, 127, 128, 129, 200, 254}) {
    SCOPED_TRACE(position);
    // With neutral brightness and contrast, the levels curve (0, 255, 0, 255) passes the gamma
    // entries through unchanged, so the power table alone is the expectation.
    const Table expected = Power(ExponentOf(position));
    ExpectMapped(in, RenderKey(host, in, Master(0, 0, position)), expected);
  }
  // Exponent 2: entry 128 is trunc((128/255)^2 x 255) = 64, entry 255 stays 255.
  EXPECT_EQ(int(Power(2.0)[128]), 64);
  // White stays white only if 255 x (1 / 255) raised to the exponent comes out as 1; anything
  // lower would truncate to 254.
  EXPECT_EQ(int(Power(2.0)[255]), 255);
  // A curve with a gamma: brightness 50 through position 60.
  ExpectMapped(in, RenderKey(host, in, Master(50, 0, 60)),
               Levels(0, 191, 64, 255, Power(ExponentOf(60))));
}

// Red lands in the third byte of each pixel, blue in the first; each channel's curve comes
// before the master's.
TEST(BrightContrast, ChannelCurvesComeFirstThenTheMaster) {
  fxtest::EffectHost host("bright");
  const Picture in = AllValuesPicture();
  {
    SCOPED_TRACE("red brightness 100");
    Key k;
    k.brightness[kRed] = 100;
    // The tables are passed as blue, green, red, the order of the bytes in a pixel, while the key
    // stores red first.
    ExpectMapped(in, RenderKey(host, in, k), Identity(), Identity(), Levels(0, 128, 127, 255));
  }
  {
    SCOPED_TRACE("blue contrast 100 under master brightness -100");
    Key k = Master(-100, 0);
    k.contrast[kBlue] = 100;
    const Table master = Levels(127, 255, 0, 128);
    // Blue passes through its own curve and then the master's; green and red are neutral, so the
    // master's table alone applies to them.
    ExpectMapped(in, RenderKey(host, in, k), Compose(Levels(127, 128, 0, 255), master), master,
                 master);
  }
  {
    SCOPED_TRACE("green gamma 200 and red contrast -100 under master contrast 50, gamma 99");
    Key k = Master(0, 50, 99);
    k.gammaPos[kGreen] = 200;
    k.contrast[kRed] = -100;
    // Master contrast 50: c = 64, the input range 64..191 spread over 0..255.
    const Table master = Levels(64, 191, 0, 255, Power(ExponentOf(99)));
    // Three different tables in one render, so a swapped channel or a swapped order of the two
    // stages would show.
    ExpectMapped(in, RenderKey(host, in, k), master, Compose(Power(ExponentOf(200)), master),
                 Compose(Levels(0, 255, 127, 128), master));
  }
  {
    SCOPED_TRACE("the shown channel does not change the render");
    Key k;
    k.brightness[kBlue] = -30;
    // The two keys differ in the channel field alone, and all their values are in range, so the
    // check of the shown channel passes for both.
    Key shown = k;
    shown.channel = kGreen;
    EXPECT_EQ(RenderKey(host, in, k).bits, RenderKey(host, in, shown).bits);
  }
}

// The shown channel's values are checked; a failed check refuses the frame with the field's
// range message. Other channels' gamma positions are held to 1..254, their brightness and
// contrast to -100..100.
TEST(BrightContrast, OutOfRangeValues) {
  fxtest::EffectHost host("bright");
  const Picture in = AllValuesPicture(40, 3);
  constexpr const char* kLevel =
      "The brightness or contrast value must be within the range (-100..100)%.";
  constexpr const char* kGamma = "The gamma value must be within the range (0.01..7.99).";
  struct Refused {
    const char* what;
    int channel, field, value;  // field 0 brightness, 1 contrast, 2 gamma position
    const char* message;
  };
  const Refused refused[] = {
      {"master brightness 101", kMaster, 0, 101, kLevel},
      {"master contrast -101", kMaster, 1, -101, kLevel},
      {"master gamma 0", kMaster, 2, 0, kGamma},
      {"master gamma 255", kMaster, 2, 255, kGamma},
      {"shown red brightness -200", kRed, 0, -200, kLevel},
      {"shown blue gamma 300", kBlue, 2, 300, kGamma},
      {"shown fifth contrast 999", 4, 1, 999, kLevel},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.what);
    Key k;
    k.channel = i16(r.channel);
    i16* fields[3] = {k.brightness, k.contrast, k.gammaPos};
    fields[r.field][r.channel] = i16(r.value);
    EXPECT_EQ(host.RenderRefused(in, Keys(k, Key{}), 0, 1), r.message);
  }
  {
    SCOPED_TRACE("gamma positions of channels not shown are clamped");
    Key k;
    k.gammaPos[kRed] = 0;
    k.gammaPos[kGreen] = 400;
    k.gammaPos[4] = -7;
    ExpectMapped(in, RenderKey(host, in, k), Identity(), Power(ExponentOf(254)),
                 Power(ExponentOf(1)));
  }
  {
    SCOPED_TRACE("brightness and contrast of channels not shown are held to -100..100");
    Key wild;
    wild.brightness[kGreen] = 3000;
    wild.contrast[kRed] = -32768;
    Key held;
    held.brightness[kGreen] = 100;
    held.contrast[kRed] = -100;
    EXPECT_EQ(RenderKey(host, in, wild).bits, RenderKey(host, in, held).bits);
  }
  {
    SCOPED_TRACE("a stored channel naming no entry checks the master");
    Key k;
    k.channel = 77;
    k.brightness[kMaster] = 150;
    EXPECT_EQ(host.RenderRefused(in, Keys(k, Key{}), 0, 1), kLevel);
    k.brightness[kMaster] = -20;
    // b = -25: the input range 25..280 onto 0..255, cut at 255 (output 230).
    ExpectMapped(in, RenderKey(host, in, k), Levels(25, 255, 0, 230));
  }
}

// Brightness, contrast and gamma positions of every channel are animated; channel and
// exponents come from the Start key.
TEST(BrightContrast, KeysAnimateBrightnessContrastAndGamma) {
  fxtest::EffectHost host("bright");
  const Picture in = AllValuesPicture(64, 4);
  struct AnimCase {
    const char* what;
    Key start, end;
    int frame, count;
    Key expected;
  };
  // The keys fall from 10 to 5. Half way, -5 x 1 / 2 is truncated to -2, so the values are 8;
  // rounding down would give 7.
  Key red10;
  red10.contrast[kRed] = 10;
  red10.gammaPos[kGreen] = 10;
  Key red5;
  red5.contrast[kRed] = 5;
  red5.gammaPos[kGreen] = 5;
  // These two End fields differ from Start and are absent from the expected key, so the render
  // must not be changed by them.
  red5.channel = kBlue;
  red5.exponent[kMaster] = 3.0;
  Key red8;
  red8.contrast[kRed] = 8;
  red8.gammaPos[kGreen] = 8;
  // Each value is start + trunc((end - start) x frame / (count - 1)). Frame 5 of 11 from 0 to 100
  // gives 50; 128 to 1 at frame 2 of 4 gives 128 - trunc(254 / 3) = 128 - 84 = 44. With one frame
  // the divisor would be 0, and the Start values are used.
  const AnimCase cases[] = {
      {"brightness 0 to 100, frame 5 of 11", Master(0, 0), Master(100, 0), 5, 11, Master(50, 0)},
      {"one frame renders the Start key", Master(0, 0), Master(100, 0), 0, 1, Master(0, 0)},
      {"the last frame renders the End values", Master(-40, 30, 10), Master(60, -70, 250), 4, 5,
       Master(60, -70, 250)},
      {"falling values stay near the Start: 10 to 5, frame 1 of 3", red10, red5, 1, 3, red8},
      {"gamma 128 to 1, frame 2 of 4", Master(0, 0, 128), Master(0, 0, 1), 2, 4,
       Master(0, 0, 128 - 84)},
  };
  for (const AnimCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(host.Render(in, Keys(c.start, c.end), c.frame, c.count).bits,
              RenderKey(host, in, c.expected).bits);
  }
}

TEST(BrightContrast, NarrowPicturesMapOnlyTheirPixelBytes) {
  fxtest::EffectHost host("bright");
  // Rows of 3, 15 and 18 pixel bytes, none a multiple of four, so each row ends in padding that
  // must stay zero.
  for (int width : {1, 5, 6}) {
    SCOPED_TRACE(width);
    const Picture in = AllValuesPicture(width, 9);
    ExpectMapped(in, RenderKey(host, in, Master(0, 100)), Levels(127, 128, 0, 255));
  }
}

// A brightness, a curve and a contrast for all three bytes, and a different curve for each
// byte, on pictures of every row length class, at one and at three threads.
TEST(BrightContrast, EveryPictureSizeAndThreadCountMapsAsTheTablesSay) {
  fxtest::EffectHost host("bright");
  fxtest::ExpectTableMappingAtEverySize(host, host.DefaultKeys());
  fxtest::ExpectTableMappingAtEverySize(host, Keys(Master(20, 40, 150), Key{}));
  fxtest::ExpectTableMappingAtEverySize(host, Keys(Master(-30, 45), Key{}));
  Key k = Master(0, 50, 99);
  k.gammaPos[kGreen] = 200;
  k.contrast[kRed] = -100;
  k.brightness[kBlue] = 30;
  fxtest::ExpectTableMappingAtEverySize(host, Keys(k, Key{}));
}

// Without memory for either table block the render writes nothing (the result stays zeroed),
// shows nothing, and every block it took is given back.
TEST(BrightContrast, NoMemoryForTheTablesWritesNothing) {
  fxtest::EffectHost host("bright");
  const Picture in = AllValuesPicture(64, 8);
  // A first render without failures counts the blocks taken. The failing runs below repeat the
  // same call, so the same number names the same allocation.
  w16test::ResetAllocationCount();
  host.Render(in, host.DefaultKeys(), 0, 1);
  const long allocations = w16test::AllocationCount();
  // The render routine's two blocks are the last taken before the row tables are released.
  for (long k : {allocations - 1, allocations}) {
    SCOPED_TRACE(k);
    const long live = w16test::LiveGlobalBlocks();
    // The count restarts before the failure is set, so that k is counted from the start of this
    // render.
    w16test::ResetAllocationCount();
    w16test::FailAllocation(int(k));
    const Picture out = host.Render(in, host.DefaultKeys(), 0, 1);
    // Switched off at once, so that later allocations do not fail.
    w16test::FailAllocation(0);
    EXPECT_EQ(out.bits, std::vector<u8>(in.bits.size(), 0));
    EXPECT_EQ(w16test::LiveGlobalBlocks(), live);
    EXPECT_TRUE(host.messages().empty());
  }
}

TEST(BrightContrast, DefaultKeyRendersBrightnessFiftyWithANeutralGamma) {
  fxtest::EffectHost host("bright");
  const std::vector<u8> keys = host.DefaultKeys();
  // An ASSERT, because the key copy and the memcmp below read all 212 bytes.
  ASSERT_EQ(keys.size(), 212u);
  const Key k = StartOf(keys);
  EXPECT_EQ(+k.brightness[kMaster], 50);
  EXPECT_EQ(+k.gammaPos[kMaster], 128);
  EXPECT_EQ(+k.gammaPos[4], 0);
  // Compared exactly: the exponent is a stored constant, not a computed result.
  EXPECT_EQ(+k.exponent[kMaster], 1.4);
  EXPECT_EQ(std::memcmp(keys.data(), keys.data() + 106, 106), 0);
  const Picture in = AllValuesPicture();
  const Picture out = host.Render(in, keys, 0, 1);
  // The gamma is neutral despite the exponent 1.4, as the render follows position 128. Input 0
  // comes out as 64.
  ExpectMapped(in, out, Levels(0, 191, 64, 255));
  EXPECT_EQ(int(Levels(0, 191, 64, 255)[0]), 64);
}

// Gives each of the four channels a value off neutral, so the clip pinned below animates
// brightness, contrast and gamma across all of them.
Key Animated() {
  Key k = Master(-30, 40, 90);
  k.brightness[kRed] = 70;
  k.contrast[kGreen] = -60;
  k.gammaPos[kBlue] = 180;
  return k;
}

const fxtest::PinnedCase kPinned[] = {
    {"bright", "default keys, one frame", {}, 0, 1, 0xefc54530u},
    {"bright", "animated channels, frame 3 of 7", Keys(Master(0, 0), Animated()), 3, 7,
     0xa0b97e4bu},
    // Every byte to 0 up to 127 and to 255 from 128: the same bytes as Threshold at 128.
    {"bright", "master contrast 100, one frame", Keys(Master(0, 100), Master(0, 100)), 0, 1,
     0xdd44a385u},
};

using fxtest::PinnedOutput;
// Supplies this effect's cases to the shared PinnedOutput suite. The prefix must be unique among
// the instantiations of that suite in one test program.
INSTANTIATE_TEST_SUITE_P(BrightContrast, PinnedOutput, testing::ValuesIn(kPinned),
                         fxtest::PinnedCaseName);

// ---- The dialog -------------------------------------------------------------------------------

constexpr char kValueMessage[] =
    "The brightness or contrast value must be within the range (-100..100)%.";
constexpr char kGammaMessage[] = "The gamma value must be within the range (0.01..7.99).";

// The gamma position an exponent is shown at (exactly 1 is 128).
int PositionOf(double exponent) {
  // The formula would give 0.5 x 255 = 127.5, cut to 127, one off the neutral position.
  if (exponent == 1.0) return 128;
  // The inverse of ExponentOf, truncated: 1.4 gives 99.57, so 99. Very large exponents reach 0:
  // 1000 gives 0.18. The dialog then uses position 1.
  return int(std::trunc((1.0 - std::exp(std::log(0.5) / exponent)) * 255.0));
}

// The exponent stored for a gamma typed or shown as a single-precision value.
double ExponentForGamma(float gamma) { return 1.0 / double(gamma); }

struct DialogCase {
  const char* what;
  std::vector<u8> keys;
  // Runs line by line. In these scripts 1 is OK, 2 Cancel, 9900 Start and 9901 End; 200 is the
  // channel list, 210 to 212 the brightness, contrast and gamma edits, 260 to 262 their sliders,
  // 272 the gamma spin and 293 Help.
  const char* script;
  i16 result;
  // A plain function pointer, so the lambdas in the case tables cannot capture anything.
  void (*check)(const Key& start, const Key& end);
  // The messages expected, in order; an empty list means that none may appear.
  std::vector<const char*> messages;
};

// The channel's gamma as stored: its exponent and the position derived from it.
void ExpectGamma(const Key& k, int channel, double exponent) {
  EXPECT_EQ(+k.exponent[channel], exponent);
  EXPECT_EQ(+k.gammaPos[channel], PositionOf(exponent));
}

TEST(BrightContrastDialog, BrightnessAndContrastEdits) {
  fxtest::EffectHost host("bright");
  const std::vector<u8> defaults = host.DefaultKeys();
  const DialogCase cases[] = {
      {"opening stores the positions of the exponents: 99 for 1.4", defaults, "click 1\n", 1,
       [](const Key& s, const Key& e) {
         // The stored 128 is replaced by the position of the exponent: 99.57 truncated.
         EXPECT_EQ(+s.gammaPos[kMaster], 99);
         for (int c : {kRed, kGreen, kBlue}) EXPECT_EQ(+s.gammaPos[c], 128);
         EXPECT_EQ(+s.brightness[kMaster], 50);
         EXPECT_EQ(+e.gammaPos[kMaster], 128);  // End was never shown
       },
       {}},
      {"the End key's positions change once End is shown", defaults, "click 9901\nclick 1\n", 1,
       [](const Key& s, const Key& e) {
         EXPECT_EQ(+s.gammaPos[kMaster], 99);
         EXPECT_EQ(+e.gammaPos[kMaster], 99);
       },
       {}},
      {"typing a negative brightness", defaults, "type 210 -35\nclick 1\n", 1,
       [](const Key& s, const Key&) { EXPECT_EQ(+s.brightness[kMaster], -35); }, {}},
      {"a lone minus stores -1", defaults, "type 210 -\nclick 1\n", 1,
       [](const Key& s, const Key&) { EXPECT_EQ(+s.brightness[kMaster], -1); }, {}},
      {"after a lone minus the 1 is selected: the next digit replaces it", defaults,
       "type 210 -\nchar 7\nclick 1\n", 1,
       [](const Key& s, const Key&) { EXPECT_EQ(+s.brightness[kMaster], -7); }, {}},
      // Each typed character is validated: 1 and 15 are taken, 150 is refused.
      {"150 is refused and 15 comes back", defaults, "type 210 150\nclick 1\n", 1,
       [](const Key& s, const Key&) { EXPECT_EQ(+s.brightness[kMaster], 15); }, {kValueMessage}},
      {"contrast -100 typed", defaults, "type 211 -100\nclick 1\n", 1,
       [](const Key& s, const Key&) { EXPECT_EQ(+s.contrast[kMaster], -100); }, {}},
      {"a letter is refused", defaults, "type 211 x\nclick 1\n", 1,
       [](const Key& s, const Key&) { EXPECT_EQ(+s.contrast[kMaster], 0); }, {kValueMessage}},
      {"an emptied edit is restored without a message", defaults, "clear 210\nclick 1\n", 1,
       [](const Key& s, const Key&) { EXPECT_EQ(+s.brightness[kMaster], 50); }, {}},
      {"a slider drag stores its final position", defaults,
       "drag 260 -10 30\ndrag 261 5 -60\nclick 1\n", 1,
       [](const Key& s, const Key&) {
         EXPECT_EQ(+s.brightness[kMaster], 30);
         EXPECT_EQ(+s.contrast[kMaster], -60);
       },
       {}},
      {"choosing Red edits the red values and is stored as channel 1", defaults,
       "choose 200 1\ntype 210 30\ntype 211 -20\nclick 1\n", 1,
       [](const Key& s, const Key&) {
         EXPECT_EQ(+s.channel, kRed);
         EXPECT_EQ(+s.brightness[kRed], 30);
         EXPECT_EQ(+s.contrast[kRed], -20);
         EXPECT_EQ(+s.brightness[kMaster], 50);
       },
       {}},
      {"End and Start edit their own keys", defaults,
       "click 9901\ntype 210 20\nchoose 200 3\nclick 9900\ntype 211 5\nclick 1\n", 1,
       [](const Key& s, const Key& e) {
         EXPECT_EQ(+e.brightness[kMaster], 20);
         EXPECT_EQ(+e.channel, kBlue);
         EXPECT_EQ(+s.contrast[kMaster], 5);
         // Each key keeps its own channel. Choosing Blue on End does not move Start off the
         // master, so the 5 typed after going back lands in the master's contrast.
         EXPECT_EQ(+s.channel, kMaster);
       },
       {}},
      {"Cancel leaves the keys", defaults, "type 210 1\nchoose 200 2\nclick 2\n", 2,
       [](const Key& s, const Key& e) {
         EXPECT_EQ(+s.brightness[kMaster], 50);
         // Cancel also drops the position 99 that opening the dialog derives; the stored 128
         // stays.
         EXPECT_EQ(+s.gammaPos[kMaster], 128);
         EXPECT_EQ(+s.channel, kMaster);
         EXPECT_EQ(+e.gammaPos[kMaster], 128);
       },
       {}},
  };
  for (const DialogCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Edit writes into the vector it is given, so each case works on a copy.
    std::vector<u8> keys = c.keys;
    // The host keeps its messages from case to case, so each case looks at those added since this
    // count.
    const size_t before = host.messages().size();
    EXPECT_EQ(host.Edit(keys, c.script), c.result);
    c.check(StartOf(keys), EndOf(keys));
    // An ASSERT, as the loop below indexes by the expected count. On failure it ends the whole
    // test, including the remaining cases.
    ASSERT_EQ(host.messages().size() - before, c.messages.size());
    for (size_t m = 0; m < c.messages.size(); ++m)
      EXPECT_EQ(host.messages()[before + m], c.messages[m]);
  }
}

TEST(BrightContrastDialog, GammaEditSpinAndSlider) {
  fxtest::EffectHost host("bright");
  const std::vector<u8> defaults = host.DefaultKeys();
  const DialogCase cases[] = {
      {"0 becomes 0.01", defaults, "type 212 0\nclick 1\n", 1,
       [](const Key& s, const Key&) {
         ExpectGamma(s, kMaster, ExponentForGamma(0.01f));
         // An exponent of about 100 gives (1 - exp(log(0.5) / 100)) x 255 = 1.76, so position 1.
         EXPECT_EQ(+s.gammaPos[kMaster], 1);
       },
       {}},
      {"after 0 the .01 is selected: 0 then 5 gives 05", defaults, "type 212 0\nchar 5\nclick 1\n",
       1, [](const Key& s, const Key&) { ExpectGamma(s, kMaster, ExponentForGamma(5.0f)); }, {}},
      {"after 0. the 01 is selected: 0.5", defaults, "type 212 0.5\nclick 1\n", 1,
       [](const Key& s, const Key&) { ExpectGamma(s, kMaster, 2.0); }, {}},
      {"after 0.0 the last 1 is selected: 0.05", defaults, "type 212 0.05\nclick 1\n", 1,
       [](const Key& s, const Key&) { ExpectGamma(s, kMaster, ExponentForGamma(0.05f)); }, {}},
      {"8 is refused and the gamma stays", defaults, "type 212 8\nclick 1\n", 1,
       [](const Key& s, const Key&) {
         EXPECT_EQ(+s.exponent[kMaster], 1.4);
         // The refused entry leaves the exponent alone; 99 comes from opening the dialog, not from
         // the typing.
         EXPECT_EQ(+s.gammaPos[kMaster], 99);
       },
       {kGammaMessage}},
      {"7.99 is accepted", defaults, "type 212 7.99\nclick 1\n", 1,
       [](const Key& s, const Key&) { ExpectGamma(s, kMaster, ExponentForGamma(7.99f)); }, {}},
      {"a second decimal point is refused", defaults, "type 212 1.5.\nclick 1\n", 1,
       [](const Key& s, const Key&) { ExpectGamma(s, kMaster, ExponentForGamma(1.5f)); },
       {kGammaMessage}},
      {"a leading point is taken: 1.25 less its 1", defaults,
       "type 212 1.25\nkey HOME\nkey DELETE\nclick 1\n", 1,
       [](const Key& s, const Key&) { ExpectGamma(s, kMaster, ExponentForGamma(0.25f)); }, {}},
      {"a space is refused", defaults, "type 212 \"2 \"\nclick 1\n", 1,
       [](const Key& s, const Key&) { ExpectGamma(s, kMaster, ExponentForGamma(2.0f)); },
       {kGammaMessage}},
      {"an exponent letter is refused", defaults, "type 212 3e\nclick 1\n", 1,
       [](const Key& s, const Key&) { ExpectGamma(s, kMaster, ExponentForGamma(3.0f)); },
       {kGammaMessage}},
      {"a negative gamma is refused", defaults, "type 212 -\nclick 1\n", 1,
       [](const Key& s, const Key&) { EXPECT_EQ(+s.exponent[kMaster], 1.4); }, {kGammaMessage}},
      {"an emptied edit stores the shown two-decimal gamma: 1 / 0.71", defaults,
       "clear 212\nclick 1\n", 1,
       [](const Key& s, const Key&) { ExpectGamma(s, kMaster, ExponentForGamma(0.71f)); }, {}},
      {"spin up from 1.00 shows and stores 1.01", defaults, "choose 200 1\nspin 272 up\nclick 1\n",
       1,
       [](const Key& s, const Key&) {
         EXPECT_EQ(+s.channel, kRed);
         ExpectGamma(s, kRed, ExponentForGamma(1.01f));
         // The spin acts on the chosen channel; the master keeps its own exponent.
         EXPECT_EQ(+s.exponent[kMaster], 1.4);
       },
       {}},
      {"spin down twice from 1.00 gives 0.98", defaults,
       "choose 200 2\nspin 272 down 2\nclick 1\n", 1,
       [](const Key& s, const Key&) { ExpectGamma(s, kGreen, ExponentForGamma(0.98f)); }, {}},
      {"spin up from 7.99 changes nothing", defaults, "type 212 7.99\nspin 272 up\nclick 1\n", 1,
       [](const Key& s, const Key&) { ExpectGamma(s, kMaster, ExponentForGamma(7.99f)); }, {}},
      {"spin down from 0.01 changes nothing", defaults, "type 212 0\nspin 272 down\nclick 1\n", 1,
       [](const Key& s, const Key&) { ExpectGamma(s, kMaster, ExponentForGamma(0.01f)); }, {}},
      {"a slider drag stores only its final position: 128 is exactly 1", defaults,
       "drag 262 60 200 128\nclick 1\n", 1,
       [](const Key& s, const Key&) {
         EXPECT_EQ(+s.gammaPos[kMaster], 128);
         // The special case for 128 must hold here too, as the formula would store about 0.994.
         EXPECT_EQ(+s.exponent[kMaster], 1.0);
       },
       {}},
      {"position 128 shows 1.00: a spin up from there gives 1.01", defaults,
       "drag 262 30 128\nspin 272 up\nclick 1\n", 1,
       [](const Key& s, const Key&) { ExpectGamma(s, kMaster, ExponentForGamma(1.01f)); }, {}},
      {"a slider position's exponent is stored with it", defaults, "drag 262 200 100\nclick 1\n", 1,
       [](const Key& s, const Key&) {
         // A slider position is stored together with its full-precision exponent, not one rounded
         // to two decimals. Both are compared directly, because deriving the position back from
         // the exponent could truncate to 99 on a rounding error.
         EXPECT_EQ(+s.gammaPos[kMaster], 100);
         EXPECT_EQ(+s.exponent[kMaster], ExponentOf(100));
       },
       {}},
  };
  for (const DialogCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<u8> keys = c.keys;
    const size_t before = host.messages().size();
    EXPECT_EQ(host.Edit(keys, c.script), c.result);
    c.check(StartOf(keys), EndOf(keys));
    ASSERT_EQ(host.messages().size() - before, c.messages.size());
    for (size_t m = 0; m < c.messages.size(); ++m)
      EXPECT_EQ(host.messages()[before + m], c.messages[m]);
  }
}

// Stored values the dialog cannot show: a brightness or contrast of the shown channel outside
// -100..100 becomes -100, a channel outside 0..3 the Master, an exponent whose position is 0
// position 1.
TEST(BrightContrastDialog, StoredValuesOutsideTheirRanges) {
  fxtest::EffectHost host("bright");
  Key start = DefaultKey();
  // Too high also becomes -100, not the nearer limit 100. Rendering such a value is refused
  // instead.
  start.brightness[kMaster] = 150;
  start.contrast[kMaster] = -101;
  start.brightness[kRed] = 999;  // not shown: kept
  // Green is not the shown channel, yet its position is still derived when the key is shown.
  start.exponent[kGreen] = 1000.0;
  Key end = DefaultKey();
  end.channel = 9;
  std::vector<u8> keys = Keys(start, end);
  // End is shown before OK so that its stored channel 9 is corrected as well.
  EXPECT_EQ(host.Edit(keys, "click 9901\nclick 1\n"), 1);
  const Key s = StartOf(keys), e = EndOf(keys);
  EXPECT_EQ(+s.brightness[kMaster], -100);
  EXPECT_EQ(+s.contrast[kMaster], -100);
  EXPECT_EQ(+s.brightness[kRed], 999);
  EXPECT_EQ(+s.gammaPos[kGreen], 1);
  EXPECT_EQ(+e.channel, kMaster);
  // These corrections happen without a message, unlike refused typing.
  EXPECT_TRUE(host.messages().empty());
}

TEST(BrightContrastDialog, HelpOpensItsTopic) {
  fxtest::EffectHost host("bright");
  std::vector<u8> keys = host.DefaultKeys();
  // The list of help calls is shared by the whole test program, so the test counts from its
  // present size.
  const size_t before = w16test::HelpCalls().size();
  // Help leaves the dialog open; the script has to close it with Cancel, hence the result 2.
  EXPECT_EQ(host.Edit(keys, "click 293\nclick 2\n"), 2);
  const auto& calls = w16test::HelpCalls();
  // An ASSERT, so that back() is not called on an empty list.
  ASSERT_EQ(calls.size(), before + 1);
  EXPECT_EQ(calls.back().file, "FXHELP.HLP >d");
  EXPECT_EQ(calls.back().command, HELP_CONTEXT);
  // With HELP_CONTEXT the data is the context number of the topic to open.
  EXPECT_EQ(calls.back().data, 5u);
}

}  // namespace
