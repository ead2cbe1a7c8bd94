// The tone effects' row kernels against their plain twins: rows of every length class (around
// the 8-, 32- and 96-byte runs the faster forms work in) at odd offsets, over pseudo-random
// bytes, with the bytes after each row untouched.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "random_bytes.h"
#include "tone_rows.h"

namespace {

constexpr int kWidths[] = {1, 2, 3, 7, 8, 9, 10, 11, 17, 31, 32, 33, 63, 64, 65, 95, 96, 97, 641, 1921};
constexpr u8 kGuard = 0xA5;

using RowKernel = std::function<void(u8*, const u8*, i16)>;

// Both kernels over the same source row, starting 0..3 bytes into their buffers; the
// destinations must agree and the guard bytes after the row stay.
void ExpectSameRows(const RowKernel& fast, const RowKernel& plain) {
  for (int width : kWidths) {
    for (int offset = 0; offset < 4; ++offset) {
      const size_t bytes = 3 * size_t(width);
      const std::vector<u8> src = fxtest::RandomBytes(bytes + offset + 8, uint32_t(width * 4 + offset));
      std::vector<u8> a(bytes + offset + 8, kGuard), b = a;
      fast(a.data() + offset, src.data() + offset, i16(width));
      plain(b.data() + offset, src.data() + offset, i16(width));
      ASSERT_EQ(a, b) << "width " << width << ", offset " << offset;
      for (size_t k = offset + bytes; k < a.size(); ++k) ASSERT_EQ(a[k], kGuard) << width;
    }
  }
}

struct Tables {
  std::array<std::array<u8, 256>, 3> t;
  ToneRowMap map;
};

Tables Made(const std::function<u8(int, int)>& entry) {
  Tables tables;
  for (int k = 0; k < 3; ++k)
    for (int v = 0; v < 256; ++v) tables.t[k][v] = entry(k, v);
  // The final tables as the engine lays them out: byte positions 0, 1, 2 in one block.
  static std::vector<u8> block;
  block.assign(3 * 256, 0);
  for (int k = 0; k < 3; ++k) std::copy(tables.t[k].begin(), tables.t[k].end(), block.begin() + 256 * k);
  tables.map = ChooseToneRowMap(block.data());
  return tables;
}

TEST(ToneRows, EveryTableFormMapsAsThePlainLookUp) {
  constexpr TableForm L = TableForm::LookUp, O = TableForm::Offset, N = TableForm::Line;
  struct Case {
    const char* what;
    std::function<u8(int, int)> entry;
    bool identity, steps, oneTable;
    std::array<TableForm, 3> forms;  // where neither identity nor steps
  };
  // A raised contrast: 38..217 spread over 0..255 with rounding, cut off below and above.
  auto contrast = [](int, int v) { return u8(v < 38 ? 0 : v > 217 ? 255 : ((v - 38) * 255 + 89) / 179); };
  const Case cases[] = {
      {"identity", [](int, int v) { return u8(v); }, true, false, true, {}},
      {"a curve per byte position", [](int k, int v) { return u8((v * (k + 3) + 40 * k) / 3); }, false, false, false,
       {O, L, L}},
      {"one curve for every byte position", [](int, int v) { return u8(v * v / 255); }, false, false, true, {L, L, L}},
      {"scattered entries", [](int k, int v) { return u8((v * 167 + 89 * k) ^ (v >> 3)); }, false, false, false,
       {L, L, L}},
      {"steps at their own levels", [](int k, int v) { return u8(v < 60 + 70 * k ? 0 : 255); }, false, true, false,
       {}},
      {"steps of other values, one at level 0", [](int k, int v) { return u8(k == 1 ? 17 : v < 200 ? 9 : 250); },
       false, true, false, {}},
      {"steps at 255 and 1", [](int k, int v) { return u8(v < (k == 0 ? 255 : 1) ? 0 : 255); }, false, true, false,
       {}},
      {"two steps and one curve", [](int k, int v) { return u8(k == 2 ? 255 - v : v < 128 ? 0 : 255); }, false, false,
       false, {L, L, L}},
      {"one brightness raised", [](int, int v) { return u8(std::min(255, v + 64)); }, false, false, true, {O, O, O}},
      {"brightness raised, lowered and kept",
       [](int k, int v) { return u8(k == 0 ? std::min(255, v + 1) : k == 1 ? std::max(0, v - 200) : v); }, false,
       false, false, {O, O, O}},
      {"offsets within a floor and a ceiling",
       [](int k, int v) { return u8(std::clamp(v + 20 - 30 * k, 10 + k, 230 - k)); }, false, false, false, {O, O, O}},
      {"an offset with one entry off", [](int, int v) { return u8(v == 77 ? 0 : std::min(255, v + 9)); }, false,
       false, true, {L, L, L}},
      {"an offset and a steep line", [](int k, int v) { return u8(k == 1 ? std::min(255, 2 * v) : std::max(0, v - 5)); },
       false, false, false, {O, N, O}},
      {"one raised contrast", contrast, false, false, true, {N, N, N}},
      {"a lowered contrast per byte position", [](int k, int v) { return u8(20 * k + (v * (155 - 10 * k) + 127) / 255); },
       false, false, false, {N, N, N}},
      {"a contrast with one entry off", [&](int k, int v) { return u8(contrast(k, v) + (v == 100)); }, false, false,
       true, {L, L, L}},
      {"a contrast, a brightness and a curve",
       [&](int k, int v) { return k == 0 ? contrast(k, v) : k == 1 ? u8(std::max(0, v - 60)) : u8(v * v / 255); },
       false, false, false, {N, O, L}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Tables tables = Made(c.entry);
    EXPECT_EQ(tables.map.identity, c.identity);
    EXPECT_EQ(tables.map.steps, c.steps);
    EXPECT_EQ(tables.map.oneTable, c.oneTable);
    if (!c.identity && !c.steps) {
      for (int k = 0; k < 3; ++k) EXPECT_EQ(int(tables.map.shapes[k].form), int(c.forms[k])) << "position " << k;
    }
    ExpectSameRows([&](u8* d, const u8* s, i16 w) { MapToneRow(tables.map, d, s, w); },
                   [&](u8* d, const u8* s, i16 w) { MapToneRowPlain(tables.map, d, s, w); });
    ExpectSameRows([&](u8* d, const u8* s, i16 w) { MapToneRowWithoutAvx2(tables.map, d, s, w); },
                   [&](u8* d, const u8* s, i16 w) { MapToneRowPlain(tables.map, d, s, w); });
    // The plain twin is the tables themselves.
    const std::vector<u8> src = fxtest::RandomBytes(3 * 97, 7);
    std::vector<u8> dst(src.size());
    MapToneRowPlain(tables.map, dst.data(), src.data(), 97);
    for (size_t k = 0; k < src.size(); ++k) ASSERT_EQ(dst[k], tables.t[k % 3][src[k]]) << k;
  }
}

TEST(ToneRows, ShadesWithAvx2AreThePlainShades) {
  Shades shades;
  const std::vector<u8> entries = fxtest::RandomBytes(sizeof shades.bytes, 99);
  std::copy(entries.begin(), entries.end(), &shades.bytes[0][0]);
  // The plain twin: each pixel's three bytes are the shade of its grey.
  const std::vector<u8> src = fxtest::RandomBytes(3 * 33, 5);
  std::vector<u8> dst(src.size());
  ShadeRowPlain(dst.data(), src.data(), 33, shades);
  for (int x = 0; x < 33; ++x)
    for (int k = 0; k < 3; ++k) ASSERT_EQ(dst[3 * x + k], shades.bytes[GreyOf(&src[3 * x])][k]) << x;

  // Shades that no arithmetic gives are looked up.
  const ShadeMap map = ChooseShadeMap(shades, ShadeArithmetic{});
  EXPECT_FALSE(map.arithmetic);
  ExpectSameRows([&](u8* d, const u8* s, i16 w) { ShadeRow(d, s, w, map); },
                 [&](u8* d, const u8* s, i16 w) { ShadeRowPlain(d, s, w, shades); });
  if (!HasAvx2()) GTEST_SKIP() << "no AVX2 on this processor";
  ExpectSameRows([&](u8* d, const u8* s, i16 w) { ShadeRowAvx2(d, s, w, shades); },
                 [&](u8* d, const u8* s, i16 w) { ShadeRowPlain(d, s, w, shades); });
  // The greys of the extremes.
  const std::vector<u8> white(3 * 16, 255), black(3 * 16, 0);
  std::vector<u8> a(white.size()), b(white.size());
  for (const std::vector<u8>* in : {&white, &black}) {
    ShadeRowAvx2(a.data(), in->data(), 16, shades);
    ShadeRowPlain(b.data(), in->data(), 16, shades);
    EXPECT_EQ(a, b);
  }
}

Shades ShadesOf(const ShadeArithmetic& form) {
  Shades shades{};
  for (u16 grey = 0; grey < 256; ++grey) ShadeOfGrey(shades.bytes[grey], form, grey);
  return shades;
}

TEST(ToneRows, ShadeArithmeticIsTakenOnlyWhereItGivesTheTable) {
  const ShadeArithmetic orange{255, 30, {false, true, true}, {0, 1, 0}};
  Shades shades = ShadesOf(orange);
  EXPECT_TRUE(ChooseShadeMap(shades, orange).arithmetic);
  shades.bytes[200][1] ^= 1;
  EXPECT_FALSE(ChooseShadeMap(shades, orange).arithmetic);
  // The spare byte is not a shade's.
  shades = ShadesOf(orange);
  shades.bytes[7][3] = 99;
  EXPECT_TRUE(ChooseShadeMap(shades, orange).arithmetic);
  // A ramp step of a whole sector or more is no step of the arithmetic.
  const ShadeArithmetic beyond{100, 60, {false, true, true}, {0, 1, 0}};
  EXPECT_FALSE(ChooseShadeMap(ShadesOf(beyond), beyond).arithmetic);
}

TEST(ToneRows, ShadeArithmeticWithAvx2GivesItsPlainTwinForEveryGreyAndTint) {
  if (!HasAvx2()) GTEST_SKIP() << "no AVX2 on this processor";
  // Every grey once (a grey pixel's grey is its value), on a row long enough for the steps.
  std::vector<u8> greys(3 * 266);
  for (size_t x = 0; x < greys.size() / 3; ++x) greys[3 * x] = greys[3 * x + 1] = greys[3 * x + 2] = u8(x);
  std::vector<u8> out(greys.size());
  // One byte with the ramp up, one with it down, one without; the chroma taken from two.
  for (int saturation = 0; saturation < 256; ++saturation) {
    for (int step = 0; step < 60; ++step) {
      const ShadeArithmetic form{u8(saturation), u8(step), {true, false, true}, {1, -1, 0}};
      const Shades shades = ShadesOf(form);
      const ShadeMap map = ChooseShadeMap(shades, form);
      ASSERT_TRUE(map.arithmetic);
      ShadeRowArithmeticAvx2(out.data(), greys.data(), i16(greys.size() / 3), map);
      for (size_t x = 0; x < out.size() / 3; ++x)
        for (int k = 0; k < 3; ++k)
          ASSERT_EQ(out[3 * x + k], shades.bytes[x % 256][k]) << saturation << " " << step << " " << x;
    }
  }
  // Coloured pixels at every row length class, in a tint and in grey (every shade its grey).
  for (const ShadeArithmetic& form : {ShadeArithmetic{200, 17, {false, false, true}, {-1, 0, 0}}, ShadeArithmetic{}}) {
    const Shades shades = ShadesOf(form);
    const ShadeMap map = ChooseShadeMap(shades, form);
    ASSERT_TRUE(map.arithmetic);
    ExpectSameRows([&](u8* d, const u8* s, i16 w) { ShadeRow(d, s, w, map); },
                   [&](u8* d, const u8* s, i16 w) { ShadeRowPlain(d, s, w, shades); });
  }
}

}  // namespace
