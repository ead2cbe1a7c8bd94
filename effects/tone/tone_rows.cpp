// Row kernels of the tone effects.
#include "tone_rows.h"

#include <immintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

namespace {

constexpr u16 kTableSize = 256;
using i64 = int64_t;
// A line's slope and intercept are in units of 1/65536 of a byte value.
constexpr int kLineShift = 16;

// Eight bytes of a row looked up at once, byte j of the word through the table of byte
// position (first + j) mod 3, and stored as one word.
template <int first>
uint64_t LookUpWord(uint64_t bytes, const u8 FAR* const (&tables)[3]) {
  uint64_t mapped = 0;
#pragma GCC unroll 8
  for (int j = 0; j < 8; ++j)
    mapped |= uint64_t{tables[(first + j) % 3][(bytes >> (8 * j)) & 0xFF]} << (8 * j);
  return mapped;
}

uint64_t LoadWord(const u8 FAR* p) {
  uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

void StoreWord(u8 FAR* p, uint64_t word) { std::memcpy(p, &word, sizeof word); }

// The plain form: every byte one look-up in the table of its byte position.
void LookUpBytes(u8 FAR* __restrict dst, const u8 FAR* __restrict src, int from, int to,
                 const u8 FAR* const (&tables)[3]) {
  for (int k = from; k < to; ++k) dst[k] = tables[k % 3][src[k]];
}

// Eight pixels (24 bytes, three words) per step, the rest byte by byte.
void LookUpRow(u8 FAR* __restrict dst, const u8 FAR* __restrict src, int bytes,
               const u8 FAR* const (&tables)[3]) {
  constexpr int kGroup = 24;
  int k = 0;
  for (; k + kGroup <= bytes; k += kGroup) {
    const uint64_t w0 = LoadWord(src + k), w1 = LoadWord(src + k + 8), w2 = LoadWord(src + k + 16);
    StoreWord(dst + k, LookUpWord<0>(w0, tables));
    StoreWord(dst + k + 8, LookUpWord<2>(w1, tables));
    StoreWord(dst + k + 16, LookUpWord<1>(w2, tables));
  }
  LookUpBytes(dst, src, k, bytes, tables);
}

// A table that holds one value below a level and another from the level up (a constant table
// has level 0). Its look-up is a compare: byte >= level gives `above`, else `below`.
bool IsStepTable(const u8 FAR* table, u8& level, u8& below, u8& above) {
  u16 v = 1;
  while (v < kTableSize && table[v] == table[0]) ++v;
  if (v == kTableSize) {
    level = 0;
    below = above = table[0];
    return true;
  }
  for (u16 w = v; w < kTableSize; ++w)
    if (table[w] != table[v]) return false;
  level = static_cast<u8>(v);
  below = table[0];
  above = table[v];
  return true;
}

// Thirty-two bytes stepped at once.
typedef u8 Lanes32 __attribute__((vector_size(32)));

void LoadLanes(Lanes32& lanes, const u8 FAR* p) { std::memcpy(&lanes, p, sizeof lanes); }

// Ninety-six bytes (thirty-two pixels, three vectors at phases 0, 2 and 1) per step; the rest
// through the tables, which give the same bytes. Built for the widest vector unit the
// processor offers, chosen when the module loads.
__attribute__((target_clones("avx2", "default")))
void StepRow(u8 FAR* __restrict dst, const u8 FAR* __restrict src, int bytes, const ToneRowMap& map) {
  constexpr int kGroup = sizeof map.stepLevel;
  static_assert(kGroup == 3 * sizeof(Lanes32));
  Lanes32 level[3], below[3], above[3];
  for (int v = 0; v < 3; ++v) {
    LoadLanes(level[v], map.stepLevel + v * sizeof(Lanes32));
    LoadLanes(below[v], map.stepBelow + v * sizeof(Lanes32));
    LoadLanes(above[v], map.stepAbove + v * sizeof(Lanes32));
  }
  int k = 0;
  for (; k + kGroup <= bytes; k += kGroup) {
    for (int v = 0; v < 3; ++v) {
      Lanes32 in;
      LoadLanes(in, src + k + v * sizeof(Lanes32));
      const Lanes32 atOrAbove = reinterpret_cast<Lanes32>(in >= level[v]);
      const Lanes32 out = (atOrAbove & above[v]) | (~atOrAbove & below[v]);
      std::memcpy(dst + k + v * sizeof(Lanes32), &out, sizeof out);
    }
  }
  LookUpBytes(dst, src, k, bytes, map.tables);
}

// Thirty-two bytes through offsets given lane by lane. Scalar twin: ShapedEntry.
__attribute__((target("avx2"), always_inline))
inline __m256i Offset32(__m256i bytes, __m256i raise, __m256i lower, __m256i floor, __m256i ceiling) {
  const __m256i moved = _mm256_subs_epu8(_mm256_adds_epu8(bytes, raise), lower);
  return _mm256_min_epu8(_mm256_max_epu8(moved, floor), ceiling);
}

// Thirty-two bytes through a line cut off by a floor and a ceiling: each byte widened to a
// 32-bit lane, multiplied and added there, shifted, and narrowed back with saturation (so to
// 0..255). Scalar twin: ShapedEntry.
__attribute__((target("avx2"), always_inline))
inline __m256i Line32(__m256i bytes, __m256i slope, __m256i intercept, __m256i floor, __m256i ceiling) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i low = _mm256_unpacklo_epi8(bytes, zero), high = _mm256_unpackhi_epi8(bytes, zero);
  auto line = [&](__m256i lanes) __attribute__((target("avx2"), always_inline)) {
    return _mm256_srai_epi32(_mm256_add_epi32(_mm256_mullo_epi32(lanes, slope), intercept), kLineShift);
  };
  const __m256i lowWords = _mm256_packs_epi32(line(_mm256_unpacklo_epi16(low, zero)), line(_mm256_unpackhi_epi16(low, zero)));
  const __m256i highWords = _mm256_packs_epi32(line(_mm256_unpacklo_epi16(high, zero)), line(_mm256_unpackhi_epi16(high, zero)));
  return _mm256_min_epu8(_mm256_max_epu8(_mm256_packus_epi16(lowWords, highWords), floor), ceiling);
}

// One byte position's shape as vectors, each lane alike.
struct PositionLanes {
  TableForm form;
  const u8 FAR* table;
  __m256i raise, lower, floor, ceiling, slope, intercept;
};

__attribute__((target("avx2")))
PositionLanes LanesOf(const TableShape& shape, const u8 FAR* table) {
  return {shape.form,
          table,
          _mm256_set1_epi8(static_cast<char>(shape.raise)),
          _mm256_set1_epi8(static_cast<char>(shape.lower)),
          _mm256_set1_epi8(static_cast<char>(shape.floor)),
          _mm256_set1_epi8(static_cast<char>(shape.ceiling)),
          _mm256_set1_epi32(shape.slope),
          _mm256_set1_epi32(shape.intercept)};
}

// ---- Look-ups 32 bytes at a time (AVX2) ------------------------------------------------------

// A 256-entry table is sixteen rows of sixteen: a byte's low four bits pick its entry in every
// row at once (one shuffle per row), and its high four bits pick the row. Bit 7 picks between
// row r and row r + 8 without a blend: a shuffle gives 0 where its index has the top bit set and
// reads no other bit above the low four, so row r is shuffled by the byte itself, row r + 8 by
// the byte with its top bit flipped, and the two are or-ed. Bits 4, 5 and 6 then pick by blends,
// each read at bit 7 of the byte shifted up. Scalar twin: table[byte].
__attribute__((target("avx2"), always_inline))
inline __m256i TableRow(const u8 FAR* table, int r, __m256i index) {
  const __m256i entries =
      _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(table + 16 * r)));
  return _mm256_shuffle_epi8(entries, index);
}

// Rows r and r + 8, chosen from by bit 7.
__attribute__((target("avx2"), always_inline))
inline __m256i TableRowPair(const u8 FAR* table, int r, __m256i bytes, __m256i flipped) {
  return _mm256_or_si256(TableRow(table, r, bytes), TableRow(table, r + 8, flipped));
}

__attribute__((target("avx2"), always_inline))
inline __m256i LookUp32(const u8 FAR* table, __m256i bytes) {
  const __m256i flipped = _mm256_xor_si256(bytes, _mm256_set1_epi8(static_cast<char>(0x80)));
  // Each byte doubled (an add, which keeps the shuffles' units free): bit 6 moves to bit 7.
  const __m256i bit6 = _mm256_add_epi8(bytes, bytes), bit5 = _mm256_add_epi8(bit6, bit6), bit4 = _mm256_add_epi8(bit5, bit5);
  __m256i pairs[4];
#pragma GCC unroll 4
  for (int i = 0; i < 4; ++i) {
    pairs[i] = _mm256_blendv_epi8(TableRowPair(table, 2 * i, bytes, flipped), TableRowPair(table, 2 * i + 1, bytes, flipped),
                                  bit4);
  }
  return _mm256_blendv_epi8(_mm256_blendv_epi8(pairs[0], pairs[1], bit5), _mm256_blendv_epi8(pairs[2], pairs[3], bit5),
                            bit6);
}

// In three consecutive 32-byte vectors of a row, byte j of vector v has byte position
// (32 v + j) mod 3 = (2 v + j) mod 3: at every j the three vectors hold the three positions.
// So the bytes of one position can be gathered into one vector without moving them along it,
// looked up in that position's table and put back the same way.
constexpr int kRunVectors = 3;
constexpr int kRunBytes = kRunVectors * 32;

constexpr int VectorHolding(int position, int j) {
  for (int v = 0; v < kRunVectors; ++v)
    if ((2 * v + j) % 3 == position) return v;
  return -1;
}

// Blend masks: byte j is 0x80 where the choice at j is `which`; for gathering, the choice is
// the vector that holds `position` at j; for putting back into vector v, the position it holds.
struct PhaseMasks {
  u8 gather[3][3][32];  // [position][vector]
  u8 scatter[3][3][32];  // [vector][position]
};
constexpr PhaseMasks MakePhaseMasks() {
  PhaseMasks m{};
  for (int p = 0; p < 3; ++p)
    for (int v = 0; v < kRunVectors; ++v)
      for (int j = 0; j < 32; ++j) {
        m.gather[p][v][j] = VectorHolding(p, j) == v ? 0x80 : 0;
        m.scatter[v][p][j] = (2 * v + j) % 3 == p ? 0x80 : 0;
      }
  return m;
}
constexpr PhaseMasks kPhaseMasks = MakePhaseMasks();

__attribute__((target("avx2"), always_inline))
inline __m256i LoadMask(const u8 (&mask)[32]) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(mask));
}

// Of three vectors, at each byte the one whose mask (of the second and third) is set there, else
// the first. Scalar twin: picking vector VectorHolding(position, j) at byte j.
__attribute__((target("avx2"), always_inline))
inline __m256i Choose3(const __m256i (&v)[3], const u8 (&second)[32], const u8 (&third)[32]) {
  return _mm256_blendv_epi8(_mm256_blendv_epi8(v[0], v[1], LoadMask(second)), v[2], LoadMask(third));
}

// Thirty-two bytes of one byte position through its shape.
__attribute__((target("avx2"), always_inline))
inline __m256i MapPosition32(const PositionLanes& p, __m256i bytes) {
  switch (p.form) {
    case TableForm::Offset:
      return Offset32(bytes, p.raise, p.lower, p.floor, p.ceiling);
    case TableForm::Line:
      return Line32(bytes, p.slope, p.intercept, p.floor, p.ceiling);
    case TableForm::LookUp:
      break;
  }
  return LookUp32(p.table, bytes);
}

// Thirty-two bytes of one byte position: through its shape, or straight through its table when
// every position's shape is a look-up.
template <bool AllLookUps>
__attribute__((target("avx2"), always_inline))
inline __m256i MapOrLookUp32(const PositionLanes& p, const u8 FAR* table, __m256i bytes) {
  if constexpr (AllLookUps)
    return LookUp32(table, bytes);
  else
    return MapPosition32(p, bytes);
}

// Every byte position through its shape: 32 bytes per step for one table, else ninety-six
// (three vectors at phases 0, 2 and 1), the bytes of each position gathered into one vector and
// put back; the rest through the tables, which give the same bytes.
template <bool AllLookUps>
__attribute__((target("avx2"), always_inline))
inline void MapRowLanes(u8 FAR* __restrict dst, const u8 FAR* __restrict src, int bytes, const ToneRowMap& map) {
  const u8 FAR* const tables[3] = {map.tables[0], map.tables[1], map.tables[2]};
  PositionLanes lanes[3];
  if constexpr (!AllLookUps)
    for (int p = 0; p < 3; ++p) lanes[p] = LanesOf(map.shapes[p], tables[p]);
  int k = 0;
  if (map.oneTable) {
    for (; k + 32 <= bytes; k += 32) {
      const __m256i in = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + k));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + k), MapOrLookUp32<AllLookUps>(lanes[0], tables[0], in));
    }
  } else {
    for (; k + kRunBytes <= bytes; k += kRunBytes) {
      __m256i in[3], byPosition[3];
#pragma GCC unroll 3
      for (int v = 0; v < 3; ++v) in[v] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + k + 32 * v));
#pragma GCC unroll 3
      for (int p = 0; p < 3; ++p)
        byPosition[p] =
            MapOrLookUp32<AllLookUps>(lanes[p], tables[p], Choose3(in, kPhaseMasks.gather[p][1], kPhaseMasks.gather[p][2]));
#pragma GCC unroll 3
      for (int v = 0; v < 3; ++v) {
        const __m256i out = Choose3(byPosition, kPhaseMasks.scatter[v][1], kPhaseMasks.scatter[v][2]);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + k + 32 * v), out);
      }
    }
  }
  LookUpBytes(dst, src, k, bytes, map.tables);
}

__attribute__((target("avx2")))
void MapRowAvx2(u8 FAR* __restrict dst, const u8 FAR* __restrict src, int bytes, const ToneRowMap& map) {
  MapRowLanes<false>(dst, src, bytes, map);
}

// The row when every byte position's table is a look-up: no shape chosen inside the loop.
__attribute__((target("avx2")))
void LookUpRowAvx2(u8 FAR* __restrict dst, const u8 FAR* __restrict src, int bytes, const ToneRowMap& map) {
  MapRowLanes<true>(dst, src, bytes, map);
}

// Ninety-six bytes (three vectors at phases 0, 2 and 1) per step through the offsets; the rest
// through the tables, which give the same bytes. Scalar twin: ShapedEntry.
__attribute__((target("avx2")))
void OffsetRowAvx2(u8 FAR* __restrict dst, const u8 FAR* __restrict src, int bytes, const ToneRowMap& map) {
  __m256i raise[3], lower[3], floor[3], ceiling[3];
  for (int v = 0; v < 3; ++v) {
    auto lanes = [v](const u8(&run)[96]) { return run + 32 * v; };
    raise[v] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lanes(map.offsetRaise)));
    lower[v] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lanes(map.offsetLower)));
    floor[v] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lanes(map.offsetFloor)));
    ceiling[v] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lanes(map.offsetCeiling)));
  }
  int k = 0;
  for (; k + kRunBytes <= bytes; k += kRunBytes) {
    for (int v = 0; v < 3; ++v) {
      const __m256i in = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + k + 32 * v));
      const __m256i out = Offset32(in, raise[v], lower[v], floor[v], ceiling[v]);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + k + 32 * v), out);
    }
  }
  LookUpBytes(dst, src, k, bytes, map.tables);
}

// ---- Table shapes ---------------------------------------------------------------------------

constexpr i64 kLineUnit = i64{1} << kLineShift;
// Slopes below 128: every product and sum stays within 32 bits.
constexpr i64 kMaxSlope = (i64{1} << 23) - 1;

u8 Bounded(int x, u8 floor, u8 ceiling) {
  x = x < floor ? floor : x;
  return static_cast<u8>(x > ceiling ? ceiling : x);
}

// The amount is read where the table lies strictly between its floor and ceiling; a table that
// never does is no offset table.
bool FindOffset(const u8 FAR* table, TableShape& shape) {
  u16 v = 0;
  while (v < kTableSize && (table[v] == shape.floor || table[v] == shape.ceiling)) ++v;
  if (v == kTableSize) return false;
  const int amount = table[v] - static_cast<int>(v);
  shape.form = TableForm::Offset;
  shape.raise = static_cast<u8>(amount > 0 ? amount : 0);
  shape.lower = static_cast<u8>(amount < 0 ? -amount : 0);
  return true;
}

// The intercepts that give entries first..last with a slope lie in [low, high]: an entry
// between the floor and the ceiling must be the shifted line itself, the floor may be anything
// at or below it, the ceiling anything at or above it.
void InterceptRange(const u8 FAR* table, const TableShape& shape, u16 first, u16 last, i64 slope, i64& low,
                    i64& high) {
  low = std::numeric_limits<i64>::min();
  high = std::numeric_limits<i64>::max();
  for (u16 v = first; v <= last; ++v) {
    const i64 t = table[v], at = slope * v;
    if (t != shape.floor) low = std::max(low, t * kLineUnit - at);
    if (t != shape.ceiling) high = std::min(high, (t + 1) * kLineUnit - 1 - at);
  }
}

// A rising table whose entries strictly between the floor and the ceiling (first..last) rise
// by two neighbouring amounts only, as the steps of a line do. The entries just outside them
// bound the line; with a rising line the rest follow.
bool FindLine(const u8 FAR* table, TableShape& shape) {
  for (u16 v = 1; v < kTableSize; ++v)
    if (table[v] < table[v - 1]) return false;
  u16 first = 0;
  while (first < kTableSize && (table[first] == shape.floor || table[first] == shape.ceiling)) ++first;
  if (first == kTableSize) return false;
  u16 last = kTableSize - 1;
  while (table[last] == shape.floor || table[last] == shape.ceiling) --last;
  int least = 255, most = 0;
  for (u16 v = first; v < last; ++v) {
    least = std::min(least, table[v + 1] - table[v]);
    most = std::max(most, table[v + 1] - table[v]);
  }
  if (most - least > 1) return false;
  // The slope lies within what the first and last of them allow (any slope when they are one).
  i64 a = 0, b = kMaxSlope;
  if (last > first) {
    const i64 rise = table[last] - table[first], run = last - first;
    a = std::max(a, (rise - 1) * kLineUnit / run - 1);
    b = std::min(b, (rise + 1) * kLineUnit / run + 1);
  }
  const u16 from = first == 0 ? 0 : static_cast<u16>(first - 1);
  const u16 to = last == kTableSize - 1 ? last : static_cast<u16>(last + 1);
  // The widest range of intercepts is a concave function of the slope (a minimum of lines less
  // a maximum of lines), so a three-way search finds its largest value.
  auto width = [&](i64 slope) {
    i64 low, high;
    InterceptRange(table, shape, from, to, slope, low, high);
    return high - low;
  };
  while (b - a > 2) {
    const i64 m1 = a + (b - a) / 3, m2 = b - (b - a) / 3;
    const i64 w1 = width(m1), w2 = width(m2);
    if (w1 < w2) {
      a = m1 + 1;
    } else if (w1 > w2) {
      b = m2 - 1;
    } else {
      a = m1;
      b = m2;
    }
  }
  for (i64 slope = a; slope <= b; ++slope) {
    i64 low, high;
    InterceptRange(table, shape, from, to, slope, low, high);
    if (low > high) continue;
    // Within 32 bits at both ends of the bytes.
    const i64 intercept = std::max(low, i64{std::numeric_limits<i32>::min()});
    if (intercept > high || intercept + slope * 255 > std::numeric_limits<i32>::max()) continue;
    shape.form = TableForm::Line;
    shape.slope = static_cast<i32>(slope);
    shape.intercept = static_cast<i32>(intercept);
    return true;
  }
  return false;
}

u8 ShapedEntry(const TableShape& shape, u16 v) {
  if (shape.form == TableForm::Line) {
    const i64 x = (i64{shape.slope} * v + shape.intercept) >> kLineShift;
    return Bounded(x < 0 ? 0 : x > 255 ? 255 : static_cast<int>(x), shape.floor, shape.ceiling);
  }
  int x = v + shape.raise;
  x = x > 255 ? 255 : x;
  x -= shape.lower;
  return Bounded(x < 0 ? 0 : x, shape.floor, shape.ceiling);
}

TableShape ShapeOfTable(const u8 FAR* table) {
  TableShape shape{};
  shape.floor = table[0];
  shape.ceiling = table[kTableSize - 1];
  const auto givesTable = [&] {
    for (u16 v = 0; v < kTableSize; ++v)
      if (ShapedEntry(shape, v) != table[v]) return false;
    return true;
  };
  if (shape.floor < shape.ceiling && (FindOffset(table, shape) || FindLine(table, shape))) {
    if (givesTable()) return shape;
    if (shape.form == TableForm::Offset && FindLine(table, shape) && givesTable()) return shape;
  }
  shape.form = TableForm::LookUp;
  return shape;
}

}  // namespace

ToneRowMap ChooseToneRowMap(const u8 FAR* finalTables) {
  ToneRowMap map{};
  for (int k = 0; k < 3; ++k) map.tables[k] = finalTables + k * kTableSize;
  map.identity = true;
  for (int k = 0; k < 3; ++k)
    for (u16 v = 0; v < kTableSize; ++v) map.identity = map.identity && map.tables[k][v] == v;
  map.oneTable = std::memcmp(map.tables[0], map.tables[1], kTableSize) == 0 &&
                 std::memcmp(map.tables[0], map.tables[2], kTableSize) == 0;
  u8 level[3], below[3], above[3];
  map.steps = true;
  for (int k = 0; k < 3; ++k) map.steps = map.steps && IsStepTable(map.tables[k], level[k], below[k], above[k]);
  if (map.steps) {
    for (int j = 0; j < static_cast<int>(sizeof map.stepLevel); ++j) {
      map.stepLevel[j] = level[j % 3];
      map.stepBelow[j] = below[j % 3];
      map.stepAbove[j] = above[j % 3];
    }
    return map;
  }
  if (map.identity) return map;
  map.offsets = true;
  map.lookUps = true;
  for (int k = 0; k < 3; ++k) {
    // A table that an earlier position has too has its shape.
    int same = 0;
    while (same < k && std::memcmp(map.tables[same], map.tables[k], kTableSize) != 0) ++same;
    map.shapes[k] = same < k ? map.shapes[same] : ShapeOfTable(map.tables[k]);
    map.offsets = map.offsets && map.shapes[k].form == TableForm::Offset;
    map.lookUps = map.lookUps && map.shapes[k].form == TableForm::LookUp;
  }
  for (int j = 0; j < static_cast<int>(sizeof map.offsetRaise); ++j) {
    const TableShape& shape = map.shapes[j % 3];
    map.offsetRaise[j] = shape.raise;
    map.offsetLower[j] = shape.lower;
    map.offsetFloor[j] = shape.floor;
    map.offsetCeiling[j] = shape.ceiling;
  }
  return map;
}

void MapToneRowWithoutAvx2(const ToneRowMap& map, u8 FAR* dst, const u8 FAR* src, i16 width) {
  const int bytes = 3 * width;
  if (map.identity) {
    std::memcpy(dst, src, static_cast<size_t>(bytes));
    return;
  }
  if (map.steps) {
    StepRow(dst, src, bytes, map);
    return;
  }
  LookUpRow(dst, src, bytes, map.tables);
}

void MapToneRow(const ToneRowMap& map, u8 FAR* dst, const u8 FAR* src, i16 width) {
  if (!map.identity && !map.steps && HasAvx2()) {
    if (map.offsets)
      OffsetRowAvx2(dst, src, 3 * width, map);
    else if (map.lookUps)
      LookUpRowAvx2(dst, src, 3 * width, map);
    else
      MapRowAvx2(dst, src, 3 * width, map);
    return;
  }
  MapToneRowWithoutAvx2(map, dst, src, width);
}

void MapToneRowPlain(const ToneRowMap& map, u8 FAR* dst, const u8 FAR* src, i16 width) {
  LookUpBytes(dst, src, 0, 3 * width, map.tables);
}

// ---- Monochrome shades ----------------------------------------------------------------------

bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

void ShadeRowPlain(u8 FAR* __restrict dst, const u8 FAR* __restrict src, i16 width, const Shades& shades) {
  if (width <= 0) return;
  for (i16 x = 0; x < width - 1; ++x, src += 3, dst += 3) std::memcpy(dst, shades.bytes[GreyOf(src)], 4);
  // The last pixel: three bytes, so the padding after the row is not written.
  std::memcpy(dst, shades.bytes[GreyOf(src)], 3);
}

// Eight pixels (24 bytes from src) spread to one 32-bit lane each, and their greys there.
__attribute__((target("avx2"), always_inline))
inline __m256i Greys8(const u8 FAR* src) {
  // Pixels spread to one 32-bit lane each (blue, green, red, 0), in both 128-bit halves.
  const __m256i spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,
                                          0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  // 15 blue + 75 green in one 16-bit sum, 38 red in the other: both far below 32767.
  const __m256i weights = _mm256_setr_epi8(15, 75, 38, 0, 15, 75, 38, 0, 15, 75, 38, 0, 15, 75, 38, 0,
                                           15, 75, 38, 0, 15, 75, 38, 0, 15, 75, 38, 0, 15, 75, 38, 0);
  const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
  const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 12));
  const __m256i pixels = _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1), spread);
  const __m256i sums = _mm256_madd_epi16(_mm256_maddubs_epi16(pixels, weights), _mm256_set1_epi16(1));
  return _mm256_srli_epi32(sums, 7);
}

// Eight shades, one per 32-bit lane (blue, green, red, spare), packed back into 24 bytes and
// stored with two 16-byte stores (the second one's last 4 bytes land beyond the 24).
__attribute__((target("avx2"), always_inline))
inline void StorePacked8(u8 FAR* dst, __m256i packed) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm256_castsi256_si128(packed));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 12), _mm256_extracti128_si256(packed, 1));
}

__attribute__((target("avx2"), always_inline))
inline void StoreShades8(u8 FAR* dst, __m256i shaded) {
  const __m256i pack = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,
                                        0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  StorePacked8(dst, _mm256_shuffle_epi8(shaded, pack));
}

// Eight greys, one in byte 0 of each 32-bit lane, stored as eight grey pixels: each grey copied
// to its pixel's three bytes by one shuffle.
__attribute__((target("avx2"), always_inline))
inline void StoreGreys8(u8 FAR* dst, __m256i greys) {
  const __m256i spread = _mm256_setr_epi8(0, 0, 0, 4, 4, 4, 8, 8, 8, 12, 12, 12, -1, -1, -1, -1,
                                          0, 0, 0, 4, 4, 4, 8, 8, 8, 12, 12, 12, -1, -1, -1, -1);
  StorePacked8(dst, _mm256_shuffle_epi8(greys, spread));
}

__attribute__((target("avx2")))
void ShadeRowAvx2(u8 FAR* __restrict dst, const u8 FAR* __restrict src, i16 width, const Shades& shades) {
  int x = 0;
  // Eight pixels a step read 28 bytes and write 28 (the last 4 rewritten by what follows), so
  // the steps stop while 10 pixels are left: never past the row's own pixel bytes.
  for (; x + 10 <= width; x += 8, src += 24, dst += 24) {
    const __m256i greys = Greys8(src);
    StoreShades8(dst, _mm256_i32gather_epi32(reinterpret_cast<const int*>(shades.bytes), greys, 4));
  }
  ShadeRowPlain(dst, src, static_cast<i16>(width - x), shades);
}

// ---- Shades as arithmetic of the grey -------------------------------------------------------

namespace {

// Byte k of the shade of a grey as an integer, before it is taken as a byte.
int ShadeValue(const ShadeArithmetic& form, u16 grey, int k) {
  const u16 chroma = static_cast<u16>((form.saturation * grey + 127u) / 255u);
  const u16 ramp = static_cast<u16>((chroma * form.rampStep + 30u) / 60u);
  return grey - (form.lessChroma[k] ? chroma : 0) + form.rampSign[k] * ramp;
}

}  // namespace

void ShadeOfGrey(u8 out[3], const ShadeArithmetic& form, u16 grey) {
  for (int k = 0; k < 3; ++k) out[k] = static_cast<u8>(ShadeValue(form, grey, k));
}

// The faster forms keep every byte of a shade in 0..255, and build the shade in wider lanes.
ShadeMap ChooseShadeMap(const Shades& shades, const ShadeArithmetic& form) {
  ShadeMap map{&shades, form, form.rampStep < 60};
  for (u16 grey = 0; grey < 256 && map.arithmetic; ++grey) {
    for (int k = 0; k < 3 && map.arithmetic; ++k) {
      const int value = ShadeValue(form, grey, k);
      map.arithmetic = value >= 0 && value <= 255 && value == shades.bytes[grey][k];
    }
  }
  return map;
}

namespace {

// Every shade the grey itself: no byte takes the chroma or the ramp.
bool IsGreyForm(const ShadeArithmetic& form) {
  for (int k = 0; k < 3; ++k)
    if (form.lessChroma[k] || form.rampSign[k] != 0) return false;
  return true;
}

// Of each 32-bit lane, its byte 0 copied to the bytes k (0..2) where chosen[k] holds, the rest
// 0: the lane's value times the sum of 256^k over those k. Shuffle control for both halves.
template <typename Choice>
__attribute__((target("avx2")))
__m256i SpreadControl(Choice chosen) {
  alignas(32) i8 control[32];
  for (int j = 0; j < 32; ++j) control[j] = (j % 4) < 3 && chosen(j % 4) ? static_cast<i8>(j / 4 * 4 % 16) : -1;
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(control));
}

}  // namespace

__attribute__((target("avx2")))
void ShadeRowArithmeticAvx2(u8 FAR* __restrict dst, const u8 FAR* __restrict src, i16 width, const ShadeMap& map) {
  const ShadeArithmetic& form = map.form;
  const __m256i pairOne = _mm256_set1_epi32(1 << 16);
  // Multiply-adds of (value, 1) pairs: saturation x g + 127 and chroma x rampStep + 30.
  const __m256i chromaTerms = _mm256_set1_epi32((127 << 16) | form.saturation);
  const __m256i rampTerms = _mm256_set1_epi32((30 << 16) | form.rampStep);
  // x / 255 for x below 65536 is (x x 0x8081) >> 23, and y / 60 for y below 23831 is
  // (y x 17477) >> 20; the high 16 bits of each lane are 0 and stay 0.
  const __m256i by255 = _mm256_set1_epi32(0x8081);
  const __m256i by60 = _mm256_set1_epi32(17477);
  const __m256i greyBytes = SpreadControl([](int) { return true; });
  const __m256i chromaBytes = SpreadControl([&](int k) { return form.lessChroma[k]; });
  const __m256i rampUp = SpreadControl([&](int k) { return form.rampSign[k] > 0; });
  const __m256i rampDown = SpreadControl([&](int k) { return form.rampSign[k] < 0; });
  int x = 0;
  // As in ShadeRowAvx2: 28 bytes read and written per step, never past the row's pixels.
  if (IsGreyForm(form)) {
    for (; x + 10 <= width; x += 8, src += 24, dst += 24) StoreGreys8(dst, Greys8(src));
  }
  // Sixteen pixels a step (two of eight) with the chroma and the ramp in 16-bit lanes; each
  // shade's bytes are put together as byte 0 | byte 1 << 8 in one word and byte 2 in the next.
  const __m256i saturation16 = _mm256_set1_epi16(form.saturation), rampStep16 = _mm256_set1_epi16(form.rampStep);
  const __m256i by255w = _mm256_set1_epi16(static_cast<short>(0x8081)), by60w = _mm256_set1_epi16(17477);
  auto byteValue = [&](int k, __m256i grey, __m256i less, __m256i ramp) __attribute__((target("avx2"), always_inline)) {
    const __m256i base = form.lessChroma[k] ? less : grey;
    if (form.rampSign[k] > 0) return _mm256_add_epi16(base, ramp);
    if (form.rampSign[k] < 0) return _mm256_sub_epi16(base, ramp);
    return base;
  };
  for (; x + 18 <= width; x += 16, src += 48, dst += 48) {
    const __m256i greys = _mm256_packus_epi32(Greys8(src), Greys8(src + 24));
    const __m256i chroma = _mm256_srli_epi16(
        _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_mullo_epi16(greys, saturation16), _mm256_set1_epi16(127)), by255w), 7);
    const __m256i ramp = _mm256_srli_epi16(
        _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_mullo_epi16(chroma, rampStep16), _mm256_set1_epi16(30)), by60w), 4);
    const __m256i less = _mm256_sub_epi16(greys, chroma);
    const __m256i low = _mm256_or_si256(byteValue(0, greys, less, ramp), _mm256_slli_epi16(byteValue(1, greys, less, ramp), 8));
    const __m256i high = byteValue(2, greys, less, ramp);
    StoreShades8(dst, _mm256_unpacklo_epi16(low, high));
    StoreShades8(dst + 24, _mm256_unpackhi_epi16(low, high));
  }
  for (; x + 10 <= width; x += 8, src += 24, dst += 24) {
    const __m256i greys = Greys8(src);
    const __m256i chroma =
        _mm256_srli_epi32(_mm256_mulhi_epu16(_mm256_madd_epi16(_mm256_or_si256(greys, pairOne), chromaTerms), by255), 7);
    const __m256i ramp =
        _mm256_srli_epi32(_mm256_mulhi_epu16(_mm256_madd_epi16(_mm256_or_si256(chroma, pairOne), rampTerms), by60), 4);
    // Every byte of a lane ends within 0..255, so the lane's sum is exact bytes.
    const __m256i less = _mm256_sub_epi32(_mm256_shuffle_epi8(greys, greyBytes), _mm256_shuffle_epi8(chroma, chromaBytes));
    const __m256i ramped = _mm256_sub_epi32(_mm256_shuffle_epi8(ramp, rampUp), _mm256_shuffle_epi8(ramp, rampDown));
    StoreShades8(dst, _mm256_add_epi32(less, ramped));
  }
  ShadeRowPlain(dst, src, static_cast<i16>(width - x), *map.shades);
}

void ShadeRow(u8 FAR* dst, const u8 FAR* src, i16 width, const ShadeMap& map) {
  if (!HasAvx2()) {
    ShadeRowPlain(dst, src, width, *map.shades);
  } else if (map.arithmetic) {
    ShadeRowArithmeticAvx2(dst, src, width, map);
  } else {
    ShadeRowAvx2(dst, src, width, *map.shades);
  }
}
