// Stagger: scatters pixels along their rows. As many times as the picture has pixels, a randomly
// picked pixel is carried along its row past every neighbour that is at least as bright and
// stops at the first darker one; each neighbour it passes moves one place the other way.
// Direction 1 carries the picked pixel right (bright pixels drift left), direction 2 carries it
// left (bright pixels drift right). The direction is not animated: every frame takes the Start
// key, and the dialog always edits the Start key.
#include <cstdint>
#include <cstring>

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

// The brightness of every pixel of the destination, row by row from the top, in a locked
// movable block; null when there is no memory for it (the picks then read the pixels).
u16* KeepBrightness(const RenderJob FAR* job, HGLOBAL* handle) {
  const DWORD count = static_cast<DWORD>(job->width) * static_cast<DWORD>(job->height);
  *handle = GlobalAlloc(GMEM_MOVEABLE, count * sizeof(u16));
  if (*handle == 0) return nullptr;
  u16* values = static_cast<u16*>(GlobalLock(*handle));
  if (values == nullptr) {
    GlobalFree(*handle);
    *handle = 0;
    return nullptr;
  }
  for (i16 row = 0; row < job->height; ++row) {
    const u8 FAR* pixels = GetRowPointer(Shell()->dstRows, row);
    u16* out = values + static_cast<DWORD>(row) * static_cast<DWORD>(job->width);
    for (i16 col = 0; col < job->width; ++col) out[col] = Brightness(pixels + col * kPixelBytes);
  }
  return values;
}

void FreeBrightness(HGLOBAL handle) {
  if (handle == 0) return;
  GlobalUnlock(handle);
  GlobalFree(handle);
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

StatusCode CALLBACK StaggerRender(RenderJob FAR* job) {
  StaggerParams params;
  std::memcpy(&params, job->params, sizeof params);
  SeedRandom(GetCalendarSeconds() & 0xFFFF);
  if (!CopyRows(job)) return StatusDone;

  const i16 width = job->width;
  const i16 height = job->height;
  if (width <= 0 || height <= 0) return StatusDone;
  const int step = params.direction == kToLeft ? +1 : -1;
  const RowTable dst = Shell()->dstRows;
  // Kept beside the pixels so that a pick reads one value per neighbour; moved with them.
  HGLOBAL brightnessBlock = 0;
  u16* brightness = KeepBrightness(job, &brightnessBlock);
  const u32 picks = static_cast<u32>(width) * static_cast<u32>(height);
  for (u32 pick = 0; pick < picks; ++pick) {
    const i16 col = static_cast<i16>(RandomBelow(width));
    const i16 row = static_cast<i16>(RandomBelow(height));
    const RowPointer d = GetRowPointer(dst, row);
    if (d == nullptr) continue;
    u16* rowBrightness =
        brightness ? brightness + static_cast<DWORD>(row) * static_cast<DWORD>(width) : nullptr;
    CarryPixel(d, rowBrightness, width, col, step);
  }
  FreeBrightness(brightnessBlock);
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
