// Monochrome: every pixel keeps only its brightness (a weighted grey), which becomes the value
// of a colour with the hue and saturation of the key's tint. The tint is chosen in the dialog
// with the colour chooser or picked from the Original pane with the eyedropper.
#include <cstddef>
#include <cstring>

#include "shell/bands.h"
#include "shell/shell.h"
#include "tone_rows.h"

namespace {

// ---- Parameter block ------------------------------------------------------------------------

#pragma pack(push, 1)
struct MonochromeParams {
  u32 color;  // the tint as a COLORREF: byte 0 red, 1 green, 2 blue, 3 not used
};

// A colour as hue (degrees 0..360, kUndefinedHue for a grey), saturation and value (0..255).
struct HsvColor {
  i16 hue;
  i16 saturation;
  i16 value;
};
#pragma pack(pop)
static_assert(sizeof(MonochromeParams) == 4);
static_assert(offsetof(MonochromeParams, color) == 0);
static_assert(sizeof(HsvColor) == 6);
static_assert(offsetof(HsvColor, hue) == 0);
static_assert(offsetof(HsvColor, saturation) == 2);
static_assert(offsetof(HsvColor, value) == 4);

// ---- Defaults and constants -------------------------------------------------------------------

constexpr MonochromeParams kDefaultParams{0x7F7F7F7Fu};

constexpr i16 kUndefinedHue = 0x7FFF;
constexpr u16 kColorBytes = 3;  // the animated bytes of the tint; byte 3 is not

enum : u16 {
  IDC_TINT_LABEL = 280,
  IDC_TINT_SWATCH = 281,
};
constexpr u16 kSwatchMode = 1;  // a filled rectangle (hatched while disabled)

u32 EditedColor() {
  u32 color;
  std::memcpy(&color, editedParams, sizeof color);
  return color;
}

void StoreEditedColor(u32 color) { std::memcpy(editedParams, &color, sizeof color); }

// ---- Colour conversions -------------------------------------------------------------------------

// The hue of a colour whose maximum, middle and minimum bytes stand at the given positions
// (0, 1, 2 in the roles red, green, blue); d = max - min is above 0.
i16 HueOf(int maxAt, int midAt, u16 max, u16 mid, u16 min) {
  const u16 d = static_cast<u16>(max - min);
  const u16 rising = static_cast<u16>(((mid - min) * 60u + d / 2u) / d);
  const u16 falling = static_cast<u16>(((max - mid) * 60u + d / 2u) / d);
  if (maxAt == 0) return static_cast<i16>(midAt == 1 ? rising : 300 + falling);
  if (maxAt == 1) return static_cast<i16>(midAt == 0 ? 60 + falling : 120 + rising);
  return static_cast<i16>(midAt == 1 ? 180 + falling : 240 + rising);
}

void MonochromeRgbToHsv(HsvColor FAR* out, const u8 FAR* in) {
  // The larger of bytes 0 and 2 (byte 0 on a tie) is the maximum candidate; byte 1 takes the
  // maximum only when greater than it, the minimum only when less than the other one.
  int maxAt = in[0] >= in[2] ? 0 : 2;
  int minAt = 2 - maxAt;
  int midAt = 1;
  if (in[1] > in[maxAt]) {
    midAt = maxAt;
    maxAt = 1;
  } else if (in[1] < in[minAt]) {
    midAt = minAt;
    minAt = 1;
  }
  const u16 max = in[maxAt], mid = in[midAt], min = in[minAt];

  out->value = static_cast<i16>(max);
  if (max == min) {
    out->saturation = 0;
    out->hue = kUndefinedHue;
    return;
  }
  out->saturation = static_cast<i16>(((max - min) * 255u + max / 2u) / max);
  out->hue = HueOf(maxAt, midAt, max, mid, min);
}

void MonochromeHsvToRgb(u8 FAR* out, const HsvColor FAR* in) {
  const u16 value = static_cast<u16>(in->value);
  if (in->hue == kUndefinedHue || in->saturation == 0) {
    out[0] = out[1] = out[2] = static_cast<u8>(value);
    return;
  }
  i16 hue = in->hue;
  if (hue > 360) {
    hue = static_cast<i16>(hue - 360);
  } else if (hue < 0) {
    hue = static_cast<i16>(hue + 360);
  }
  const u16 h = static_cast<u16>(hue);
  const u16 chroma = static_cast<u16>((static_cast<u32>(static_cast<u16>(in->saturation)) * value + 127u) / 255u);
  const u16 low = static_cast<u16>(value - chroma);
  const u16 ramp = static_cast<u16>((static_cast<u32>(chroma) * (h % 60u) + 30u) / 60u);
  u16 q0, q1, q2;
  switch (h / 60u) {
    case 0:
    case 6: q0 = value; q1 = low + ramp; q2 = low; break;
    case 1: q0 = value - ramp; q1 = value; q2 = low; break;
    case 2: q0 = low; q1 = value; q2 = low + ramp; break;
    case 3: q0 = low; q1 = value - ramp; q2 = value; break;
    case 4: q0 = low + ramp; q1 = low; q2 = value; break;
    case 5: q0 = value; q1 = low; q2 = value - ramp; break;
    // A hue still outside 0..419 after its one correction has no sector: a grey of the value.
    default: q0 = q1 = q2 = value; break;
  }
  out[0] = static_cast<u8>(q0);
  out[1] = static_cast<u8>(q1);
  out[2] = static_cast<u8>(q2);
}


// The shades of one tint as arithmetic of the grey (value), as MonochromeHsvToRgb computes them:
// in each sector of 60 degrees one byte is the value, one the value less the chroma, and the
// third moves between them by the ramp.
ShadeArithmetic ShadeArithmeticOf(const HsvColor& tint) {
  ShadeArithmetic form{};
  if (tint.hue == kUndefinedHue || tint.saturation == 0) return form;
  i16 hue = tint.hue;
  if (hue > 360) {
    hue = static_cast<i16>(hue - 360);
  } else if (hue < 0) {
    hue = static_cast<i16>(hue + 360);
  }
  const u16 h = static_cast<u16>(hue);
  // Per sector: which bytes lose the chroma, and the ramp's sign on each byte.
  struct Sector {
    bool lessChroma[3];
    i8 rampSign[3];
  };
  constexpr Sector kSectors[7] = {
      {{false, true, true}, {0, 1, 0}},  {{false, false, true}, {-1, 0, 0}}, {{true, false, true}, {0, 0, 1}},
      {{true, false, false}, {0, -1, 0}}, {{true, true, false}, {1, 0, 0}},  {{false, true, false}, {0, 0, -1}},
      {{false, true, true}, {0, 1, 0}},
  };
  const u16 sector = static_cast<u16>(h / 60u);
  // A hue without a sector gives greys of the value.
  if (sector > 6) return form;
  form.saturation = static_cast<u8>(tint.saturation);
  form.rampStep = static_cast<u8>(h % 60u);
  for (int k = 0; k < 3; ++k) {
    form.lessChroma[k] = kSectors[sector].lessChroma[k];
    form.rampSign[k] = kSectors[sector].rampSign[k];
  }
  return form;
}

// ---- Dialog --------------------------------------------------------------------------------

void PaintSwatch(HDC hdc, HWND hDlg, u32 color) {
  PaintColorSwatch(hdc, hDlg, IDC_TINT_SWATCH, color, kSwatchMode);
}

// Repaints the swatch on a device context of the dialog; 0 when none can be had.
bool RepaintSwatch(HWND hDlg, u32 color) {
  const HDC hdc = GetDC(hDlg);
  if (hdc == 0) return false;
  PaintSwatch(hdc, hDlg, color);
  ReleaseDC(hDlg, hdc);
  return true;
}

bool PointInSwatch(HWND hDlg, LPARAM lParam) {
  RECT rect{};
  GetDlgItemInnerRect(hDlg, IDC_TINT_SWATCH, &rect);
  const int x = static_cast<i16>(LOWORD(lParam));
  const int y = static_cast<i16>(HIWORD(lParam));
  return x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom;
}

// Mouse over the dialog: the pointing hand over the swatch, where a click opens the colour
// chooser; the arrow elsewhere.
BOOL TrackSwatchMouse(HWND hDlg, UINT msg, LPARAM lParam) {
  if (!PointInSwatch(hDlg, lParam)) {
    SetCursor(LoadCursor(0, IDC_ARROW));
    return 1;
  }
  SetCursor(LoadCursor(Shell()->hInstance, MAKEINTRESOURCE(IDC_POINT_HAND)));
  if (msg != WM_LBUTTONDOWN) return 1;
  COLORREF chosen = 0;
  if (ChooseEffectColor(hDlg, EditedColor(), &chosen) != 1) return 1;
  // A colour that cannot be shown is not taken.
  if (!RepaintSwatch(hDlg, chosen)) return 0;
  StoreEditedColor(chosen);
  return 1;
}

BOOL PaintDialog(HWND hDlg) {
  PAINTSTRUCT ps;
  const HDC hdc = BeginPaint(hDlg, &ps);
  PaintSwatch(hdc, hDlg, EditedColor());
  EndPaint(hDlg, &ps);
  return 1;
}

BOOL MonochromeCommand(HWND hDlg, u16 id, LPARAM lParam) {
  switch (id) {
    case IDOK:
    case IDCANCEL:
      return EndEffectDialog(hDlg, id);
    case IDC_HELP:
      return OpenEffectHelp(hDlg, ThisPlugin().helpContext);
    case CMD_COLOR_PICKED:
      StoreEditedColor(static_cast<u32>(lParam));
      RepaintSwatch(hDlg, EditedColor());
      return 0;
    case IDC_START_KEY:
    case IDC_END_KEY:
      if (SwitchShownKey(id, sizeof(MonochromeParams)) != 0) RepaintSwatch(hDlg, EditedColor());
      return 0;
  }
  return 0;
}

// ---- Pane hook ---------------------------------------------------------------------------------

// The Original pane as last painted with a picture record; a paint without one keeps it.
PaneImage FAR* pickPane = nullptr;

bool IsPreviewPaneWindow(HWND hwnd) { return GetWindowWord(hwnd, 0) == 1; }

i16 PickPaneColor(HWND hwnd, LPARAM lParam) {
  if (IsPreviewPaneWindow(hwnd)) return -1;
  // Before the first paint, or while the pane has no picture, there is nothing to pick.
  if (pickPane == nullptr || pickPane->header == nullptr) return 0;
  u16 red = 0, green = 0, blue = 0;
  if (PickPreviewPixel(&red, &green, &blue, static_cast<i16>(LOWORD(lParam)),
                       static_cast<i16>(HIWORD(lParam)), pickPane->header) == 1) {
    SendMessage(GetParent(hwnd), WM_COMMAND, CMD_COLOR_PICKED, RGB(red, green, blue));
  }
  return 0;
}

// ---- The four routines -----------------------------------------------------------------------

BOOL CALLBACK MonochromeDialogHook(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_PAINT:
      return PaintDialog(hDlg);
    case WM_INITDIALOG:
      SetFocus(GetDlgItem(hDlg, IDOK));
      startShown = 1;
      RepaintSwatch(hDlg, EditedColor());
      return 0;
    case WM_COMMAND:
      return MonochromeCommand(hDlg, static_cast<u16>(wParam), lParam);
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
      return TrackSwatchMouse(hDlg, msg, lParam);
  }
  return 0;
}

// The eyedropper on the Original pane: the dropper cursor, and a click sends the colour under
// it to the dialog.
i16 CALLBACK MonochromePaneHook(HWND hwnd, UINT msg, WPARAM, LPARAM lParam) {
  switch (msg) {
    case WM_PAINT:
      if (PaneImage FAR* pane = PaneImageFromLParam(lParam)) pickPane = pane;
      return 0;
    case WM_SETCURSOR:
      if (IsPreviewPaneWindow(hwnd)) return -1;
      SetCursor(LoadCursor(Shell()->hInstance, MAKEINTRESOURCE(IDC_EYEDROPPER)));
      return 0;
    case WM_LBUTTONDOWN:
      return PickPaneColor(hwnd, lParam);
    default:
      return -1;
  }
}

// The Start key's tint; between two keys each colour byte moves from the Start toward the End
// value and byte 3 becomes 0.
void FAR* CALLBACK MonochromeInterpolate(void FAR* out, u32 frame, u32 frameCount) {
  const u8 FAR* start = StartKeyBlock();
  const u8 FAR* end = EndKeyBlock();
  u8 FAR* bytes = static_cast<u8 FAR*>(out);
  std::memcpy(bytes, start, sizeof(MonochromeParams));
  if (frameCount == 1) return out;
  for (u16 k = 0; k < kColorBytes; ++k) {
    bytes[k] = static_cast<u8>(InterpolateField(start[k], end[k], frame, frameCount));
  }
  bytes[kColorBytes] = 0;
  return out;
}

StatusCode CALLBACK MonochromeRender(RenderJob FAR* job) {
  u32 color;
  std::memcpy(&color, job->params, sizeof color);
  // The tint in picture order (blue, green, red): both conversions take their first byte as
  // red, so the result, written in picture order, has the tint's own hue.
  const u8 tintBytes[3] = {GetBValue(color), GetGValue(color), GetRValue(color)};
  HsvColor tint;
  MonochromeRgbToHsv(&tint, tintBytes);

  // The hue and saturation are the same for every pixel, so each of the 256 greys has one
  // result: converted once here, looked up per pixel.
  Shades shades;
  for (u16 grey = 0; grey < 256; ++grey) {
    const HsvColor shade{tint.hue, tint.saturation, static_cast<i16>(grey)};
    MonochromeHsvToRgb(shades.bytes[grey], &shade);
    shades.bytes[grey][3] = 0;
  }

  const ShadeMap map = ChooseShadeMap(shades, ShadeArithmeticOf(tint));

  const RowTable src = Shell()->srcRows;
  const RowTable dst = Shell()->dstRows;
  const i16 width = job->width;
  ClaimDestination(job);
  ForEachRowBand(job->height, PlanRowBands(job->height), [&](int first, int count, int) {
    // Bottom row first: the bottom-up picture walked forwards through memory.
    for (int row = first + count - 1; row >= first; --row)
      ShadeRow(GetRowPointer(dst, static_cast<i16>(row)), GetRowPointer(src, static_cast<i16>(row)),
               width, map);
  });
  return 0;
}

}  // namespace

const EffectDescriptor kEffect = {
    .library = "mono",
    .defaultParams = &kDefaultParams,
    .dialogHook = MonochromeDialogHook,
    .paneHook = MonochromePaneHook,
    .interpolate = MonochromeInterpolate,
    .render = MonochromeRender,
    .claimsDestination = true,
};
