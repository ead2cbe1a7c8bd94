// Brightness & Contrast: brightness, contrast and gamma of the picture, for the master (all
// channels) and separately for red, green and blue. Each of the four slots of the tone table
// engine gets a levels curve from its brightness and contrast, shaped by a gamma curve from its
// gamma position; every byte passes its channel's table, then the master's.
//
// The dialog edits one channel at a time: brightness and contrast as integer edits with
// sliders and spin buttons, the gamma as a two-decimal edit (shown as 1 / exponent) with a
// slider and a plain spin button.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "hostlibs/pk3dui.h"
#include "shell/shell.h"
#include "tone_dialog.h"
#include "tone_table.h"

namespace {

// ---- Parameter block ------------------------------------------------------------------------

constexpr i16 ChannelMaster = 0;
constexpr i16 ChannelRed = 1;
constexpr i16 ChannelBlue = 3;
constexpr i16 kChannelCount = 4;   // Master, Red, Green, Blue
constexpr i16 kChannelArrays = 5;  // the fifth entry is carried and never used

#pragma pack(push, 1)
struct BrightContrastParams {
  u32 reserved;
  i16 channel;                          // the channel the dialog shows
  i16 brightness[kChannelArrays];       // -100..100
  i16 contrast[kChannelArrays];         // -100..100
  i16 reservedWords[kChannelArrays];    // loaded by the render, never used
  i16 gammaPos[kChannelArrays];         // 1..254, 128 neutral
  LevelsCurve levels[kChannelArrays];   // working storage, recomputed by every render
  double exponent[kChannelArrays];      // gamma exponent; the dialog shows 1 / exponent
};
#pragma pack(pop)
static_assert(sizeof(BrightContrastParams) == 106);
static_assert(offsetof(BrightContrastParams, channel) == 4);
static_assert(offsetof(BrightContrastParams, brightness) == 6);
static_assert(offsetof(BrightContrastParams, contrast) == 16);
static_assert(offsetof(BrightContrastParams, reservedWords) == 26);
static_assert(offsetof(BrightContrastParams, gammaPos) == 36);
static_assert(offsetof(BrightContrastParams, levels) == 46);
static_assert(offsetof(BrightContrastParams, exponent) == 66);

// ---- Defaults and constants -----------------------------------------------------------------

constexpr BrightContrastParams kDefaultParams{
    0,
    ChannelMaster,
    {50, 0, 0, 0, 0},
    {0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0},
    {128, 128, 128, 128, 0},
    {{0, 255, 0, 255}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
    {1.4, 1.0, 1.0, 1.0, 1.0},
};
constexpr i16 kBlockSize = sizeof(BrightContrastParams);

enum : u16 {
  IDC_CHANNEL_COMBO = 200,
  IDC_BRIGHTNESS_EDIT = 210,
  IDC_CONTRAST_EDIT = 211,
  IDC_GAMMA_EDIT = 212,
  IDC_BRIGHTNESS_SLIDER = 260,
  IDC_CONTRAST_SLIDER = 261,
  IDC_GAMMA_SLIDER = 262,
  IDC_BRIGHTNESS_SPIN = 270,
  IDC_CONTRAST_SPIN = 271,
  IDC_GAMMA_SPIN = 272,
};
enum : u16 {
  IDS_VALUE_RANGE = 330,
  IDS_FIRST_CHANNEL_NAME = 331,  // "Master", "Red", "Green", "Blue"
  IDS_GAMMA_RANGE = 335,
};

constexpr i16 kValueMinimum = -100;
constexpr i16 kValueMaximum = 100;
constexpr i16 kGammaPosMinimum = 1;
constexpr i16 kGammaPosMaximum = 254;
// Gamma as typed (1 / exponent), and the wider range the spin button steps in.
constexpr float kGammaMinimum = 0.01f;
constexpr float kGammaMaximum = 7.99f;
constexpr float kSpinGammaMinimum = 0.001f;
constexpr float kSpinGammaMaximum = 7.999f;
constexpr float kGammaStep = 0.01f;
constexpr i16 kGammaDecimals = 2;
constexpr int kTextSize = 128;

BrightContrastParams ReadParams(const void FAR* block) {
  BrightContrastParams p;
  std::memcpy(&p, block, sizeof p);
  return p;
}

void WriteParams(void FAR* block, const BrightContrastParams& p) {
  std::memcpy(block, &p, sizeof p);
}

bool InRange(i16 v, i16 lo, i16 hi) { return v >= lo && v <= hi; }
i16 Clamp(i16 v, i16 lo, i16 hi) { return v < lo ? lo : v > hi ? hi : v; }

// ---- Engine state of this effect ------------------------------------------------------------

i16 loadedBrightness[kChannelArrays] = {};
i16 loadedContrast[kChannelArrays] = {};
i16 loadedReserved[kChannelArrays] = {};

void BrightContrastLoadParams(RenderJob FAR* job) {
  const BrightContrastParams p = ReadParams(job->params);
  toneTables.currentSlot = p.channel;
  std::memcpy(toneTables.levels, p.levels, sizeof toneTables.levels);
  std::memcpy(toneTables.exponent, p.exponent, sizeof toneTables.exponent);
  std::memcpy(loadedBrightness, p.brightness, sizeof loadedBrightness);
  std::memcpy(loadedContrast, p.contrast, sizeof loadedContrast);
  std::memcpy(loadedReserved, p.reservedWords, sizeof loadedReserved);
}

// A percentage -100..100 scaled to -127..127: trunc(v x 128 / 100), with +-128 pulled in.
int ScalePercent(i16 percent) {
  const int scaled = static_cast<i16>(percent * 128) / 100;
  if (scaled == -128) return -127;
  if (scaled == 128) return 127;
  return scaled;
}

// The levels curve of one brightness and contrast. Raised (or neutral) contrast maps the input
// range [c - b, 255 - c - b] onto 0..255; lowered contrast maps 0..255 onto
// [-c + b, 255 + c + b]. Where that line leaves 0..255 it is cut off, the cut point staying on
// the line. Divisions truncate toward zero.
LevelsCurve ComputeLevelsCurve(int b, int c) {
  int inBlack = 0, inWhite = 255, outBlack = 0, outWhite = 255;
  if (c >= 0) {
    const int w = 255 - 2 * c;
    inBlack = c - b;
    inWhite = 255 - c - b;
    if (inBlack < 0) {
      outBlack = (w / 2 + 255 * -inBlack) / w;
      inBlack = 0;
    }
    if (inWhite > 255) {
      outWhite = 255 - (255 * (inWhite - 255) + w / 2) / w;
      inWhite = 255;
    }
  } else {
    const int s = 255 + 2 * c;
    outBlack = -c + b;
    outWhite = 255 + c + b;
    if (outBlack < 0) {
      inBlack = (s / 2 + 255 * -outBlack) / s;
      outBlack = 0;
    }
    if (outWhite > 255) {
      inWhite = 255 - (255 * (outWhite - 255) + s / 2) / s;
      outWhite = 255;
    }
  }
  return {static_cast<u8>(inBlack), static_cast<u8>(inWhite), static_cast<u8>(outBlack),
          static_cast<u8>(outWhite)};
}

void BrightContrastComputeLevels(i16 formatCode) {
  const i16 oneTable = formatCode == kOneTableFormat ? 1 : 0;
  const i16 loadedSlot = toneTables.currentSlot;
  for (i16 slot = 0; slot < kToneSlots; ++slot) {
    toneTables.currentSlot = slot;
    toneTables.levels[slot] = ComputeLevelsCurve(ScalePercent(loadedBrightness[slot]),
                                                 ScalePercent(loadedContrast[slot]));
    BuildSlotGammaTable(formatCode, oneTable);
    BuildSlotLevelsTable(formatCode, oneTable);
  }
  toneTables.currentSlot = loadedSlot;
}

// The status of a frame's block: only the shown channel is checked. A stored channel that
// names no entry of the arrays is checked as the Master.
StatusCode CheckShownChannel(const BrightContrastParams& p) {
  const i16 ch = InRange(p.channel, 0, kChannelArrays - 1) ? p.channel : ChannelMaster;
  if (!InRange(p.brightness[ch], kValueMinimum, kValueMaximum) ||
      !InRange(p.contrast[ch], kValueMinimum, kValueMaximum))
    return IDS_VALUE_RANGE;
  if (!InRange(p.gammaPos[ch], kGammaPosMinimum, kGammaPosMaximum)) return IDS_GAMMA_RANGE;
  return 0;
}

// Red and blue exchanged: the picture's bytes are blue, green, red, so from here on index k is
// engine slot k.
void SwapRedAndBlue(BrightContrastParams& p) {
  if (p.channel == ChannelRed)
    p.channel = ChannelBlue;
  else if (p.channel == ChannelBlue)
    p.channel = ChannelRed;
  std::swap(p.brightness[ChannelRed], p.brightness[ChannelBlue]);
  std::swap(p.contrast[ChannelRed], p.contrast[ChannelBlue]);
  std::swap(p.gammaPos[ChannelRed], p.gammaPos[ChannelBlue]);
}

// Slots 0..3 take their exponents from their gamma positions, clamped into 1..254. Brightness
// and contrast of the channels not checked are held to -100..100 too, so that every curve
// keeps black at or below white.
void PrepareSlots(BrightContrastParams& p) {
  for (i16 k = 0; k < kToneSlots; ++k) {
    p.brightness[k] = Clamp(p.brightness[k], kValueMinimum, kValueMaximum);
    p.contrast[k] = Clamp(p.contrast[k], kValueMinimum, kValueMaximum);
    p.gammaPos[k] = Clamp(p.gammaPos[k], kGammaPosMinimum, kGammaPosMaximum);
    p.exponent[k] = GammaPosToExponent(p.gammaPos[k]);
  }
}

// ---- Dialog: decimal text -------------------------------------------------------------------

// The value with exactly `decimals` digits after the point, rounded to the nearest (halves away
// from zero), "0" before the point below 1 and "-" in front of a negative value.
void BrightContrastFormatReal(char FAR* out, float value, i16 decimals) {
  const int digits = decimals < 0 ? 0 : decimals > 9 ? 9 : decimals;
  const double magnitude = std::fabs(static_cast<double>(value));
  const double scale = std::pow(10.0, digits);
  const char* sign = value < 0 ? "-" : "";
  // Beyond what a 64-bit integer holds (or not a number) the library's conversion speaks.
  if (!(magnitude * scale < 9.0e15)) {
    std::snprintf(out, kTextSize, "%.*f", digits, static_cast<double>(value));
    return;
  }
  const long long units = static_cast<long long>(std::floor(magnitude * scale + 0.5));
  const long long divisor = static_cast<long long>(scale);
  if (digits == 0)
    std::snprintf(out, kTextSize, "%s%lld", sign, units);
  else
    std::snprintf(out, kTextSize, "%s%lld.%0*lld", sign, units / divisor, digits, units % divisor);
}

// 1 when the text has only digits, "+", "-" and "." and a decimal conversion takes all of it.
i16 BrightContrastParseReal(const char FAR* text, float FAR* out) {
  if (text[0] == '\0') return 0;
  for (const char FAR* c = text; *c != '\0'; ++c) {
    const bool allowed = (*c >= '0' && *c <= '9') || *c == '+' || *c == '-' || *c == '.';
    if (!allowed) return 0;
  }
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  if (end == text || *end != '\0') return 0;
  *out = static_cast<float>(value);
  return 1;
}

// ---- Dialog ---------------------------------------------------------------------------------

// 1 while the hook writes the edit itself.
u16 brightnessGuard = 0;
u16 contrastGuard = 0;
u16 gammaGuard = 0;

BrightContrastParams EditedParams() { return ReadParams(editedParams); }
void StoreEdited(const BrightContrastParams& p) { WriteParams(editedParams, p); }

// The channel the dialog edits; the reload keeps it within 0..3.
i16 EditedChannel() {
  const i16 channel = EditedParams().channel;
  return InRange(channel, ChannelMaster, kChannelCount - 1) ? channel : ChannelMaster;
}

float ShownGamma(double exponent) { return static_cast<float>(1.0 / exponent); }

void SetEditText(HWND hDlg, u16 id, const char* text, u16* guard) {
  if (guard != nullptr) *guard = 1;
  SetDlgItemText(hDlg, id, text);
  if (guard != nullptr) *guard = 0;
}

// Edit 212 shows a gamma exponent as 1 / exponent with two decimals.
void ShowGamma(HWND hDlg, double exponent, u16* guard) {
  char text[kTextSize] = {};
  BrightContrastFormatReal(text, ShownGamma(exponent), kGammaDecimals);
  SetEditText(hDlg, IDC_GAMMA_EDIT, text, guard);
}

void SelectEditRange(HWND hDlg, u16 id, u16 start, u16 end) {
  SetFocus(GetDlgItem(hDlg, id));
  SendDlgItemMessage(hDlg, id, EM_SETSEL, 0, MAKELONG(start, end));
}

// Gamma positions of channels 0..3 follow the stored exponents (0 becomes 1); a stored
// brightness or contrast of the shown channel outside -100..100 becomes -100; a stored channel
// outside 0..3 (which no list entry shows) becomes the Master.
void NormaliseEditedKey() {
  BrightContrastParams p = EditedParams();
  if (!InRange(p.channel, ChannelMaster, kChannelCount - 1)) p.channel = ChannelMaster;
  for (i16 k = 0; k < kChannelCount; ++k) {
    const i16 position = ExponentToGammaPos(p.exponent[k]);
    p.gammaPos[k] = position == 0 ? 1 : position;
  }
  const i16 c = p.channel;
  if (!InRange(p.brightness[c], kValueMinimum, kValueMaximum)) p.brightness[c] = kValueMinimum;
  if (!InRange(p.contrast[c], kValueMinimum, kValueMaximum)) p.contrast[c] = kValueMinimum;
  StoreEdited(p);
}

BOOL ReloadControls(HWND hDlg) {
  NormaliseEditedKey();
  const BrightContrastParams p = EditedParams();
  const i16 c = p.channel;
  ReloadValueEdit(hDlg, IDC_BRIGHTNESS_SPIN, IDC_BRIGHTNESS_EDIT, kValueMinimum, kValueMaximum,
                  p.brightness[c], &brightnessGuard);
  ReloadValueEdit(hDlg, IDC_CONTRAST_SPIN, IDC_CONTRAST_EDIT, kValueMinimum, kValueMaximum,
                  p.contrast[c], &contrastGuard);
  MoveFieldSlider(hDlg, IDC_GAMMA_SLIDER, p.gammaPos[c]);
  ShowGamma(hDlg, p.exponent[c], &gammaGuard);
  SendDlgItemMessage(hDlg, IDC_CHANNEL_COMBO, CB_SETCURSEL, static_cast<WPARAM>(c), 0);
  return 0;
}

// Every control shows the chosen channel, sliders included.
void ShowChannel(HWND hDlg) {
  const BrightContrastParams p = EditedParams();
  const i16 c = EditedChannel();
  MoveFieldSlider(hDlg, IDC_BRIGHTNESS_SLIDER, p.brightness[c]);
  SetEditValueGuarded(hDlg, IDC_BRIGHTNESS_EDIT, p.brightness[c], TRUE, &brightnessGuard);
  MoveFieldSlider(hDlg, IDC_CONTRAST_SLIDER, p.contrast[c]);
  SetEditValueGuarded(hDlg, IDC_CONTRAST_EDIT, p.contrast[c], TRUE, &contrastGuard);
  MoveFieldSlider(hDlg, IDC_GAMMA_SLIDER, p.gammaPos[c]);
  ShowGamma(hDlg, p.exponent[c], &gammaGuard);
}

void ChooseChannel(HWND hDlg, i16 channel) {
  BrightContrastParams p = EditedParams();
  p.channel = channel;
  StoreEdited(p);
  ShowChannel(hDlg);
}

// The array behind one of the two integer edits.
i16& ValueOf(BrightContrastParams& p, bool isContrast, i16 c) {
  return isContrast ? p.contrast[c] : p.brightness[c];
}

// Brightness or contrast typed: a signed value in -100..100 is stored and moves the slider; a
// lone "-" becomes -1 with the 1 selected, so the next digit replaces it; anything else is
// refused with message 330 (an empty edit without it).
BOOL ValidateValueEdit(HWND hDlg, LPARAM lParam, u16 editId, u16 sliderId, u16 guard,
                       bool isContrast) {
  if (HIWORD(lParam) != EN_CHANGE) return 0;
  if (guard == 1) return 0;
  BOOL ok = FALSE;
  const i16 value = static_cast<i16>(GetDlgItemInt(hDlg, editId, &ok, TRUE));
  BrightContrastParams p = EditedParams();
  const i16 c = EditedChannel();
  if (ok && InRange(value, kValueMinimum, kValueMaximum)) {
    ValueOf(p, isContrast, c) = value;
    StoreEdited(p);
    MoveFieldSlider(hDlg, sliderId, value);
    return 1;
  }
  if (EditHoldsLoneMinus(hDlg, editId)) {
    ValueOf(p, isContrast, c) = -1;
    StoreEdited(p);
    return ShowMinusOneSelected(hDlg, editId);
  }
  return RefuseEntry(hDlg, editId, IDS_VALUE_RANGE, ValueOf(p, isContrast, c));
}

BOOL TrackValueSlider(HWND hDlg, LPARAM lParam, u16 editId, u16* guard, bool isContrast) {
  BrightContrastParams p = EditedParams();
  i16 value = ValueOf(p, isContrast, EditedChannel());
  TrackFieldSlider(hDlg, lParam, editId, &value, guard);
  ValueOf(p, isContrast, EditedChannel()) = value;
  StoreEdited(p);
  return 0;
}

// Stores a gamma (1 / exponent) for the shown channel and moves slider 262 to its position.
void StoreGamma(HWND hDlg, float gamma, bool moveSlider) {
  BrightContrastParams p = EditedParams();
  const i16 c = EditedChannel();
  p.exponent[c] = 1.0 / static_cast<double>(gamma);
  p.gammaPos[c] = ExponentToGammaPos(p.exponent[c]);
  StoreEdited(p);
  if (moveSlider) MoveFieldSlider(hDlg, IDC_GAMMA_SLIDER, p.gammaPos[c]);
}

double EditedExponent() { return EditedParams().exponent[EditedChannel()]; }

// The gamma typed. An emptied edit shows the stored gamma again (unguarded, so that shown
// two-decimal value is stored); "0", "0." and "0.0" become "0.01" with the typed part kept
// and the rest selected; a gamma in 0.01..7.99 is stored; anything else is refused with 335.
BOOL ValidateGammaEdit(HWND hDlg, LPARAM lParam) {
  if (HIWORD(lParam) != EN_CHANGE) return 0;
  if (gammaGuard == 1) return 0;
  char text[kTextSize] = {};
  GetDlgItemText(hDlg, IDC_GAMMA_EDIT, text, kTextSize);
  if (text[0] == '\0') {
    ShowGamma(hDlg, EditedExponent(), nullptr);
    FocusAndSelectAll(hDlg, IDC_GAMMA_EDIT);
    return 0;
  }
  if (std::strcmp(text, "0") == 0 || std::strcmp(text, "0.") == 0 ||
      std::strcmp(text, "0.0") == 0) {
    const u16 typed = static_cast<u16>(std::strlen(text));
    char shown[kTextSize] = {};
    BrightContrastFormatReal(shown, kGammaMinimum, kGammaDecimals);
    SetEditText(hDlg, IDC_GAMMA_EDIT, shown, nullptr);
    SelectEditRange(hDlg, IDC_GAMMA_EDIT, typed, 4);
    return 0;
  }
  float gamma = 0;
  if (BrightContrastParseReal(text, &gamma) == 1 && gamma >= kGammaMinimum &&
      gamma <= kGammaMaximum) {
    StoreGamma(hDlg, gamma, true);
    return 1;
  }
  ShowStatusMessage(IDS_GAMMA_RANGE);
  ShowGamma(hDlg, EditedExponent(), &gammaGuard);
  FocusAndSelectAll(hDlg, IDC_GAMMA_EDIT);
  return 0;
}

// Slider 262: the edit shows the gamma of each position; the final one is stored.
BOOL TrackGammaSlider(HWND hDlg, LPARAM lParam) {
  const u16 code = LOWORD(lParam);
  const i16 position = static_cast<i16>(HIWORD(lParam));
  gammaGuard = 1;
  if (code == PK_SLIDER_FINAL) {
    BrightContrastParams p = EditedParams();
    const i16 c = EditedChannel();
    p.gammaPos[c] = position;
    p.exponent[c] = GammaPosToExponent(position);
    StoreEdited(p);
    ShowGamma(hDlg, p.exponent[c], nullptr);
  } else {
    ShowGamma(hDlg, GammaPosToExponent(position), nullptr);
  }
  gammaGuard = 0;
  return 0;
}

// Spin 272 steps the shown gamma by 0.01 within 0.001..7.999; the new value is shown unguarded
// so that the edit's handler stores its two-decimal form and moves the slider.
BOOL StepGamma(HWND hDlg, LPARAM lParam) {
  char text[kTextSize] = {};
  GetDlgItemText(hDlg, IDC_GAMMA_EDIT, text, kTextSize);
  float gamma = 0;
  if (BrightContrastParseReal(text, &gamma) == 0) return 0;
  if (gamma < kSpinGammaMinimum || gamma > kSpinGammaMaximum) return 0;
  const float stepped = HIWORD(lParam) == PK_SPIN_UP ? gamma + kGammaStep : gamma - kGammaStep;
  if (stepped > kSpinGammaMaximum || stepped < kSpinGammaMinimum) return 0;
  StoreGamma(hDlg, stepped, false);
  ShowGamma(hDlg, EditedExponent(), nullptr);
  return 1;
}

BOOL BrightContrastCommand(HWND hDlg, WPARAM id, LPARAM lParam) {
  switch (id) {
    case IDOK:
    case IDCANCEL:
      return EndEffectDialog(hDlg, id);
    case IDC_HELP:
      return OpenEffectHelp(hDlg, ThisPlugin().helpContext);
    case IDC_CHANNEL_COMBO:
      return ChannelListNotice(hDlg, IDC_CHANNEL_COMBO, lParam, ChooseChannel);
    case IDC_BRIGHTNESS_EDIT:
      return ValidateValueEdit(hDlg, lParam, IDC_BRIGHTNESS_EDIT, IDC_BRIGHTNESS_SLIDER,
                               brightnessGuard, false);
    case IDC_CONTRAST_EDIT:
      return ValidateValueEdit(hDlg, lParam, IDC_CONTRAST_EDIT, IDC_CONTRAST_SLIDER,
                               contrastGuard, true);
    case IDC_GAMMA_EDIT:
      return ValidateGammaEdit(hDlg, lParam);
    case IDC_BRIGHTNESS_SLIDER:
      return TrackValueSlider(hDlg, lParam, IDC_BRIGHTNESS_EDIT, &brightnessGuard, false);
    case IDC_CONTRAST_SLIDER:
      return TrackValueSlider(hDlg, lParam, IDC_CONTRAST_EDIT, &contrastGuard, true);
    case IDC_GAMMA_SLIDER:
      return TrackGammaSlider(hDlg, lParam);
    case IDC_GAMMA_SPIN:
      return StepGamma(hDlg, lParam);
    case IDC_START_KEY:
    case IDC_END_KEY:
      if (SwitchShownKey(id, kBlockSize) == 0) return 0;
      return ReloadControls(hDlg);
    default:
      return 0;
  }
}

// ---- The four routines ----------------------------------------------------------------------

BOOL CALLBACK BrightContrastDialogHook(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (ClosesDropDown(msg)) {
    CloseOpenDropDown();
    return 0;
  }
  switch (msg) {
    case WM_INITDIALOG:
      startShown = 1;
      SetFocus(GetDlgItem(hDlg, IDC_BRIGHTNESS_EDIT));
      FillChannelList(hDlg, IDC_CHANNEL_COMBO, IDS_FIRST_CHANNEL_NAME);
      return ReloadControls(hDlg);
    case WM_COMMAND:
      return BrightContrastCommand(hDlg, wParam, lParam);
    default:
      return 0;
  }
}

// Brightness, contrast and gamma position of every entry are animated; the channel, the
// exponents and the levels stay the Start key's.
void FAR* CALLBACK BrightContrastInterpolate(void FAR* out, u32 frame, u32 frameCount) {
  std::memcpy(out, StartKeyBlock(), kBlockSize);
  if (frameCount == 1) return out;
  const BrightContrastParams s = ReadParams(StartKeyBlock());
  const BrightContrastParams e = ReadParams(EndKeyBlock());
  BrightContrastParams p = s;
  for (i16 k = 0; k < kChannelArrays; ++k) {
    p.brightness[k] = InterpolateField(s.brightness[k], e.brightness[k], frame, frameCount);
    p.contrast[k] = InterpolateField(s.contrast[k], e.contrast[k], frame, frameCount);
    p.gammaPos[k] = InterpolateField(s.gammaPos[k], e.gammaPos[k], frame, frameCount);
  }
  WriteParams(out, p);
  return out;
}

StatusCode CALLBACK BrightContrastRender(RenderJob FAR* job) {
  BrightContrastParams p = ReadParams(job->params);
  const StatusCode refused = CheckShownChannel(p);
  if (refused != 0) return refused;
  SwapRedAndBlue(p);
  PrepareSlots(p);
  WriteParams(job->params, p);

  const i16 formatCode = job->formatCode;
  const i16 oneTable = formatCode == kOneTableFormat ? 1 : 0;
  if (AllocWorkTables(formatCode, oneTable, WorkTableSets::LevelsAndGamma) == 0) return 0;
  if (AllocFinalTables(formatCode, oneTable) == 0) {
    FreeWorkTables();
    return 0;
  }
  BrightContrastLoadParams(job);
  BrightContrastComputeLevels(formatCode);
  const StatusCode status = ApplyTablesToPicture(job);
  FreeFinalTables();
  FreeWorkTables();
  return status;
}

}  // namespace

const EffectDescriptor kEffect = {
    .library = "bright",
    .defaultParams = &kDefaultParams,
    .dialogHook = BrightContrastDialogHook,
    .paneHook = nullptr,
    .interpolate = BrightContrastInterpolate,
    .render = BrightContrastRender,
    .claimsDestination = true,
};
