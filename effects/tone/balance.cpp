// Color Balance: one value each for red, green and blue shifts the balance of the picture.
// Lowering a channel raises its black point and darkens its middle tones; raising it lowers its
// white point and lightens its middle tones. Each value becomes a levels curve and a gamma
// position of its channel's slot in the tone table engine; the master slot stays the identity.
#include <cstddef>
#include <cstring>
#include <utility>

#include "hostlibs/pk3dui.h"
#include "shell/shell.h"
#include "tone_dialog.h"
#include "tone_table.h"

namespace {

// ---- Parameter block ------------------------------------------------------------------------

#pragma pack(push, 1)
struct ColorBalanceParams {
  u8 reserved0[4];
  i16 channel;  // never edited; loaded as the engine's current slot
  u8 reserved6[6];
  i16 red;      // -128..127
  i16 green;    // -128..127
  i16 blue;     // -128..127
  // Working storage of the engine, carried in the block and rebuilt by every render.
  i16 gammaPos[kToneSlotArrays];
  u8 reserved28[10];
  LevelsCurve levels[kToneSlotArrays];
  double exponent[kToneSlotArrays];
};
#pragma pack(pop)
static_assert(sizeof(ColorBalanceParams) == 98);
static_assert(offsetof(ColorBalanceParams, channel) == 4);
static_assert(offsetof(ColorBalanceParams, red) == 12);
static_assert(offsetof(ColorBalanceParams, green) == 14);
static_assert(offsetof(ColorBalanceParams, blue) == 16);
static_assert(offsetof(ColorBalanceParams, gammaPos) == 18);
static_assert(offsetof(ColorBalanceParams, levels) == 38);
static_assert(offsetof(ColorBalanceParams, exponent) == 58);

// ---- Defaults and constants -----------------------------------------------------------------

constexpr LevelsCurve kIdentityCurve{0, 255, 0, 255};
constexpr i16 kNeutralGammaPos = 128;

constexpr ColorBalanceParams kDefaultParams{
    .reserved0 = {},
    .channel = 0,
    .reserved6 = {},
    .red = 0,
    .green = 0,
    .blue = 0,
    .gammaPos = {kNeutralGammaPos, 0, 0, 0, 0},
    .reserved28 = {},
    .levels = {kIdentityCurve, {}, {}, {}, {}},
    .exponent = {1.0, 1.0, 1.0, 1.0, 1.0},
};
constexpr i16 kBlockSize = sizeof(ColorBalanceParams);

enum : u16 {
  IDC_RED_EDIT = 210,
  IDC_GREEN_EDIT = 211,
  IDC_BLUE_EDIT = 212,
  IDC_RED_SLIDER = 260,
  IDC_GREEN_SLIDER = 261,
  IDC_BLUE_SLIDER = 262,
  IDC_RED_SPIN = 270,
  IDC_GREEN_SPIN = 271,
  IDC_BLUE_SPIN = 272,
};
enum : u16 { IDS_LEVEL_RANGE = 330 };
constexpr i16 kValueMinimum = -128;
constexpr i16 kValueMaximum = 127;
// Added to a value to make it 0..255 for the curve arithmetic.
constexpr i16 kValueOffset = 128;

ColorBalanceParams ReadParams(const void FAR* block) {
  ColorBalanceParams p;
  std::memcpy(&p, block, sizeof p);
  return p;
}

void WriteParams(void FAR* block, const ColorBalanceParams& p) { std::memcpy(block, &p, sizeof p); }

bool InRange(i16 value) { return value >= kValueMinimum && value <= kValueMaximum; }

// ---- Engine state of this effect ------------------------------------------------------------

// What the engine does not hold itself: the gamma positions and the channel values, in slot
// order after the red/blue exchange (slot 1 the blue byte, slot 3 the red byte).
i16 loadedGammaPos[kToneSlotArrays] = {};
i16 loadedValues[kToneSlots] = {};  // index 0 unused (the master takes no value)

void ColorBalanceLoadParams(RenderJob FAR* job) {
  const ColorBalanceParams p = ReadParams(job->params);
  toneTables.currentSlot = p.channel;
  std::memcpy(toneTables.levels, p.levels, sizeof toneTables.levels);
  std::memcpy(loadedGammaPos, p.gammaPos, sizeof loadedGammaPos);
  std::memcpy(toneTables.exponent, p.exponent, sizeof toneTables.exponent);
  loadedValues[1] = p.red;
  loadedValues[2] = p.green;
  loadedValues[3] = p.blue;
}

void ResetSlot(i16 slot) {
  toneTables.levels[slot] = kIdentityCurve;
  loadedGammaPos[slot] = kNeutralGammaPos;
  toneTables.exponent[slot] = 1.0;
}

// A value of 0..255 becomes c = 0..200 (100 neutral): below 100 the black point rises, above
// it the white point falls, and the gamma position moves by 0.6 per step of c.
void SetSlotFromValue(i16 slot, i16 value) {
  const u16 c = static_cast<u16>(static_cast<u16>(value) * 200u / 255u);
  if (c < 100) {
    toneTables.levels[slot].inBlack = static_cast<u8>(99 - c);
  } else {
    toneTables.levels[slot].inWhite = static_cast<u8>(355 - c);
  }
  // Signed division, truncated toward zero: 68..188.
  const i16 position = static_cast<i16>(kNeutralGammaPos + (static_cast<i16>(c) - 100) * 60 / 100);
  loadedGammaPos[slot] = position;
  toneTables.exponent[slot] = GammaPosToExponent(position);
}

void ColorBalanceComputeLevels(i16 formatCode) {
  const i16 oneTable = formatCode == kOneTableFormat ? 1 : 0;
  for (i16 slot = 0; slot < kToneSlotArrays; ++slot) ResetSlot(slot);
  for (i16 slot = 1; slot < kToneSlots; ++slot) SetSlotFromValue(slot, loadedValues[slot]);
  // The master slot is not built: its table stays the identity.
  const i16 kept = toneTables.currentSlot;
  for (i16 slot = 1; slot < kToneSlots; ++slot) {
    toneTables.currentSlot = slot;
    BuildSlotGammaTable(formatCode, oneTable);
    BuildSlotLevelsTable(formatCode, oneTable);
  }
  toneTables.currentSlot = kept;
}

// ---- Dialog ---------------------------------------------------------------------------------

// One edited value: its edit, slider and spin button, its word of the block, and the flag that
// is 1 while the hook writes the edit itself.
struct ValueControls {
  u16 editId;
  u16 sliderId;
  u16 spinId;
  u16 word;
};
constexpr ValueControls kValueControls[] = {
    {IDC_RED_EDIT, IDC_RED_SLIDER, IDC_RED_SPIN, offsetof(ColorBalanceParams, red) / 2},
    {IDC_GREEN_EDIT, IDC_GREEN_SLIDER, IDC_GREEN_SPIN, offsetof(ColorBalanceParams, green) / 2},
    {IDC_BLUE_EDIT, IDC_BLUE_SLIDER, IDC_BLUE_SPIN, offsetof(ColorBalanceParams, blue) / 2},
};
constexpr size_t kValueCount = sizeof kValueControls / sizeof kValueControls[0];
u16 editGuards[kValueCount] = {};

// The index of the value that a control belongs to, or kValueCount.
size_t ValueOfEdit(u16 id) {
  for (size_t k = 0; k < kValueCount; ++k)
    if (kValueControls[k].editId == id) return k;
  return kValueCount;
}

size_t ValueOfSlider(u16 id) {
  for (size_t k = 0; k < kValueCount; ++k)
    if (kValueControls[k].sliderId == id) return k;
  return kValueCount;
}

i16 StoredValue(size_t k) { return ReadBlockWord(editedParams, kValueControls[k].word); }
void StoreValue(size_t k, i16 value) { WriteBlockWord(editedParams, kValueControls[k].word, value); }

// Each edit shows its value; a stored value outside the range becomes -128 in the edited key.
// No slider is moved: each follows its edit's next valid change.
BOOL ReloadControls(HWND hDlg) {
  for (size_t k = 0; k < kValueCount; ++k) {
    const ValueControls& v = kValueControls[k];
    if (!InRange(StoredValue(k))) StoreValue(k, kValueMinimum);
    ReloadValueEdit(hDlg, v.spinId, v.editId, kValueMinimum, kValueMaximum, StoredValue(k), &editGuards[k]);
  }
  return 0;
}

BOOL ValidateValueEdit(HWND hDlg, size_t k, LPARAM lParam) {
  if (HIWORD(lParam) != EN_CHANGE) return 0;
  if (editGuards[k] == 1) return 0;
  const ValueControls& v = kValueControls[k];
  BOOL ok = FALSE;
  const i16 value = static_cast<i16>(GetDlgItemInt(hDlg, v.editId, &ok, TRUE));
  if (ok && InRange(value)) {
    StoreValue(k, value);
    MoveFieldSlider(hDlg, v.sliderId, value);
    return 1;
  }
  // A lone minus sign becomes -1 with the 1 selected.
  if (EditHoldsLoneMinus(hDlg, v.editId)) {
    StoreValue(k, -1);
    return ShowMinusOneSelected(hDlg, v.editId);
  }
  return RefuseEntry(hDlg, v.editId, IDS_LEVEL_RANGE, StoredValue(k));
}

BOOL TrackValueSlider(HWND hDlg, size_t k, LPARAM lParam) {
  // The field through a local copy: the block's words need not be aligned.
  i16 value = StoredValue(k);
  TrackFieldSlider(hDlg, lParam, kValueControls[k].editId, &value, &editGuards[k]);
  StoreValue(k, value);
  return 0;
}

BOOL ColorBalanceCommand(HWND hDlg, WPARAM id, LPARAM lParam) {
  switch (id) {
    case IDOK:
    case IDCANCEL:
      return EndEffectDialog(hDlg, id);
    case IDC_HELP:
      return OpenEffectHelp(hDlg, ThisPlugin().helpContext);
    case IDC_START_KEY:
    case IDC_END_KEY:
      if (SwitchShownKey(id, kBlockSize) == 0) return 0;
      return ReloadControls(hDlg);
    default:
      break;
  }
  if (const size_t k = ValueOfEdit(id); k < kValueCount) return ValidateValueEdit(hDlg, k, lParam);
  if (const size_t k = ValueOfSlider(id); k < kValueCount) return TrackValueSlider(hDlg, k, lParam);
  return 0;
}

// ---- The four routines ----------------------------------------------------------------------

BOOL CALLBACK ColorBalanceDialogHook(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG:
      SetFocus(GetDlgItem(hDlg, IDC_RED_EDIT));
      startShown = 1;
      return ReloadControls(hDlg);
    case WM_COMMAND:
      return ColorBalanceCommand(hDlg, wParam, lParam);
    default:
      return 0;
  }
}

void FAR* CALLBACK ColorBalanceInterpolate(void FAR* out, u32 frame, u32 frameCount) {
  std::memcpy(out, StartKeyBlock(), kBlockSize);
  if (frameCount == 1) return out;
  const ColorBalanceParams s = ReadParams(StartKeyBlock());
  const ColorBalanceParams e = ReadParams(EndKeyBlock());
  ColorBalanceParams p = s;
  p.red = InterpolateField(s.red, e.red, frame, frameCount);
  p.green = InterpolateField(s.green, e.green, frame, frameCount);
  p.blue = InterpolateField(s.blue, e.blue, frame, frameCount);
  WriteParams(out, p);
  return out;
}

// The picture's bytes are blue, green, red: the value in the red position goes to slot 1
// (byte 0) and the one in the blue position to slot 3 (byte 2) once the two are exchanged.
void ExchangeRedAndBlue(RenderJob FAR* job) {
  ColorBalanceParams p = ReadParams(job->params);
  std::swap(p.red, p.blue);
  WriteParams(job->params, p);
}

StatusCode CALLBACK ColorBalanceRender(RenderJob FAR* job) {
  ColorBalanceParams p = ReadParams(job->params);
  if (!InRange(p.red) || !InRange(p.green) || !InRange(p.blue)) return IDS_LEVEL_RANGE;
  // 0..255 from here on; the frame's copy keeps the offset, nothing reads it afterwards.
  p.red = static_cast<i16>(p.red + kValueOffset);
  p.green = static_cast<i16>(p.green + kValueOffset);
  p.blue = static_cast<i16>(p.blue + kValueOffset);
  WriteParams(job->params, p);
  ExchangeRedAndBlue(job);

  const i16 formatCode = job->formatCode;
  const i16 oneTable = formatCode == kOneTableFormat ? 1 : 0;
  if (AllocWorkTables(formatCode, oneTable, WorkTableSets::LevelsAndGamma) == 0) return 0;
  if (AllocFinalTables(formatCode, oneTable) == 0) {
    FreeWorkTables();
    return 0;
  }
  ColorBalanceLoadParams(job);
  ColorBalanceComputeLevels(formatCode);
  MergeSlotTables(formatCode, oneTable);
  const StatusCode status = ApplyTablesToPicture(job);
  FreeFinalTables();
  FreeWorkTables();
  ExchangeRedAndBlue(job);
  return status;
}

}  // namespace

const EffectDescriptor kEffect = {
    .library = "balance",
    .defaultParams = &kDefaultParams,
    .dialogHook = ColorBalanceDialogHook,
    .paneHook = nullptr,
    .interpolate = ColorBalanceInterpolate,
    .render = ColorBalanceRender,
    .claimsDestination = true,
};
