// Row kernels of the tone effects: each maps the pixels of one source row into a destination
// row and leaves the row padding after them unwritten. A faster form sits beside its plain
// twin, and the two give the same bytes.
#pragma once

#include "shell/shell.h"

// How rows go through the three byte-position tables of a render: one look-up per byte (with
// AVX2, 32 at a time by 16-entry shuffles); when every table is a step (one value below a level,
// another from it up), one compare per byte, 32 at a time; when every table is the identity, a
// copy. With AVX2, a byte position whose table adds one amount within a floor and a ceiling (a
// brightness) takes a saturating add and two bounds, and one whose table is a line cut off by
// a floor and a ceiling (a contrast) takes a multiply-add in 32-bit lanes, instead of the
// look-up. All give the same bytes.
enum class TableForm : u8 { LookUp, Offset, Line };

// Offset: min(ceiling, max(floor, byte + raise - lower)), each operation held to 0..255.
// Line: min(ceiling, max(floor, (slope x byte + intercept) >> 16)), the shifted value held to
// 0..255 first.
struct TableShape {
  TableForm form;
  u8 raise, lower, floor, ceiling;
  i32 slope, intercept;
};

struct ToneRowMap {
  const u8 FAR* tables[3];
  bool identity;
  bool steps;
  bool oneTable;  // the three tables hold the same entries
  bool offsets;   // every table of the Offset form
  bool lookUps;   // every table of the LookUp form
  TableShape shapes[3];
  // For steps and offsets: byte j of a run of 96 row bytes (32 pixels) has byte position j mod 3.
  u8 stepLevel[96], stepBelow[96], stepAbove[96];
  u8 offsetRaise[96], offsetLower[96], offsetFloor[96], offsetCeiling[96];
};
ToneRowMap ChooseToneRowMap(const u8 FAR* finalTables);
// Maps the width pixels of a source row into a destination row (the padding is not written).
void MapToneRow(const ToneRowMap& map, u8 FAR* dst, const u8 FAR* src, i16 width);
// Every byte one look-up in the table of its byte position: the plain twin of MapToneRow.
void MapToneRowPlain(const ToneRowMap& map, u8 FAR* dst, const u8 FAR* src, i16 width);
// MapToneRow as on a processor without AVX2.
void MapToneRowWithoutAvx2(const ToneRowMap& map, u8 FAR* dst, const u8 FAR* src, i16 width);

// The results of a Monochrome render, one per grey: blue, green, red and a spare byte, so that
// a pixel takes one 4-byte store (the spare lands on the next pixel, which is written after it).
struct Shades {
  u8 bytes[256][4];
};
// The grey of a pixel in picture order (blue, green, red): the BT.601 weights in 1/128.
inline u16 GreyOf(const u8 FAR* pixel) {
  return static_cast<u16>((38u * pixel[2] + 75u * pixel[1] + 15u * pixel[0]) / 128u);
}
// The shades as arithmetic of the grey g: byte k is g, less the chroma where lessChroma[k], plus
// the ramp times rampSign[k] (-1, 0 or 1), where chroma = (saturation x g + 127) / 255 and
// ramp = (chroma x rampStep + 30) / 60, all in integers.
struct ShadeArithmetic {
  u8 saturation;
  u8 rampStep;  // 0..59
  bool lessChroma[3];
  i8 rampSign[3];
};
void ShadeOfGrey(u8 out[3], const ShadeArithmetic& form, u16 grey);

// How rows become shades: looked up in the table, or (with AVX2, when the arithmetic gives
// every entry of the table) computed from each grey.
struct ShadeMap {
  const Shades* shades;
  ShadeArithmetic form;
  bool arithmetic;
};
ShadeMap ChooseShadeMap(const Shades& shades, const ShadeArithmetic& form);

// Each pixel becomes the shade of its grey: with AVX2 where the processor has it, else plain.
void ShadeRow(u8 FAR* dst, const u8 FAR* src, i16 width, const ShadeMap& map);
void ShadeRowPlain(u8 FAR* dst, const u8 FAR* src, i16 width, const Shades& shades);
// Eight pixels at a time: the greys by multiply-adds of the same integer weights, the shades
// gathered from the table. Only where the processor has AVX2.
void ShadeRowAvx2(u8 FAR* dst, const u8 FAR* src, i16 width, const Shades& shades);
// Sixteen pixels at a time, each shade computed from its grey by the map's arithmetic, which
// must give the table's entries. Only where the processor has AVX2.
void ShadeRowArithmeticAvx2(u8 FAR* dst, const u8 FAR* src, i16 width, const ShadeMap& map);
bool HasAvx2();
