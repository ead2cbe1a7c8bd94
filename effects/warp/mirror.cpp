// Mirrorscope: folds the picture in an equilateral triangle of mirrors. The triangle is
// inscribed in a circle round a movable centre and turned by an angle; every pixel outside it
// takes the pixel that the three mirrors, reflected again and again, carry onto it, so that the
// frame becomes a tiling of mirrored copies of the triangle's content. The dialog edits the
// angle and the radius; on the Original pane the user drags the centre.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <emmintrin.h>

#include "hostlibs/pk3dui.h"
#include "shell/bands.h"
#include "shell/shell.h"
#include "warp_common.h"

namespace {

// ---- Parameter block ------------------------------------------------------------------------

#pragma pack(push, 1)
struct MirrorscopeParams {
  i16 angle;       // turn of the triangle in degrees, 0..360
  i16 radius;      // circle radius in per cent of half the shorter picture side, 1..100
  i16 stationary;  // 1: the centre is the same in both keys
  i16 x;           // centre in 1/800 of the picture width
  i16 y;           // centre in 1/800 of the picture height, 0 = top
};
#pragma pack(pop)
static_assert(sizeof(MirrorscopeParams) == 10);
static_assert(offsetof(MirrorscopeParams, angle) == 0);
static_assert(offsetof(MirrorscopeParams, radius) == 2);
static_assert(offsetof(MirrorscopeParams, stationary) == 4);
static_assert(offsetof(MirrorscopeParams, x) == 6);
static_assert(offsetof(MirrorscopeParams, y) == 8);

// ---- Defaults and constants -------------------------------------------------------------------

constexpr MirrorscopeParams kDefaultParams{0, 40, 0, 400, 400};
constexpr i16 kBlockSize = sizeof(MirrorscopeParams);

// Word indices of the fields in the block.
enum : u16 {
  kAngleWord = 0,
  kRadiusWord = 1,
  kStationaryWord = 2,
  kXWord = 3,
  kYWord = 4,
};

// Controls of the dialog and their range messages.
enum : u16 {
  IDC_ANGLE_EDIT = 210,
  IDC_RADIUS_EDIT = 211,
  IDC_ANGLE_SLIDER = 260,
  IDC_RADIUS_SLIDER = 261,
  IDC_ANGLE_SPIN = 270,
  IDC_RADIUS_SPIN = 271,
  IDC_STATIONARY_CHECK = 421,
  IDS_ANGLE_RANGE = 330,
  IDS_RADIUS_RANGE = 331,
};

constexpr i16 kMinAngle = 0, kMaxAngle = 360;
constexpr i16 kMinRadius = 1, kMaxRadius = 100;

constexpr int kPixelBytes = 3;

i16 EditedValue(u16 word) { return ReadBlockWord(editedParams, word); }
void SetEditedValue(u16 word, i16 value) { WriteBlockWord(editedParams, word, value); }

// Truncation toward zero into 16 bits for values that in-range keys keep well inside them; a
// value beyond (from keys outside their ranges, or a pane of no size) saturates.
i16 TruncToI16(double v) {
  if (v != v) return 0;
  if (v <= -32768.0) return -32768;
  if (v >= 32767.0) return 32767;
  return static_cast<i16>(v);
}

// The same into an int.
int TruncToInt(double v) {
  if (v != v) return 0;
  if (v <= -2147483648.0) return INT32_MIN;
  if (v >= 2147483647.0) return INT32_MAX;
  return static_cast<int>(v);
}

// Moves p so that p - r .. p + r lies in 0 .. size: first off the far edge, then off the near.
int ClampToCircle(int p, int r, int size) {
  if (p + r > size) p = size - r;
  if (p - r < 0) p = r;
  return p;
}

// ---- Dialog hook ----------------------------------------------------------------------------

// 1 while the hook writes the angle or radius edit itself.
u16 angleGuard = 0;
u16 radiusGuard = 0;

void NotifyRadiusChanged() {
  if (Shell()->hwndOriginal != 0) SendMessage(Shell()->hwndOriginal, WM_COMMAND, CMD_RADIUS_CHANGED, 0);
}

// The edits read unsigned (a minus sign fails); the value is tested as a signed 16-bit number.
BOOL ValidateAngle(HWND hDlg) {
  BOOL ok = FALSE;
  const i16 value = static_cast<i16>(GetDlgItemInt(hDlg, IDC_ANGLE_EDIT, &ok, FALSE));
  if (!ok || value < kMinAngle || value > kMaxAngle)
    return RefuseEntry(hDlg, IDC_ANGLE_EDIT, IDS_ANGLE_RANGE, EditedValue(kAngleWord));
  SetEditedValue(kAngleWord, value);
  MoveFieldSlider(hDlg, IDC_ANGLE_SLIDER, value);
  return 1;
}

// A valid radius also has the Original pane re-clamp and redraw the centre.
BOOL ValidateRadius(HWND hDlg) {
  BOOL ok = FALSE;
  const i16 value = static_cast<i16>(GetDlgItemInt(hDlg, IDC_RADIUS_EDIT, &ok, FALSE));
  if (!ok || value < kMinRadius || value > kMaxRadius)
    return RefuseEntry(hDlg, IDC_RADIUS_EDIT, IDS_RADIUS_RANGE, EditedValue(kRadiusWord));
  SetEditedValue(kRadiusWord, value);
  MoveFieldSlider(hDlg, IDC_RADIUS_SLIDER, value);
  NotifyRadiusChanged();
  return 1;
}

// The field through a local copy: the block's words need not be aligned.
BOOL TrackAngleSlider(HWND hDlg, LPARAM lParam) {
  i16 value = EditedValue(kAngleWord);
  TrackFieldSlider(hDlg, lParam, IDC_ANGLE_EDIT, &value, &angleGuard);
  SetEditedValue(kAngleWord, value);
  return 0;
}

// Every notification, not only the final position, has the pane re-clamp the centre.
BOOL TrackRadiusSlider(HWND hDlg, LPARAM lParam) {
  i16 value = EditedValue(kRadiusWord);
  radiusGuard = 1;
  SyncSliderToEdit(hDlg, LOWORD(lParam), static_cast<i16>(HIWORD(lParam)), IDC_RADIUS_EDIT, &value);
  SetEditedValue(kRadiusWord, value);
  NotifyRadiusChanged();
  radiusGuard = 0;
  return 0;
}

// Not animated: both keys take the flag; a set flag also gives the other key this centre.
BOOL ToggleStationary(HWND hDlg) {
  const i16 flag = static_cast<i16>(IsDlgButtonChecked(hDlg, IDC_STATIONARY_CHECK));
  SetEditedValue(kStationaryWord, flag);
  WriteBlockWord(otherParams, kStationaryWord, flag);
  if (flag != 0) {
    WriteBlockWord(otherParams, kXWord, EditedValue(kXWord));
    WriteBlockWord(otherParams, kYWord, EditedValue(kYWord));
  }
  return 0;
}

// The controls show the edited key: the check box, then spin, edit and slider of each value.
BOOL ReloadControls(HWND hDlg) {
  SendMessage(GetDlgItem(hDlg, IDC_STATIONARY_CHECK), PKM_CHECK_SETSTATE,
              static_cast<WPARAM>(EditedValue(kStationaryWord)), 0);
  const i16 angle = EditedValue(kAngleWord);
  Pk3dSetupSpin(GetDlgItem(hDlg, IDC_ANGLE_SPIN), kMinAngle, kMaxAngle, IDC_ANGLE_EDIT, angle);
  SetEditValueGuarded(hDlg, IDC_ANGLE_EDIT, angle, TRUE, &angleGuard);
  MoveFieldSlider(hDlg, IDC_ANGLE_SLIDER, angle);
  const i16 radius = EditedValue(kRadiusWord);
  Pk3dSetupSpin(GetDlgItem(hDlg, IDC_RADIUS_SPIN), kMinRadius, kMaxRadius, IDC_RADIUS_EDIT, radius);
  SetEditValueGuarded(hDlg, IDC_RADIUS_EDIT, radius, TRUE, &radiusGuard);
  MoveFieldSlider(hDlg, IDC_RADIUS_SLIDER, radius);
  return 0;
}

BOOL InitDialog(HWND hDlg) {
  startShown = 1;
  angleGuard = 0;
  radiusGuard = 0;
  SetFocus(GetDlgItem(hDlg, IDC_ANGLE_EDIT));
  return ReloadControls(hDlg);
}

BOOL OnCommand(HWND hDlg, u16 id, LPARAM lParam) {
  switch (id) {
    case IDC_ANGLE_EDIT:
      if (HIWORD(lParam) != EN_CHANGE || angleGuard != 0) return 0;
      return ValidateAngle(hDlg);
    case IDC_RADIUS_EDIT:
      if (HIWORD(lParam) != EN_CHANGE || radiusGuard != 0) return 0;
      return ValidateRadius(hDlg);
    case IDC_ANGLE_SLIDER:
      return TrackAngleSlider(hDlg, lParam);
    case IDC_RADIUS_SLIDER:
      return TrackRadiusSlider(hDlg, lParam);
    case IDC_STATIONARY_CHECK:
      return ToggleStationary(hDlg);
    case IDC_START_KEY:
    case IDC_END_KEY:
      if (SwitchShownKey(id, kBlockSize) == 0) return 0;
      return ReloadControls(hDlg);
    case IDC_HELP:
      return OpenEffectHelp(hDlg, ThisPlugin().helpContext);
    case IDOK:
    case IDCANCEL:
      return EndEffectDialog(hDlg, id);
  }
  return 0;
}

BOOL CALLBACK MirrorscopeDialogHook(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG:
      return InitDialog(hDlg);
    case WM_COMMAND:
      return OnCommand(hDlg, static_cast<u16>(wParam), lParam);
  }
  return 0;
}

// ---- Pane hook --------------------------------------------------------------------------------

// The Original pane's picture as the first WM_PAINT handed it over (kept for the life of the
// library), and 1 while the centre is being dragged.
PaneImage FAR* centrePane = nullptr;
u16 draggingCentre = 0;

struct PanePoint {
  int x, y;
};

bool IsPreviewWindow(HWND hwnd) { return GetWindowWord(hwnd, 0) != 0; }

// The picture attached to the pane; 0 x 0 while it has none.
int PictureWidth() { return centrePane->header != nullptr ? static_cast<int>(centrePane->header->biWidth) : 0; }
int PictureHeight() { return centrePane->header != nullptr ? static_cast<int>(centrePane->header->biHeight) : 0; }

// The circle's radius on the pane, from the edited key's radius; may be 0.
int PaneRadius() {
  const int w = PictureWidth(), h = PictureHeight();
  const int shorter = w < h ? w : h;
  return static_cast<int>((static_cast<long long>(shorter / 2) * EditedValue(kRadiusWord)) / 100);
}

// The stored centre on the pane: trunc(size x position x 0.00125).
PanePoint StoredCentre() {
  const double x = static_cast<double>(centrePane->width) * EditedValue(kXWord) * 0.00125;
  const double y = static_cast<double>(centrePane->height) * EditedValue(kYWord) * 0.00125;
  return {TruncToInt(x), TruncToInt(y)};
}

// A pane point moved so that the circle round it lies inside the picture.
PanePoint ClampedPoint(PanePoint p) {
  const int r = PaneRadius();
  return {ClampToCircle(p.x, r, PictureWidth()), ClampToCircle(p.y, r, PictureHeight())};
}

// The hit rectangle (c - 5, c + 5) round the stored, unclamped centre, its right and bottom
// edges excluded.
bool InHitRect(PanePoint mouse) {
  return centrePane != nullptr && MarkerHolds(centrePane, EditedValue(kXWord), EditedValue(kYWord), mouse.x, mouse.y);
}

PanePoint MousePoint(LPARAM lParam) {
  return {static_cast<i16>(LOWORD(lParam)), static_cast<i16>(HIWORD(lParam))};
}

// The marker over the pane picture: four white arms of three pixels, black pixels at the four
// diagonal neighbours of the centre, and the circle. The pane draws its picture from (1, 1) of
// its window, so the centre is one pixel further on. The pane argument is not used.
void MirrorscopeDrawMarker(HDC hdc, i16 y, i16 x, i16 r, PaneImage FAR*) {
  const int X = x + 1, Y = y + 1;
  const HGDIOBJ oldPen = SelectObject(hdc, GetStockObject(WHITE_PEN));
  const HGDIOBJ oldBrush = SelectObject(hdc, GetStockObject(HOLLOW_BRUSH));
  MoveTo(hdc, X, Y - 2);
  LineTo(hdc, X, Y - 5);
  MoveTo(hdc, X, Y + 2);
  LineTo(hdc, X, Y + 5);
  MoveTo(hdc, X - 2, Y);
  LineTo(hdc, X - 5, Y);
  MoveTo(hdc, X + 2, Y);
  LineTo(hdc, X + 5, Y);
  SetPixel(hdc, X - 1, Y - 1, RGB(0, 0, 0));
  SetPixel(hdc, X + 1, Y - 1, RGB(0, 0, 0));
  SetPixel(hdc, X - 1, Y + 1, RGB(0, 0, 0));
  SetPixel(hdc, X + 1, Y + 1, RGB(0, 0, 0));
  Ellipse(hdc, X - r, Y - r, X + r, Y + r);
  SelectObject(hdc, oldBrush);
  SelectObject(hdc, oldPen);
}

void DrawMarkerAt(HWND hwnd, PanePoint p) {
  const HDC hdc = GetDC(hwnd);
  if (hdc == 0) return;
  MirrorscopeDrawMarker(hdc, static_cast<i16>(p.y), static_cast<i16>(p.x),
                        static_cast<i16>(PaneRadius()), centrePane);
  ReleaseDC(hwnd, hdc);
}

// A pane point as the centre in 1/800 of the pane's size, plus 1: trunc(p / size x 800) + 1.
i16 StoredPosition(int p, int paneSize) {
  return static_cast<i16>(TruncToI16(static_cast<double>(p) / paneSize * POSITION_SCALE) + 1);
}

// Stores a pane point as the centre of the edited key, and of the other one when stationary.
// A pane of no size has nothing to place the centre in.
void StoreCentre(PanePoint p) {
  if (centrePane->width <= 0 || centrePane->height <= 0) return;
  const i16 x = StoredPosition(p.x, centrePane->width);
  const i16 y = StoredPosition(p.y, centrePane->height);
  SetEditedValue(kXWord, x);
  SetEditedValue(kYWord, y);
  if (EditedValue(kStationaryWord) == 1) {
    WriteBlockWord(otherParams, kXWord, x);
    WriteBlockWord(otherParams, kYWord, y);
  }
}

void RedrawPicture(HWND hwnd) { DrawPane(centrePane, GetParent(hwnd) == GetActiveWindow() ? 1 : 0); }

i16 PaintCentre(HWND hwnd, LPARAM lParam) {
  if (lParam != 0) {
    if (PaneImage FAR* pane = PaneImageFromLParam(lParam)) centrePane = pane;
  }
  if (IsPreviewWindow(hwnd) || draggingCentre != 0 || centrePane == nullptr) return 0;
  DrawMarkerAt(hwnd, ClampedPoint(StoredCentre()));
  return 0;
}

// A new radius: the centre is re-clamped, stored back and redrawn.
i16 ReclampCentre(HWND hwnd) {
  if (centrePane == nullptr) return 0;
  const PanePoint p = ClampedPoint(StoredCentre());
  StoreCentre(p);
  RedrawPicture(hwnd);
  DrawMarkerAt(hwnd, p);
  return 0;
}

i16 TrackMouse(HWND hwnd, WPARAM wParam, LPARAM lParam) {
  if (IsPreviewWindow(hwnd)) return -1;
  const PanePoint mouse = MousePoint(lParam);
  if ((wParam & MK_LBUTTON) == 0) {
    SetPaneCursor(InHitRect(mouse) ? IDC_POINT_HAND : 0);
  } else if (draggingCentre != 0 && centrePane != nullptr) {
    // The stored centre does not change until the button is released.
    const PanePoint p = ClampedPoint(mouse);
    RedrawPicture(hwnd);
    DrawMarkerAt(hwnd, p);
    SetPaneCursor(IDC_POINT_HAND);
  } else {
    SetPaneCursor(0);
  }
  return 0;
}

i16 PickUpCentre(HWND hwnd, LPARAM lParam) {
  if (IsPreviewWindow(hwnd) || !InHitRect(MousePoint(lParam))) return -1;
  SetCapture(hwnd);
  draggingCentre = 1;
  SetPaneCursor(IDC_POINT_HAND);
  return 0;
}

i16 DropCentre(HWND hwnd, LPARAM lParam) {
  if (IsPreviewWindow(hwnd) || draggingCentre == 0) return -1;
  ReleaseCapture();
  draggingCentre = 0;
  SetPaneCursor(0);
  if (centrePane != nullptr) StoreCentre(ClampedPoint(MousePoint(lParam)));
  InvalidateRect(hwnd, nullptr, FALSE);
  UpdateWindow(hwnd);
  return 0;
}

i16 CALLBACK MirrorscopePaneHook(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_PAINT:
      return PaintCentre(hwnd, lParam);
    case WM_COMMAND:
      if (wParam == CMD_RADIUS_CHANGED) return ReclampCentre(hwnd);
      return 0;
    case WM_MOUSEMOVE:
      return TrackMouse(hwnd, wParam, lParam);
    case WM_LBUTTONDOWN:
      return PickUpCentre(hwnd, lParam);
    case WM_LBUTTONUP:
      return DropCentre(hwnd, lParam);
  }
  return -1;
}

// ---- Interpolation ----------------------------------------------------------------------------

void FAR* CALLBACK MirrorscopeInterpolate(void FAR* out, u32 frame, u32 frameCount) {
  const u8 FAR* start = StartKeyBlock();
  const u8 FAR* end = EndKeyBlock();
  std::memcpy(out, start, kBlockSize);
  if (frameCount == 1) return out;
  // stationary stays the Start key's.
  constexpr u16 kAnimated[] = {kAngleWord, kRadiusWord, kXWord, kYWord};
  for (u16 word : kAnimated) {
    WriteBlockWord(out, word,
                   InterpolateField(ReadBlockWord(start, word), ReadBlockWord(end, word), frame,
                                    frameCount));
  }
  return out;
}

// ---- Render -----------------------------------------------------------------------------------

// The mirror triangle of one frame: line k runs from vertex k to vertex k + 1 (mod 3); a point
// (x, y) lies on the triangle's side of it when A x - B y >= C. The mirror images use the
// factors 2 A, B² - A², A² - B² and L² of each line, each formed as the image's formula forms it.
struct Triangle {
  double A[3], B[3], L[3], C[3];
  double Hh;  // the triangle's height: the spacing of the mirror lines parallel to each side
  double twoA[3], twoB[3], BBminusAA[3], AAminusBB[3], L2[3];
  double det;  // of lines 0 and 1, for their intersection
  // 1 / Hh and 1 / (L2 Hh): the band counts are found by multiplying where that is exact.
  double hhReciprocal, line2BandReciprocal;
};

// The states of the fold: 0 identity, 1..3 the mirror in line 0..2, 4 line 2 then 0, 5 line 2
// then 1; one step across a mirror line of a column's family moves state s to kNextState[s][c].
constexpr u8 kNextState[6][3] = {
    {1, 2, 3}, {0, 5, 4}, {4, 0, 5}, {5, 4, 0}, {2, 3, 1}, {3, 1, 2},
};
// The steps are reflections of the triangle's symmetry group, taken in alternating pairs of
// columns; any such pair turns by a third, so six steps always come back to the start.
constexpr int kStepPeriod = 6;

Triangle SetUpTriangle(const MirrorscopeParams& p, int W, int H) {
  int cx = TruncToInt(static_cast<double>(p.x * W) * 0.00125);
  int cy = TruncToInt(static_cast<double>(p.y * H) * 0.00125);
  const int shorter = W < H ? W : H;
  int R = static_cast<int>((static_cast<long long>(shorter / 2) * p.radius) / 100);
  if (R == 0) R = 1;
  cx = ClampToCircle(cx, R, W);
  cy = ClampToCircle(cy, R, H);

  const double th = p.angle * 0.005555555555555556 * 3.14159265359;
  double X[3], Y[3];
  for (int k = 0; k < 3; ++k) {
    const double a = 2.0943951023933334 * k + th;
    X[k] = R * std::cos(a) + cx;
    Y[k] = R * std::sin(a) + cy;
  }
  Triangle t;
  for (int k = 0; k < 3; ++k) {
    const int j = (k + 1) % 3;
    t.A[k] = Y[k] - Y[j];
    t.B[k] = X[k] - X[j];
    t.L[k] = std::sqrt(t.B[k] * t.B[k] + t.A[k] * t.A[k]);
    t.C[k] = t.A[k] * X[k] - t.B[k] * Y[k];
    t.twoA[k] = 2 * t.A[k];
    t.twoB[k] = 2 * t.B[k];
    t.BBminusAA[k] = t.B[k] * t.B[k] - t.A[k] * t.A[k];
    t.AAminusBB[k] = t.A[k] * t.A[k] - t.B[k] * t.B[k];
    t.L2[k] = t.L[k] * t.L[k];
  }
  t.Hh = 1.5 * R;
  t.det = t.A[0] * t.B[1] - t.A[1] * t.B[0];
  t.hhReciprocal = 1.0 / t.Hh;
  t.line2BandReciprocal = 1.0 / (t.L[2] * t.Hh);
  return t;
}

// ---- The fold of one pixel, one at a time ----

// The fold's helpers are inlined into the row routine, which is built for more than one
// instruction set.
#define MIRROR_LANES_INLINE inline __attribute__((always_inline))

struct SourcePoint {
  double x, y;
};

// The intersection of A0 x - B0 y = e0 and A1 x - B1 y = e1.
MIRROR_LANES_INLINE SourcePoint Intersection(const Triangle& t, double e0, double e1) {
  return {(e0 * t.B[1] - e1 * t.B[0]) / t.det, (e0 * t.A[1] - e1 * t.A[0]) / t.det};
}

// The mirror image in line k.
MIRROR_LANES_INLINE SourcePoint Mirror(const Triangle& t, int k, SourcePoint p) {
  return {(t.twoA[k] * (t.B[k] * p.y + t.C[k]) + p.x * t.BBminusAA[k]) / t.L2[k],
          (t.twoB[k] * (t.A[k] * p.x - t.C[k]) + p.y * t.AAminusBB[k]) / t.L2[k]};
}

// The right-hand sides of the two lines whose intersection the final state starts from.
MIRROR_LANES_INLINE void FoldLines(const Triangle& t, int state, const double D[3], double* e0, double* e1) {
  const double Hh = t.Hh;
  *e0 = t.C[0] + D[0] * t.L[0];
  *e1 = t.C[1] + D[1] * t.L[1];
  switch (state) {
    case 1:
      *e0 = t.C[0] - (Hh - D[0]) * t.L[0];
      break;
    case 2:
      *e1 = t.C[1] - (Hh - D[1]) * t.L[1];
      break;
    case 4:
      *e1 = t.C[1] + (Hh + D[1]) * t.L[1];
      break;
    case 5:
      *e0 = t.C[0] + (Hh + D[0]) * t.L[0];
      break;
  }
}

// The mirrors a final state applies to the intersection, first then second (-1: none).
constexpr i8 kFirstMirror[6] = {-1, 0, 1, 2, 2, 2};
constexpr i8 kSecondMirror[6] = {-1, -1, -1, -1, 0, 1};

// The point inside the triangle that the final state and the remainders carry onto the pixel.
MIRROR_LANES_INLINE SourcePoint FoldedPoint(const Triangle& t, int state, const double D[3]) {
  double e0, e1;
  FoldLines(t, state, D, &e0, &e1);
  SourcePoint p = Intersection(t, e0, e1);
  if (kFirstMirror[state] >= 0) p = Mirror(t, kFirstMirror[state], p);
  if (kSecondMirror[state] >= 0) p = Mirror(t, kSecondMirror[state], p);
  return p;
}

// One case of the fold, by the lines the pixel lies beyond (bits 0..2): the start state is taken
// when the band count of one line has the wanted parity (else the fold starts from the
// identity); the step count is K[plus] - K[minus], negated when the start state is taken; the
// two columns alternate, first on odd steps, and change places for a negative count.
struct FoldCase {
  u8 parityLine;
  bool wantOdd;
  u8 start;
  u8 plus, minus;
  u8 first, second;
};

// The lines a pixel lies beyond, as bits 0..2.
constexpr int kInsidePattern = 0;
constexpr int kBeyondAllPattern = 7;

constexpr FoldCase kFoldCases[8] = {
    {},                       // inside: no fold
    {0, true, 1, 1, 2, 2, 1},   // beyond line 0 only
    {1, true, 2, 0, 2, 2, 0},   // beyond line 1 only
    {2, false, 3, 1, 0, 1, 0},  // beyond lines 0 and 1
    {2, true, 3, 0, 1, 1, 0},   // beyond line 2 only
    {1, false, 2, 2, 0, 2, 0},  // beyond lines 0 and 2
    {0, false, 1, 2, 1, 2, 1},  // beyond lines 1 and 2
    {},                       // beyond all three: no fold
};

// The state after each step count modulo the period, for every case, start taken or not and
// count negative or not: [pattern][taken][negative][steps % 6].
struct FinalStates {
  u8 state[8][2][2][kStepPeriod];
};

constexpr FinalStates BuildFinalStates() {
  FinalStates table{};
  for (int pattern = 1; pattern <= 6; ++pattern) {
    const FoldCase& c = kFoldCases[pattern];
    for (int taken = 0; taken < 2; ++taken) {
      for (int negative = 0; negative < 2; ++negative) {
        const int first = negative ? c.second : c.first, second = negative ? c.first : c.second;
        int state = taken ? c.start : 0;
        table.state[pattern][taken][negative][0] = static_cast<u8>(state);
        for (int j = 1; j < kStepPeriod; ++j) {
          state = kNextState[state][(j & 1) != 0 ? first : second];
          table.state[pattern][taken][negative][j] = static_cast<u8>(state);
        }
      }
    }
  }
  return table;
}
constexpr FinalStates kFinalStates = BuildFinalStates();

MIRROR_LANES_INLINE bool IsOdd(int k) { return (k & 1) != 0; }

// The final state of a pixel that lies beyond one or two lines, from its band counts.
MIRROR_LANES_INLINE int FinalState(int pattern, const int K[3]) {
  const FoldCase& c = kFoldCases[pattern];
  const bool taken = IsOdd(K[c.parityLine]) == c.wantOdd;
  const int forward = K[c.plus] - K[c.minus];
  const int m = taken ? -forward : forward;
  return kFinalStates.state[pattern][taken][m < 0][std::abs(m) % kStepPeriod];
}

// The final state of a pixel outside the triangle from its band counts, with the remainders of
// the lines it lies beyond complemented; -1 when no fold applies.
MIRROR_LANES_INLINE int FoldState(const Triangle& t, int pattern, const int K[3], double D[3]) {
  if (pattern == kInsidePattern || pattern == kBeyondAllPattern) return -1;
  for (int k = 0; k < 3; ++k) {
    if ((pattern >> k) & 1) D[k] = t.Hh - D[k];
  }
  return FinalState(pattern, K);
}

// A source coordinate as a pixel index: at most size - 1. Keys outside their ranges can fold
// onto points outside the picture; those are held at 0 too.
MIRROR_LANES_INLINE int SourceIndex(double v, int size) {
  if (v > size - 1) v = size - 1;
  if (!(v >= 0)) v = 0;
  return static_cast<int>(v);
}

struct PixelPlace {
  int x, y;
};

// Where the fold reads pixel (x, y) from; false when the pixel keeps its own value (it lies in
// the triangle, its edges included, or no fold applies).
MIRROR_LANES_INLINE bool FoldSource(const Triangle& t, int W, int H, int x, int y, PixelPlace* from) {
  double U[3];
  int pattern = kInsidePattern;
  for (int k = 0; k < 3; ++k) {
    U[k] = t.A[k] * x - t.B[k] * y;
    if (U[k] < t.C[k]) pattern |= 1 << k;
  }
  if (pattern == kInsidePattern) return false;
  double D[3];
  int K[3];
  for (int k = 0; k < 3; ++k) {
    const double d = std::fabs(U[k] - t.C[k]) / t.L[k];
    K[k] = TruncToInt(d / t.Hh) + 1;
    D[k] = d - (K[k] - 1) * t.Hh;
  }
  const int state = FoldState(t, pattern, K, D);
  if (state < 0) return false;
  const SourcePoint s = FoldedPoint(t, state, D);
  *from = {SourceIndex(s.x, W), SourceIndex(s.y, H)};
  return true;
}

// The pixels are folded in reading order (rows from the top, each from the left) and every
// fold reads the picture as the folds before it left it: a source pixel that lies just outside
// the triangle (a rounding at its edges) gives its folded value when it comes earlier in that
// order, else its own. Following those reads back to a pixel that keeps its own value, or to
// one not yet folded, names the source pixel that each pixel ends up with; so every pixel is
// found from the source alone, and rows can be folded in any order.
bool Before(PixelPlace a, PixelPlace b) { return a.y < b.y || (a.y == b.y && a.x < b.x); }

// The reads followed back from a source pixel that is itself folded (a pixel near an edge).
__attribute__((noinline)) PixelPlace FollowFolds(const Triangle& t, int W, int H, PixelPlace pixel, PixelPlace from) {
  while (Before(from, pixel)) {
    PixelPlace next;
    if (!FoldSource(t, W, H, from.x, from.y, &next)) return from;
    pixel = from;
    from = next;
  }
  return from;
}

// Whether a pixel lies in the triangle, its edges included (the first test of FoldSource).
MIRROR_LANES_INLINE bool InTriangle(const Triangle& t, PixelPlace p) {
  for (int k = 0; k < 3; ++k) {
    if (t.A[k] * p.x - t.B[k] * p.y < t.C[k]) return false;
  }
  return true;
}

MIRROR_LANES_INLINE PixelPlace ResolveSource(const Triangle& t, int W, int H, PixelPlace pixel, PixelPlace from) {
  if (!Before(from, pixel) || InTriangle(t, from)) return from;
  return FollowFolds(t, W, H, pixel, from);
}

// ---- Four pixels of a row at a time ----
//
// The same arithmetic in vector lanes: each lane takes the scalar steps above in their order,
// in double precision, so that it rounds exactly as they do; the case, the step count and the
// final state are worked out in integer lanes.

// The lane helpers are always inlined into the row routine and take its instruction set, so
// their vector arguments never cross a call.
#pragma GCC diagnostic ignored "-Wpsabi"
using warp_lanes::Doubles4;
using warp_lanes::Masks4;
typedef int Ints4 __attribute__((vector_size(16)));
constexpr int kLanes = 4;

MIRROR_LANES_INLINE Doubles4 Splat(double v) { return Doubles4{v, v, v, v}; }

// |v|: the sign bit cleared, as fabs does.
MIRROR_LANES_INLINE Doubles4 Abs(Doubles4 v) {
  return reinterpret_cast<Doubles4>(reinterpret_cast<Masks4>(v) & 0x7FFFFFFFFFFFFFFFLL);
}

// The lanes of a mask as bits 0..3, from the sign bits.
using warp_lanes::LaneBits;
MIRROR_LANES_INLINE unsigned LaneBits(Ints4 m) { return _mm_movemask_ps(reinterpret_cast<__m128>(m)); }

constexpr int kAllLanes = (1 << kLanes) - 1;
MIRROR_LANES_INLINE bool AnyLane(Masks4 m) { return LaneBits(m) != 0; }
MIRROR_LANES_INLINE bool AllLanes(Masks4 m) { return LaneBits(m) == kAllLanes; }
MIRROR_LANES_INLINE bool AnyLane(Ints4 m) { return LaneBits(m) != 0; }

MIRROR_LANES_INLINE Masks4 Wide(Ints4 m) { return __builtin_convertvector(m, Masks4); }
MIRROR_LANES_INLINE Ints4 Narrow(Masks4 m) { return __builtin_convertvector(m, Ints4); }

// One of the triangle's per-line values in each lane: line 0 where on0, else line 1 where on1,
// else line 2.
MIRROR_LANES_INLINE Doubles4 Pick(const double values[3], Masks4 on0, Masks4 on1) {
  return on0 ? Splat(values[0]) : on1 ? Splat(values[1]) : Splat(values[2]);
}

// The mirror images in each lane's line (line 0 where on0, line 1 where on1, else line 2);
// lanes in keep keep their point, and when all do nothing is computed.
MIRROR_LANES_INLINE void MirrorLanes(const Triangle& t, Masks4 keep, Masks4 on0, Masks4 on1, Doubles4& x,
                                     Doubles4& y) {
  if (AllLanes(keep)) return;
  const Doubles4 A = Pick(t.A, on0, on1), B = Pick(t.B, on0, on1), C = Pick(t.C, on0, on1);
  const Doubles4 L2 = Pick(t.L2, on0, on1);
  const Doubles4 mx = (Pick(t.twoA, on0, on1) * (B * y + C) + x * Pick(t.BBminusAA, on0, on1)) / L2;
  const Doubles4 my = (Pick(t.twoB, on0, on1) * (A * x - C) + y * Pick(t.AAminusBB, on0, on1)) / L2;
  x = keep ? x : mx;
  y = keep ? y : my;
}

// trunc(q) of the quotient q = n / divisor that a division rounds to, found from the product
// n x (1 / divisor) (the reciprocal rounded once, or the reciprocal of a rounded product of two
// divisors when q is the quotient of two divisions in turn). The rounded quotient lies within
// a relative 2^-50 of that product, so when the product's neighbourhood of a relative 2^-44
// holds no whole number, the quotient truncates to the same whole number as the product; where
// some lane's neighbourhood holds one (or reaches past an int), the lanes divide.
constexpr double kJustBelowOne = 1.0 - 0x1p-44;
constexpr double kJustAboveOne = 1.0 + 0x1p-44;

// trunc(q) of a quotient computed by division; false when a lane's would not fit an int.
MIRROR_LANES_INLINE bool WholeQuotient(Doubles4 q, Ints4* whole) {
  if (!AllLanes(q < 2147483647.0)) return false;
  *whole = __builtin_convertvector(q, Ints4);
  return true;
}

// The band counts minus 1 of lines 0 and 1 from their distances d, and of line 2 from
// |U2 - C2| (its distance is needed for nothing else), by the products where every lane's
// allow it, else by the divisions. false when a count would not fit an int.
MIRROR_LANES_INLINE bool WholeBands(const Triangle& t, const Doubles4 d[2], Doubles4 offset2, Ints4 whole[3]) {
  const Doubles4 products[3] = {d[0] * t.hhReciprocal, d[1] * t.hhReciprocal, offset2 * t.line2BandReciprocal};
  Masks4 fits = ~Masks4{};
  Ints4 differ{};
  #pragma GCC unroll 3
  for (int k = 0; k < 3; ++k) {
    const Doubles4 low = products[k] * kJustBelowOne, high = products[k] * kJustAboveOne;
    fits &= high < 2147483647.0;
    whole[k] = __builtin_convertvector(low, Ints4);
    differ |= whole[k] != __builtin_convertvector(high, Ints4);
  }
  if (AllLanes(fits) && !AnyLane(differ)) return true;
  return WholeQuotient(d[0] / t.Hh, &whole[0]) && WholeQuotient(d[1] / t.Hh, &whole[1]) &&
         WholeQuotient(offset2 / t.L[2] / t.Hh, &whole[2]);
}

// |m| mod 6 for 0 <= |m| < 2^31: the quotient from a product, which is off by at most one,
// and the remainder brought into 0..5.
MIRROR_LANES_INLINE Ints4 StepsInPeriod(Ints4 steps) {
  const Ints4 q = __builtin_convertvector(__builtin_convertvector(steps, Doubles4) * (1.0 / kStepPeriod), Ints4);
  Ints4 r = steps - q * kStepPeriod;
  r = r < 0 ? r + kStepPeriod : r;
  return r >= kStepPeriod ? r - kStepPeriod : r;
}

// FoldState's final state in integer lanes (0 where no fold applies, with folds cleared). The
// cases pair up: beyond line a only, and beyond the two lines other than a, share the parity
// line a (odd wanted for the first, even for the second), the start state and the columns,
// and the second counts its steps the other way; so a lane's state is kFinalStates' entry of
// the one-line case of a.
MIRROR_LANES_INLINE Ints4 FinalStates4(const Masks4 beyond[3], const Ints4 whole[3], Ints4* folds) {
  const Ints4 b0 = Narrow(beyond[0]), b1 = Narrow(beyond[1]), b2 = Narrow(beyond[2]);
  const Ints4 count = -(b0 + b1 + b2);
  *folds = count == 1 || count == 2;
  const Ints4 two = count == 2;
  // The line a of each lane, as one mask per line.
  const Ints4 on0 = (b0 ^ two) & *folds, on1 = (b1 ^ two) & *folds;
  const Ints4 K0 = whole[0] + 1, K1 = whole[1] + 1, K2 = whole[2] + 1;
  const Ints4 Ka = on0 ? K0 : on1 ? K1 : K2;
  const Ints4 single = on0 ? K1 - K2 : on1 ? K0 - K2 : K0 - K1;
  const Ints4 forward = two ? -single : single;
  const Ints4 taken = ((Ka & 1) != 0) ^ two;
  const Ints4 m = taken ? -forward : forward;
  const Ints4 negative = m < 0;
  const Ints4 r = StepsInPeriod(negative ? -m : m);
  const Ints4 pattern = on0 ? 1 : on1 ? 2 : 4;
  const Ints4 at = ((pattern * 2 + (taken & 1)) * 2 + (negative & 1)) * kStepPeriod + r;
  const u8* flat = &kFinalStates.state[0][0][0][0];
  const Ints4 state{flat[at[0]], flat[at[1]], flat[at[2]], flat[at[3]]};
  return *folds ? state : Ints4{};
}

// The factor of L in each lane's right-hand side, as FoldLines forms it: the remainder D, or
// -(Hh - D) where its line is stepped back, or Hh + D where it is stepped on.
MIRROR_LANES_INLINE Doubles4 LineFactor(Doubles4 D, double Hh, Masks4 back, Masks4 on) {
  const Doubles4 backward = -(Hh - D), forward = Hh + D;
  return back ? backward : on ? forward : D;
}

// FoldedPoint of four lanes that share their final state (most lanes: the case and the band
// counts change only where a row crosses a mirror line).
MIRROR_LANES_INLINE void MirrorAll(const Triangle& t, int k, Doubles4* x, Doubles4* y) {
  const Doubles4 mx = (t.twoA[k] * (t.B[k] * *y + t.C[k]) + *x * t.BBminusAA[k]) / t.L2[k];
  const Doubles4 my = (t.twoB[k] * (t.A[k] * *x - t.C[k]) + *y * t.AAminusBB[k]) / t.L2[k];
  *x = mx;
  *y = my;
}

MIRROR_LANES_INLINE void FoldedPoints(const Triangle& t, int state, const Doubles4 D[2], Doubles4* x, Doubles4* y) {
  const double Hh = t.Hh;
  const Doubles4 f0 = state == 1 ? -(Hh - D[0]) : state == 5 ? Hh + D[0] : D[0];
  const Doubles4 f1 = state == 2 ? -(Hh - D[1]) : state == 4 ? Hh + D[1] : D[1];
  const Doubles4 E0 = t.C[0] + f0 * t.L[0], E1 = t.C[1] + f1 * t.L[1];
  *x = (E0 * t.B[1] - E1 * t.B[0]) / t.det;
  *y = (E0 * t.A[1] - E1 * t.A[0]) / t.det;
  if (kFirstMirror[state] >= 0) MirrorAll(t, kFirstMirror[state], x, y);
  if (kSecondMirror[state] >= 0) MirrorAll(t, kSecondMirror[state], x, y);
}

// SourceIndex in lanes.
MIRROR_LANES_INLINE Ints4 SourceIndices(Doubles4 v, int size) {
  const Doubles4 last = Splat(size - 1);
  // As a minimum and a maximum of the lanes, each keeping v where a comparison with NaN fails
  // (v > 0 ? v : 0 gives 0 for -0 too, which truncates to the same index).
  v = last < v ? last : v;
  v = v > 0 ? v : Doubles4{};
  return __builtin_convertvector(v, Ints4);
}

// Whether each lane's point (integer coordinates) lies in the triangle, its edges included.
MIRROR_LANES_INLINE Masks4 InTriangle4(const Triangle& t, Ints4 px, Ints4 py) {
  const Doubles4 x = __builtin_convertvector(px, Doubles4), y = __builtin_convertvector(py, Doubles4);
  Masks4 in = ~Masks4{};
  #pragma GCC unroll 3
  for (int k = 0; k < 3; ++k) in &= t.A[k] * x - t.B[k] * y >= t.C[k];
  return in;
}

// The final state of the last four lanes that shared one, with their case and band counts:
// along a row the next lanes mostly share them too.
struct LastState {
  int pattern = -1;
  int K[3] = {};
  int state = 0;
};

MIRROR_LANES_INLINE int CachedFinalState(int pattern, const int K[3], LastState* last) {
  if (pattern != last->pattern || K[0] != last->K[0] || K[1] != last->K[1] || K[2] != last->K[2]) {
    *last = {pattern, {K[0], K[1], K[2]}, FinalState(pattern, K)};
  }
  return last->state;
}

// The source pixels of pixels x0 .. x0 + 3 of row y, as FoldSource and ResolveSource give them
// (a pixel that keeps its value names itself); earlier marks the folded lanes whose source
// comes earlier in reading order, which the caller follows back (FollowEarlierFolds). false
// when a lane's band count would not fit an int (keys far outside their ranges); the caller
// then takes the pixels one at a time.
MIRROR_LANES_INLINE bool FoldSources4(const Triangle& t, int W, int H, int x0, int y, LastState* last, Ints4* fromX,
                                      Ints4* fromY, Ints4* earlier) {
  const Ints4 ownX = Ints4{0, 1, 2, 3} + x0;
  const Doubles4 x = __builtin_convertvector(ownX, Doubles4);
  *fromX = ownX;
  *fromY = Ints4{y, y, y, y};
  *earlier = Ints4{};
  Doubles4 U[3];
  Masks4 beyond[3];
  #pragma GCC unroll 3
  for (int k = 0; k < 3; ++k) {
    U[k] = t.A[k] * x - Splat(t.B[k] * y);
    beyond[k] = U[k] < t.C[k];
  }
  if (!AnyLane(beyond[0] | beyond[1] | beyond[2])) return true;
  const Doubles4 d[2] = {Abs(U[0] - t.C[0]) / t.L[0], Abs(U[1] - t.C[1]) / t.L[1]};
  Ints4 whole[3];
  if (!WholeBands(t, d, Abs(U[2] - t.C[2]), whole)) return false;
  // The remainders of lines 0 and 1, complemented beyond their lines (line 2's is not used).
  Doubles4 D[2];
  #pragma GCC unroll 3
  for (int k = 0; k < 2; ++k) {
    D[k] = d[k] - __builtin_convertvector(whole[k], Doubles4) * t.Hh;
    D[k] = beyond[k] ? t.Hh - D[k] : D[k];
  }
  Ints4 folds;
  Doubles4 px, py;
  const int beyond0 = LaneBits(beyond[0]), beyond1 = LaneBits(beyond[1]), beyond2 = LaneBits(beyond[2]);
  auto uniform = [](int bits) { return bits == 0 || bits == kAllLanes; };
  const Ints4 spread = (whole[0] ^ whole[0][0]) | (whole[1] ^ whole[1][0]) | (whole[2] ^ whole[2][0]);
  if (uniform(beyond0) && uniform(beyond1) && uniform(beyond2) && !AnyLane(spread != 0)) {
    const int pattern = (beyond0 & 1) | (beyond1 & 1) << 1 | (beyond2 & 1) << 2;
    if (pattern == kInsidePattern || pattern == kBeyondAllPattern) return true;
    const int K[3] = {whole[0][0] + 1, whole[1][0] + 1, whole[2][0] + 1};
    FoldedPoints(t, CachedFinalState(pattern, K, last), D, &px, &py);
    folds = ~Ints4{};
  } else {
    const Ints4 state = FinalStates4(beyond, whole, &folds);
    if (!AnyLane(folds)) return true;
    const Masks4 s0 = Wide(state == 0), s1 = Wide(state == 1), s2 = Wide(state == 2);
    const Masks4 s4 = Wide(state == 4), s5 = Wide(state == 5);
    const Doubles4 E0 = t.C[0] + LineFactor(D[0], t.Hh, s1, s5) * t.L[0];
    const Doubles4 E1 = t.C[1] + LineFactor(D[1], t.Hh, s2, s4) * t.L[1];
    px = (E0 * t.B[1] - E1 * t.B[0]) / t.det;
    py = (E0 * t.A[1] - E1 * t.A[0]) / t.det;
    // First mirror: none in state 0, line 0 in state 1, line 1 in state 2, line 2 in 3..5;
    // then line 0 in state 4 and line 1 in state 5.
    MirrorLanes(t, s0, s1, s2, px, py);
    MirrorLanes(t, ~(s4 | s5), s4, s5, px, py);
  }
  const Ints4 sx = SourceIndices(px, W), sy = SourceIndices(py, H);
  *fromX = folds ? sx : ownX;
  *fromY = folds ? sy : *fromY;
  const Ints4 before = sy < y || (sy == y && sx < ownX);
  *earlier = folds & before;
  return true;
}

// Pixels x0 .. x0 + 3 of row y: the sources of the lanes in `earlier` (sources that come
// earlier in reading order) that are themselves folded are followed back, as ResolveSource does.
MIRROR_LANES_INLINE void FollowEarlierFolds(const Triangle& t, int W, int H, int x0, int y, Ints4 earlier,
                                            Ints4* fromX, Ints4* fromY) {
  if (!AnyLane(earlier)) return;
  const Ints4 chain = earlier & ~Narrow(InTriangle4(t, *fromX, *fromY));
  for (int j = 0; j < kLanes; ++j) {
    if (!chain[j]) continue;
    const PixelPlace from = FollowFolds(t, W, H, {x0 + j, y}, {(*fromX)[j], (*fromY)[j]});
    (*fromX)[j] = from.x;
    (*fromY)[j] = from.y;
  }
}

// ---- Rows ----

// Pixel x of row y takes source pixel from.
MIRROR_LANES_INLINE void TakePixel(u8 FAR* out, RowTable src, int x, PixelPlace from) {
  std::memcpy(out + x * kPixelBytes, src[from.y] + from.x * kPixelBytes, kPixelBytes);
}

// The same in one 4-byte move, for a pixel whose right neighbour is written after it and whose
// source pixel is not the last of its row (so the byte after it is still the row's).
MIRROR_LANES_INLINE void TakePixelWide(u8 FAR* out, RowTable src, int x, PixelPlace from) {
  u32 bytes;
  std::memcpy(&bytes, src[from.y] + from.x * kPixelBytes, sizeof bytes);
  std::memcpy(out + x * kPixelBytes, &bytes, sizeof bytes);
}

// Row y of the destination: each pixel its resolved source pixel, read from the source.
MIRROR_LANES_INLINE void FoldRowLanes(const Triangle& t, int W, int H, int y, u8 FAR* out, RowTable src) {
  std::memcpy(out, src[y], static_cast<size_t>(W) * kPixelBytes);
  auto takeOne = [&](int x) {
    PixelPlace from;
    if (FoldSource(t, W, H, x, y, &from)) TakePixel(out, src, x, ResolveSource(t, W, H, {x, y}, from));
  };
  int x = 0;
  LastState last;
  for (; x + kLanes <= W; x += kLanes) {
    Ints4 fromX, fromY, earlier;
    if (!FoldSources4(t, W, H, x, y, &last, &fromX, &fromY, &earlier)) {
      // Every pixel of the group is written, its own value where it keeps it (the previous
      // group's last move may have reached its first byte).
      for (int j = 0; j < kLanes; ++j) {
        PixelPlace from{x + j, y}, folded;
        if (FoldSource(t, W, H, x + j, y, &folded)) from = ResolveSource(t, W, H, {x + j, y}, folded);
        TakePixel(out, src, x + j, from);
      }
      continue;
    }
    FollowEarlierFolds(t, W, H, x, y, earlier, &fromX, &fromY);
    // The right neighbours of lanes 0..2 are the next lanes; lane 3's is the next group's.
    const int wide = LaneBits(fromX < W - 1) & (x + 2 * kLanes <= W ? kAllLanes : kAllLanes >> 1);
    for (int j = 0; j < kLanes; ++j) {
      if ((wide >> j) & 1) TakePixelWide(out, src, x + j, {fromX[j], fromY[j]});
      else TakePixel(out, src, x + j, {fromX[j], fromY[j]});
    }
  }
  for (; x < W; ++x) takeOne(x);
}

// ---- Runs of a row that share their fold ----
//
// Along a row U_k moves one way (A_k x rounds monotonically in x, and so does every step after
// it), so each line's side and band count change at a few columns only; between them every
// pixel has the same case, band counts and final state. Those columns are found with the
// one-pixel steps themselves, and each run is folded four pixels at a time with its final state
// fixed: its groups depend on nothing but their own columns.

// A line's side and band count as one number, -K beyond the line and K on the triangle's side,
// as FoldSource finds them. It never falls as U rises, so along a row it moves one way.
MIRROR_LANES_INLINE int LineKey(const Triangle& t, int k, int x, int y) {
  const double U = t.A[k] * x - t.B[k] * y;
  const int K = TruncToInt(std::fabs(U - t.C[k]) / t.L[k] / t.Hh) + 1;
  return U < t.C[k] ? -K : K;
}

// The first column after x (W when none) whose key for line k is not v, the key of column x.
// The real line's next band edge gives a guess; the exact keys around it, and a halving
// search where the guess misses, decide.
MIRROR_LANES_INLINE int NextLineChange(const Triangle& t, int k, int x, int y, int W, int v) {
  if (t.A[k] == 0) return W;
  const bool beyond = v < 0, rising = t.A[k] > 0;
  const int K = beyond ? -v : v;
  const double bands = beyond == rising ? K - 1 : K;
  const double edge = t.C[k] + (beyond ? -bands : bands) * t.L[k] * t.Hh;
  const double guess = std::floor((edge + t.B[k] * y) / t.A[k]) + 1;
  const int e = !(guess > x + 1) ? x + 1 : guess >= W ? W : static_cast<int>(guess);
  // Column lo has the key v; hi is W or a column without it, and so is every column after it.
  int lo = x, hi = W;
  auto probe = [&](int p) {
    if (p <= lo || p >= hi) return;
    if (LineKey(t, k, p, y) == v) lo = p;
    else hi = p;
  };
  probe(e - 1);
  probe(e);
  while (hi - lo > 1) probe(lo + (hi - lo) / 2);
  return hi;
}

// What the pixels of one run share: the final state, the sides of lines 0 and 1 as lane masks
// and (K - 1) Hh of those lines.
struct RunFold {
  Masks4 beyond[2];
  double bandStart[2];
};

// The source pixels of columns x0 .. x0 + count - 1 (rounded up to whole groups) of row y, in
// final state S, as FoldSources4 finds them.
template <int S>
MIRROR_LANES_INLINE void RunSources(const Triangle& t, const RunFold& r, int W, int H, int x0, int count, int y,
                                    int* fromX, int* fromY) {
  const Doubles4 by0 = Splat(t.B[0] * y), by1 = Splat(t.B[1] * y);
  for (int j = 0; j < count; j += kLanes) {
    const Doubles4 x = __builtin_convertvector(Ints4{0, 1, 2, 3} + (x0 + j), Doubles4);
    Doubles4 D[2] = {Abs(t.A[0] * x - by0 - t.C[0]) / t.L[0] - r.bandStart[0],
                     Abs(t.A[1] * x - by1 - t.C[1]) / t.L[1] - r.bandStart[1]};
    #pragma GCC unroll 2
    for (int k = 0; k < 2; ++k) D[k] = r.beyond[k] ? t.Hh - D[k] : D[k];
    Doubles4 px, py;
    FoldedPoints(t, S, D, &px, &py);
    const Ints4 sx = SourceIndices(px, W), sy = SourceIndices(py, H);
    std::memcpy(fromX + j, &sx, sizeof sx);
    std::memcpy(fromY + j, &sy, sizeof sy);
  }
}

MIRROR_LANES_INLINE void RunSources(const Triangle& t, int state, const RunFold& r, int W, int H, int x0, int count,
                                    int y, int* fromX, int* fromY) {
  switch (state) {
    case 0: return RunSources<0>(t, r, W, H, x0, count, y, fromX, fromY);
    case 1: return RunSources<1>(t, r, W, H, x0, count, y, fromX, fromY);
    case 2: return RunSources<2>(t, r, W, H, x0, count, y, fromX, fromY);
    case 3: return RunSources<3>(t, r, W, H, x0, count, y, fromX, fromY);
    case 4: return RunSources<4>(t, r, W, H, x0, count, y, fromX, fromY);
    default: return RunSources<5>(t, r, W, H, x0, count, y, fromX, fromY);
  }
}

// Sources that are themselves folded and come earlier in reading order are followed back, as
// ResolveSource does.
MIRROR_LANES_INLINE void ResolveRunSources(const Triangle& t, int W, int H, int x0, int count, int y, int* fromX,
                                           int* fromY) {
  for (int j = 0; j < count; j += kLanes) {
    Ints4 sx, sy;
    std::memcpy(&sx, fromX + j, sizeof sx);
    std::memcpy(&sy, fromY + j, sizeof sy);
    const Ints4 lane = Ints4{0, 1, 2, 3} + j;
    const Ints4 before = (sy < y || (sy == y && sx < lane + x0)) && lane < count;
    if (!AnyLane(before)) continue;
    FollowEarlierFolds(t, W, H, x0 + j, y, before, &sx, &sy);
    std::memcpy(fromX + j, &sx, sizeof sx);
    std::memcpy(fromY + j, &sy, sizeof sy);
  }
}

// Columns x0 .. x1 - 1 of row y, which share the keys of the three lines. Every pixel of the row
// is written in column order, so a 4-byte move may reach into the next pixel.
constexpr int kRunPiece = 256;
static_assert(kRunPiece % kLanes == 0, "the lanes of a piece's last group lie within the piece");

MIRROR_LANES_INLINE void FoldRun(const Triangle& t, int W, int H, int y, int x0, int x1, const int key[3],
                                 u8 FAR* out, RowTable src) {
  const int pattern = (key[0] < 0) | (key[1] < 0) << 1 | (key[2] < 0) << 2;
  if (pattern == kInsidePattern || pattern == kBeyondAllPattern) {
    std::memcpy(out + x0 * kPixelBytes, src[y] + x0 * kPixelBytes, static_cast<size_t>(x1 - x0) * kPixelBytes);
    return;
  }
  const int K[3] = {std::abs(key[0]), std::abs(key[1]), std::abs(key[2])};
  const int state = FinalState(pattern, K);
  RunFold r;
  for (int k = 0; k < 2; ++k) {
    r.beyond[k] = key[k] < 0 ? ~Masks4{} : Masks4{};
    r.bandStart[k] = (K[k] - 1) * t.Hh;
  }
  int fromX[kRunPiece], fromY[kRunPiece];
  for (int x = x0; x < x1; x += kRunPiece) {
    const int count = x1 - x < kRunPiece ? x1 - x : kRunPiece;
    RunSources(t, state, r, W, H, x, count, y, fromX, fromY);
    ResolveRunSources(t, W, H, x, count, y, fromX, fromY);
    for (int i = 0; i < count; ++i) {
      const PixelPlace from{fromX[i], fromY[i]};
      if (x + i < W - 1 && from.x < W - 1) TakePixelWide(out, src, x + i, from);
      else TakePixel(out, src, x + i, from);
    }
  }
}

// Row y run by run.
MIRROR_LANES_INLINE void FoldRowRuns(const Triangle& t, int W, int H, int y, u8 FAR* out, RowTable src) {
  int key[3], end[3];
  for (int k = 0; k < 3; ++k) {
    key[k] = LineKey(t, k, 0, y);
    end[k] = NextLineChange(t, k, 0, y, W, key[k]);
  }
  for (int x = 0; x < W;) {
    const int stop = std::min(end[0], std::min(end[1], end[2]));
    FoldRun(t, W, H, y, x, stop, key, out, src);
    x = stop;
    if (x == W) break;
    for (int k = 0; k < 3; ++k) {
      if (end[k] != x) continue;
      key[k] = LineKey(t, k, x, y);
      end[k] = NextLineChange(t, k, x, y, W, key[k]);
    }
  }
}

// Runs pay where they are long: the bands are 20 pixels wide or more, and every band count of the
// picture fits an int with room (so the keys cannot saturate).
bool RunsPay(const Triangle& t, int W, int H) {
  if (!(t.Hh >= 20)) return false;
  for (int k = 0; k < 3; ++k) {
    const double most = (std::fabs(t.A[k]) * W + std::fabs(t.B[k]) * H + std::fabs(t.C[k])) / t.L[k] / t.Hh;
    if (!(most < 0x1p29)) return false;
  }
  return true;
}

MIRROR_LANES_INLINE void FoldRow(const Triangle& t, bool runs, int W, int H, int y, u8 FAR* out, RowTable src) {
  if (runs) FoldRowRuns(t, W, H, y, out, src);
  else FoldRowLanes(t, W, H, y, out, src);
}

// The same row routine built for the baseline instruction set and for AVX2.
void FoldRowPlain(const Triangle& t, bool runs, int W, int H, int y, u8 FAR* out, RowTable src) {
  FoldRow(t, runs, W, H, y, out, src);
}

__attribute__((target("avx2"))) void FoldRowAvx2(const Triangle& t, bool runs, int W, int H, int y, u8 FAR* out,
                                                 RowTable src) {
  FoldRow(t, runs, W, H, y, out, src);
}

StatusCode CALLBACK MirrorscopeRender(RenderJob FAR* job) {
  MirrorscopeParams p;
  std::memcpy(&p, job->params, sizeof p);
  const int W = job->width, H = job->height;
  if (W <= 0 || H <= 0) return StatusDone;
  const Triangle t = SetUpTriangle(p, W, H);
  const RowTable src = Shell()->srcRows;
  const RowTable dst = Shell()->dstRows;
  const bool runs = RunsPay(t, W, H);
  const auto foldRow = UseAvx2Rows() ? FoldRowAvx2 : FoldRowPlain;
  ForEachRowBand(H, UnevenRowBands(H), [&](int first, int count, int) {
    for (int y = first; y < first + count; ++y)
      foldRow(t, runs, W, H, y, GetRowPointer(dst, static_cast<i16>(y)), src);
  });
  return StatusDone;
}

}  // namespace

const EffectDescriptor kEffect = {
    .library = "mirror",
    .defaultParams = &kDefaultParams,
    .dialogHook = MirrorscopeDialogHook,
    .paneHook = MirrorscopePaneHook,
    .interpolate = MirrorscopeInterpolate,
    .render = MirrorscopeRender,
};
