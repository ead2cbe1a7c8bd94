// Stagger: scatters pixels along their rows. As many times as the picture has pixels, a randomly
// picked pixel is carried along its row past every neighbour that is at least as bright and
// stops at the first darker one; each neighbour it passes moves one place the other way.
// Direction 1 carries the picked pixel right (bright pixels drift left), direction 2 carries it
// left (bright pixels drift right). The direction is not animated: every frame takes the Start
// key, and the dialog always edits the Start key.
#include <cstdint>
#include <cstring>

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
u32 randomState = 0;

void SeedRandom(u32 seed) { randomState = seed; }

u16 NextRandom() {
  randomState = randomState * 214013u + 2531011u;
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

// The same from a row of kept brightness values (the sums of each pixel's bytes), compared 16
// at a time.
typedef u16 Lanes16 __attribute__((vector_size(32)));
typedef uint64_t Lanes64 __attribute__((vector_size(32)));
constexpr int kLanes = 16;

// Whether any of `blocks` x 16 values is below `bright`.
template <int Blocks>
bool AnyDarker(const u16* values, u16 bright) {
  Lanes16 darker{};
  for (int k = 0; k < Blocks; ++k) {
    Lanes16 block;
    std::memcpy(&block, values + k * kLanes, sizeof block);
    darker |= reinterpret_cast<Lanes16>(block < bright);
  }
  const Lanes64 any = reinterpret_cast<Lanes64>(darker);
  return (any[0] | any[1] | any[2] | any[3]) != 0;
}

// Runs of 64 values first, then of 16, then one by one.
__attribute__((target_clones("avx2", "default")))
i16 StopInBrightness(const u16* values, i16 width, i16 col, int step, u16 bright) {
  constexpr int kWide = 4 * kLanes;
  if (step > 0) {
    int next = col + 1;
    while (next + kWide <= width && !AnyDarker<4>(values + next, bright)) next += kWide;
    while (next + kLanes <= width && !AnyDarker<1>(values + next, bright)) next += kLanes;
    while (next < width && values[next] >= bright) ++next;
    return static_cast<i16>(next - 1);
  }
  int next = col - 1;
  while (next + 1 >= kWide && !AnyDarker<4>(values + next + 1 - kWide, bright)) next -= kWide;
  while (next + 1 >= kLanes && !AnyDarker<1>(values + next + 1 - kLanes, bright)) next -= kLanes;
  while (next >= 0 && values[next] >= bright) --next;
  return static_cast<i16>(next + 1);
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

// One pick in a row; `brightness` is the row's kept brightness values, or null to read them
// from the pixels.
void CarryPixel(u8 FAR* row, u16* brightness, i16 width, i16 col, int step) {
  i16 end;
  if (brightness != nullptr) {
    end = StopInBrightness(brightness, width, col, step, brightness[col]);
  } else {
    end = StopInRow(row, width, col, step, Brightness(row + col * kPixelBytes));
  }
  if (end == col) return;
  MoveItem<kPixelBytes>(row, col, end);
  if (brightness != nullptr) MoveItem<1>(brightness, col, end);
}

// The brightness values of one row.
void MeasureRow(const u8 FAR* pixels, i16 width, u16* out) {
  for (i16 col = 0; col < width; ++col) out[col] = Brightness(pixels + col * kPixelBytes);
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

struct LaneStep {
  u32 multiplier, increment;
};

// The generator's step taken `steps` times over: x -> a x + c composed with itself.
constexpr LaneStep Jump(int steps) {
  LaneStep jump{1, 0};
  for (int k = 0; k < steps; ++k) jump = {jump.multiplier * 214013u, jump.increment * 214013u + 2531011u};
  return jump;
}
constexpr LaneStep kLaneStep = Jump(RandomLanes::kCount);

// The lanes of the first eight draws after seeding with `seed`.
RandomLanes StartLanes(u32 seed) {
  RandomLanes lanes;
  u32 state = seed;
  for (u32& lane : lanes.state) {
    state = state * 214013u + 2531011u;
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

// The columns of all picks grouped by row: row r's are cols[starts[r]] .. cols[starts[r + 1] - 1].
struct PicksByRow {
  u32* starts;  // height + 1 entries
  u16* cols;
};

// Counts the picks of each row, then draws them again into their rows' places.
void SortPicks(u32 seed, u32 picks, i16 width, i16 height, const PicksByRow& sorted) {
  u32* starts = sorted.starts;
  std::memset(starts, 0, (static_cast<size_t>(height) + 1) * sizeof(u32));
  DrawPicks(seed, picks, width, height, [&](u16, u16 row) { ++starts[row + 1]; });
  for (i16 row = 0; row < height; ++row) starts[row + 1] += starts[row];
  // starts[row] serves as row's cursor while the columns go in, and ends at row + 1's start.
  DrawPicks(seed, picks, width, height, [&](u16 col, u16 row) { sorted.cols[starts[row]++] = col; });
  for (i16 row = height; row > 0; --row) starts[row] = starts[row - 1];
  starts[0] = 0;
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
    CarryPixel(d, nullptr, width, col, step);
  }
}

// The picks of rows first .. first + count - 1, row by row, the row's brightness kept beside
// its pixels (in `brightness`, room for one row) and moved with them.
void CarryRows(const RenderJob FAR* job, int step, const PicksByRow& picks, u16* brightness, int first,
               int count) {
  const i16 width = job->width;
  const RowTable dst = Shell()->dstRows;
  for (int row = first; row < first + count; ++row) {
    const u32 begin = picks.starts[row], end = picks.starts[row + 1];
    if (begin == end) continue;
    const RowPointer d = GetRowPointer(dst, static_cast<i16>(row));
    if (d == nullptr) continue;
    MeasureRow(d, width, brightness);
    for (u32 pick = begin; pick < end; ++pick)
      CarryPixel(d, brightness, width, static_cast<i16>(picks.cols[pick]), step);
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

  // One row of brightness values, and the picks sorted by row; without memory for either the
  // picks go in the order drawn, reading the pixels.
  // Rows with their picks sorted out are independent of each other: they go in bands, each
  // band with a brightness row of its own.
  const int bands = PlanRowBands(height);
  HGLOBAL brightnessBlock = 0, picksBlock = 0;
  u16* brightness = static_cast<u16*>(
      LockNewBlock(static_cast<DWORD>(bands) * static_cast<DWORD>(width) * sizeof(u16), &brightnessBlock));
  const DWORD startsBytes = (static_cast<DWORD>(height) + 1) * sizeof(u32);
  const uint64_t picksBytes = uint64_t{startsBytes} + uint64_t{picks} * sizeof(u16);
  void* picksMemory = brightness != nullptr && picksBytes <= 0xFFFFFFFFu
                          ? LockNewBlock(static_cast<DWORD>(picksBytes), &picksBlock)
                          : nullptr;
  if (picksMemory != nullptr) {
    const PicksByRow sorted{static_cast<u32*>(picksMemory),
                            reinterpret_cast<u16*>(static_cast<u8*>(picksMemory) + startsBytes)};
    SortPicks(seed, picks, width, height, sorted);
    ForEachRowBand(height, bands, [&](int first, int count, int band) {
      CarryRows(job, step, sorted, brightness + static_cast<size_t>(band) * static_cast<size_t>(width), first, count);
    });
  } else {
    CarryInDrawnOrder(job, step);
  }
  FreeBlock(picksBlock);
  FreeBlock(brightnessBlock);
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
