// Stagger: scatters pixels along their rows. As many times as the picture has pixels, a randomly
// picked pixel is carried along its row past every neighbour that is at least as bright and
// stops at the first darker one; each neighbour it passes moves one place the other way.
// Direction 1 carries the picked pixel right (bright pixels drift left), direction 2 carries it
// left (bright pixels drift right). The direction is not animated: every frame takes the Start
// key, and the dialog always edits the Start key.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include <emmintrin.h>

#include "shell/bands.h"
#include "shell/shell.h"

namespace {

// ---- Parameter block ------------------------------------------------------------------------

#pragma pack(push, 1)
struct StaggerParams {
  i16 direction;  // 1 to the left, 2 to the right (any other value renders as 2)
};
#pragma pack(pop)
static_assert(sizeof(StaggerParams) == 2);
static_assert(offsetof(StaggerParams, direction) == 0);

// ---- Defaults and constants -------------------------------------------------------------------

constexpr i16 kToLeft = 1;
constexpr i16 kToRight = 2;
constexpr StaggerParams kDefaultParams{kToRight};

// The radio buttons; button 249 + direction stands for a direction.
constexpr u16 IDC_TO_LEFT = 250;
constexpr u16 IDC_TO_RIGHT = 251;
constexpr u16 kDirectionButtonBase = 249;

constexpr int kPixelBytes = 3;

// ---- Pseudo-random numbers --------------------------------------------------------------------

// A 32-bit linear congruential generator; each draw gives 15 bits (0..32767).
constexpr u32 kRandomMultiplier = 214013u;
constexpr u32 kRandomIncrement = 2531011u;

u32 randomState = 0;

void SeedRandom(u32 seed) { randomState = seed; }

u16 NextRandom() {
  randomState = randomState * kRandomMultiplier + kRandomIncrement;
  return static_cast<u16>((randomState >> 16) & 0x7FFF);
}

// A draw scaled to 0..count - 1.
u16 RandomBelow(i16 count) {
  return static_cast<u16>((u32{NextRandom()} * static_cast<u32>(count)) >> 15);
}

// ---- Pixel travel -------------------------------------------------------------------------------
//
// A pick carries its pixel along the row one place at a time (step +1 or -1) while the next
// neighbour is at least as bright, each neighbour moving one place back. The travelling pixel
// is the one compared at every step, so the run ends at the first neighbour darker than it: the
// passed neighbours move back as one block and the pixel lands after them.

u16 Brightness(const u8 FAR* pixel) { return static_cast<u16>(pixel[0] + pixel[1] + pixel[2]); }

// Where a pixel of brightness `bright` at col stops, reading the brightness from the row.
i16 StopInRow(const u8 FAR* row, i16 width, i16 col, int step, u16 bright) {
  i16 end = col;
  if (step > 0) {
    while (end < width - 1 && Brightness(row + (end + 1) * kPixelBytes) >= bright) ++end;
  } else {
    while (end > 0 && Brightness(row + (end - 1) * kPixelBytes) >= bright) --end;
  }
  return end;
}

// Moves the item at col to end, the items between moving one place towards col.
template <int Size, typename T>
void MoveItem(T* items, i16 col, i16 end) {
  T item[Size];
  std::memcpy(item, items + col * Size, sizeof item);
  if (end > col) {
    std::memmove(items + col * Size, items + (col + 1) * Size, size_t(end - col) * sizeof item);
  } else {
    std::memmove(items + (end + 1) * Size, items + end * Size, size_t(col - end) * sizeof item);
  }
  std::memcpy(items + end * Size, item, sizeof item);
}

// One pick in a row, reading the brightness from the pixels.
void CarryPixel(u8 FAR* row, i16 width, i16 col, int step) {
  const i16 end = StopInRow(row, width, col, step, Brightness(row + col * kPixelBytes));
  if (end != col) MoveItem<kPixelBytes>(row, col, end);
}

// ---- Rows in blocks -----------------------------------------------------------------------------
//
// A pick moves its pixel past a run of neighbours that all shift one place back. Kept as one
// array, a row pays for moving the whole run at every pick. Here a row is a chain of short
// blocks of items, each knowing the darkest brightness it holds: the blocks inside a run are
// skipped eight at a time and keep their items (only the row positions of their starts move on
// by one), and items move only within the pick's own block and the block it lands in. An item
// is a pixel's brightness and its place in the row as it was laid out; the pixels themselves
// stay where they were until the row is written back. Picks always travel towards the row's
// start: a row whose picks travel the other way is held reversed.

constexpr int kBlockItems = 32;              // items per block when a row is laid out
constexpr int kBlockRoom = 2 * kBlockItems;  // a block this full is split in two
constexpr u16 kNoPixel = 0x7FFF;             // above every brightness and place: the darkest of an empty block

// Eight values side by side, compared as signed 16-bit numbers (brightness, block starts and
// the mark above both all lie in 0 .. 32767).
typedef i16 Lanes __attribute__((vector_size(16)));
constexpr int kLanes = 8;
constexpr Lanes kLaneIndex = {0, 1, 2, 3, 4, 5, 6, 7};

// A block lies within a slot of room for twice its largest size, so that an item goes in or out
// by moving the items on its shorter side, towards whichever end of the slot has room; a chunk
// of spare places on either side of the slot lets items move in whole chunks.
constexpr int kSlotRoom = 2 * kBlockRoom;
constexpr int kSlotStride = kSlotRoom + 2 * kLanes;

// The same lanes at any place of a u16 array.
typedef i16 PlacedLanes __attribute__((vector_size(16), aligned(2)));

inline Lanes LoadLanes(const u16* values) { return *reinterpret_cast<const PlacedLanes*>(values); }

inline void StoreLanes(u16* values, Lanes v) { *reinterpret_cast<PlacedLanes*>(values) = v; }

inline bool AnyLane(Lanes m) {
  typedef uint64_t Wide __attribute__((vector_size(16)));
  const Wide wide = reinterpret_cast<Wide>(m);
  return (wide[0] | wide[1]) != 0;
}

// The number of lanes of a sum of up to 255 masks (each set lane -1): the negated lanes' low
// bytes summed as unsigned bytes.
inline int LanesSet(Lanes m) {
  const __m128i counts = reinterpret_cast<__m128i>(Lanes{} - m);
  const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
  return _mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4);
}

// How many of values[0 .. chunks x 8) are at most `limit` (at most 255 chunks: a row's chain
// never has more than 2 x (32767 / 33) + 1 blocks, see below).
inline int CountNotAbove(const u16* values, int chunks, u16 limit) {
  Lanes sum{};
  const i16 l = static_cast<i16>(limit);
  for (int c = 0; c < chunks; ++c) sum += LoadLanes(values + c * kLanes) <= l;
  return LanesSet(sum);
}

// The highest set lane of a mask with one set.
inline int HighestLane(Lanes m) {
  const int bits = _mm_movemask_epi8(reinterpret_cast<__m128i>(m));  // two bits a lane
  return (31 - __builtin_clz(static_cast<unsigned>(bits))) >> 1;
}

// The last place before `end` whose value is below `b`, or -1, eight places at a time (reading
// whole chunks of eight: the arrays it searches are kept in chunks).
inline int LastBelow(const u16* values, int end, u16 b) {
  if (end <= 0) return -1;
  int base = (end - 1) & ~(kLanes - 1);
  const i16 bright = static_cast<i16>(b);
  // The first chunk holds places beyond end: they do not count.
  Lanes below = (LoadLanes(values + base) < bright) & (kLaneIndex < static_cast<i16>(end - base));
  while (!AnyLane(below)) {
    base -= kLanes;
    if (base < 0) return -1;
    below = LoadLanes(values + base) < bright;
  }
  return base + HighestLane(below);
}

// values[k] += 1 for first <= k <= last, over whole chunks.
inline void AddOneWithin(u16* values, int first, int last) {
  for (int base = first & ~(kLanes - 1); base <= last; base += kLanes) {
    const Lanes index = kLaneIndex + static_cast<i16>(base);
    const Lanes inside = (index >= static_cast<i16>(first)) & (index <= static_cast<i16>(last));
    StoreLanes(values + base, LoadLanes(values + base) - inside);
  }
}

// Items move one place within a block a chunk at a time. Each of these may write up to a chunk
// of places on one side of the range it moves, which must be free: the side its name gives.

// values[k] := values[k + 1] for first <= k < last, writing free places above last.
inline void MoveDownSpillingAbove(u16* values, int first, int last) {
  for (int k = first; k < last; k += kLanes) StoreLanes(values + k, LoadLanes(values + k + 1));
}

// values[k] := values[k + 1] for first <= k < last, writing free places below first. The top
// chunk is read before anything is written.
inline void MoveDownSpillingBelow(u16* values, int first, int last) {
  const Lanes top = LoadLanes(values + last - kLanes + 1);
  for (int k = first; k < last - kLanes; k += kLanes) StoreLanes(values + k, LoadLanes(values + k + 1));
  StoreLanes(values + last - kLanes, top);
}

// values[k + 1] := values[k] for first <= k < last, writing free places above last. The lowest
// chunk is read before anything is written.
inline void MoveUpSpillingAbove(u16* values, int first, int last) {
  const Lanes lowest = LoadLanes(values + first);
  for (int k = last - kLanes; k > first; k -= kLanes) StoreLanes(values + k + 1, LoadLanes(values + k));
  StoreLanes(values + first + 1, lowest);
}

// values[k + 1] := values[k] for first <= k < last, writing free places below first.
inline void MoveUpSpillingBelow(u16* values, int first, int last) {
  for (int k = last - kLanes; k + kLanes > first; k -= kLanes) StoreLanes(values + k + 1, LoadLanes(values + k));
}

// The least of count values (kNoPixel for none).
u16 DarkestOf(const u16* bright, int count) {
  Lanes least = Lanes{} + static_cast<i16>(kNoPixel);
  int i = 0;
  for (; i + kLanes <= count; i += kLanes) {
    const Lanes v = LoadLanes(bright + i);
    least = v < least ? v : least;
  }
  u16 result = kNoPixel;
  for (int j = 0; j < kLanes; ++j) result = std::min(result, static_cast<u16>(least[j]));
  for (; i < count; ++i) result = std::min(result, bright[i]);
  return result;
}

// A row's blocks live in slots; the chain lists the blocks in row order. A block that fills is
// split in two, the upper half going to a spare slot, so that the picks that pile up in one
// place of a row cost only short moves; a block that shrinks joins a neighbour when the two fit
// in one, or leaves the chain when it empties. So any two neighbouring blocks hold more than
// kBlockItems (a split leaves two halves of kBlockItems beside blocks that are not empty, and
// only a shrinking block can break the rule, which it mends at once), and a chain of n blocks
// holds at least (n / 2) x (kBlockItems + 1) items. A row of width W thus never has more than
// 2 x (W / (kBlockItems + 1)) + 1 blocks, and as W / (kBlockItems + 1) + 1 <= BlocksFor(W)
// (checked below for every width), a split always finds a spare slot and room in the chain of
// 2 x BlocksFor(W) entries.
struct BlockedRow {
  u16* bright;   // slot s's brightness values at bright + s * kSlotStride ...
  u16* place;    // ... and places in the row as laid out, at place + s * kSlotStride
  // The chain, one entry a block in row order, kNoPixel (no items) past the last block:
  u16* start;    // the row position of the block's first item
  u16* size;     // items in the block
  u16* darkest;  // at most the least brightness in the block
  u16* slot;     // the slot holding the block's items ...
  u16* head;     // ... from this place of the slot's room on
  u16* spare;    // slots out of the chain
  u16* flatBright;  // the row's items one after the other while it is laid out
  u16* flatPlace;
  // A row held in runs (see below):
  u16* runLevel;     // each run's brightness, kNoPixel past the last run
  u16* runStart;     // each run's first row position; the width after the last, then kNoPixel
  u16* list;         // each brightness's pixels (places as laid out) in row order ...
  u16* levelBase;    // ... from this entry of the list on, within its room of twice their count
  u16* levelRoom;    //     from this entry on
  u16* levelCount;
  u16* levelCursor;
  u8* levelMixed;    // 1 where the pixels of a brightness are not all of one colour
  u8* pixels;  // the row's pixels as laid out, in the order of travel
  int runs;
  int blocks;     // in the chain
  int chunks;     // blocks rounded up to whole chunks of 8
  int spares;
  int maxBlocks;  // slots, and the room of the chain
  int width;
};

constexpr int kChainArrays = 5;  // start, size, darkest, slot, head

constexpr int BlocksFor(int width) { return (width + kBlockItems - 1) / kBlockItems; }
constexpr int MaxBlocksFor(int width) { return 2 * BlocksFor(width); }
constexpr int ChunksFor(int blocks) { return (blocks + kLanes - 1) / kLanes; }

constexpr bool ChainAlwaysHasRoom() {
  for (int width = 1; width <= 32767; ++width)
    if (width / (kBlockItems + 1) + 1 > BlocksFor(width)) return false;
  return true;
}
static_assert(ChainAlwaysHasRoom());

// Brightness values 0 .. 765.
constexpr int kLevels = 3 * 255 + 1;

// Room for a row's runs: one a pixel, the end mark and whole chunks of 8 past it.
constexpr int RunRoomFor(int width) { return (ChunksFor(width + 1) + 1) * kLanes; }
static_assert(ChunksFor(2 * (32767 / (kBlockItems + 1)) + 1) <= 255);

// Bytes of one row's blocks, rounded up to whole cache lines so that the rows of the bands
// side by side stay aligned and apart.
DWORD BlockedRowBytes(int width) {
  constexpr DWORD kLine = 64;
  const DWORD slots = static_cast<DWORD>(MaxBlocksFor(width));
  const DWORD padded = static_cast<DWORD>(ChunksFor(MaxBlocksFor(width)) * kLanes);
  const DWORD runs = static_cast<DWORD>(RunRoomFor(width));
  const DWORD bytes = 2 * slots * kSlotStride * sizeof(u16) + (kChainArrays + 1) * padded * sizeof(u16) +
                      static_cast<DWORD>(width) * (4 * sizeof(u16) + kPixelBytes) +
                      (2 * runs + 4 * kLevels) * sizeof(u16) + kLevels;
  return (bytes + kLine - 1) / kLine * kLine;
}

// The arrays of a row of `width` pixels in `memory` (BlockedRowBytes of it). A band sets them
// up once and lays out each of its rows in them.
BlockedRow BlockedRowAt(u8* memory, int width) {
  BlockedRow r;
  r.width = width;
  r.maxBlocks = MaxBlocksFor(width);
  r.blocks = r.chunks = r.spares = 0;
  const size_t padded = static_cast<size_t>(ChunksFor(r.maxBlocks)) * kLanes;
  const size_t slotItems = static_cast<size_t>(r.maxBlocks) * kSlotStride;
  r.bright = reinterpret_cast<u16*>(memory);
  r.place = r.bright + slotItems;
  r.start = r.place + slotItems;
  r.size = r.start + padded;
  r.darkest = r.size + padded;
  r.slot = r.darkest + padded;
  r.head = r.slot + padded;
  r.spare = r.head + padded;
  r.flatBright = r.spare + padded;
  r.flatPlace = r.flatBright + width;
  const size_t runs = static_cast<size_t>(RunRoomFor(width));
  r.runLevel = r.flatPlace + width;
  r.runStart = r.runLevel + runs;
  r.list = r.runStart + runs;
  r.levelBase = r.list + 2 * width;
  r.levelRoom = r.levelBase + kLevels;
  r.levelCount = r.levelRoom + kLevels;
  r.levelCursor = r.levelCount + kLevels;
  r.levelMixed = reinterpret_cast<u8*>(r.levelCursor + kLevels);
  r.pixels = r.levelMixed + kLevels;
  r.runs = 0;
  return r;
}

size_t BlockOffset(const BlockedRow& r, int k) { return size_t{r.slot[k]} * kSlotStride + kLanes + r.head[k]; }
u16* BlockBright(const BlockedRow& r, int k) { return r.bright + BlockOffset(r, k); }
u16* BlockPlace(const BlockedRow& r, int k) { return r.place + BlockOffset(r, k); }

// The head that centres `count` items in a slot.
u16 CentredHead(int count) { return static_cast<u16>((kSlotRoom - count) / 2); }

// Chain entry k past the last block: no items.
void ClearChainEntry(BlockedRow& r, int k) {
  r.start[k] = kNoPixel;
  r.size[k] = 0;
  r.darkest[k] = kNoPixel;
  r.slot[k] = 0;
  r.head[k] = 0;
}

void SetBlockCount(BlockedRow& r, int blocks) {
  r.blocks = blocks;
  r.chunks = ChunksFor(blocks);
}

// Lays out the items held flat (flatBright, flatPlace) in full blocks, the last holding the rest.
void LayOutFlatRow(BlockedRow& r) {
  SetBlockCount(r, BlocksFor(r.width));
  for (int k = 0; k < r.blocks; ++k) {
    const int first = k * kBlockItems;
    const int count = std::min(kBlockItems, r.width - first);
    r.slot[k] = static_cast<u16>(k);
    r.head[k] = CentredHead(count);
    std::memcpy(BlockBright(r, k), r.flatBright + first, static_cast<size_t>(count) * sizeof(u16));
    std::memcpy(BlockPlace(r, k), r.flatPlace + first, static_cast<size_t>(count) * sizeof(u16));
    r.start[k] = static_cast<u16>(first);
    r.size[k] = static_cast<u16>(count);
    r.darkest[k] = DarkestOf(r.flatBright + first, count);
  }
  const int padded = ChunksFor(r.maxBlocks) * kLanes;
  for (int k = r.blocks; k < padded; ++k) ClearChainEntry(r, k);
  r.spares = 0;
  for (int s = r.maxBlocks - 1; s >= r.blocks; --s) r.spare[r.spares++] = static_cast<u16>(s);
}

bool SamePixel(const u8* a, const u8* b) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }

// Rows of at most this many runs of one brightness are held in runs (a row that comes to have
// more goes on in blocks).
constexpr int kMostRuns = 256;
static_assert(ChunksFor(kMostRuns + 2) <= 255);

// What the picks can do in a row.
enum class RowKind {
  kUnchanged,  // wherever a pixel differs from the one before it, that one is darker: a pick
               // passes only pixels equal to its own and stops at a darker one
  kFewRuns,  // a few runs of one brightness: held in runs
  kAny,
};

// Takes the row's pixels (from the end backwards when `reversed`), lays them out and tells what
// its picks can do.
RowKind LayOutRow(BlockedRow& r, const u8 FAR* row, bool reversed) {
  const int width = r.width;
  if (reversed) {
    for (int i = 0; i < width; ++i)
      std::memcpy(r.pixels + i * kPixelBytes, row + (width - 1 - i) * kPixelBytes, kPixelBytes);
  } else {
    std::memcpy(r.pixels, row, static_cast<size_t>(width) * kPixelBytes);
  }
  const u8* pixels = r.pixels;
  for (int i = 0; i < width; ++i) {
    r.flatBright[i] = Brightness(pixels + i * kPixelBytes);
    r.flatPlace[i] = static_cast<u16>(i);
  }
  bool changes = false;
  int runs = 1;
  for (int i = 1; i < width; ++i) {
    changes |= r.flatBright[i - 1] >= r.flatBright[i] && !SamePixel(pixels + (i - 1) * kPixelBytes, pixels + i * kPixelBytes);
    runs += r.flatBright[i] != r.flatBright[i - 1];
  }
  if (!changes) return RowKind::kUnchanged;
  if (runs <= kMostRuns) return RowKind::kFewRuns;
  LayOutFlatRow(r);
  return RowKind::kAny;
}

// Writes the row's pixels back in row order (reversed: from the end of the row backwards).
void WriteOutRow(const BlockedRow& r, u8 FAR* row, bool reversed) {
  for (int k = 0; k < r.blocks; ++k) {
    const u16* place = BlockPlace(r, k);
    for (int j = 0; j < r.size[k]; ++j) {
      const int at = r.start[k] + j;
      std::memcpy(row + (reversed ? r.width - 1 - at : at) * kPixelBytes, r.pixels + place[j] * kPixelBytes, kPixelBytes);
    }
  }
}

// The block holding row position col: the last whose start is not beyond it.
int BlockOf(const BlockedRow& r, int col) { return CountNotAbove(r.start, r.chunks, static_cast<u16>(col)) - 1; }

// Takes item i out of block k, moving the items on its shorter side. The block's darkest value
// stays as it was, a bound below its items that CarryTowardsStart renews when it finds it out of
// date.
void TakeFromBlock(BlockedRow& r, int k, int i) {
  u16* bright = BlockBright(r, k);
  u16* place = BlockPlace(r, k);
  const int size = r.size[k];
  if (2 * i < size) {
    MoveUpSpillingBelow(bright, 0, i);
    MoveUpSpillingBelow(place, 0, i);
    ++r.head[k];
  } else {
    MoveDownSpillingAbove(bright, i, size - 1);
    MoveDownSpillingAbove(place, i, size - 1);
  }
  r.size[k] = static_cast<u16>(size - 1);
}

// Puts an item of brightness b into block k at place i, moving the items on its shorter side
// where the slot has room there (it always has on one side: a block holds at most half a slot).
void PutIntoBlock(BlockedRow& r, int k, int i, u16 b, u16 place) {
  u16* bright = BlockBright(r, k);
  u16* places = BlockPlace(r, k);
  const int size = r.size[k];
  const bool roomBelow = r.head[k] > 0, roomAbove = r.head[k] + size < kSlotRoom;
  if (roomBelow && (2 * i < size || !roomAbove)) {
    MoveDownSpillingBelow(bright - 1, 0, i);
    MoveDownSpillingBelow(places - 1, 0, i);
    --r.head[k];
    --bright;
    --places;
  } else {
    MoveUpSpillingAbove(bright, i, size);
    MoveUpSpillingAbove(places, i, size);
  }
  bright[i] = b;
  places[i] = place;
  r.size[k] = static_cast<u16>(size + 1);
  if (b < r.darkest[k]) r.darkest[k] = b;
}

// Takes chain entry k out (its block holds no items, or they have moved to the block before
// it) and gives its slot back.
void DropBlock(BlockedRow& r, int k) {
  r.spare[r.spares++] = r.slot[k];
  const size_t after = static_cast<size_t>(r.blocks - k - 1) * sizeof(u16);
  for (u16* chain : {r.start, r.size, r.darkest, r.slot, r.head}) std::memmove(chain + k, chain + k + 1, after);
  SetBlockCount(r, r.blocks - 1);
  ClearChainEntry(r, r.blocks);
}

// Block k and the one after it together hold at most kBlockItems: both go into block k's slot,
// centred, and the other leaves the chain.
void MergeWithNext(BlockedRow& r, int k) {
  const int size = r.size[k], next = r.size[k + 1];
  const u16 head = CentredHead(size + next);
  for (u16* items : {r.bright, r.place}) {
    u16* base = items + size_t{r.slot[k]} * kSlotStride + kLanes;
    std::memmove(base + head, base + r.head[k], static_cast<size_t>(size) * sizeof(u16));
    std::memcpy(base + head + size, items + BlockOffset(r, k + 1), static_cast<size_t>(next) * sizeof(u16));
  }
  r.head[k] = head;
  r.size[k] = static_cast<u16>(size + next);
  r.darkest[k] = std::min(r.darkest[k], r.darkest[k + 1]);
  DropBlock(r, k + 1);
}

// Splits the full block k, its upper half going into a spare slot as the block after it.
void SplitBlock(BlockedRow& r, int k) {
  const size_t after = static_cast<size_t>(r.blocks - k - 1) * sizeof(u16);
  for (u16* chain : {r.start, r.size, r.darkest, r.slot, r.head}) std::memmove(chain + k + 2, chain + k + 1, after);
  SetBlockCount(r, r.blocks + 1);
  constexpr int kHalf = kBlockRoom / 2;
  r.slot[k + 1] = r.spare[--r.spares];
  r.head[k + 1] = CentredHead(kHalf);
  std::memcpy(BlockBright(r, k + 1), BlockBright(r, k) + kHalf, kHalf * sizeof(u16));
  std::memcpy(BlockPlace(r, k + 1), BlockPlace(r, k) + kHalf, kHalf * sizeof(u16));
  r.start[k + 1] = static_cast<u16>(r.start[k] + kHalf);
  r.size[k] = r.size[k + 1] = kHalf;
  r.darkest[k] = DarkestOf(BlockBright(r, k), kHalf);
  r.darkest[k + 1] = DarkestOf(BlockBright(r, k + 1), kHalf);
}

// The block the pixel left joins a neighbour when the two fit in one, or leaves the chain when
// it is empty, so that any two neighbouring blocks hold more than kBlockItems.
void MendAfterTaking(BlockedRow& r, int from) {
  if (r.size[from - 1] + r.size[from] <= kBlockItems) {
    MergeWithNext(r, from - 1);
  } else if (from + 1 < r.blocks && r.size[from] + r.size[from + 1] <= kBlockItems) {
    MergeWithNext(r, from);
  } else if (r.size[from] == 0) {
    DropBlock(r, from);
  }
}

// One pick at row position col, travelling towards the row's start.
void CarryTowardsStart(BlockedRow& r, int col) {
  const int from = BlockOf(r, col);
  const int at = col - r.start[from];
  const u16* bright = BlockBright(r, from);
  const u16 b = bright[at];
  const u16 place = BlockPlace(r, from)[at];
  // A block whose darkest is not below the pixel holds no stop.
  const int darker = r.darkest[from] < b ? LastBelow(bright, at, b) : -1;
  if (darker >= 0 || from == 0) {
    // The stop is in the pick's own block: the items between move one place on, in place.
    if (darker + 1 == at) return;
    MoveItem<1>(BlockBright(r, from), static_cast<i16>(at), static_cast<i16>(darker + 1));
    MoveItem<1>(BlockPlace(r, from), static_cast<i16>(at), static_cast<i16>(darker + 1));
    return;
  }
  // The run reaches past the block's start: the first block back with a darker item holds the
  // stop, after its last darker item; without one the pixel goes to the row's start.
  int to = from, atTo = 0;
  for (;;) {
    to = LastBelow(r.darkest, to, b);
    if (to < 0) {
      to = 0;
      break;
    }
    atTo = LastBelow(BlockBright(r, to), r.size[to], b) + 1;
    if (atTo > 0) break;
    // The block's darker items have all left it: its bound is renewed, and the search goes on.
    r.darkest[to] = DarkestOf(BlockBright(r, to), r.size[to]);
  }
  TakeFromBlock(r, from, at);
  PutIntoBlock(r, to, atTo, b, place);
  AddOneWithin(r.start, to + 1, from);
  MendAfterTaking(r, from);
  if (r.size[to] == kBlockRoom) SplitBlock(r, to);
}

// ---- Rows in runs -------------------------------------------------------------------------------
//
// Where a pick stops depends only on the brightness along the row, never on the colours, and a
// pick changes that brightness only by moving its own pixel; among the pixels of its
// brightness, the picked one moves before all those it passes and the others keep their order.
// So a row of a few long stretches of one brightness (bars, flat areas, the steps of a
// gradient) is held as those runs, with the pixels of each brightness in a list of their own in
// row order: a pick finds its run and the run it stops after, moves the run boundaries between,
// and moves one entry within its brightness's list. A brightness whose pixels are all of one
// colour leaves its list as it is. The runs are written out, or laid out in blocks when they
// grow too many, by taking each brightness's list in order.

// The runs of the row's brightness (flatBright), and each brightness's list.
void LayOutRuns(BlockedRow& r) {
  const int width = r.width;
  int runs = 0;
  for (int i = 0; i < width; ++i) {
    if (i > 0 && r.flatBright[i] == r.flatBright[i - 1]) continue;
    r.runLevel[runs] = r.flatBright[i];
    r.runStart[runs] = static_cast<u16>(i);
    ++runs;
  }
  r.runs = runs;
  const int room = RunRoomFor(width);
  for (int k = runs; k < room; ++k) r.runLevel[k] = kNoPixel;
  r.runStart[runs] = static_cast<u16>(width);
  for (int k = runs + 1; k < room; ++k) r.runStart[k] = kNoPixel;
  // Each brightness's room follows those of the brightness values met before it; its list
  // starts in the middle.
  std::memset(r.levelCount, 0, kLevels * sizeof(u16));
  std::memset(r.levelCursor, 0, kLevels * sizeof(u16));
  std::memset(r.levelMixed, 0, kLevels);
  for (int k = 0; k < runs; ++k) r.levelCount[r.runLevel[k]] = static_cast<u16>(r.levelCount[r.runLevel[k]] + r.runStart[k + 1] - r.runStart[k]);
  int next = 0;
  for (int k = 0; k < runs; ++k) {
    const u16 level = r.runLevel[k];
    if (r.levelCursor[level] == kNoPixel) continue;  // already placed
    r.levelRoom[level] = static_cast<u16>(next);
    r.levelBase[level] = static_cast<u16>(next + r.levelCount[level] / 2);
    next += 2 * r.levelCount[level];
    r.levelCursor[level] = kNoPixel;
  }
  for (int k = 0; k < runs; ++k) r.levelCursor[r.runLevel[k]] = 0;
  for (int k = 0; k < runs; ++k) {
    const u16 level = r.runLevel[k];
    u16* entries = r.list + r.levelBase[level];
    const int at = r.levelCursor[level], begin = r.runStart[k], end = r.runStart[k + 1];
    for (int i = begin; i < end; ++i) entries[at + i - begin] = static_cast<u16>(i);
    const u8* first = r.pixels + entries[0] * kPixelBytes;
    bool mixed = false;
    for (int i = begin; i < end; ++i) mixed |= !SamePixel(r.pixels + i * kPixelBytes, first);
    r.levelMixed[level] |= mixed;
    r.levelCursor[level] = static_cast<u16>(at + end - begin);
  }
}

// Calls visit(position, brightness, place) for each pixel of a row held in runs, in row order.
template <typename Visit>
void ForEachRunPixel(BlockedRow& r, Visit visit) {
  for (int k = 0; k < r.runs; ++k) r.levelCursor[r.runLevel[k]] = r.levelBase[r.runLevel[k]];
  for (int k = 0; k < r.runs; ++k) {
    const u16 level = r.runLevel[k];
    const u16* entries = r.list + r.levelCursor[level];
    const int begin = r.runStart[k], end = r.runStart[k + 1];
    for (int i = begin; i < end; ++i) visit(i, level, entries[i - begin]);
    r.levelCursor[level] = static_cast<u16>(r.levelCursor[level] + end - begin);
  }
}

// Writes a row held in runs back in row order (reversed: from the end of the row backwards).
void WriteOutRuns(BlockedRow& r, u8 FAR* row, bool reversed) {
  const int last = r.width - 1;
  ForEachRunPixel(r, [&](int i, u16, u16 place) {
    std::memcpy(row + (reversed ? last - i : i) * kPixelBytes, r.pixels + place * kPixelBytes, kPixelBytes);
  });
}

// Lays out a row held in runs in blocks.
void BlocksFromRuns(BlockedRow& r) {
  ForEachRunPixel(r, [&](int i, u16 level, u16 place) {
    r.flatBright[i] = level;
    r.flatPlace[i] = place;
  });
  LayOutFlatRow(r);
}

// Moves entry k of brightness b's list to place `to` (to < k), the entries between moving one
// place on. Either those between move up, or those before `to` and those after k move down,
// whichever are fewer: into the room before the list, which is centred in its room again when
// that runs out.
void MoveInList(BlockedRow& r, u16 b, int k, int to) {
  const int count = r.levelCount[b];
  u16* entries = r.list + r.levelBase[b];
  if (k - to <= to + count - 1 - k) {
    MoveItem<1>(entries, static_cast<i16>(k), static_cast<i16>(to));
    return;
  }
  if (r.levelBase[b] == r.levelRoom[b]) {
    r.levelBase[b] = static_cast<u16>(r.levelRoom[b] + count / 2);
    std::memmove(r.list + r.levelBase[b], entries, static_cast<size_t>(count) * sizeof(u16));
    entries = r.list + r.levelBase[b];
  }
  const u16 item = entries[k];
  std::memmove(entries - 1, entries, static_cast<size_t>(to) * sizeof(u16));
  std::memmove(entries + k, entries + k + 1, static_cast<size_t>(count - 1 - k) * sizeof(u16));
  entries[to - 1] = item;
  --r.levelBase[b];
}

// The pixels of brightness b in runs [0, end).
int LevelItemsBefore(const BlockedRow& r, int end, u16 b) {
  Lanes sum{};
  const i16 level = static_cast<i16>(b);
  for (int base = 0; base < end; base += kLanes) {
    const Lanes index = kLaneIndex + static_cast<i16>(base);
    const Lanes lengths = LoadLanes(r.runStart + base + 1) - LoadLanes(r.runStart + base);
    sum += lengths & ((LoadLanes(r.runLevel + base) == level) & (index < static_cast<i16>(end)));
  }
  int total = 0;
  for (int j = 0; j < kLanes; ++j) total += static_cast<u16>(sum[j]);
  return total;
}

// A run of brightness `level` from row position `start` on goes in before run `at`.
void InsertRun(BlockedRow& r, int at, u16 level, u16 start) {
  std::memmove(r.runLevel + at + 1, r.runLevel + at, static_cast<size_t>(r.runs - at) * sizeof(u16));
  std::memmove(r.runStart + at + 1, r.runStart + at, static_cast<size_t>(r.runs + 1 - at) * sizeof(u16));
  r.runLevel[at] = level;
  r.runStart[at] = start;
  ++r.runs;
}

// Run `at` leaves the row; the run before it reaches to the next start.
void RemoveRun(BlockedRow& r, int at) {
  std::memmove(r.runLevel + at, r.runLevel + at + 1, static_cast<size_t>(r.runs - at - 1) * sizeof(u16));
  std::memmove(r.runStart + at, r.runStart + at + 1, static_cast<size_t>(r.runs - at) * sizeof(u16));
  --r.runs;
  r.runLevel[r.runs] = kNoPixel;
  r.runStart[r.runs + 1] = kNoPixel;
}

// One pick at row position col of a row held in runs, travelling towards the row's start.
void CarryInRuns(BlockedRow& r, int col) {
  const int from = CountNotAbove(r.runStart, ChunksFor(r.runs + 1), static_cast<u16>(col)) - 1;
  const u16 b = r.runLevel[from];
  const int at = col - r.runStart[from];
  // Every run between the one the pixel stops after and its own is at least as bright.
  const int stop = LastBelow(r.runLevel, from, b);
  const int first = stop + 1;
  if (r.levelMixed[b]) {
    const int k = LevelItemsBefore(r, from, b) + at;
    const int to = first == from ? k - at : LevelItemsBefore(r, first, b);
    if (to != k) MoveInList(r, b, k, to);
  }
  if (first == from) return;  // it passes only pixels of its own run
  // The runs passed, and the pixels of its own run before it, move one place on.
  int own = from;
  if (r.runLevel[first] == b) {
    AddOneWithin(r.runStart, first + 1, from);  // the first run passed takes the pixel
  } else {
    const u16 place = r.runStart[first];
    AddOneWithin(r.runStart, first, from);
    InsertRun(r, first, b, place);
    ++own;
  }
  if (r.runStart[own] == r.runStart[own + 1]) {
    RemoveRun(r, own);
    if (r.runLevel[own - 1] == r.runLevel[own]) RemoveRun(r, own);  // its neighbours join
  }
}

// A movable block, locked; null (and nothing kept) when either step fails.
void* LockNewBlock(DWORD bytes, HGLOBAL* handle) {
  *handle = GlobalAlloc(GMEM_MOVEABLE, bytes);
  if (*handle == 0) return nullptr;
  void* p = GlobalLock(*handle);
  if (p == nullptr) {
    GlobalFree(*handle);
    *handle = 0;
  }
  return p;
}

void FreeBlock(HGLOBAL handle) {
  if (handle == 0) return;
  GlobalUnlock(handle);
  GlobalFree(handle);
}

// ---- Picks in row order -------------------------------------------------------------------------
//
// A pick works only within its own row, so picks in different rows never meet: drawn ahead and
// sorted by row (each row's picks in the order they were drawn), the rows can be worked one
// after the other, each staying in the cache, with the same result as in the order of drawing.

// Eight successive states of the generator, stepped eight draws at a time: lane j holds the
// state of draw n + j.
struct RandomLanes {
  static constexpr int kCount = 8;
  u32 state[kCount];
};

// The generator's step x -> multiplier x + increment, taken some number of times over.
struct Steps {
  u32 multiplier, increment;
};

// `count` steps of the generator, by squaring the step.
constexpr Steps StepsOf(uint64_t count) {
  Steps power{kRandomMultiplier, kRandomIncrement}, total{1, 0};
  for (; count != 0; count >>= 1) {
    if ((count & 1) != 0) total = {total.multiplier * power.multiplier, total.increment * power.multiplier + power.increment};
    power = {power.multiplier * power.multiplier, power.increment * power.multiplier + power.increment};
  }
  return total;
}
constexpr Steps kLaneStep = StepsOf(RandomLanes::kCount);
static_assert(StepsOf(1).multiplier == kRandomMultiplier && StepsOf(1).increment == kRandomIncrement);

// The lanes of the first eight draws after seeding with `seed`.
RandomLanes StartLanes(u32 seed) {
  RandomLanes lanes;
  u32 state = seed;
  for (u32& lane : lanes.state) {
    state = state * kRandomMultiplier + kRandomIncrement;
    lane = state;
  }
  return lanes;
}

// The draws of the lanes, then the lanes moved on by eight draws.
void NextDraws(RandomLanes& lanes, u16 out[RandomLanes::kCount]) {
  for (int j = 0; j < RandomLanes::kCount; ++j) {
    out[j] = static_cast<u16>((lanes.state[j] >> 16) & 0x7FFF);
    lanes.state[j] = lanes.state[j] * kLaneStep.multiplier + kLaneStep.increment;
  }
}

u16 ScaleDraw(u16 draw, i16 count) { return static_cast<u16>((u32{draw} * static_cast<u32>(count)) >> 15); }

// Calls visit(col, row) for each of `picks` picks in the order drawn, from the seed.
template <typename Visit>
void DrawPicks(u32 seed, u32 picks, i16 width, i16 height, Visit visit) {
  RandomLanes lanes = StartLanes(seed);
  u16 draws[RandomLanes::kCount];
  constexpr u32 kPicksPerStep = RandomLanes::kCount / 2;
  for (u32 pick = 0; pick < picks; pick += kPicksPerStep) {
    NextDraws(lanes, draws);
    const u32 here = picks - pick < kPicksPerStep ? picks - pick : kPicksPerStep;
    for (u32 j = 0; j < here; ++j) visit(ScaleDraw(draws[2 * j], width), ScaleDraw(draws[2 * j + 1], height));
  }
}

// The generator's state after `steps` more draws from `state`.
u32 JumpAhead(u32 state, uint64_t steps) {
  const Steps jump = StepsOf(steps);
  return state * jump.multiplier + jump.increment;
}

// The columns of all picks grouped by row: row r's are cols[starts[r]] .. cols[starts[r + 1] - 1].
struct PicksByRow {
  u32* starts;  // height + 1 entries
  u16* cols;
};

// The picks are drawn in `parts` stretches of the sequence side by side, each stretch starting
// from the generator jumped ahead to it: each counts its picks in every row (`counts`, height + 1
// entries per part), the counts give every stretch its places in each row after those of the
// stretches before it, and each stretch draws again into its places, so that every row holds
// its picks in the order drawn.
struct PickSort {
  u32 seed, picks;
  i16 width, height;
  int parts;
  u32* counts;
};

u32 FirstPickOf(const PickSort& sort, int part) {
  return static_cast<u32>(uint64_t{sort.picks} * static_cast<uint64_t>(part) / static_cast<uint64_t>(sort.parts));
}

template <typename Visit>
void DrawPart(const PickSort& sort, int part, Visit visit) {
  const u32 first = FirstPickOf(sort, part), end = FirstPickOf(sort, part + 1);
  DrawPicks(JumpAhead(sort.seed, 2 * uint64_t{first}), end - first, sort.width, sort.height, visit);
}

void SortPicks(const PickSort& sort, const PicksByRow& sorted) {
  const size_t rows = static_cast<size_t>(sort.height) + 1;
  ForEachRowBand(sort.parts, sort.parts, [&](int, int, int part) {
    u32* counts = sort.counts + rows * static_cast<size_t>(part);
    std::memset(counts, 0, rows * sizeof(u32));
    DrawPart(sort, part, [&](u16, u16 row) { ++counts[row]; });
  });
  // Each part's count of a row becomes the place of its first pick in the row.
  u32 place = 0;
  for (size_t row = 0; row < rows - 1; ++row) {
    sorted.starts[row] = place;
    for (int part = 0; part < sort.parts; ++part) {
      u32& count = sort.counts[rows * static_cast<size_t>(part) + row];
      const u32 here = count;
      count = place;
      place += here;
    }
  }
  sorted.starts[rows - 1] = place;
  ForEachRowBand(sort.parts, sort.parts, [&](int, int, int part) {
    u32* places = sort.counts + rows * static_cast<size_t>(part);
    DrawPart(sort, part, [&](u16 col, u16 row) { sorted.cols[places[row]++] = col; });
  });
}

// Copies every source row into its destination row; false when a row is missing.
bool CopyRows(const RenderJob FAR* job) {
  const RowTable src = Shell()->srcRows;
  const RowTable dst = Shell()->dstRows;
  for (i16 row = 0; row < job->height; ++row) {
    const RowPointer s = GetRowPointer(src, row);
    const RowPointer d = GetRowPointer(dst, row);
    if (s == nullptr || d == nullptr) return false;
    std::memcpy(d, s, static_cast<size_t>(job->rowBytes));
  }
  return true;
}

// Checks the radio button of a direction; a stored value other than 1 or 2 checks neither.
void ShowDirection(HWND hDlg, i16 direction) {
  CheckRadioButton(hDlg, IDC_TO_LEFT, IDC_TO_RIGHT, kDirectionButtonBase + direction);
}

// ---- The routines -------------------------------------------------------------------------------

BOOL CALLBACK StaggerDialogHook(HWND hDlg, UINT msg, WPARAM wParam, LPARAM) {
  auto* edited = reinterpret_cast<StaggerParams*>(editedParams);
  auto* other = reinterpret_cast<StaggerParams*>(otherParams);
  switch (msg) {
    case WM_INITDIALOG:
      SetFocus(GetDlgItem(hDlg, IDC_TO_LEFT));
      startShown = 1;
      ShowDirection(hDlg, edited->direction);
      return 0;
    case WM_COMMAND:
      switch (wParam) {
        case IDOK:
        case IDCANCEL:
          return EndEffectDialog(hDlg, wParam);
        case IDC_TO_LEFT:
        case IDC_TO_RIGHT: {
          // Not animated: both keys take the choice.
          const i16 direction = static_cast<i16>(wParam - kDirectionButtonBase);
          edited->direction = direction;
          other->direction = direction;
          CheckRadioButton(hDlg, IDC_TO_LEFT, IDC_TO_RIGHT, wParam);
          return 1;
        }
        case IDC_HELP:
          return OpenEffectHelp(hDlg, ThisPlugin().helpContext);
      }
      return 0;
  }
  return 0;
}

// The picks in the order drawn, one draw at a time, reading the brightness from the pixels.
void CarryInDrawnOrder(const RenderJob FAR* job, int step) {
  const i16 width = job->width, height = job->height;
  const RowTable dst = Shell()->dstRows;
  const u32 picks = static_cast<u32>(width) * static_cast<u32>(height);
  for (u32 pick = 0; pick < picks; ++pick) {
    const i16 col = static_cast<i16>(RandomBelow(width));
    const i16 row = static_cast<i16>(RandomBelow(height));
    const RowPointer d = GetRowPointer(dst, row);
    if (d == nullptr) continue;
    CarryPixel(d, width, col, step);
  }
}

// The picks of rows first, first + every, first + 2 every ..., row by row, each row held in
// blocks (in `blocks`, room for one row) while its picks go.
void CarryRows(const RenderJob FAR* job, int step, const PicksByRow& picks, u8* blocks, int first, int every) {
  const i16 width = job->width;
  const RowTable dst = Shell()->dstRows;
  const bool reversed = step > 0;
  BlockedRow held = BlockedRowAt(blocks, width);
  for (int row = first; row < job->height; row += every) {
    const u32 begin = picks.starts[row], end = picks.starts[row + 1];
    if (begin == end) continue;
    const RowPointer d = GetRowPointer(dst, static_cast<i16>(row));
    if (d == nullptr) continue;
    const RowKind kind = LayOutRow(held, d, reversed);
    if (kind == RowKind::kUnchanged) continue;
    auto colOf = [&](u32 pick) { return reversed ? width - 1 - picks.cols[pick] : picks.cols[pick]; };
    u32 pick = begin;
    if (kind == RowKind::kFewRuns) {
      LayOutRuns(held);
      for (; pick < end && held.runs <= kMostRuns; ++pick) CarryInRuns(held, colOf(pick));
      if (pick == end) {
        WriteOutRuns(held, d, reversed);
        continue;
      }
      BlocksFromRuns(held);
    }
    for (; pick < end; ++pick) CarryTowardsStart(held, colOf(pick));
    WriteOutRow(held, d, reversed);
  }
}

StatusCode CALLBACK StaggerRender(RenderJob FAR* job) {
  StaggerParams params;
  std::memcpy(&params, job->params, sizeof params);
  const u32 seed = GetCalendarSeconds() & 0xFFFF;
  SeedRandom(seed);
  if (!CopyRows(job)) return StatusDone;

  const i16 width = job->width;
  const i16 height = job->height;
  if (width <= 0 || height <= 0) return StatusDone;
  const int step = params.direction == kToLeft ? +1 : -1;
  const u32 picks = static_cast<u32>(width) * static_cast<u32>(height);

  // Room to hold one row in blocks, and the picks sorted by row (with the counts of the sort's
  // parts); without memory for either the picks go in the order drawn, reading the pixels.
  // Rows with their picks sorted out are independent of each other: they go in bands, each
  // band with room for a row of its own. Band k takes every row k + j x bands, so that the
  // costly and the cheap parts of a picture spread over all of them.
  const int bands = PlanRowBands(height);
  const DWORD rowBytes = BlockedRowBytes(width);
  HGLOBAL rowsBlock = 0, picksBlock = 0;
  u8* rows = static_cast<u8*>(LockNewBlock(static_cast<DWORD>(bands) * rowBytes, &rowsBlock));
  const uint64_t startsBytes = (uint64_t{static_cast<u16>(height)} + 1) * sizeof(u32);
  const uint64_t countsBytes = startsBytes * static_cast<uint64_t>(bands);
  const uint64_t picksBytes = startsBytes + countsBytes + uint64_t{picks} * sizeof(u16);
  void* picksMemory = rows != nullptr && picksBytes <= 0xFFFFFFFFu
                          ? LockNewBlock(static_cast<DWORD>(picksBytes), &picksBlock)
                          : nullptr;
  if (picksMemory != nullptr) {
    u8* memory = static_cast<u8*>(picksMemory);
    const PicksByRow sorted{reinterpret_cast<u32*>(memory), reinterpret_cast<u16*>(memory + startsBytes + countsBytes)};
    SortPicks(PickSort{seed, picks, width, height, bands, reinterpret_cast<u32*>(memory + startsBytes)}, sorted);
    ForEachRowBand(bands, bands, [&](int, int, int band) {
      CarryRows(job, step, sorted, rows + static_cast<size_t>(band) * rowBytes, band, bands);
    });
  } else {
    CarryInDrawnOrder(job, step);
  }
  FreeBlock(picksBlock);
  FreeBlock(rowsBlock);
  return StatusDone;
}

}  // namespace

const EffectDescriptor kEffect = {
    .library = "stagger",
    .defaultParams = &kDefaultParams,
    .dialogHook = StaggerDialogHook,
    .paneHook = nullptr,
    .interpolate = CopyStartKey,
    .render = StaggerRender,
};
