// Diffraction: a lens-diffraction figure drawn over the picture, a white disc with a soft rim
// and 2 to 20 tapered branches radiating from it, each with a white root fringe and blue,
// yellow, green and red bands from the disc outward. Every change blends a pixel's bytes toward
// 255 or toward 0 with the figure's transparency as the weight. The dialog edits the figure's
// numbers; on the Original pane the user drags the figure's centre.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "hostlibs/pk3dui.h"
#include "light_common.h"
#include "shell/bands.h"
#include "shell/shell.h"

namespace {

// ---- Parameter block ------------------------------------------------------------------------

#pragma pack(push, 1)
struct DiffractionParams {
  i16 branches;      // 2..20, the same in both keys
  i16 angle;         // degrees, -7200..7200
  i16 radius;        // disc radius, per cent of half the smaller side, 0..100
  i16 width;         // branch width at the disc, per cent, 1..100
  i16 length;        // branch length beyond the disc, per cent, 1..100
  i16 transparency;  // weight of the light, per cent, 0..100
  i16 stationary;    // 1: the centre is the same in both keys
  i16 x;             // centre in 1/800 of the picture width
  i16 y;             // centre in 1/800 of the picture height, 0 = top
};
#pragma pack(pop)
static_assert(sizeof(DiffractionParams) == 18);
static_assert(offsetof(DiffractionParams, branches) == 0);
static_assert(offsetof(DiffractionParams, angle) == 2);
static_assert(offsetof(DiffractionParams, radius) == 4);
static_assert(offsetof(DiffractionParams, width) == 6);
static_assert(offsetof(DiffractionParams, length) == 8);
static_assert(offsetof(DiffractionParams, transparency) == 10);
static_assert(offsetof(DiffractionParams, stationary) == 12);
static_assert(offsetof(DiffractionParams, x) == 14);
static_assert(offsetof(DiffractionParams, y) == 16);

// ---- Defaults and constants -------------------------------------------------------------------

constexpr DiffractionParams kDefaultParams{6, 0, 40, 5, 30, 70, 0, 400, 400};
constexpr i16 kBlockSize = sizeof(DiffractionParams);
constexpr i16 kMaxBranches = 20;
constexpr i16 kMinBranches = 2;

// Word indices of the fields in the block.
enum : u16 {
  kBranchesWord = 0,
  kAngleWord = 1,
  kRadiusWord = 2,
  kWidthWord = 3,
  kLengthWord = 4,
  kTransparencyWord = 5,
  kStationaryWord = 6,
  kXWord = 7,
  kYWord = 8,
};

// Controls of the dialog.
enum : u16 {
  IDC_BRANCHES_EDIT = 210,
  IDC_ANGLE_EDIT = 211,
  IDC_RADIUS_EDIT = 212,
  IDC_LENGTH_EDIT = 213,
  IDC_WIDTH_EDIT = 214,
  IDC_TRANSPARENCY_EDIT = 215,
  IDC_RADIUS_SLIDER = 260,
  IDC_TRANSPARENCY_SLIDER = 263,
  IDC_BRANCHES_SPIN = 270,
  IDC_ANGLE_SPIN = 271,
  IDC_STATIONARY_CHECK = 421,
};
// A slider's edit is 48 ids below it (260 -> 212).
constexpr u16 kSliderToEdit = 48;

// One edit of the dialog: its field, range, range message, and the spin and slider beside it.
struct EditField {
  u16 editId;
  u16 word;
  i16 minimum;
  i16 maximum;
  u16 message;
  u16 spinId;
  u16 sliderId;  // 0: no slider
};

// In the order the reload tail writes them.
constexpr EditField kEditFields[] = {
    {IDC_BRANCHES_EDIT, kBranchesWord, 2, 20, 330, 270, 0},
    {IDC_ANGLE_EDIT, kAngleWord, -7200, 7200, 331, 271, 0},
    {IDC_RADIUS_EDIT, kRadiusWord, 0, 100, 332, 272, 260},
    {IDC_LENGTH_EDIT, kLengthWord, 1, 100, 333, 273, 261},
    {IDC_WIDTH_EDIT, kWidthWord, 1, 100, 334, 274, 262},
    {IDC_TRANSPARENCY_EDIT, kTransparencyWord, 0, 100, 335, 275, 263},
};

const EditField* FindEditField(u16 editId) {
  for (const EditField& field : kEditFields) {
    if (field.editId == editId) return &field;
  }
  return nullptr;
}

i16 EditedValue(u16 word) { return ReadBlockWord(editedParams, word); }
void SetEditedValue(u16 word, i16 value) { WriteBlockWord(editedParams, word, value); }
// Fields that are not animated are written into both keys.
void SetBothKeys(u16 word, i16 value) {
  WriteBlockWord(editedParams, word, value);
  WriteBlockWord(otherParams, word, value);
}

// ---- Dialog hook ----------------------------------------------------------------------------

// 1 while the hook writes an edit itself (one flag shared by all six edits).
u16 editGuard = 0;
// 1 while the reload tail writes the stored values into the edits.
u16 reloading = 0;

void SetupSpin(HWND hDlg, const EditField& field) {
  Pk3dSetupSpin(GetDlgItem(hDlg, field.spinId), field.minimum, field.maximum, field.editId,
                EditedValue(field.word));
}

// Writes a value into an edit without the guard, so that its EN_CHANGE validates it.
void WriteEditUnguarded(HWND hDlg, u16 editId, i16 value, BOOL isSigned) {
  SetDlgItemInt(hDlg, editId, static_cast<UINT>(value), isSigned);
}

// The caret after the first character with the rest selected, so that the next digit typed
// replaces what the typing aid added.
void SelectAfterFirstCharacter(HWND hDlg, u16 editId) {
  const HWND edit = GetDlgItem(hDlg, editId);
  SetFocus(edit);
  SendMessage(edit, EM_SETSEL, 0, MAKELONG(1, 4));
}

// Texts rewritten instead of refused: "1" in the branches edit becomes 10 (the 0 selected),
// "-" in the angle edit becomes -1 (the 1 selected). Returns 1 when the text was one of them.
BOOL ApplyTypingAid(HWND hDlg, const EditField& field, const char* text) {
  if (field.editId == IDC_BRANCHES_EDIT && std::strcmp(text, "1") == 0) {
    SetEditedValue(kBranchesWord, 10);
    WriteEditUnguarded(hDlg, IDC_BRANCHES_EDIT, 10, TRUE);
  } else if (field.editId == IDC_ANGLE_EDIT && std::strcmp(text, "-") == 0) {
    SetEditedValue(kAngleWord, -1);
    WriteEditUnguarded(hDlg, IDC_ANGLE_EDIT, -1, TRUE);
  } else {
    return 0;
  }
  SelectAfterFirstCharacter(hDlg, field.editId);
  return 1;
}

// A refused entry: the typing aids, else the range message (not for an empty edit), and the
// stored value written back and selected. A stored value that is itself out of range (a key
// this dialog did not write) is written back under the guard, so that its EN_CHANGE does not
// refuse it again; the reload tail shows such a value as it is, without a message.
BOOL RefuseFieldEntry(HWND hDlg, const EditField& field) {
  const i16 stored = EditedValue(field.word);
  if (reloading == 0) {
    char text[128];
    const int length = GetDlgItemText(hDlg, field.editId, text, sizeof text);
    if (ApplyTypingAid(hDlg, field, text)) return 1;
    if (length > 0) ShowStatusMessage(field.message);
  }
  if (stored >= field.minimum && stored <= field.maximum) {
    WriteEditUnguarded(hDlg, field.editId, stored, TRUE);
  } else {
    SetEditValueGuarded(hDlg, field.editId, stored, TRUE, &editGuard);
  }
  if (reloading == 0) FocusAndSelectAll(hDlg, field.editId);
  return 1;
}

BOOL ValidateEdit(HWND hDlg, const EditField& field, LPARAM lParam) {
  if (HIWORD(lParam) != EN_CHANGE || editGuard != 0) return 0;
  BOOL ok = FALSE;
  const i16 value = static_cast<i16>(GetDlgItemInt(hDlg, field.editId, &ok, TRUE));
  if (!ok || value < field.minimum || value > field.maximum) return RefuseFieldEntry(hDlg, field);
  if (field.word == kBranchesWord) {
    SetBothKeys(kBranchesWord, value);
  } else {
    SetEditedValue(field.word, value);
  }
  if (field.sliderId != 0) MoveFieldSlider(hDlg, field.sliderId, value);
  return 1;
}

BOOL TrackSlider(HWND hDlg, u16 sliderId, LPARAM lParam) {
  const EditField* field = FindEditField(static_cast<u16>(sliderId - kSliderToEdit));
  // The field through a local copy: the block's words need not be aligned.
  i16 value = EditedValue(field->word);
  TrackFieldSlider(hDlg, lParam, field->editId, &value, &editGuard);
  SetEditedValue(field->word, value);
  return 1;
}

BOOL ToggleStationary(HWND hDlg) {
  const i16 state =
      static_cast<i16>(SendMessage(GetDlgItem(hDlg, IDC_STATIONARY_CHECK), BM_GETCHECK, 0, 0));
  SetBothKeys(kStationaryWord, state);
  if (state == 1) {
    WriteBlockWord(otherParams, kXWord, EditedValue(kXWord));
    WriteBlockWord(otherParams, kYWord, EditedValue(kYWord));
  }
  return 1;
}

// The controls show the edited key: the check box, spin 271 again, and each value through the
// edit's validation (which also moves the sliders); the Original pane redraws its marker.
BOOL ReloadControls(HWND hDlg) {
  SendMessage(GetDlgItem(hDlg, IDC_STATIONARY_CHECK), PKM_CHECK_SETSTATE,
              static_cast<WPARAM>(EditedValue(kStationaryWord)), 0);
  SetupSpin(hDlg, kEditFields[1]);
  reloading = 1;
  for (const EditField& field : kEditFields) {
    const BOOL isSigned = field.editId == IDC_ANGLE_EDIT;
    WriteEditUnguarded(hDlg, field.editId, EditedValue(field.word), isSigned);
  }
  reloading = 0;
  if (Shell()->hwndOriginal != 0) InvalidateRect(Shell()->hwndOriginal, nullptr, FALSE);
  return 0;
}

BOOL InitDialog(HWND hDlg) {
  startShown = 1;
  editGuard = 0;
  reloading = 0;
  SetFocus(GetDlgItem(hDlg, IDC_BRANCHES_EDIT));
  for (const EditField& field : kEditFields) SetupSpin(hDlg, field);
  return ReloadControls(hDlg);
}

BOOL OnCommand(HWND hDlg, u16 id, LPARAM lParam) {
  if (const EditField* field = FindEditField(id)) return ValidateEdit(hDlg, *field, lParam);
  if (id >= IDC_RADIUS_SLIDER && id <= IDC_TRANSPARENCY_SLIDER) return TrackSlider(hDlg, id, lParam);
  switch (id) {
    case IDC_STATIONARY_CHECK:
      return ToggleStationary(hDlg);
    case IDOK:
    case IDCANCEL:
      return EndEffectDialog(hDlg, id);
    case IDC_HELP:
      return OpenEffectHelp(hDlg, ThisPlugin().helpContext);
    case IDC_START_KEY:
    case IDC_END_KEY:
      if (SwitchShownKey(id, kBlockSize) == 0) return 1;
      return ReloadControls(hDlg);
  }
  return 0;
}

BOOL CALLBACK DiffractionDialogHook(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG:
      return InitDialog(hDlg);
    case WM_COMMAND:
      return OnCommand(hDlg, static_cast<u16>(wParam), lParam);
  }
  return 0;
}

// ---- Pane hook --------------------------------------------------------------------------------

// The Original pane's picture as the last WM_PAINT handed it over, and 1 while the centre
// marker is being dragged.
PaneImage FAR* markerPane = nullptr;
u16 dragging = 0;

bool InMarkerHitBox(i16 px, i16 py) {
  return markerPane != nullptr && MarkerHolds(markerPane, EditedValue(kXWord), EditedValue(kYWord), px, py);
}

i16 PaintMarker(HWND hwnd, LPARAM lParam) {
  markerPane = PaneImageFromLParam(lParam);
  if (markerPane == nullptr) return 0;
  const HDC hdc = GetDC(hwnd);
  if (hdc == 0) return 0;
  DrawPositionMarker(hdc, EditedValue(kYWord), EditedValue(kXWord), markerPane, RGB(0, 0, 0));
  ReleaseDC(hwnd, hdc);
  return 0;
}

i16 TrackMouse(WPARAM wParam, LPARAM lParam) {
  if ((wParam & MK_LBUTTON) != 0) {
    SetPaneCursor(dragging != 0 ? IDC_DRAG_CROSS : 0);
  } else {
    const bool over = InMarkerHitBox(static_cast<i16>(LOWORD(lParam)), static_cast<i16>(HIWORD(lParam)));
    SetPaneCursor(over ? IDC_POINT_HAND : 0);
  }
  return 0;
}

i16 PickUpMarker(HWND hwnd, LPARAM lParam) {
  if (!InMarkerHitBox(static_cast<i16>(LOWORD(lParam)), static_cast<i16>(HIWORD(lParam)))) return -1;
  dragging = 1;
  SetCapture(hwnd);
  SetPaneCursor(IDC_DRAG_CROSS);
  // The picture without the marker while it is dragged.
  DrawPane(markerPane, 0);
  return 0;
}

i16 DropMarker(HWND hwnd, LPARAM lParam) {
  if (dragging == 0) return -1;
  dragging = 0;
  ReleaseCapture();
  SetPaneCursor(0);
  const i16 px = static_cast<i16>(LOWORD(lParam));
  const i16 py = static_cast<i16>(HIWORD(lParam));
  i16 x = 0, y = 0;
  if (PanePointToPosition(markerPane, px, py, &x, &y)) {
    SetEditedValue(kXWord, x);
    SetEditedValue(kYWord, y);
    if (EditedValue(kStationaryWord) == 1) {
      WriteBlockWord(otherParams, kXWord, x);
      WriteBlockWord(otherParams, kYWord, y);
    }
  }
  InvalidateRect(hwnd, nullptr, FALSE);
  UpdateWindow(hwnd);
  return 0;
}

i16 CALLBACK DiffractionPaneHook(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_PAINT:
      return PaintMarker(hwnd, lParam);
    case WM_MOUSEMOVE:
      return TrackMouse(wParam, lParam);
    case WM_LBUTTONDOWN:
      return PickUpMarker(hwnd, lParam);
    case WM_LBUTTONUP:
      return DropMarker(hwnd, lParam);
  }
  return -1;
}

// ---- Interpolation ----------------------------------------------------------------------------

void FAR* CALLBACK DiffractionInterpolate(void FAR* out, u32 frame, u32 frameCount) {
  const u8 FAR* start = StartKeyBlock();
  const u8 FAR* end = EndKeyBlock();
  std::memcpy(out, start, kBlockSize);
  if (frameCount == 1) return out;
  // branches and stationary stay the Start key's.
  constexpr u16 kAnimated[] = {kAngleWord, kRadiusWord, kWidthWord, kLengthWord,
                               kTransparencyWord, kXWord, kYWord};
  for (u16 word : kAnimated) {
    WriteBlockWord(out, word,
                   InterpolateField(ReadBlockWord(start, word), ReadBlockWord(end, word), frame,
                                    frameCount));
  }
  return out;
}

// ---- Render -----------------------------------------------------------------------------------

// Tips within this distance of the centre (in both directions) are compared exactly (see
// CompareAngles).
constexpr int64_t kNearTip = int64_t{1} << 20;

// The figure's sizes and tables for one frame.
struct Figure {
  int n;             // branches
  int ang;           // the angle in 0..360 (see NormalisedAngle)
  int R, Wd, Ln, h;  // disc radius, branch width, branch length, tip distance, in pixels
  int cx, cy;        // centre in pixels
  double a;          // weight of the light
  double R3, Z, L1, L3, L6, k;
  int tipX[kMaxBranches];
  int tipY[kMaxBranches];
  double tipAngle[kMaxBranches + 1];
  // Per branch: the direction from its tip to the centre (the vector whose angle tipAngle
  // holds), and the length of the line from the centre to the tip.
  int64_t towardX[kMaxBranches], towardY[kMaxBranches];
  double lineLength[kMaxBranches];
  double inverseY[kMaxBranches];  // 1 / towardY (0 where towardY is 0), for the strips' bounds
  bool firstNegated;  // tipAngle[0] was negated (the first tip lies on the centre's row)
  bool nearTips;      // every tip within kNearTip of the centre (see CompareAngles)
  bool rising;        // tipAngle[0..n] never falls, so TipAtOrAbove holds from some branch on
};

// angle rem 360 (with the sign of angle), plus 360 when angle is negative: -90 gives 270,
// -360 gives 360.
int NormalisedAngle(int angle) {
  int ang = angle % 360;
  if (angle < 0) ang += 360;
  return ang;
}

// A size in per cent of half the smaller side, in whole pixels (integer division).
int PercentOfHalf(int percent, int half) { return percent * half / 100; }

// Truncation toward zero into an int, for values the figure's arithmetic keeps far inside the
// int range; a value beyond it (from keys outside their ranges) saturates.
int TruncToInt(double v) {
  if (!(v > -2147483648.0)) return v != v ? 0 : INT32_MIN;
  if (!(v < 2147483648.0)) return INT32_MAX;
  return static_cast<int>(v);
}

void SetUpSizes(Figure& f, const DiffractionParams& p, int W, int H) {
  const int m = W <= H ? W : H;
  const int half = m / 2;
  // Keys outside 2..20 (not written by the dialog) draw the nearest count the tables hold.
  f.n = p.branches < kMinBranches ? kMinBranches : p.branches > kMaxBranches ? kMaxBranches : p.branches;
  f.ang = NormalisedAngle(p.angle);
  // The disc and the branch length never vanish; the width may.
  f.R = PercentOfHalf(p.radius, half);
  if (f.R == 0) f.R = 1;
  f.Wd = PercentOfHalf(p.width, half);
  f.Ln = PercentOfHalf(p.length, half);
  if (f.Ln == 0) f.Ln = 1;
  f.a = p.transparency * 0.01;
  f.cx = TruncToInt(static_cast<double>(W * p.x) * 0.00125);
  f.cy = TruncToInt(static_cast<double>(H * p.y) * 0.00125);
}

void SetUpBranches(Figure& f) {
  const double pi = std::atan(1.0) * 4;
  f.h = f.R + f.Ln;
  const int sector = static_cast<int>(std::trunc(360.0 / f.n));
  const int turn = f.ang % sector;
  const double rot = turn * pi * (1 / 180.0);
  const double step = pi / f.n * 2;
  const int e = 360 / f.n;
  f.Z = 0.09 * f.Ln;
  f.L1 = 0.1 * f.Ln;
  f.L3 = 0.3 * f.Ln;
  f.L6 = 0.6 * f.Ln;
  f.R3 = f.R / 3.0;
  f.k = 0.5 * f.Wd / (f.Ln + (f.R - f.R3));

  for (int j = 0; j < f.n; ++j) {
    const double theta = j * step + rot;
    f.tipX[j] = TruncToInt(std::cos(theta) * f.h + f.cx);
    f.tipY[j] = TruncToInt(std::sin(theta) * f.h + f.cy);
    // Branches along the axes land exactly on them, whatever the rounding of cos and sin.
    const int degrees = turn + j * e;
    if (degrees == 180) f.tipX[j] = f.cx - f.h;
    if (degrees == 90) f.tipY[j] = f.cy + f.h;
    if (degrees == 270) f.tipY[j] = f.cy - f.h;
    f.towardX[j] = static_cast<int64_t>(f.cx) - f.tipX[j];
    f.towardY[j] = static_cast<int64_t>(f.cy) - f.tipY[j];
    f.tipAngle[j] = std::atan2(static_cast<double>(f.towardY[j]), static_cast<double>(f.towardX[j]));
    f.lineLength[j] = std::sqrt(static_cast<double>(f.towardX[j] * f.towardX[j] + f.towardY[j] * f.towardY[j]));
    f.inverseY[j] = f.towardY[j] != 0 ? 1 / static_cast<double>(f.towardY[j]) : 0;
  }
  // A first branch pointing straight right gets -pi, so that the table rises.
  f.firstNegated = f.tipY[0] == f.cy;
  f.nearTips = true;
  for (int j = 0; j < f.n; ++j) {
    if (std::llabs(f.towardX[j]) > kNearTip || std::llabs(f.towardY[j]) > kNearTip) f.nearTips = false;
  }
  if (f.firstNegated) f.tipAngle[0] = -f.tipAngle[0];
  f.tipAngle[f.n] = 4.0;
  f.rising = true;
  for (int j = 0; j < f.n; ++j) {
    if (!(f.tipAngle[j] <= f.tipAngle[j + 1])) f.rising = false;
  }
}

// The half of the turn a direction (x, y) lies in, in the order atan2's angles take: below the
// axis (-pi, 0), along it to the right (0, and the null vector, whose atan2 is 0 too), above
// it (0, pi), along it to the left (pi).
inline int HalfTurn(int64_t x, int64_t y) {
  if (y < 0) return 0;
  if (y == 0) return x < 0 ? 3 : 1;
  return 2;
}

// The sign of atan2(by, bx) - atan2(ay, ax) taken exactly: -1, 0 or 1. Two directions of whole
// numbers that differ at all differ by an angle whose sine is at least 1 / (|a| |b|); for a tip
// within kNearTip of the centre and a pixel of the picture that is above 2^-37, far more than
// the rounding of atan2, so where this is not 0 the rounded angles compare the same way.
inline int CompareAngles(int64_t ax, int64_t ay, int64_t bx, int64_t by) {
  const int ha = HalfTurn(ax, ay), hb = HalfTurn(bx, by);
  if (ha != hb) return hb > ha ? 1 : -1;
  if (ha == 1 || ha == 3) return 0;
  const int64_t cross = ax * by - ay * bx;
  return cross > 0 ? 1 : cross < 0 ? -1 : 0;
}

// tipAngle[i] >= atan2(dy, dx), decided from the directions; only a pixel exactly in the
// direction of the tip compares the rounded angles themselves.
inline bool TipAtOrAbove(const Figure& f, int i, int64_t dx, int64_t dy) {
  // The negated first angle: -pi (below every angle atan2 gives for whole numbers) or -0.
  if (i == 0 && f.firstNegated && f.towardX[0] < 0) return false;
  const int order = CompareAngles(dx, dy, f.towardX[i], f.towardY[i]);
  if (order != 0) return order > 0;
  return f.tipAngle[i] >= std::atan2(static_cast<double>(dy), static_cast<double>(dx));
}

// The first branch whose tip angle is at or above the pixel's direction atan2(dy, dx), n when
// none is. Tips far beyond the picture (keys outside their ranges) compare the rounded angles.
int FirstTipAtOrAbove(const Figure& f, int64_t dx, int64_t dy) {
  int i = 0;
  if (f.nearTips) {
    while (i < f.n && !TipAtOrAbove(f, i, dx, dy)) ++i;
  } else {
    const double phi = std::atan2(static_cast<double>(dy), static_cast<double>(dx));
    while (i < f.n && f.tipAngle[i] < phi) ++i;
  }
  return i;
}

// FirstTipAtOrAbove where the tip angles rise, so that the branches at or above the direction
// are all those from the answer on: a halving search.
int SearchTipAtOrAbove(const Figure& f, int64_t dx, int64_t dy) {
  auto atOrAbove = [&](int i) { return i == f.n || TipAtOrAbove(f, i, dx, dy); };
  int lo = 0, hi = f.n;
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    if (atOrAbove(mid)) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  return lo;
}

// The same with `guess` (a neighbouring pixel's answer) when it passes the two comparisons that
// decide it, as it does for most pixels of a run; the test stays inline in the pixel loops.
inline int FirstTipAtOrAboveRising(const Figure& f, int64_t dx, int64_t dy, int guess) {
  auto atOrAbove = [&](int i) { return i == f.n || TipAtOrAbove(f, i, dx, dy); };
  if (atOrAbove(guess) && (guess == 0 || !atOrAbove(guess - 1))) return guess;
  return SearchTipAtOrAbove(f, dx, dy);
}

// The branch whose direction is the last at or below the pixel's direction: the pixel lies
// between it and the next branch. `first` is FirstTipAtOrAbove's answer.
int LowerBranch(const Figure& f, int first) { return first == 0 ? f.n - 1 : first - 1; }

inline u8 ToByte(double v) { return static_cast<u8>(TruncToInt(v)); }
inline void TowardWhite(u8 FAR* b, double K) { *b = ToByte(*b * (1 - K) + 255 * K); }
inline void Darken(u8 FAR* b, double K) { *b = ToByte(*b * (1 - K)); }
inline void White(u8 FAR* px, double K) {
  TowardWhite(px + 0, K);
  TowardWhite(px + 1, K);
  TowardWhite(px + 2, K);
}

// The pixel's distance from the line through the centre and the tip of branch b, times the
// line's length: the magnitude of the cross product of the branch and the pixel's offset.
inline double BranchCross(const Figure& f, int b, int row, int column) {
  const int64_t ddx = f.towardX[b];
  const int64_t ddy = f.towardY[b];
  const int64_t cross = ddx * f.cy - f.cx * ddy - row * ddx + ddy * column;
  return static_cast<double>(std::llabs(cross));
}

// The distance from a line of the given length whose cross product with the pixel is C.
inline double LineDistance(double C, double length) {
  // A tip on the centre (keys outside their ranges) has no line: every pixel lies on it.
  if (length == 0) return 0;
  return C / length;
}

// The pixel's distance from the line through the centre and the tip of branch b.
double DistanceFromBranch(const Figure& f, int b, int row, int column) {
  return LineDistance(BranchCross(f, b, row, column), f.lineLength[b]);
}

// The taper's limit of a pixel q beyond the disc: a pass ends where the pixel's distance from
// the branch line exceeds it.
inline double TaperLimit(const Figure& f, double q) { return (f.Ln - q) * f.k; }

// One branch's blends of a pixel at distance r (q beyond the disc), in their fixed order; each
// later band is blended over the earlier ones; `withinTaper` tells whether the pixel passes the
// branch's taper. Bytes: 0 blue, 1 green, 2 red.
inline void BlendBranchPass(const Figure& f, u8 FAR* px, double r, double q, bool withinTaper) {
  const double a = f.a, h = f.h, R = f.R, R3 = f.R3, Z = f.Z;
  const double L1 = f.L1, L3 = f.L3, L6 = f.L6;
  if (r <= R3) White(px, a);
  if (R3 < r && r <= R) White(px, a * (1 - (r - R3) / (R - R3)));
  if (!withinTaper) return;
  if (h - L3 < r && r <= h) {
    TowardWhite(px + 2, a);
    Darken(px + 0, a);
    Darken(px + 1, a);
  }
  if (h - L6 < r && r <= h - L3 + Z) {
    const double K = q < L6 + L1 ? a : a * (1 - (q - (L6 + L1)) / Z);
    TowardWhite(px + 1, K);
    Darken(px + 0, K);
    Darken(px + 2, K);
  }
  if (h - (L6 + L1) < r && r <= h - L6 + Z) {
    const double K = q < L3 + L1 ? a : a * (1 - (q - (L3 + L1)) / Z);
    TowardWhite(px + 1, K);
    TowardWhite(px + 2, K);
    Darken(px + 0, K);
  }
  if (R < r && r <= h - (L6 + L1) + Z) {
    const double K = q >= L3 ? a * (1 - (q - L3) / Z) : q <= Z ? a * q / Z : a;
    TowardWhite(px + 0, K);
    Darken(px + 1, K);
    Darken(px + 2, K);
  }
  if (R3 < r && r <= R + Z) White(px, r < R ? a : a * (1 - (r - R) / Z));
}

// The pass of a pixel at distance dist from the branch line.
void BlendBranch(const Figure& f, u8 FAR* px, double r, double q, double dist) {
  BlendBranchPass(f, px, r, q, !(dist > TaperLimit(f, q)));
}

// !(DistanceFromBranch(f, b, row, column) > limit), decided without the division wherever the
// product of the limit and the line's length leaves a clear margin. With u = 2^-53 and every
// operation rounded to nearest: the cross product C is a whole number below 2^53 (tips near the
// centre), so exact; P = fl(limit x L) lies within a factor (1 +- u) of limit x L. When
// C > fl(P (1 + 2^-40)), C / L > limit (1 + 2^-40)(1 - u)², and the rounded quotient, at least
// (C / L)(1 - u), still exceeds the limit, since (1 + 2^-40)(1 - u)³ > 1; when
// C < fl(P (1 - 2^-40)), the rounded quotient is at most limit (1 + u)³ (1 - 2^-40) < limit.
// In between, and for a limit that is not a positive normal number, the quotient decides.
inline bool WithinTaper(const Figure& f, int b, int row, int column, double limit) {
  const double C = BranchCross(f, b, row, column);
  const double length = f.lineLength[b];
  const double P = limit * length;
  if (length >= 1 && P >= 0x1p-900 && P <= 0x1p900) {
    if (C > P * (1 + 0x1p-40)) return false;
    if (C < P * (1 - 0x1p-40)) return true;
  }
  return !(LineDistance(C, length) > limit);
}

// Copies a row of the source into the destination.
void CopyRow(RenderJob FAR* job, int row) {
  const RowPointer s = GetRowPointer(Shell()->srcRows, static_cast<i16>(row));
  const RowPointer d = GetRowPointer(Shell()->dstRows, static_cast<i16>(row));
  if (d == nullptr) return;
  // The destination is claimed: a row without a source reads as zeros.
  if (s == nullptr) {
    std::memset(d, 0, static_cast<size_t>(job->width) * 3);
    return;
  }
  std::memcpy(d, s, static_cast<size_t>(job->width) * 3);
}

// One pixel of the scan: its blends from the two branches that bound its sector. `sector`
// carries FirstTipAtOrAbove's answer from pixel to pixel along a run.
void DrawPixel(const Figure& f, RowPointer line, int row, int column, int& sector) {
  const int64_t dx = f.cx - column, dy = f.cy - row;
  const int64_t d2 = dx * dx + dy * dy;
  if (d2 > static_cast<int64_t>(f.h) * f.h) return;
  sector = f.nearTips && f.rising ? FirstTipAtOrAboveRising(f, dx, dy, sector) : FirstTipAtOrAbove(f, dx, dy);
  const int j0 = LowerBranch(f, sector);
  const double r = std::sqrt(static_cast<double>(d2));
  const double q = r - f.R;
  u8 FAR* px = line + 3 * column;
  // The two branches that bound the pixel's sector, the lower one first.
  BlendBranch(f, px, r, q, DistanceFromBranch(f, j0, row, column));
  BlendBranch(f, px, r, q, DistanceFromBranch(f, (j0 + 1) % f.n, row, column));
}

// DrawPixel for figures whose disc is drawn by distance (DiscByDistance): the same blends, the
// tapers decided first (mostly without a division), a pixel beyond the disc that passes neither
// left alone, and the bytes kept in registers through both passes.
// Whether a pixel at distance r from the centre passes the taper of the lower and of the upper
// branch of its sector. `sector` carries FirstTipAtOrAbove's answer along a run.
struct Tapers {
  bool lower, upper;
};
inline Tapers TapersOf(const Figure& f, int row, int column, double r, int& sector) {
  const int64_t dx = f.cx - column, dy = f.cy - row;
  sector = f.rising ? FirstTipAtOrAboveRising(f, dx, dy, sector) : FirstTipAtOrAbove(f, dx, dy);
  const int j0 = LowerBranch(f, sector);
  const double limit = TaperLimit(f, r - f.R);
  return Tapers{WithinTaper(f, j0, row, column, limit), WithinTaper(f, (j0 + 1) % f.n, row, column, limit)};
}

void DrawPixelByTaper(const Figure& f, RowPointer line, int row, int column, int& sector) {
  const int64_t dx = f.cx - column, dy = f.cy - row;
  const int64_t d2 = dx * dx + dy * dy;
  if (d2 > static_cast<int64_t>(f.h) * f.h) return;
  const double r = std::sqrt(static_cast<double>(d2));
  const double q = r - f.R;
  const Tapers tapers = TapersOf(f, row, column, r, sector);
  const bool lower = tapers.lower, upper = tapers.upper;
  if (!lower && !upper && r > f.R) return;
  u8 FAR* px = line + 3 * column;
  u8 bytes[3] = {px[0], px[1], px[2]};
  if (!lower && !upper) {
    // The disc's core or rim blend of both passes.
    const double K = r <= f.R3 ? f.a : f.a * (1 - (r - f.R3) / (f.R - f.R3));
    White(bytes, K);
    White(bytes, K);
  } else {
    BlendBranchPass(f, bytes, r, q, lower);
    BlendBranchPass(f, bytes, r, q, upper);
  }
  px[0] = bytes[0];
  px[1] = bytes[1];
  px[2] = bytes[2];
}

struct ColumnRun {
  int first, end;  // columns first <= c < end
};

// The columns of a row that the figure can change: the disc (the core and the rim blend
// whatever the sector), and near each branch's line, where its taper can let the bands and the
// fringe through. Beyond the disc a pass ends at the taper unless dist <= (Ln - q) k, which
// stays below Wd / 2 wherever r > R / 3 (and at r <= R / 3 only the core blends); the runs
// take a pixel's width more on every side.
// The columns [lo, hi] of a row within `halfWidth` of branch b's line (the cross product of
// DistanceFromBranch, K + ddy x column, within the half width times the line's length, and a
// little more, which also covers the rounding of the product with 1 / ddy); a line along the row
// gives every column or none. False when none.
bool NearLine(const Figure& f, int b, int row, double halfWidth, double columnStart, double columnEnd, double& lo,
              double& hi) {
  const double ddx = static_cast<double>(f.towardX[b]), ddy = static_cast<double>(f.towardY[b]);
  const double K = ddx * f.cy - static_cast<double>(f.cx) * ddy - row * ddx;
  const double M = halfWidth * f.lineLength[b] + 1;
  if (ddy == 0) {
    lo = columnStart;
    hi = columnEnd;
    return std::fabs(K) <= M;
  }
  const double a = (-M - K) * f.inverseY[b], c = (M - K) * f.inverseY[b];
  lo = a < c ? a : c;
  hi = a < c ? c : a;
  return true;
}

// NearLine narrowed to the pixels beyond R / 3 that can pass branch b's taper: the limit there is
// (Ln - q) k = (h - r) k, at most (h - max(rmin, R / 3)) k where rmin is the least distance from
// the centre in the columns; each narrowing raises rmin, and two are taken. A line along the row
// lies at one distance d from all its columns, where a pass needs r <= h - d / k. The bounds are
// loosened by a pixel at every step (for figures of DiscByDistance, where k >= 0).
bool NearTaper(const Figure& f, int b, int row, double columnStart, double columnEnd, double& lo, double& hi) {
  const double dy = static_cast<double>(f.cy) - row;
  const double widest = (f.h - f.R3) * f.k + 1;
  if (!NearLine(f, b, row, widest, columnStart, columnEnd, lo, hi)) return false;
  if (f.towardY[b] == 0) {
    if (!(f.k > 0)) return true;
    const double d = std::fabs(dy) - 1;  // the line's distance from the row, less a pixel
    const double reach = f.h - d / f.k + 1;
    const double across = reach * reach - dy * dy;
    if (reach < 0 || across < 0) return false;
    const double half = std::sqrt(across) + 1;
    if (f.cx - half > lo) lo = f.cx - half;
    if (f.cx + half < hi) hi = f.cx + half;
    return lo <= hi;
  }
  for (int step = 0; step < 2; ++step) {
    const double nearest = f.cx < lo ? lo - f.cx : f.cx > hi ? f.cx - hi : 0;
    double rmin = std::sqrt(nearest * nearest + dy * dy) - 1;
    if (rmin < f.R3) rmin = f.R3;
    const double limit = (f.h - rmin) * f.k;
    double narrowLo = 0, narrowHi = 0;
    NearLine(f, b, row, (limit > 0 ? limit : 0) + 1, columnStart, columnEnd, narrowLo, narrowHi);
    if (narrowLo > lo) lo = narrowLo;
    if (narrowHi < hi) hi = narrowHi;
    if (!(lo <= hi)) return false;
  }
  return true;
}

// Whether row `row` can hold a pixel that passes branch b's taper with b bounding its sector. A
// pixel within the strip of b's line (widest = (h - R / 3) k + 1) lies either on the tip's side
// of the centre, within the box of the centre and the tip widened by the strip, or behind the
// centre at an angle above 90 degrees from the branch. With three branches or more each sector
// spans about 360 / n <= 120 degrees (the tips, truncated to whole pixels at h >= 64 from the
// centre, turn the directions by less than 1.5 degrees), so such a pixel's angle from the branch
// stays below 150 degrees, and its distance from the line, at least half its distance r from the
// centre, gives r <= 2 widest. Rows farther from the box than that hold no such pixel.
bool RowNearBranch(const Figure& f, int b, int row) {
  if (f.n < 3 || f.h < 64) return true;
  const double reach = 2 * ((f.h - f.R3) * f.k + 1) + 2;
  const double top = f.cy < f.tipY[b] ? f.cy : f.tipY[b];
  const double bottom = f.cy < f.tipY[b] ? f.tipY[b] : f.cy;
  return row >= top - reach && row <= bottom + reach;
}

int ChangedRuns(const Figure& f, int row, int columnStart, int columnEnd, ColumnRun* runs, bool disc = true) {
  // Tips far beyond the picture (keys outside their ranges): every column of the scan.
  if (!f.nearTips) {
    runs[0] = ColumnRun{columnStart, columnEnd};
    return columnStart < columnEnd ? 1 : 0;
  }
  int count = 0;
  auto add = [&](double lo, double hi) {
    if (!(lo <= hi)) return;
    const double first = std::floor(lo) - 1, last = std::ceil(hi) + 1;
    if (last < columnStart || first >= columnEnd) return;
    runs[count++] = ColumnRun{first < columnStart ? columnStart : static_cast<int>(first),
                              last + 1 > columnEnd ? columnEnd : static_cast<int>(last) + 1};
  };
  const double dy = static_cast<double>(f.cy) - row;
  const double across = static_cast<double>(f.R) * f.R - dy * dy;
  if (disc && across >= 0) add(f.cx - std::sqrt(across), f.cx + std::sqrt(across));
  const double halfWidth = (f.Wd > 0 ? 0.5 * f.Wd : 0) + 1;
  for (int b = 0; b < f.n; ++b) {
    double lo = 0, hi = 0;
    // With the disc drawn apart (DiscByDistance), only where the taper can let a pass through.
    if (!disc && !RowNearBranch(f, b, row)) continue;
    const bool near = disc ? NearLine(f, b, row, halfWidth, columnStart, columnEnd - 1, lo, hi)
                           : NearTaper(f, b, row, columnStart, columnEnd - 1, lo, hi);
    if (near) add(lo, hi);
  }
  std::sort(runs, runs + count, [](const ColumnRun& x, const ColumnRun& y) { return x.first < y.first; });
  int merged = 0;
  for (int k = 0; k < count; ++k) {
    if (merged > 0 && runs[k].first <= runs[merged - 1].end) {
      if (runs[k].end > runs[merged - 1].end) runs[merged - 1].end = runs[k].end;
    } else {
      runs[merged++] = runs[k];
    }
  }
  return merged;
}

// ---- The disc away from the branches ----------------------------------------------------------

// Off every branch's strip (ChangedRuns) a pixel beyond R / 3 fails the taper in both passes,
// since its distance from each branch line exceeds Wd / 2 + 1 and the taper stays below Wd / 2
// there; within R / 3 only the core blends whatever the taper. Such a pixel gets its core or rim
// blend twice and nothing else, a weight that depends on its distance alone. That holds for
// figures whose sizes the dialog can give (R and Ln at least 1, Wd at least 0, the weight in
// 0..1, so that every blend stays within 0..255 and the run blend's bounds are the bytes'
// wrap-around) and whose tips lie near the centre; other figures take every pixel one by one.
bool DiscByDistance(const Figure& f) {
  return f.nearTips && f.R >= 1 && f.Ln >= 1 && f.Wd >= 0 && f.a >= 0 && f.a <= 1;
}

// The disc's weights of columns first .. first + count - 1 of a row dy rows from the centre:
// the core's a within R / 3, the rim's a x (1 - (r - R / 3) / (R - R / 3)) up to R, and keep 1,
// give 0 (no change) beyond; and each column's distance r from the centre.
void DiscWeightsPlain(const Figure& f, double dy2, int first, int count, double* keep, double* give, double* rs) {
  const double R = f.R, R3 = f.R3, a = f.a;
  for (int k = 0; k < count; ++k) {
    const double dx = static_cast<double>(first + k) - f.cx;
    const double r = std::sqrt(dx * dx + dy2);
    double K = 0;
    if (r <= R3) K = a;
    if (R3 < r && r <= R) K = a * (1 - (r - R3) / (R - R3));
    keep[k] = r <= R ? 1 - K : 1;
    give[k] = r <= R ? K : 0;
    rs[k] = r;
  }
}

typedef double Doubles4 __attribute__((vector_size(32)));

// The same weights four columns at a time in AVX2 lanes (each lane rounds as the plain form does).
__attribute__((target("avx2"))) void DiscWeightsAvx2(const Figure& f, double dy2, int first, int count, double* keep,
                                                     double* give, double* rs) {
  const Doubles4 one{1, 1, 1, 1}, zero{0, 0, 0, 0};
  const double R = f.R, R3 = f.R3, a = f.a;
  int k = 0;
  for (; k + 4 <= count; k += 4) {
    const double x = static_cast<double>(first + k) - f.cx;
    const Doubles4 dx{x, x + 1, x + 2, x + 3};
    const Doubles4 r = __builtin_ia32_sqrtpd256(dx * dx + dy2);
    const auto core = r <= R3, rim = (r > R3) & (r <= R);
    const Doubles4 rimK = a * (one - (r - R3) / (R - R3));
    const Doubles4 K = core ? zero + a : rim ? rimK : zero;
    const auto inside = r <= R;
    const Doubles4 keepK = inside ? one - K : one, giveK = inside ? K : zero;
    std::memcpy(keep + k, &keepK, sizeof keepK);
    std::memcpy(give + k, &giveK, sizeof giveK);
    std::memcpy(rs + k, &r, sizeof r);
  }
  DiscWeightsPlain(f, dy2, first + k, count - k, keep + k, give + k, rs + k);
}

void DiscWeights(const Figure& f, double dy2, int first, int count, double* keep, double* give, double* rs) {
  if (HasAvx2()) {
    DiscWeightsAvx2(f, dy2, first, count, keep, give, rs);
  } else {
    DiscWeightsPlain(f, dy2, first, count, keep, give, rs);
  }
}

// Columns [first, end) of a row inside the disc (r <= R), `runs` its `count` branch strips. A pass
// blends the core or the rim there and, where the pixel lies beyond R / 3 and passes the
// branch's taper, the white fringe at its full weight (or its fade at r = R); the bands all lie
// beyond the disc. Both passes are run blends; a pixel a pass does not reach gets keep 1 and
// give 0, which keeps its bytes. Off the strips no pixel passes a taper (see DiscByDistance).
void DrawDisc(const Figure& f, RowPointer line, int row, int first, int end, const ColumnRun* runs, int count,
              int& sector) {
  constexpr int kChunk = 256;
  static constexpr double kWhite[3] = {255, 255, 255};
  const int64_t dy = static_cast<int64_t>(f.cy) - row;
  double keep[kChunk], give[kChunk], distance[kChunk];
  double fringeKeep[2][kChunk], fringeGive[2][kChunk];
  for (int c = first; c < end; c += kChunk) {
    const int n = end - c < kChunk ? end - c : kChunk;
    DiscWeights(f, static_cast<double>(dy) * static_cast<double>(dy), c, n, keep, give, distance);
    // The fringe's weights span the chunk's columns from the first strip to the last; beyond
    // them keep 1 and give 0 would leave every byte as it is, so the fringe blends only the span.
    int spanFirst = n, spanEnd = 0;
    for (int k = 0; k < count; ++k) {
      const int from = runs[k].first > c ? runs[k].first - c : 0;
      const int to = runs[k].end < c + n ? runs[k].end - c : n;
      if (from >= to) continue;
      if (from < spanFirst) spanFirst = from;
      if (to > spanEnd) spanEnd = to;
    }
    const bool fringe = spanFirst < spanEnd;
    if (fringe) {
      for (int pass = 0; pass < 2; ++pass) {
        std::fill(fringeKeep[pass] + spanFirst, fringeKeep[pass] + spanEnd, 1.0);
        std::fill(fringeGive[pass] + spanFirst, fringeGive[pass] + spanEnd, 0.0);
      }
    }
    for (int k = 0; k < count; ++k) {
      const int from = runs[k].first > c ? runs[k].first : c;
      const int to = runs[k].end < c + n ? runs[k].end : c + n;
      for (int column = from; column < to; ++column) {
        const int i = column - c;
        const double r = distance[i];
        if (!(r > f.R3)) continue;
        const Tapers tapers = TapersOf(f, row, column, r, sector);
        const double K = r < f.R ? f.a : f.a * (1 - (r - f.R) / f.Z);
        if (tapers.lower) fringeKeep[0][i] = 1 - K, fringeGive[0][i] = K;
        if (tapers.upper) fringeKeep[1][i] = 1 - K, fringeGive[1][i] = K;
      }
    }
    u8 FAR* px = line + 3 * c;
    for (int pass = 0; pass < 2; ++pass) {
      BlendPixels(px, px, keep, give, kWhite, n);
      if (fringe) {
        BlendPixels(px + 3 * spanFirst, px + 3 * spanFirst, fringeKeep[pass] + spanFirst, fringeGive[pass] + spanFirst,
                    kWhite, spanEnd - spanFirst);
      }
    }
  }
}

// The columns of a row that the disc can reach, |column - cx| <= sqrt(R² - dy²) taken on whole
// numbers; false when the row misses the disc.
bool DiscColumns(const Figure& f, int row, int& first, int& end) {
  const int64_t dy = static_cast<int64_t>(f.cy) - row;
  const int64_t across = static_cast<int64_t>(f.R) * f.R - dy * dy;
  if (across < 0) return false;
  int64_t j = static_cast<int64_t>(std::sqrt(static_cast<double>(across)));
  while (j * j > across) --j;
  while ((j + 1) * (j + 1) <= across) ++j;
  first = static_cast<int>(f.cx - j);
  end = static_cast<int>(f.cx + j + 1);
  return true;
}

// The columns [columnStart, columnEnd) of one row of the scan that the figure can change; the
// disc off the branches' strips by its distances alone where the figure allows it.
void DrawFigureRow(const Figure& f, RowPointer line, int row, int columnStart, int columnEnd) {
  ColumnRun runs[kMaxBranches + 1];
  int sector = 0;
  if (!DiscByDistance(f)) {
    const int count = ChangedRuns(f, row, columnStart, columnEnd, runs);
    for (int k = 0; k < count; ++k) {
      for (int column = runs[k].first; column < runs[k].end; ++column) DrawPixel(f, line, row, column, sector);
    }
    return;
  }
  const int count = ChangedRuns(f, row, columnStart, columnEnd, runs, false);
  int discFirst = 0, discEnd = 0;
  if (DiscColumns(f, row, discFirst, discEnd)) {
    if (discFirst < columnStart) discFirst = columnStart;
    if (discEnd > columnEnd) discEnd = columnEnd;
  }
  if (discFirst >= discEnd) discFirst = discEnd = columnStart;
  // The strips beyond the disc pixel by pixel, then the disc.
  for (int k = 0; k < count; ++k) {
    for (int column = runs[k].first; column < runs[k].end; ++column) {
      if (column >= discFirst && column < discEnd) column = discEnd;
      if (column >= runs[k].end) break;
      DrawPixelByTaper(f, line, row, column, sector);
    }
  }
  if (discEnd > discFirst) DrawDisc(f, line, row, discFirst, discEnd, runs, count, sector);
}

// Rows [first, end): each row copied, and the figure drawn over it while the row is at hand.
// Only the square of half-size h round the centre, clipped to the picture, is scanned.
void CopyAndDrawRows(const Figure& f, RenderJob FAR* job, int first, int end) {
  const int W = job->width, H = job->height;
  const int rowEnd = f.cy + f.h < H ? f.cy + f.h : H;
  const int rowStart = f.cy - f.h > 0 ? f.cy - f.h : 0;
  const int columnStart = f.cx - f.h > 0 ? f.cx - f.h : 0;
  const int columnEnd = f.cx + f.h < W ? f.cx + f.h : W;
  for (int row = first; row < end; ++row) {
    CopyRow(job, row);
    if (row < rowStart || row >= rowEnd) continue;
    const RowPointer line = GetRowPointer(Shell()->dstRows, static_cast<i16>(row));
    if (line != nullptr) DrawFigureRow(f, line, row, columnStart, columnEnd);
  }
}

StatusCode CALLBACK DiffractionRender(RenderJob FAR* job) {
  DiffractionParams p;
  std::memcpy(&p, job->params, sizeof p);
  Figure f;
  SetUpSizes(f, p, job->width, job->height);
  SetUpBranches(f);
  // The copy writes every pixel byte of every row before the figure is drawn over it.
  ClaimDestination(job);
  // Every pixel's blends depend on that pixel alone: the rows go in bands, each band copying
  // its rows and drawing the figure within them.
  ForEachRowBand(job->height, PlanRowBands(job->height), [&](int first, int count, int) {
    CopyAndDrawRows(f, job, first, first + count);
  });
  return 1;
}

}  // namespace

const EffectDescriptor kEffect = {
    .library = "diffraction",
    .defaultParams = &kDefaultParams,
    .dialogHook = DiffractionDialogHook,
    .paneHook = DiffractionPaneHook,
    .interpolate = DiffractionInterpolate,
    .render = DiffractionRender,
    .claimsDestination = true,
};
