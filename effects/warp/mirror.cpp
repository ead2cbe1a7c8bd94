// Mirrorscope: folds the picture in an equilateral triangle of mirrors. The triangle is
// inscribed in a circle round a movable centre and turned by an angle; every pixel outside it
// takes the pixel that the three mirrors, reflected again and again, carry onto it, so that the
// frame becomes a tiling of mirrored copies of the triangle's content. The dialog edits the
// angle and the radius; on the Original pane the user drags the centre.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "hostlibs/pk3dui.h"
#include "shell/bands.h"
#include "shell/shell.h"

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

// One case of the fold: which lines the pixel lies beyond decides the start state, the signed
// step count, the two alternating columns and which remainders are complemented.
struct FoldCase {
  int s0;
  int m;
  int first, second;
};

MIRROR_LANES_INLINE bool IsOdd(int k) { return (k & 1) != 0; }

// The start state s0 (or 0), and the step count: forward when s0 is 0, else backward.
MIRROR_LANES_INLINE void SetStart(FoldCase& f, bool odd, int state, int forward) {
  f.s0 = odd ? state : 0;
  f.m = f.s0 == 0 ? forward : -forward;
}

// The columns for m >= 0; m < 0 takes them the other way round.
MIRROR_LANES_INLINE void SetColumns(FoldCase& f, int first, int second) {
  f.first = f.m >= 0 ? first : second;
  f.second = f.m >= 0 ? second : first;
}

// The lines a pixel lies beyond, as bits 0..2.
constexpr int kInsidePattern = 0;
constexpr int kBeyondAllPattern = 7;

// false when the pixel lies beyond no line or all three (no fold applies).
MIRROR_LANES_INLINE bool ChooseCase(int pattern, const int K[3], FoldCase& f) {
  switch (pattern) {
    case 4:  // beyond line 2 only
      SetStart(f, IsOdd(K[2]), 3, K[0] - K[1]);
      SetColumns(f, 1, 0);
      return true;
    case 2:  // beyond line 1 only
      SetStart(f, IsOdd(K[1]), 2, K[0] - K[2]);
      SetColumns(f, 2, 0);
      return true;
    case 6:  // beyond lines 1 and 2
      SetStart(f, !IsOdd(K[0]), 1, K[2] - K[1]);
      SetColumns(f, 2, 1);
      return true;
    case 1:  // beyond line 0 only
      SetStart(f, IsOdd(K[0]), 1, K[1] - K[2]);
      SetColumns(f, 2, 1);
      return true;
    case 5:  // beyond lines 0 and 2
      SetStart(f, !IsOdd(K[1]), 2, K[2] - K[0]);
      SetColumns(f, 2, 0);
      return true;
    case 3:  // beyond lines 0 and 1
      SetStart(f, !IsOdd(K[2]), 3, K[1] - K[0]);
      SetColumns(f, 1, 0);
      return true;
  }
  return false;
}

// The state after |m| steps, the first column on odd steps and the second on even ones.
MIRROR_LANES_INLINE int FinalState(const FoldCase& f) {
  const int steps = std::abs(f.m) % kStepPeriod;
  int state = f.s0;
  for (int j = 1; j <= steps; ++j) state = kNextState[state][IsOdd(j) ? f.first : f.second];
  return state;
}

// The final state of a pixel outside the triangle from its band counts, with the remainders of
// the lines it lies beyond complemented; -1 when no fold applies.
MIRROR_LANES_INLINE int FoldState(const Triangle& t, int pattern, const int K[3], double D[3]) {
  FoldCase f;
  if (!ChooseCase(pattern, K, f)) return -1;
  for (int k = 0; k < 3; ++k) {
    if ((pattern >> k) & 1) D[k] = t.Hh - D[k];
  }
  return FinalState(f);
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
MIRROR_LANES_INLINE PixelPlace ResolveSource(const Triangle& t, int W, int H, PixelPlace pixel, PixelPlace from) {
  auto before = [](PixelPlace a, PixelPlace b) { return a.y < b.y || (a.y == b.y && a.x < b.x); };
  while (before(from, pixel)) {
    PixelPlace next;
    if (!FoldSource(t, W, H, from.x, from.y, &next)) return from;
    pixel = from;
    from = next;
  }
  return from;
}

// ---- Four pixels of a row at a time ----
//
// The same arithmetic in vector lanes: each lane takes the scalar steps above in their order,
// in double precision, so that it rounds exactly as they do; the choice of case and state,
// integer work, is taken lane by lane.

// The lane helpers are always inlined into the row routine and take its instruction set, so
// their vector arguments never cross a call.
#pragma GCC diagnostic ignored "-Wpsabi"
typedef double Doubles4 __attribute__((vector_size(32)));
typedef long long Masks4 __attribute__((vector_size(32)));
typedef int Ints4 __attribute__((vector_size(16)));
constexpr int kLanes = 4;

MIRROR_LANES_INLINE Doubles4 Splat(double v) { return Doubles4{v, v, v, v}; }

// |v|: the sign bit cleared, as fabs does.
MIRROR_LANES_INLINE Doubles4 Abs(Doubles4 v) {
  return reinterpret_cast<Doubles4>(reinterpret_cast<Masks4>(v) & 0x7FFFFFFFFFFFFFFFLL);
}

// One of the triangle's per-line values for each lane's line (0..2).
MIRROR_LANES_INLINE Doubles4 PerLane(const double values[3], const int line[kLanes]) {
  return Doubles4{values[line[0]], values[line[1]], values[line[2]], values[line[3]]};
}

// The mirror images in each lane's line; lanes whose line is -1 keep their point.
MIRROR_LANES_INLINE void MirrorLanes(const Triangle& t, const int line[kLanes], Doubles4& x, Doubles4& y) {
  int use[kLanes];
  Masks4 keep{};
  for (int j = 0; j < kLanes; ++j) {
    use[j] = line[j] < 0 ? 0 : line[j];
    keep[j] = line[j] < 0 ? -1 : 0;
  }
  const Doubles4 A = PerLane(t.A, use), B = PerLane(t.B, use), C = PerLane(t.C, use);
  const Doubles4 L2 = PerLane(t.L2, use);
  const Doubles4 mx = (PerLane(t.twoA, use) * (B * y + C) + x * PerLane(t.BBminusAA, use)) / L2;
  const Doubles4 my = (PerLane(t.twoB, use) * (A * x - C) + y * PerLane(t.AAminusBB, use)) / L2;
  x = keep ? x : mx;
  y = keep ? y : my;
}

// The fold of pixels x0 .. x0 + 3 of row y: from[j] and folded[j] as FoldSource gives them.
// false when a lane's band count would not fit an int (keys far outside their ranges); the
// caller then takes the pixels one at a time.
MIRROR_LANES_INLINE bool FoldSources4(const Triangle& t, int W, int H, int x0, int y, PixelPlace from[kLanes],
                  bool folded[kLanes]) {
  const Doubles4 x = Doubles4{0, 1, 2, 3} + static_cast<double>(x0);
  Doubles4 Dv[3];
  Ints4 Kv[3];
  Masks4 beyond[3];
  for (int k = 0; k < 3; ++k) {
    const Doubles4 U = t.A[k] * x - Splat(t.B[k] * y);
    const Doubles4 d = Abs(U - t.C[k]) / t.L[k];
    const Doubles4 q = d / t.Hh;
    if (!(q[0] < 2147483647.0 && q[1] < 2147483647.0 && q[2] < 2147483647.0 && q[3] < 2147483647.0)) return false;
    const Ints4 whole = __builtin_convertvector(q, Ints4);
    Kv[k] = whole + 1;
    Dv[k] = d - __builtin_convertvector(whole, Doubles4) * t.Hh;
    beyond[k] = U < t.C[k];
  }
  double e0[kLanes], e1[kLanes];
  int first[kLanes], second[kLanes];
  bool any = false;
  for (int j = 0; j < kLanes; ++j) {
    const int pattern = (beyond[0][j] ? 1 : 0) | (beyond[1][j] ? 2 : 0) | (beyond[2][j] ? 4 : 0);
    double D[3] = {Dv[0][j], Dv[1][j], Dv[2][j]};
    const int K[3] = {Kv[0][j], Kv[1][j], Kv[2][j]};
    const int state = pattern == kInsidePattern ? -1 : FoldState(t, pattern, K, D);
    folded[j] = state >= 0;
    any |= folded[j];
    FoldLines(t, folded[j] ? state : 0, D, &e0[j], &e1[j]);
    first[j] = folded[j] ? kFirstMirror[state] : -1;
    second[j] = folded[j] ? kSecondMirror[state] : -1;
  }
  if (!any) return true;
  const Doubles4 E0{e0[0], e0[1], e0[2], e0[3]}, E1{e1[0], e1[1], e1[2], e1[3]};
  Doubles4 px = (E0 * t.B[1] - E1 * t.B[0]) / t.det;
  Doubles4 py = (E0 * t.A[1] - E1 * t.A[0]) / t.det;
  MirrorLanes(t, first, px, py);
  MirrorLanes(t, second, px, py);
  for (int j = 0; j < kLanes; ++j) {
    if (folded[j]) from[j] = {SourceIndex(px[j], W), SourceIndex(py[j], H)};
  }
  return true;
}

// ---- Rows ----

// Row y of the destination: each pixel its resolved source pixel, read from the source.
__attribute__((target_clones("avx2", "default")))
void FoldRow(const Triangle& t, int W, int H, int y, u8 FAR* out) {
  const RowTable src = Shell()->srcRows;
  const RowPointer own = GetRowPointer(src, static_cast<i16>(y));
  std::memcpy(out, own, static_cast<size_t>(W) * kPixelBytes);
  auto take = [&](int x, PixelPlace from) {
    const PixelPlace s = ResolveSource(t, W, H, {x, y}, from);
    std::memcpy(out + x * kPixelBytes, GetRowPointer(src, static_cast<i16>(s.y)) + s.x * kPixelBytes, kPixelBytes);
  };
  int x = 0;
  for (; x + kLanes <= W; x += kLanes) {
    PixelPlace from[kLanes];
    bool folded[kLanes];
    if (FoldSources4(t, W, H, x, y, from, folded)) {
      for (int j = 0; j < kLanes; ++j)
        if (folded[j]) take(x + j, from[j]);
      continue;
    }
    for (int j = 0; j < kLanes; ++j) {
      PixelPlace one;
      if (FoldSource(t, W, H, x + j, y, &one)) take(x + j, one);
    }
  }
  for (; x < W; ++x) {
    PixelPlace one;
    if (FoldSource(t, W, H, x, y, &one)) take(x, one);
  }
}

StatusCode CALLBACK MirrorscopeRender(RenderJob FAR* job) {
  MirrorscopeParams p;
  std::memcpy(&p, job->params, sizeof p);
  const int W = job->width, H = job->height;
  if (W <= 0 || H <= 0) return StatusDone;
  const Triangle t = SetUpTriangle(p, W, H);
  const RowTable dst = Shell()->dstRows;
  ForEachRowBand(H, PlanRowBands(H), [&](int first, int count, int) {
    for (int y = first; y < first + count; ++y) FoldRow(t, W, H, y, GetRowPointer(dst, static_cast<i16>(y)));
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
