// Stagger: scatters pixels along their rows. As many times as the picture has pixels, a randomly
// picked pixel is carried along its row past every neighbour that is at least as bright and
// stops at the first darker one; each neighbour it passes moves one place the other way.
// Direction 1 carries the picked pixel right (bright pixels drift left), direction 2 carries it
// left (bright pixels drift right). The direction is not animated: every frame takes the Start
// key, and the dialog always edits the Start key.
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
u16 RandomBelow(i16 count) { return static_cast<u16>((u32{NextRandom()} * static_cast<u32>(count)) >> 15); }

// ---- Pixel travel -------------------------------------------------------------------------------

u16 Brightness(const u8 FAR* pixel) { return static_cast<u16>(pixel[0] + pixel[1] + pixel[2]); }

// Carries the pixel at col along the row one place at a time (step +1 or -1) while the next
// neighbour is at least as bright, each neighbour moving one place back. The travelling pixel
// is the one compared at every step, so the run ends at the first neighbour darker than it: the
// passed neighbours move as one block and the pixel lands after them.
void CarryPixel(u8 FAR* row, i16 width, i16 col, int step) {
  const u8 FAR* picked = row + col * kPixelBytes;
  const u16 bright = Brightness(picked);
  i16 end = col;
  if (step > 0) {
    while (end < width - 1 && Brightness(row + (end + 1) * kPixelBytes) >= bright) ++end;
  } else {
    while (end > 0 && Brightness(row + (end - 1) * kPixelBytes) >= bright) --end;
  }
  if (end == col) return;
  u8 pixel[kPixelBytes];
  std::memcpy(pixel, picked, kPixelBytes);
  if (step > 0) {
    std::memmove(row + col * kPixelBytes, row + (col + 1) * kPixelBytes, size_t(end - col) * kPixelBytes);
  } else {
    std::memmove(row + (end + 1) * kPixelBytes, row + end * kPixelBytes, size_t(col - end) * kPixelBytes);
  }
  std::memcpy(row + end * kPixelBytes, pixel, kPixelBytes);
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
  const u32 picks = static_cast<u32>(width) * static_cast<u32>(height);
  for (u32 pick = 0; pick < picks; ++pick) {
    const i16 col = static_cast<i16>(RandomBelow(width));
    const i16 row = static_cast<i16>(RandomBelow(height));
    const RowPointer d = GetRowPointer(dst, row);
    if (d != nullptr) CarryPixel(d, width, col, step);
  }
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
