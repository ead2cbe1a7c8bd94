// Threshold: every colour byte of the picture becomes 0 below its threshold level and 255 from
// the level up. In Master mode one level serves all three bytes of a pixel; in channel mode
// red, green and blue each have their own level. The step tables go through the tone table
// engine without levels curves or gamma.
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
constexpr i16 kChannelCount = 4;
constexpr i16 kLevelCount = 5;  // Master, Red, Green, Blue, and one never used

#pragma pack(push, 1)
struct ThresholdParams {
  i16 channel;             // 0 Master mode; 1..3 channel mode (and the level the dialog edits)
  u8 levels[kLevelCount];  // by channel; index 4 is carried and never used
};
#pragma pack(pop)
static_assert(sizeof(ThresholdParams) == 7);
static_assert(offsetof(ThresholdParams, channel) == 0);
static_assert(offsetof(ThresholdParams, levels) == 2);

// ---- Defaults and constants -----------------------------------------------------------------

constexpr ThresholdParams kDefaultParams{ChannelMaster, {128, 0, 0, 0, 0}};
constexpr i16 kBlockSize = sizeof(ThresholdParams);

enum : u16 {
  IDC_CHANNEL_COMBO = 200,
  IDC_LEVEL_EDIT = 210,
  IDC_LEVEL_SLIDER = 260,
  IDC_LEVEL_SPIN = 270,
};
enum : u16 {
  IDS_LEVEL_RANGE = 330,
  IDS_FIRST_CHANNEL_NAME = 331,  // "Master", "Red", "Green", "Blue"
};
constexpr i16 kLevelMinimum = 0;
constexpr i16 kLevelMaximum = 255;

ThresholdParams ReadParams(const void FAR* block) {
  ThresholdParams p;
  std::memcpy(&p, block, sizeof p);
  return p;
}

void WriteParams(void FAR* block, const ThresholdParams& p) { std::memcpy(block, &p, sizeof p); }

// ---- Engine state of this effect ------------------------------------------------------------

i16 loadedChannel = 0;
u8 loadedLevels[kLevelCount] = {};

void ThresholdLoadParams(RenderJob FAR* job) {
  const ThresholdParams p = ReadParams(job->params);
  loadedChannel = p.channel;
  toneTables.currentSlot = p.channel;
  std::memcpy(loadedLevels, p.levels, sizeof loadedLevels);
}

// Entries 0 .. level - 1 become 0, entries level .. 255 become 255.
void ThresholdFillTable(u8 FAR* table, i16 level) {
  for (i16 i = 0; i < static_cast<i16>(kToneTableSize); ++i) table[i] = i < level ? 0 : 255;
}

void ThresholdBuildTables(i16 formatCode, i16 oneTable) {
  if (loadedChannel == ChannelMaster) {
    for (i16 slot = 0; slot < kToneSlots; ++slot)
      ThresholdFillTable(SlotLevelsTable(slot), loadedLevels[ChannelMaster]);
  } else {
    // The master slot stays the identity.
    for (i16 slot = 1; slot < kToneSlots; ++slot)
      ThresholdFillTable(SlotLevelsTable(slot), loadedLevels[slot]);
  }
  MergeSlotTables(formatCode, oneTable);
}

// ---- Dialog ---------------------------------------------------------------------------------

// 1 while the hook writes edit 210 itself.
u16 levelGuard = 0;

ThresholdParams EditedParams() { return ReadParams(editedParams); }

// The channel whose level the dialog edits. A stored channel outside 0..3 would index past the
// levels: the reload replaces it by Master, so it is always in range here.
i16 EditedChannel() {
  const i16 channel = EditedParams().channel;
  return channel >= ChannelMaster && channel < kChannelCount ? channel : ChannelMaster;
}

u8 EditedLevel() { return EditedParams().levels[EditedChannel()]; }

void StoreEditedLevel(u8 level) {
  ThresholdParams p = EditedParams();
  p.levels[EditedChannel()] = level;
  WriteParams(editedParams, p);
}

void StoreEditedChannel(i16 channel) {
  ThresholdParams p = EditedParams();
  p.channel = channel;
  WriteParams(editedParams, p);
}

BOOL ReloadControls(HWND hDlg) {
  if (EditedChannel() != EditedParams().channel) StoreEditedChannel(ChannelMaster);
  const i16 channel = EditedChannel();
  const u8 level = EditedLevel();
  SendDlgItemMessage(hDlg, IDC_CHANNEL_COMBO, CB_SETCURSEL, static_cast<WPARAM>(channel), 0);
  ReloadValueEdit(hDlg, IDC_LEVEL_SPIN, IDC_LEVEL_EDIT, kLevelMinimum, kLevelMaximum, level, &levelGuard);
  return 0;
}

// A channel chosen in the list: the slider and the edit show its level.
void ChooseChannel(HWND hDlg, i16 channel) {
  StoreEditedChannel(channel);
  MoveFieldSlider(hDlg, IDC_LEVEL_SLIDER, EditedLevel());
  SetEditValueGuarded(hDlg, IDC_LEVEL_EDIT, EditedLevel(), TRUE, &levelGuard);
}

BOOL ValidateLevelEdit(HWND hDlg, LPARAM lParam) {
  if (HIWORD(lParam) != EN_CHANGE) return 0;
  if (levelGuard == 1) return 0;
  BOOL ok = FALSE;
  const i16 value = static_cast<i16>(GetDlgItemInt(hDlg, IDC_LEVEL_EDIT, &ok, TRUE));
  if (ok && value >= kLevelMinimum && value <= kLevelMaximum) {
    StoreEditedLevel(static_cast<u8>(value));
    MoveFieldSlider(hDlg, IDC_LEVEL_SLIDER, value);
    return 1;
  }
  return RefuseEntry(hDlg, IDC_LEVEL_EDIT, IDS_LEVEL_RANGE, EditedLevel());
}

BOOL TrackLevelSlider(HWND hDlg, LPARAM lParam) {
  i16 level = EditedLevel();
  TrackFieldSlider(hDlg, lParam, IDC_LEVEL_EDIT, &level, &levelGuard);
  StoreEditedLevel(static_cast<u8>(level & 0xFF));
  return 0;
}

BOOL ThresholdCommand(HWND hDlg, WPARAM id, LPARAM lParam) {
  switch (id) {
    case IDOK:
    case IDCANCEL:
      return EndEffectDialog(hDlg, id);
    case IDC_HELP:
      return OpenEffectHelp(hDlg, ThisPlugin().helpContext);
    case IDC_CHANNEL_COMBO:
      return ChannelListNotice(hDlg, IDC_CHANNEL_COMBO, lParam, ChooseChannel);
    case IDC_LEVEL_EDIT:
      return ValidateLevelEdit(hDlg, lParam);
    case IDC_LEVEL_SLIDER:
      return TrackLevelSlider(hDlg, lParam);
    case IDC_START_KEY:
    case IDC_END_KEY:
      if (SwitchShownKey(id, kBlockSize) == 0) return 0;
      return ReloadControls(hDlg);
    default:
      return 0;
  }
}

// ---- The four routines ----------------------------------------------------------------------

BOOL CALLBACK ThresholdDialogHook(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (ClosesDropDown(msg)) {
    CloseOpenDropDown();
    return 0;
  }
  switch (msg) {
    case WM_INITDIALOG:
      SetFocus(GetDlgItem(hDlg, IDC_LEVEL_EDIT));
      startShown = 1;
      FillChannelList(hDlg, IDC_CHANNEL_COMBO, IDS_FIRST_CHANNEL_NAME);
      return ReloadControls(hDlg);
    case WM_COMMAND:
      return ThresholdCommand(hDlg, wParam, lParam);
    default:
      return 0;
  }
}

// A key in Master mode thresholds every channel at its master level.
ThresholdParams InChannelMode(ThresholdParams key) {
  if (key.channel == ChannelMaster) {
    for (i16 k = ChannelRed; k <= ChannelBlue; ++k) key.levels[k] = key.levels[ChannelMaster];
  }
  key.channel = ChannelRed;
  return key;
}

// A one-frame clip renders the Start key as it stands; every frame of a longer clip renders in
// channel mode, each level animated from the Start key to the End key.
void FAR* CALLBACK ThresholdInterpolate(void FAR* out, u32 frame, u32 frameCount) {
  std::memcpy(out, StartKeyBlock(), kBlockSize);
  if (frameCount == 1) return out;
  const ThresholdParams s = InChannelMode(ReadParams(StartKeyBlock()));
  const ThresholdParams e = InChannelMode(ReadParams(EndKeyBlock()));
  ThresholdParams p = s;
  for (i16 k = ChannelMaster; k <= ChannelBlue; ++k)
    p.levels[k] = static_cast<u8>(InterpolateField(s.levels[k], e.levels[k], frame, frameCount));
  WriteParams(out, p);
  return out;
}

StatusCode CALLBACK ThresholdRender(RenderJob FAR* job) {
  // The picture's bytes are blue, green, red: slot 1 (byte 0) takes the Blue level and slot 3
  // (byte 2) the Red level.
  ThresholdParams p = ReadParams(job->params);
  std::swap(p.levels[ChannelRed], p.levels[ChannelBlue]);
  WriteParams(job->params, p);

  const i16 formatCode = job->formatCode;
  const i16 oneTable = formatCode == kOneTableFormat ? 1 : 0;
  if (AllocWorkTables(formatCode, oneTable, WorkTableSets::LevelsOnly) == 0) return 0;
  if (AllocFinalTables(formatCode, oneTable) == 0) {
    FreeWorkTables();
    return 0;
  }
  ThresholdLoadParams(job);
  ThresholdBuildTables(formatCode, oneTable);
  const StatusCode status = ApplyTablesToPicture(job);
  FreeFinalTables();
  FreeWorkTables();
  return status;
}

}  // namespace

const EffectDescriptor kEffect = {
    .library = "cutoff",
    .defaultParams = &kDefaultParams,
    .dialogHook = ThresholdDialogHook,
    .paneHook = nullptr,
    .interpolate = ThresholdInterpolate,
    .render = ThresholdRender,
    .claimsDestination = true,
};
