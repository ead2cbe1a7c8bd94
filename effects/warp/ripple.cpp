// Throw Stone: ripples on the picture as if up to ten stones had been thrown into water. Each
// stone has a position, a range (how far its ripples reach) and a level (how strong, and above
// 30 how many rings). The render displaces the pixels round each stone along the rays from it,
// following a radial ripple profile, and shades them by the profile's height and slope; each
// stone works on the result of the ones before it. The dialog keeps the list of stones (Add,
// Delete, the current stone's range, level and Stationary flag); on the Original pane the user
// picks a stone by its marker and drags it.
#include <algorithm>
#include <cmath>
#include <cstring>

#include <immintrin.h>

#include "hostlibs/pk3dui.h"
#include "shell/bands.h"
#include "shell/shell.h"
#include "warp_common.h"

namespace {

// ---- Parameter block ------------------------------------------------------------------------

#pragma pack(push, 1)
struct StoneRecord {
  i16 range;       // how far the ripples reach, 0..100 (the render takes values below 1 as 1)
  i16 level;       // ripple strength and ring count, 0..100
  i16 stationary;  // 1: the stone has the same position in both keys
  i16 x;           // position in 1/800 of the picture width
  i16 y;           // position in 1/800 of the picture height, 0 = top
};

constexpr int kMaxStones = 10;

struct ThrowStoneParams {
  i16 count;    // stones in use, 1..10
  i16 current;  // the stone the controls show
  StoneRecord stones[kMaxStones];
};
#pragma pack(pop)
static_assert(sizeof(StoneRecord) == 10);
static_assert(offsetof(StoneRecord, range) == 0);
static_assert(offsetof(StoneRecord, level) == 2);
static_assert(offsetof(StoneRecord, stationary) == 4);
static_assert(offsetof(StoneRecord, x) == 6);
static_assert(offsetof(StoneRecord, y) == 8);
static_assert(sizeof(ThrowStoneParams) == 104);
static_assert(offsetof(ThrowStoneParams, count) == 0);
static_assert(offsetof(ThrowStoneParams, current) == 2);
static_assert(offsetof(ThrowStoneParams, stones) == 4);

// ---- Defaults and constants -------------------------------------------------------------------

constexpr StoneRecord kNewStone{80, 40, 0, 400, 400};
constexpr ThrowStoneParams kDefaultParams{1, 0, {kNewStone}};
constexpr i16 kBlockSize = sizeof(ThrowStoneParams);

// Word indices: count and current, then five words per stone.
enum : u16 {
  kCountWord = 0,
  kCurrentWord = 1,
  kFirstStoneWord = 2,
  kWordsPerStone = 5,
};
enum : u16 {
  kRangeField = 0,
  kLevelField = 1,
  kStationaryField = 2,
  kXField = 3,
  kYField = 4,
};

// Controls of the dialog and their range messages.
enum : u16 {
  IDC_RANGE_EDIT = 210,
  IDC_LEVEL_EDIT = 211,
  IDC_RANGE_SLIDER = 260,
  IDC_LEVEL_SLIDER = 261,
  IDC_RANGE_SPIN = 270,
  IDC_LEVEL_SPIN = 271,
  IDC_STATIONARY_CHECK = 421,
  IDS_RANGE_MESSAGE = 330,
  IDS_LEVEL_MESSAGE = 331,
};

constexpr i16 kMinValue = 0, kMaxValue = 100;
constexpr u16 kFinalSliderPosition = 4;

constexpr int kPixelBytes = 3;

// ---- Block access ---------------------------------------------------------------------------

u16 StoneWord(int stone, u16 field) { return static_cast<u16>(kFirstStoneWord + kWordsPerStone * stone + field); }

i16 StoneField(const void FAR* block, int stone, u16 field) { return ReadBlockWord(block, StoneWord(stone, field)); }
void SetStoneField(void FAR* block, int stone, u16 field, i16 value) {
  WriteBlockWord(block, StoneWord(stone, field), value);
}

// The stored count is outside input: the stones a loop may visit, 0..10.
int StonesInUse(const void FAR* block) {
  const i16 count = ReadBlockWord(block, kCountWord);
  if (count < 0) return 0;
  return count > kMaxStones ? kMaxStones : count;
}

// The stone the controls show; a stored index outside the ten records shows stone 0.
int CurrentStone() {
  const i16 current = ReadBlockWord(editedParams, kCurrentWord);
  return current >= 0 && current < kMaxStones ? current : 0;
}

i16 CurrentField(u16 field) { return StoneField(editedParams, CurrentStone(), field); }
void SetCurrentField(u16 field, i16 value) { SetStoneField(editedParams, CurrentStone(), field, value); }

void WriteStone(void FAR* block, int stone, const StoneRecord& s) {
  SetStoneField(block, stone, kRangeField, s.range);
  SetStoneField(block, stone, kLevelField, s.level);
  SetStoneField(block, stone, kStationaryField, s.stationary);
  SetStoneField(block, stone, kXField, s.x);
  SetStoneField(block, stone, kYField, s.y);
}

// Truncation toward zero into an int; NaN gives 0 and values beyond saturate (keys outside
// their ranges can give them).
int TruncToInt(double v) {
  if (v != v) return 0;
  if (v <= -2147483648.0) return INT32_MIN;
  if (v >= 2147483647.0) return INT32_MAX;
  return static_cast<int>(v);
}

// ---- Dialog hook ----------------------------------------------------------------------------

// 1 while the hook or the pane hook writes the edits itself (one guard for both edits).
u16 editGuard = 0;

void NotifyOriginalPane(u16 command) {
  if (Shell()->hwndOriginal != 0) SendMessage(Shell()->hwndOriginal, WM_COMMAND, command, 0);
}

void EnableButton(HWND hDlg, u16 id, BOOL enable) { EnableWindow(GetDlgItem(hDlg, id), enable); }

// Shows stone i of the edited key in the edits, sliders and check box; the caller holds the
// guard, so nothing is stored back.
void ThrowStoneLoadControls(HWND hDlg, int stone) {
  const i16 range = StoneField(editedParams, stone, kRangeField);
  const i16 level = StoneField(editedParams, stone, kLevelField);
  SetDlgItemInt(hDlg, IDC_RANGE_EDIT, static_cast<UINT>(range), FALSE);
  SetDlgItemInt(hDlg, IDC_LEVEL_EDIT, static_cast<UINT>(level), FALSE);
  MoveFieldSlider(hDlg, IDC_RANGE_SLIDER, range);
  MoveFieldSlider(hDlg, IDC_LEVEL_SLIDER, level);
  SendMessage(GetDlgItem(hDlg, IDC_STATIONARY_CHECK), PKM_CHECK_SETSTATE,
              static_cast<WPARAM>(StoneField(editedParams, stone, kStationaryField)), 0);
}

// The controls show the current stone. The edits are written without the guard: their
// EN_CHANGE stores the same values again and moves the sliders.
BOOL ReloadControls(HWND hDlg) {
  SendMessage(GetDlgItem(hDlg, IDC_STATIONARY_CHECK), PKM_CHECK_SETSTATE,
              static_cast<WPARAM>(CurrentField(kStationaryField)), 0);
  SetDlgItemInt(hDlg, IDC_RANGE_EDIT, static_cast<UINT>(CurrentField(kRangeField)), FALSE);
  SetDlgItemInt(hDlg, IDC_LEVEL_EDIT, static_cast<UINT>(CurrentField(kLevelField)), FALSE);
  Pk3dSetupSpin(GetDlgItem(hDlg, IDC_RANGE_SPIN), kMinValue, kMaxValue, IDC_RANGE_EDIT, CurrentField(kRangeField));
  Pk3dSetupSpin(GetDlgItem(hDlg, IDC_LEVEL_SPIN), kMinValue, kMaxValue, IDC_LEVEL_EDIT, CurrentField(kLevelField));
  return 0;
}

BOOL InitDialog(HWND hDlg) {
  startShown = 1;
  editGuard = 0;
  SetFocus(GetDlgItem(hDlg, IDC_ADD_ITEM));
  if (ReadBlockWord(editedParams, kCountWord) <= 1) EnableButton(hDlg, IDC_DELETE_ITEM, FALSE);
  ReloadControls(hDlg);
  return 1;
}

bool InValueRange(i16 v) { return v >= kMinValue && v <= kMaxValue; }

// A refused entry: the message unless the edit is empty, then the stored value back and all of
// it selected. The write-back is left unguarded so that its EN_CHANGE stores the value again
// and moves the slider; a stored value outside the range (a key never validated) would be
// refused again by that EN_CHANGE, and again without end, so that one is written guarded.
BOOL RefuseStoneEntry(HWND hDlg, u16 editId, u16 messageId, i16 stored) {
  if (InValueRange(stored)) return RefuseEntry(hDlg, editId, messageId, stored);
  char text[128];
  if (GetDlgItemText(hDlg, editId, text, sizeof text) > 0) ShowStatusMessage(messageId);
  SetEditValueGuarded(hDlg, editId, stored, TRUE, &editGuard);
  FocusAndSelectAll(hDlg, editId);
  return 1;
}

// EN_CHANGE of edit 210 (range) or 211 (level), read signed.
BOOL ValidateEdit(HWND hDlg, u16 editId, u16 field, u16 sliderId, u16 messageId) {
  BOOL ok = FALSE;
  const i16 value = static_cast<i16>(GetDlgItemInt(hDlg, editId, &ok, TRUE));
  if (!ok || !InValueRange(value)) return RefuseStoneEntry(hDlg, editId, messageId, CurrentField(field));
  SetCurrentField(field, value);
  MoveFieldSlider(hDlg, sliderId, value);
  return 1;
}

// Every position shows in the edit; the field takes only the final one.
BOOL TrackSlider(HWND hDlg, LPARAM lParam, u16 editId, u16 field) {
  const i16 position = static_cast<i16>(HIWORD(lParam));
  editGuard = 1;
  if (LOWORD(lParam) == kFinalSliderPosition) SetCurrentField(field, position);
  SetDlgItemInt(hDlg, editId, static_cast<UINT>(position), TRUE);
  editGuard = 0;
  return 1;
}

// Not animated: the flag goes into the current stone of both keys; a set flag also gives the
// other key this stone's position.
BOOL ToggleStationary(HWND hDlg) {
  const int stone = CurrentStone();
  const i16 flag = static_cast<i16>(IsDlgButtonChecked(hDlg, IDC_STATIONARY_CHECK));
  SetStoneField(editedParams, stone, kStationaryField, flag);
  SetStoneField(otherParams, stone, kStationaryField, flag);
  if (flag != 0) {
    SetStoneField(otherParams, stone, kXField, StoneField(editedParams, stone, kXField));
    SetStoneField(otherParams, stone, kYField, StoneField(editedParams, stone, kYField));
  }
  return 1;
}

// Appends a default stone to both keys and selects it in the edited one.
BOOL AddStone(HWND hDlg) {
  const i16 count = ReadBlockWord(editedParams, kCountWord);
  if (count >= kMaxStones) return 0;
  if (count == 1) EnableButton(hDlg, IDC_DELETE_ITEM, TRUE);
  // A stored count below 0 appends at the first record.
  const int stone = count < 0 ? 0 : count;
  WriteBlockWord(editedParams, kCurrentWord, static_cast<i16>(stone));
  WriteBlockWord(editedParams, kCountWord, static_cast<i16>(count + 1));
  WriteBlockWord(otherParams, kCountWord, static_cast<i16>(ReadBlockWord(otherParams, kCountWord) + 1));
  WriteStone(editedParams, stone, kNewStone);
  WriteStone(otherParams, stone, kNewStone);
  if (count + 1 >= kMaxStones) EnableButton(hDlg, IDC_ADD_ITEM, FALSE);
  NotifyOriginalPane(CMD_ITEM_ADDED);
  ReloadControls(hDlg);
  return 1;
}

// Stones c + 1 .. count - 1 of a key move down by one place.
void CloseGap(void FAR* block, int c, int count) {
  for (int j = c; j + 1 < count; ++j) {
    for (u16 field = kRangeField; field <= kYField; ++field)
      SetStoneField(block, j, field, StoneField(block, j + 1, field));
  }
}

// Removes the current stone from both keys and selects the one before it (or stone 0).
BOOL DeleteStone(HWND hDlg) {
  const i16 count = ReadBlockWord(editedParams, kCountWord);
  if (count <= 1) return 0;
  const int c = CurrentStone();
  const int inUse = StonesInUse(editedParams);
  CloseGap(editedParams, c, inUse);
  CloseGap(otherParams, c, inUse);
  const i16 selected = static_cast<i16>(c == 0 ? 0 : c - 1);
  WriteBlockWord(editedParams, kCurrentWord, selected);
  WriteBlockWord(otherParams, kCurrentWord, selected);
  WriteBlockWord(editedParams, kCountWord, static_cast<i16>(count - 1));
  WriteBlockWord(otherParams, kCountWord, static_cast<i16>(ReadBlockWord(otherParams, kCountWord) - 1));
  if (count - 1 == 1) EnableButton(hDlg, IDC_DELETE_ITEM, FALSE);
  if (count - 1 == kMaxStones - 1) EnableButton(hDlg, IDC_ADD_ITEM, TRUE);
  NotifyOriginalPane(CMD_ITEM_DELETED);
  ReloadControls(hDlg);
  return 1;
}

// Start/End: the other key takes the same stone selected, then the keys change places and the
// Original pane shows the new key's markers.
BOOL SwitchKey(HWND hDlg, u16 id) {
  const i16 start = id == IDC_START_KEY ? 1 : 0;
  if (start == startShown) return 1;
  startShown = start;
  WriteBlockWord(otherParams, kCurrentWord, ReadBlockWord(editedParams, kCurrentWord));
  SwapParamBlocks(otherParams, editedParams, kBlockSize);
  const HWND original = Shell()->hwndOriginal;
  if (original != 0) {
    InvalidateRect(original, nullptr, FALSE);
    UpdateWindow(original);
  }
  ReloadControls(hDlg);
  return 1;
}

BOOL OnCommand(HWND hDlg, u16 id, LPARAM lParam) {
  switch (id) {
    case IDC_RANGE_EDIT:
      if (HIWORD(lParam) != EN_CHANGE || editGuard != 0) return 0;
      return ValidateEdit(hDlg, IDC_RANGE_EDIT, kRangeField, IDC_RANGE_SLIDER, IDS_RANGE_MESSAGE);
    case IDC_LEVEL_EDIT:
      if (HIWORD(lParam) != EN_CHANGE || editGuard != 0) return 0;
      return ValidateEdit(hDlg, IDC_LEVEL_EDIT, kLevelField, IDC_LEVEL_SLIDER, IDS_LEVEL_MESSAGE);
    case IDC_RANGE_SLIDER:
      return TrackSlider(hDlg, lParam, IDC_RANGE_EDIT, kRangeField);
    case IDC_LEVEL_SLIDER:
      return TrackSlider(hDlg, lParam, IDC_LEVEL_EDIT, kLevelField);
    case IDC_STATIONARY_CHECK:
      return ToggleStationary(hDlg);
    case IDC_ADD_ITEM:
      return AddStone(hDlg);
    case IDC_DELETE_ITEM:
      return DeleteStone(hDlg);
    case IDC_START_KEY:
    case IDC_END_KEY:
      return SwitchKey(hDlg, id);
    case IDC_HELP:
      return OpenEffectHelp(hDlg, ThisPlugin().helpContext);
    case IDOK:
    case IDCANCEL:
      return EndEffectDialog(hDlg, id);
  }
  return 0;
}

BOOL CALLBACK ThrowStoneDialogHook(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG:
      return InitDialog(hDlg);
    case WM_COMMAND:
      return OnCommand(hDlg, static_cast<u16>(wParam), lParam);
  }
  return 0;
}

// ---- Pane hook --------------------------------------------------------------------------------

// The stones as the pane's markers see them.
constexpr ItemList kStoneList{
    .countOffset = offsetof(ThrowStoneParams, count),
    .currentOffset = offsetof(ThrowStoneParams, current),
    .recordsOffset = offsetof(ThrowStoneParams, stones),
    .recordSize = sizeof(StoneRecord),
    .limit = kMaxStones,
    .stationaryOffset = offsetof(StoneRecord, stationary),
    .xOffset = offsetof(StoneRecord, x),
    .yOffset = offsetof(StoneRecord, y),
    .newRecord = &kNewStone,
    .sideOffset = 0,
    .sideSize = 0,
    .newSide = nullptr,
};

// A picked-up stone in the controls, its edits not validated.
void ShowDraggedStone(HWND hDlg, int stone) {
  editGuard = 1;
  ThrowStoneLoadControls(hDlg, stone);
  editGuard = 0;
}

// The stones' markers; the marker does not follow the mouse, the stone moves when the button is
// released.
ItemMarkers stoneMarkers{&kStoneList, ShowDraggedStone, 0, 0, nullptr, 0};

i16 CALLBACK ThrowStonePaneHook(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return ItemMarkersPaneHook(&stoneMarkers, hwnd, msg, wParam, lParam);
}

// ---- Interpolation ----------------------------------------------------------------------------

// Range, level and position of the Start key's stones are animated; the count, the current
// stone, the Stationary flags and the unused records stay the Start key's.
void FAR* CALLBACK ThrowStoneInterpolate(void FAR* out, u32 frame, u32 frameCount) {
  const u8 FAR* start = StartKeyBlock();
  const u8 FAR* end = EndKeyBlock();
  std::memcpy(out, start, kBlockSize);
  if (frameCount == 1) return out;
  constexpr u16 kAnimated[] = {kRangeField, kLevelField, kXField, kYField};
  const int count = StonesInUse(start);
  for (int k = 0; k < count; ++k) {
    for (u16 field : kAnimated) {
      SetStoneField(out, k, field,
                    InterpolateField(StoneField(start, k, field), StoneField(end, k, field), frame, frameCount));
    }
  }
  return out;
}

// ---- Render -----------------------------------------------------------------------------------

// The work picture: one movable block per row of W pixels, reached through an array of
// row pointers in a block of its own. The first stone reads the source and writes the
// destination whole. Each later stone reads the destination (the picture as it was before the
// stone) and writes the pixels it reaches into the work rows, which then go back into the
// destination; so a work pixel is always written before it is read, and the rows need not be
// cleared or filled when they are allocated.
struct WorkPicture {
  HGLOBAL arrayHandle = 0;
  u8 FAR* FAR* rows = nullptr;
  int height = 0;
};

void FreeRowBlock(u8 FAR* row) {
  const HGLOBAL handle = GlobalHandle(row);
  GlobalUnlock(handle);
  GlobalFree(handle);
}

// Rows from the last to the first, then the array.
void ReleaseAfterFailure(WorkPicture& work, int allocated) {
  for (int y = allocated - 1; y >= 0; --y) FreeRowBlock(work.rows[y]);
  GlobalUnlock(work.arrayHandle);
  GlobalFree(work.arrayHandle);
}

// Rows from the first to the last, then the array.
void ReleaseWorkPicture(WorkPicture& work) {
  for (int y = 0; y < work.height; ++y) FreeRowBlock(work.rows[y]);
  GlobalUnlock(work.arrayHandle);
  GlobalFree(work.arrayHandle);
}

bool AllocateWorkPicture(WorkPicture& work, int width, int height) {
  work.arrayHandle = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, static_cast<DWORD>(height) * sizeof(u8 FAR*));
  if (work.arrayHandle == 0) return false;
  work.rows = static_cast<u8 FAR* FAR*>(GlobalLock(work.arrayHandle));
  if (work.rows == nullptr) {
    GlobalFree(work.arrayHandle);
    return false;
  }
  const DWORD rowBytes = static_cast<DWORD>(width) * kPixelBytes;
  for (int y = 0; y < height; ++y) {
    const HGLOBAL row = GlobalAlloc(GMEM_MOVEABLE, rowBytes);
    u8 FAR* bits = row != 0 ? static_cast<u8 FAR*>(GlobalLock(row)) : nullptr;
    if (bits == nullptr) {
      if (row != 0) GlobalFree(row);
      ReleaseAfterFailure(work, y);
      return false;
    }
    work.rows[y] = bits;
  }
  work.height = height;
  return true;
}

// Copies W pixels.
void CopyPixels(u8 FAR* dst, const u8 FAR* src, int width) {
  std::memcpy(dst, src, static_cast<size_t>(width) * kPixelBytes);
}

// The outer cubic f(z) = c3 z^3 + c2 z^2 + c1 z + c0 (zero at 1 and 3) and its slope.
struct Cubic {
  double c0, c1, c2, c3;
  double Value(double z) const { return c3 * z * z * z + c2 * z * z + c1 * z + c0; }
  double Slope(double z) const { return 3 * c3 * z * z + 2 * c2 * z + c1; }
};

Cubic CubicFor(double A, double B) {
  return {1.5 * A + 3 * B, -2.75 * A - 7 * B, 1.5 * A + 5 * B, -0.25 * A - B};
}

// The inner profile A (1.5 t^3 - 2.5 t^2 + 1), A at 0 and 0 at 1, and its slope.
double InnerHeight(double A, double t) { return A * (1.5 * t * t * t - 2.5 * t * t + 1); }
double InnerSlope(double A, double t) { return A * (4.5 * t * t - 5 * t); }

// The constants of one stone's profile.
struct Profile {
  bool rings;  // level above 30: a travelling ring with a trailing ripple
  double A;    // inner amplitude (A' with rings)
  Cubic f;
  double sh, Lc, S;  // with rings: the ring's travel, the level where it reaches 2, the trail
  double L;
};

constexpr double kFifteenth = 0.06666666666666667;
constexpr double kFourteenth = 0.07142857142857142;

Profile SingleRippleProfile(double L) {
  Profile p{};
  double A, B;
  if (L <= 15) {
    A = L * kFifteenth;
    B = -0.25 * A;
  } else {
    A = 1.75 - 0.05 * L;
    B = 0.5 - 0.05 * L;
  }
  p.A = A;
  p.f = CubicFor(A, B);
  p.L = L;
  return p;
}

Profile RingProfile(double L, double q) {
  Profile p{};
  p.rings = true;
  p.L = L;
  const double B = -1.3214285714285714 + 0.010714285714285714 * L;
  p.f = {3 * B + 0.375, -7 * B - 0.6875, 5 * B + 0.375, -0.0625 - B};
  // The band of 14 levels that L - 30 reaches into, the product kept in extended precision so
  // that the band ends (44, 58, 72, 86, 100) stay in their bands.
  const long double band = static_cast<long double>(L - 30) * static_cast<long double>(kFourteenth);
  const int n = band < 1e9L ? static_cast<int>(band) + 1 : 1000000000;
  const double decay = 0.875 - 0.125 * n;
  const double u = (L - 30 - 14.0 * (n - 1)) * 2 * kFourteenth - 1;
  const double amplitude = (1 - std::fabs(u)) * decay;
  p.A = (n & 1) != 0 ? -amplitude : amplitude;
  const double travel = 3 / q - 3;
  p.sh = travel * (L - 30) * 0.014285714285714285;
  p.Lc = 30 + 140 / travel;
  const double w = 1 - (p.Lc - 30) * 0.017857142857142856;
  p.S = L <= p.Lc ? 0.5 * w * (L - 30) / (p.Lc - 30) : 0.5 * B;
  return p;
}

// Height h, slope s and the new distance v of a pixel at normalised distance t; `test` is the
// value whose sign decides the direction. false: the pixel is left as it is.
struct Sample {
  double h, s, v, test;
};

bool SampleProfile(const Profile& p, double t, Sample& out) {
  if (t <= 1) {
    out.h = InnerHeight(p.A, t);
    out.s = InnerSlope(p.A, t);
    out.v = t + out.h * out.s;
    out.test = out.v;
    return true;
  }
  if (!p.rings) {
    if (t > 3) return false;
    out.h = p.f.Value(t);
    out.s = p.f.Slope(t);
    out.v = t + out.h * out.s;
    out.test = out.v;
    return true;
  }
  const double y = t - p.sh;
  if (y > 3) return false;
  double z;
  if (y >= 1) {
    z = y;
    out.h = p.f.Value(z);
    out.s = p.f.Slope(z);
  } else {
    if (p.L < p.Lc) {
      z = 2 * (y - 1) / p.sh + 3;
    } else {
      if (y < -1) return false;
      z = y + 2;
    }
    out.h = p.S * p.f.Value(z);
    out.s = p.S * p.f.Slope(z);
  }
  out.v = p.sh + z + out.h * out.s;
  out.test = z + out.h * out.s;
  return true;
}

int ClampIndex(int v, int size) {
  if (v < 0) return 0;
  return v > size - 1 ? size - 1 : v;
}

u8 ShadeByte(u8 b, double f) {
  double v = b * f;
  if (v > 255) v = 255;
  // Levels outside 0..100 can turn the factor negative or undefined.
  if (!(v >= 0)) v = 0;
  return static_cast<u8>(v);
}

// One stone's place and profile on the picture.
struct StoneFrame {
  int W, H;
  double cX, cY, rr, q;
  Profile profile;
  // Pixels whose distance from the centre is above reach are left as they are (t beyond the
  // profile's last ring); a negative reach: no such bound, every pixel is worked.
  double reach;
  // How near an integer the four-lane source point may come before its index is unsure
  // (ThirdSum).
  double marginX, marginY;
};

double ThirdMargin(double c) { return (0x1p16 + 2 * std::fabs(c)) * 0x1p-49; }

// The normalised distance t of a pixel grows as 3 x distance / (q x rr); the profile leaves
// every pixel beyond t = 3 (3 + sh with rings; never below t = 1, the inner profile) as it is.
// The bound is widened by far more than the rounding of t can shift it.
double ReachOf(const Profile& p, double rr, double q) {
  const double limit = p.rings ? std::max(1.0, 3 + p.sh) : 3.0;
  const double reach = limit * q * rr / 3;
  if (!(rr > 0) || !(q > 0) || !(reach < 1e6)) return -1;
  return reach * 1.000001 + 1;
}

StoneFrame FrameStone(const RenderJob FAR* job, const StoneRecord& stone) {
  StoneFrame f;
  f.W = job->width;
  f.H = job->height;
  const int M = f.W < f.H ? f.W : f.H;
  const int r = stone.range;
  const double L = stone.level;
  f.cX = static_cast<double>(TruncToInt(static_cast<double>(f.W) * stone.x * 0.00125)) / f.W * (f.W - 1);
  f.cY = static_cast<double>(TruncToInt(static_cast<double>(f.H) * stone.y * 0.00125)) / f.H * (f.H - 1);
  f.rr = static_cast<double>(r) * (M - 1) * 0.01;
  f.q = 0.005 * r;
  f.profile = L <= 30 ? SingleRippleProfile(L) : RingProfile(L, f.q);
  f.reach = ReachOf(f.profile, f.rr, f.q);
  f.marginX = ThirdMargin(f.cX);
  f.marginY = ThirdMargin(f.cY);
  return f;
}

// The columns first .. last (inclusive) of row y that the stone can reach; false: none.
bool ReachedColumns(const StoneFrame& f, int y, int* first, int* last) {
  *first = 0;
  *last = f.W - 1;
  if (f.reach < 0) return true;
  const double dy = y - f.cY;
  if (std::fabs(dy) > f.reach) return false;
  const double half = std::sqrt(f.reach * f.reach - dy * dy);
  *first = std::max(0, static_cast<int>(std::floor(f.cX - half)));
  *last = std::min(f.W - 1, static_cast<int>(std::ceil(f.cX + half)));
  return *first <= *last;
}

// The rows first .. last (inclusive) that the stone can reach; false: none.
bool ReachedRows(const StoneFrame& f, int* first, int* last) {
  *first = 0;
  *last = f.H - 1;
  if (f.reach < 0) return true;
  *first = std::max(0, static_cast<int>(std::floor(f.cY - f.reach)));
  *last = std::min(f.H - 1, static_cast<int>(std::ceil(f.cY + f.reach)));
  return *first <= *last;
}

// One pixel (x, y) of the stone: reads the picture as it was before the stone (`before`, its
// rows top first) and writes the pixel to `to`; a pixel the profile leaves as it is is copied.
void RipplePixel(const StoneFrame& f, const RowPointer FAR* before, int x, int y, u8 FAR* to) {
  const double dx = x - f.cX, dy = y - f.cY;
  const double rr = f.rr, q = f.q;
  const double g = std::sqrt((dy * rr) * (dy * rr) + (dx * rr) * (dx * rr));
  double G = 0, t = 0;
  if (g != 0) {
    G = rr * rr / g;
    t = 3 / (G * q);
  }
  Sample s;
  if (!SampleProfile(f.profile, t, s)) {
    std::memcpy(to, before[y] + x * kPixelBytes, kPixelBytes);
    return;
  }
  const double v = s.test < 0 ? -s.v : s.v;
  const int sx = ClampIndex(TruncToInt(f.cX + dx * v * q * G / 3), f.W);
  const int sy = ClampIndex(TruncToInt(f.cY + dy * v * q * G / 3), f.H);
  const double shade = 1 - 0.25 * s.h / std::sqrt(1 + s.s * s.s);
  const u8 FAR* from = before[sy] + sx * kPixelBytes;
  for (int k = 0; k < kPixelBytes; ++k) to[k] = ShadeByte(from[k], shade);
}

// The pixels x0 .. x1 of row y, one at a time, into `row`.
void RippleSpanPlain(const StoneFrame& f, const RowPointer FAR* before, int y, int x0, int x1, u8 FAR* row) {
  for (int x = x0; x <= x1; ++x) RipplePixel(f, before, x, y, row + x * kPixelBytes);
}

// ---- Four pixels at a time (AVX2) --------------------------------------------------------------
//
// RipplePixel in four double lanes: every lane takes the same operations in the same order as
// the scalar step, each rounded to double, with both sides of every branch worked out and the
// lane's own side chosen. The source pixel is fetched and shaded lane by lane.

typedef __m256d Doubles;

__attribute__((target("avx2"))) inline Doubles Splat(double v) { return _mm256_set1_pd(v); }
__attribute__((target("avx2"))) inline Doubles Choose(Doubles mask, Doubles yes, Doubles no) {
  return _mm256_blendv_pd(no, yes, mask);
}

// c3 z^3 + c2 z^2 + c1 z + c0 and 3 c3 z^2 + 2 c2 z + c1, in the order Cubic writes them.
__attribute__((target("avx2"))) inline void CubicLanes(const Cubic& c, Doubles z, Doubles* value, Doubles* slope) {
  const Doubles z2c2 = _mm256_mul_pd(_mm256_mul_pd(Splat(c.c2), z), z);
  const Doubles z3c3 = _mm256_mul_pd(_mm256_mul_pd(_mm256_mul_pd(Splat(c.c3), z), z), z);
  *value = _mm256_add_pd(_mm256_add_pd(_mm256_add_pd(z3c3, z2c2), _mm256_mul_pd(Splat(c.c1), z)), Splat(c.c0));
  const Doubles s3 = _mm256_mul_pd(_mm256_mul_pd(Splat(3 * c.c3), z), z);
  *slope = _mm256_add_pd(_mm256_add_pd(s3, _mm256_mul_pd(Splat(2 * c.c2), z)), Splat(c.c1));
}

// InnerHeight and InnerSlope.
__attribute__((target("avx2"))) inline void InnerLanes(double A, Doubles t, Doubles* h, Doubles* s) {
  const Doubles t3 = _mm256_mul_pd(_mm256_mul_pd(_mm256_mul_pd(Splat(1.5), t), t), t);
  const Doubles t2 = _mm256_mul_pd(_mm256_mul_pd(Splat(2.5), t), t);
  *h = _mm256_mul_pd(Splat(A), _mm256_add_pd(_mm256_sub_pd(t3, t2), Splat(1)));
  const Doubles u2 = _mm256_mul_pd(_mm256_mul_pd(Splat(4.5), t), t);
  *s = _mm256_mul_pd(Splat(A), _mm256_sub_pd(u2, _mm256_mul_pd(Splat(5), t)));
}

// SampleProfile in lanes: h, s, v and the tested value; `kept` has the lanes the profile leaves
// as they are. Neighbouring pixels mostly take the same branch: a group whose lanes all do works
// out only that branch, any other group works out every branch and chooses each lane's.
struct SampleLanes {
  Doubles h, s, v, test, kept;
};

// Every lane at t <= 1: the inner profile.
__attribute__((target("avx2"))) inline SampleLanes InnerProfileLanes(const Profile& p, Doubles t) {
  SampleLanes out;
  InnerLanes(p.A, t, &out.h, &out.s);
  out.v = _mm256_add_pd(t, _mm256_mul_pd(out.h, out.s));
  out.test = out.v;
  out.kept = _mm256_setzero_pd();
  return out;
}

// Every lane beyond t = 1 of a single ripple: the outer cubic, nothing beyond t = 3.
__attribute__((target("avx2"))) inline SampleLanes OuterProfileLanes(const Profile& p, Doubles t) {
  SampleLanes out;
  CubicLanes(p.f, t, &out.h, &out.s);
  out.v = _mm256_add_pd(t, _mm256_mul_pd(out.h, out.s));
  out.test = out.v;
  out.kept = _mm256_cmp_pd(t, Splat(3), _CMP_GT_OQ);
  return out;
}

// The trail's z for the lanes before the ring (y < 1); `kept` gains the lanes it leaves.
__attribute__((target("avx2"))) inline Doubles TrailLanes(const Profile& p, Doubles y, Doubles* kept) {
  if (p.L < p.Lc) {
    return _mm256_add_pd(_mm256_div_pd(_mm256_mul_pd(Splat(2), _mm256_sub_pd(y, Splat(1))), Splat(p.sh)), Splat(3));
  }
  *kept = _mm256_or_pd(*kept, _mm256_cmp_pd(y, Splat(-1), _CMP_LT_OQ));
  return _mm256_add_pd(y, Splat(2));
}

// Every lane beyond t = 1 with rings: on the ring (y >= 1) the cubic, before it the trail.
__attribute__((target("avx2"))) inline SampleLanes RingProfileLanes(const Profile& p, Doubles t) {
  SampleLanes out;
  const Doubles y = _mm256_sub_pd(t, Splat(p.sh));
  Doubles kept = _mm256_cmp_pd(y, Splat(3), _CMP_GT_OQ);
  const Doubles onRing = _mm256_cmp_pd(y, Splat(1), _CMP_GE_OQ);
  const int ring = _mm256_movemask_pd(onRing);
  Doubles z;
  if (ring == 0xF) {
    z = y;
    CubicLanes(p.f, z, &out.h, &out.s);
  } else {
    Doubles trailKept = _mm256_setzero_pd();
    const Doubles trail = TrailLanes(p, y, &trailKept);
    kept = _mm256_or_pd(kept, _mm256_andnot_pd(onRing, trailKept));
    z = Choose(onRing, y, trail);
    Doubles fz, fs;
    CubicLanes(p.f, z, &fz, &fs);
    const Doubles S = Splat(p.S);
    out.h = ring == 0 ? _mm256_mul_pd(S, fz) : Choose(onRing, fz, _mm256_mul_pd(S, fz));
    out.s = ring == 0 ? _mm256_mul_pd(S, fs) : Choose(onRing, fs, _mm256_mul_pd(S, fs));
  }
  const Doubles hs = _mm256_mul_pd(out.h, out.s);
  out.test = _mm256_add_pd(z, hs);
  out.v = _mm256_add_pd(_mm256_add_pd(Splat(p.sh), z), hs);
  out.kept = kept;
  return out;
}

__attribute__((target("avx2"))) inline SampleLanes ProfileLanes(const Profile& p, Doubles t) {
  const Doubles inner = _mm256_cmp_pd(t, Splat(1), _CMP_LE_OQ);
  const int innerLanes = _mm256_movemask_pd(inner);
  if (innerLanes == 0xF) return InnerProfileLanes(p, t);
  const SampleLanes outer = p.rings ? RingProfileLanes(p, t) : OuterProfileLanes(p, t);
  if (innerLanes == 0) return outer;
  const SampleLanes in = InnerProfileLanes(p, t);
  SampleLanes out;
  out.h = Choose(inner, in.h, outer.h);
  out.s = Choose(inner, in.s, outer.s);
  out.v = Choose(inner, in.v, outer.v);
  out.test = Choose(inner, in.test, outer.test);
  out.kept = _mm256_andnot_pd(inner, outer.kept);
  return out;
}

// ClampIndex (TruncToInt (v), size) for four values: NaN gives 0.
__attribute__((target("avx2"))) inline __m128i ClampLanes(Doubles v, int size) {
  const Doubles low = _mm256_max_pd(v, _mm256_setzero_pd());
  return _mm256_cvttpd_epi32(_mm256_min_pd(low, Splat(size - 1)));
}

// c + a / 3 for four values, the quotient taken as a product by the nearest double to 1/3;
// `unsure` gains the lanes where that sum may truncate or clamp to another index than the
// exact steps' sum does.
//
// The product b is within 2^-51.3 |b| of the quotient a / 3 as rounded, and each of the two sums
// rounds by at most 2^-53 of its size, so the exact steps' sum P lies within
// (|b| + |c|) 2^-50.5 of the sum p here. While |p| <= 2^16 that is below the stone's `margin`,
// (2^16 + 2 |c|) 2^-49, which then leaves no integer between P and p where p is farther than it
// from its nearest integer; beyond 2^16 both clamp to the same end of a row or column (a picture
// has fewer than 2^15). The lanes nearer an integer than that (a level-0 stone's sources are the
// pixels' own places), and undefined or infinite sums, are unsure.
constexpr double kThird = 1.0 / 3;

__attribute__((target("avx2"), always_inline)) inline Doubles ThirdSum(Doubles a, double c, double margin,
                                                                       Doubles* unsure) {
  const Doubles sum = _mm256_add_pd(Splat(c), _mm256_mul_pd(a, Splat(kThird)));
  const Doubles nearest = _mm256_round_pd(sum, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
  const Doubles away = _mm256_andnot_pd(Splat(-0.0), _mm256_sub_pd(sum, nearest));
  *unsure = _mm256_or_pd(*unsure, _mm256_cmp_pd(away, Splat(margin), _CMP_NGT_UQ));
  return sum;
}

// The source point cX + ax / 3, cY + ay / 3 of four pixels (ax = dx v q G, ay = dy v q G): the
// sums of ThirdSum, or where a lane is unsure, the quotients divided out.
__attribute__((target("avx2"), always_inline)) inline void SourcePointLanes(const StoneFrame& f, const Doubles& ax,
                                                                            const Doubles& ay, Doubles* px,
                                                                            Doubles* py) {
  Doubles unsure = _mm256_setzero_pd();
  *px = ThirdSum(ax, f.cX, f.marginX, &unsure);
  *py = ThirdSum(ay, f.cY, f.marginY, &unsure);
  if (_mm256_movemask_pd(unsure) == 0) return;
  *px = _mm256_add_pd(Splat(f.cX), _mm256_div_pd(ax, Splat(3)));
  *py = _mm256_add_pd(Splat(f.cY), _mm256_div_pd(ay, Splat(3)));
}

// ShadeByte for the three bytes of four pixels (the low three bytes of each lane): the product
// limited to at most 255 and, NaN included, to at least 0, then truncated; the shaded pixels
// come back as twelve bytes in picture order.
__attribute__((target("avx2"))) inline __m128i ShadeLanes(__m128i pixels, Doubles factor) {
  __m128i shaded[kPixelBytes];
  for (int k = 0; k < kPixelBytes; ++k) {
    // Byte k of every lane, widened to 32 bits.
    const __m128i byteK = _mm_setr_epi8(char(k), -1, -1, -1, char(4 + k), -1, -1, -1, char(8 + k), -1, -1, -1,
                                        char(12 + k), -1, -1, -1);
    const Doubles v = _mm256_mul_pd(_mm256_cvtepi32_pd(_mm_shuffle_epi8(pixels, byteK)), factor);
    // min returns its second operand when either is NaN, which truncates to the most negative
    // integer, as every negative value truncates to 0 or below.
    shaded[k] = _mm256_cvttpd_epi32(_mm256_min_pd(Splat(255), v));
  }
  // At most 255 in every lane: the packs keep the values (and the negative ones negative) and the
  // second pack takes every negative one to 0. The blue, green and red bytes of the four
  // pixels, then interleaved.
  const __m128i planes = _mm_packus_epi16(_mm_packs_epi32(shaded[0], shaded[1]), _mm_packs_epi32(shaded[2], shaded[2]));
  return _mm_shuffle_epi8(planes, _mm_setr_epi8(0, 4, 8, 1, 5, 9, 2, 6, 10, 3, 7, 11, -1, -1, -1, -1));
}

// Where four bytes holding source pixel sx start: at the pixel, or one byte before it and
// shifted down by one byte, so that the last pixel of a row is read without passing the row's
// end (a row may have no padding); the first pixel of a row is read at itself (a row holds at
// least four bytes).
__attribute__((target("avx2"))) inline __m128i ReadOffsets(__m128i sx, __m128i* shift) {
  const __m128i back = _mm_min_epi32(sx, _mm_set1_epi32(1));
  *shift = _mm_slli_epi32(back, 3);
  return _mm_sub_epi32(_mm_add_epi32(_mm_add_epi32(sx, sx), sx), back);
}

// The four source pixels of a group in the low three bytes of each lane.
__attribute__((target("avx2"))) inline u32 PixelWord(const RowPointer FAR* before, int offset, int sy) {
  u32 word;
  std::memcpy(&word, before[sy] + offset, sizeof word);
  return word;
}
__attribute__((target("avx2"))) inline __m128i FetchLanes(const RowPointer FAR* before, const int offset[4],
                                                          const int sy[4], __m128i shift) {
  __m128i pixels = _mm_cvtsi32_si128(int(PixelWord(before, offset[0], sy[0])));
  pixels = _mm_insert_epi32(pixels, int(PixelWord(before, offset[1], sy[1])), 1);
  pixels = _mm_insert_epi32(pixels, int(PixelWord(before, offset[2], sy[2])), 2);
  pixels = _mm_insert_epi32(pixels, int(PixelWord(before, offset[3], sy[3])), 3);
  return _mm_srlv_epi32(pixels, shift);
}

// Twelve bytes (four pixels) to `to`; the lanes set in `kept` take their pixels from `own`.
__attribute__((target("avx2"))) inline void StoreLanes(__m128i bytes, int kept, const u8 FAR* own, u8 FAR* to) {
  if (kept == 0) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(to), bytes);
    const u32 last = u32(_mm_extract_epi32(bytes, 2));
    std::memcpy(to + 8, &last, sizeof last);
    return;
  }
  alignas(16) u8 all[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(all), bytes);
  for (int j = 0; j < 4; ++j) {
    const u8 FAR* from = (kept >> j) & 1 ? own + j * kPixelBytes : all + j * kPixelBytes;
    std::memcpy(to + j * kPixelBytes, from, kPixelBytes);
  }
}

// The pixels x0 .. x1 of row y go in stretches of up to 16 groups of four pixels, each stretch
// in steps: first every group's distance terms, then its profile, then where it reads from
// and how it is shaded (the source fetched ahead), then every group's sources are read and
// shaded. Each step runs over groups that do not wait on one another, so that the long square
// roots and divisions of many groups are under way at once.
constexpr int kGroupsPerStretch = 16;

// One stretch's groups, a step's results kept for the next.
struct StretchLanes {
  Doubles dx[kGroupsPerStretch];
  Doubles G[kGroupsPerStretch];
  Doubles t[kGroupsPerStretch];
  SampleLanes sample[kGroupsPerStretch];
  Doubles shade[kGroupsPerStretch];
  alignas(16) int offset[kGroupsPerStretch][4];  // where the source pixel is read, and its row
  alignas(16) int sy[kGroupsPerStretch][4];
  __m128i shift[kGroupsPerStretch];
  int kept[kGroupsPerStretch];               // the lanes left as they are, one bit each
};

__attribute__((target("avx2"))) void RippleSpanAvx2(const StoneFrame& stone, const RowPointer FAR* before, int y,
                                                    int x0, int x1, u8 FAR* row) {
  // A copy of its own, which the stores into the row cannot reach, so that the stone's values
  // stay in registers.
  const StoneFrame f = stone;
  const double rr = f.rr, q = f.q;
  const double dyScalar = y - f.cY;
  const Doubles dy = Splat(dyScalar);
  const Doubles dyTerm = Splat((dyScalar * rr) * (dyScalar * rr));
  const Doubles rrLanes = Splat(rr), qLanes = Splat(q), rr2 = Splat(rr * rr), three = Splat(3);
  StretchLanes lanes;
  int x = x0;
  while (x + 3 <= x1) {
    const int first = x;
    const int count = std::min(kGroupsPerStretch, (x1 - x + 1) / 4);
    x += 4 * count;
    Doubles columns = _mm256_set_pd(first + 3, first + 2, first + 1, first);
    for (int k = 0; k < count; ++k, columns = _mm256_add_pd(columns, Splat(4))) {
      const Doubles dx = _mm256_sub_pd(columns, Splat(f.cX));
      const Doubles dxr = _mm256_mul_pd(dx, rrLanes);
      const Doubles g = _mm256_sqrt_pd(_mm256_add_pd(dyTerm, _mm256_mul_pd(dxr, dxr)));
      const Doubles away = _mm256_cmp_pd(g, _mm256_setzero_pd(), _CMP_NEQ_UQ);
      const Doubles G = _mm256_and_pd(away, _mm256_div_pd(rr2, g));
      lanes.dx[k] = dx;
      lanes.G[k] = G;
      lanes.t[k] = _mm256_and_pd(away, _mm256_div_pd(three, _mm256_mul_pd(G, qLanes)));
    }
    for (int k = 0; k < count; ++k) lanes.sample[k] = ProfileLanes(f.profile, lanes.t[k]);
    for (int k = 0; k < count; ++k) {
      const SampleLanes& s = lanes.sample[k];
      lanes.kept[k] = _mm256_movemask_pd(s.kept);
      const Doubles flip = _mm256_cmp_pd(s.test, _mm256_setzero_pd(), _CMP_LT_OQ);
      const Doubles v = Choose(flip, _mm256_xor_pd(s.v, Splat(-0.0)), s.v);
      const Doubles G = lanes.G[k];
      // cX + dx v q G / 3 and cY + dy v q G / 3.
      const Doubles ax = _mm256_mul_pd(_mm256_mul_pd(_mm256_mul_pd(lanes.dx[k], v), qLanes), G);
      const Doubles ay = _mm256_mul_pd(_mm256_mul_pd(_mm256_mul_pd(dy, v), qLanes), G);
      lanes.shade[k] = _mm256_sub_pd(
          Splat(1), _mm256_div_pd(_mm256_mul_pd(Splat(0.25), s.h),
                                  _mm256_sqrt_pd(_mm256_add_pd(Splat(1), _mm256_mul_pd(s.s, s.s)))));
      Doubles px, py;
      SourcePointLanes(f, ax, ay, &px, &py);
      _mm_store_si128(reinterpret_cast<__m128i*>(lanes.offset[k]), ReadOffsets(ClampLanes(px, f.W), &lanes.shift[k]));
      _mm_store_si128(reinterpret_cast<__m128i*>(lanes.sy[k]), ClampLanes(py, f.H));
    }
    const u8 FAR* own = before[y] + first * kPixelBytes;
    u8 FAR* to = row + first * kPixelBytes;
    for (int k = 0; k < count; ++k, own += 4 * kPixelBytes, to += 4 * kPixelBytes) {
      const int kept = lanes.kept[k];
      if (kept == 0xF) {
        std::memcpy(to, own, 4 * kPixelBytes);
        continue;
      }
      const __m128i pixels = FetchLanes(before, lanes.offset[k], lanes.sy[k], lanes.shift[k]);
      StoreLanes(ShadeLanes(pixels, lanes.shade[k]), kept, own, to);
    }
  }
  RippleSpanPlain(stone, before, y, x, x1, row);
}

// The pixels x0 .. x1 of row y of the stone, read from `before` and written to `row`.
void RippleSpan(const StoneFrame& f, const RowPointer FAR* before, int y, int x0, int x1, u8 FAR* row, bool avx2) {
  if (avx2) {
    RippleSpanAvx2(f, before, y, x0, x1, row);
  } else {
    RippleSpanPlain(f, before, y, x0, x1, row);
  }
}

// The first stone, in bands of rows: it reads the source, which is the picture before it, and
// writes the whole destination, the pixels it reaches worked out and every other one copied.
void ApplyFirstStone(const StoneFrame& f, int W, int H, bool avx2) {
  const RowTable src = Shell()->srcRows, dst = Shell()->dstRows;
  ForEachRowBand(H, UnevenRowBands(H), [&](int first, int count, int) {
    for (int y = first; y < first + count; ++y) {
      int x0 = 0, x1 = -1;
      if (!ReachedColumns(f, y, &x0, &x1)) x0 = W, x1 = W - 1;
      CopyPixels(dst[y], src[y], x0);
      CopyPixels(dst[y] + (x1 + 1) * kPixelBytes, src[y] + (x1 + 1) * kPixelBytes, W - 1 - x1);
      if (x0 <= x1) RippleSpan(f, src, y, x0, x1, dst[y], avx2);
    }
  });
}

// A later stone over the rows it reaches, in bands: each band reads the destination (the picture
// as it was before this stone) and writes the reached part of its own rows into the work rows;
// then, once every band is done, those parts go back into the destination.
void ApplyStone(const StoneFrame& f, const WorkPicture& work, bool avx2) {
  int top = 0, bottom = 0;
  if (!ReachedRows(f, &top, &bottom)) return;
  const int rows = bottom - top + 1;
  const int bands = UnevenRowBands(rows);
  const RowTable dst = Shell()->dstRows;
  ForEachRowBand(rows, bands, [&](int first, int count, int) {
    for (int y = top + first; y < top + first + count; ++y) {
      int x0 = 0, x1 = 0;
      if (!ReachedColumns(f, y, &x0, &x1)) continue;
      RippleSpan(f, dst, y, x0, x1, work.rows[y], avx2);
    }
  });
  ForEachRowBand(rows, bands, [&](int first, int count, int) {
    for (int y = top + first; y < top + first + count; ++y) {
      int x0 = 0, x1 = 0;
      if (!ReachedColumns(f, y, &x0, &x1)) continue;
      CopyPixels(GetRowPointer(dst, static_cast<i16>(y)) + x0 * kPixelBytes, work.rows[y] + x0 * kPixelBytes,
                 x1 - x0 + 1);
    }
  });
}

// Every row of both tables is there (the pipeline's tables always are).
bool AllRowsPresent(RowTable table, int height) {
  for (int y = 0; y < height; ++y) {
    if (GetRowPointer(table, static_cast<i16>(y)) == nullptr) return false;
  }
  return true;
}

StatusCode CALLBACK ThrowStoneRender(RenderJob FAR* job) {
  const int W = job->width, H = job->height;
  if (W <= 0 || H <= 0) return 0;
  if (!AllRowsPresent(Shell()->srcRows, H) || !AllRowsPresent(Shell()->dstRows, H)) return 0;
  WorkPicture work;
  if (!AllocateWorkPicture(work, W, H)) return StatusNoMemory;

  const bool avx2 = UseAvx2Rows();
  const int count = StonesInUse(job->params);
  if (count == 0) {
    ForEachRowBand(H, PlanRowBands(H), [&](int first, int rows, int) {
      for (int y = first; y < first + rows; ++y) CopyPixels(Shell()->dstRows[y], Shell()->srcRows[y], W);
    });
  }
  for (int k = 0; k < count; ++k) {
    // A range below 1 is raised to 1 in the frame's block.
    if (StoneField(job->params, k, kRangeField) < 1) SetStoneField(job->params, k, kRangeField, 1);
    StoneRecord stone;
    std::memcpy(&stone, static_cast<const u8 FAR*>(job->params) + 4 + sizeof(StoneRecord) * k, sizeof stone);
    const StoneFrame f = FrameStone(job, stone);
    if (k == 0) {
      ApplyFirstStone(f, W, H, avx2);
    } else {
      ApplyStone(f, work, avx2);
    }
  }

  ReleaseWorkPicture(work);
  return 0;
}

}  // namespace

const EffectDescriptor kEffect = {
    .library = "ripple",
    .defaultParams = &kDefaultParams,
    .dialogHook = ThrowStoneDialogHook,
    .paneHook = ThrowStonePaneHook,
    .interpolate = ThrowStoneInterpolate,
    .render = ThrowStoneRender,
};
