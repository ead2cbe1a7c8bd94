// Star: up to ten star bursts drawn over the picture, each with eight tapered rays, a sun glow
// round a solid core and a halo ring, all blended toward the star's colour. The dialog keeps a
// list of stars (Add, Delete), edits the shown star's sizes per key and its colour in both keys;
// on the Original pane the user drags a star's marker or picks a colour from the picture.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include <immintrin.h>

#include "hostlibs/pk3dui.h"
#include "light_common.h"
#include "shell/bands.h"
#include "shell/shell.h"

namespace {

// ---- Parameter block ------------------------------------------------------------------------

#pragma pack(push, 1)
struct StarRecord {
  u32 color;         // COLORREF 0x00BBGGRR, the same in both keys
  u8 sunSize;        // per cent of a quarter of the smaller side, 1..100
  u8 haloSize;       // per cent of half the smaller side, 1..100
  u8 starSize;       // ray length, per cent of half the smaller side, 1..100
  u8 width;          // ray width in pixels, 1..8
  u8 transparency;   // weight of the colour, per cent, 0..100
  u8 rayCount;       // always 8
  i16 stationary;    // 1: the same position in both keys
  i16 x;             // centre in 1/800 of the picture width
  i16 y;             // centre in 1/800 of the picture height, 0 = top
};

constexpr int kMaxStars = 10;

struct StarParams {
  i16 count;    // stars in use, 1..10, the same in both keys
  i16 current;  // the star the controls show
  StarRecord stars[kMaxStars];
};
#pragma pack(pop)
static_assert(sizeof(StarRecord) == 16);
static_assert(offsetof(StarRecord, color) == 0);
static_assert(offsetof(StarRecord, sunSize) == 4);
static_assert(offsetof(StarRecord, haloSize) == 5);
static_assert(offsetof(StarRecord, starSize) == 6);
static_assert(offsetof(StarRecord, width) == 7);
static_assert(offsetof(StarRecord, transparency) == 8);
static_assert(offsetof(StarRecord, rayCount) == 9);
static_assert(offsetof(StarRecord, stationary) == 10);
static_assert(offsetof(StarRecord, x) == 12);
static_assert(offsetof(StarRecord, y) == 14);
static_assert(sizeof(StarParams) == 164);
static_assert(offsetof(StarParams, count) == 0);
static_assert(offsetof(StarParams, current) == 2);
static_assert(offsetof(StarParams, stars) == 4);

// ---- Defaults and constants -------------------------------------------------------------------

constexpr StarRecord kDefaultStar{0x00FAFAC8, 36, 38, 78, 2, 70, 8, 0, 400, 400};
constexpr StarParams kDefaultParams{1, 0, {kDefaultStar}};
constexpr i16 kBlockSize = sizeof(StarParams);
constexpr u8 kRaysDrawn = 8;
constexpr u16 kSwatchFilled = 1;

// Controls of the dialog.
enum : u16 {
  IDC_SWATCH = 280,
  IDC_STATIONARY_CHECK = 421,
  IDC_FIRST_EDIT = 210,
  IDC_LAST_EDIT = 214,
  IDC_FIRST_SLIDER = 260,
  IDC_LAST_SLIDER = 264,
};

// The five value fields of a star, in the order the controls list them: edit 210 + k, slider
// 260 + k, spin 270 + k, range message 330 + k.
struct ValueField {
  size_t offset;  // within StarRecord
  int minimum;
  int maximum;
};
constexpr ValueField kValueFields[] = {
    {offsetof(StarRecord, sunSize), 1, 100},
    {offsetof(StarRecord, haloSize), 1, 100},
    {offsetof(StarRecord, starSize), 1, 100},
    {offsetof(StarRecord, width), 1, 8},
    {offsetof(StarRecord, transparency), 0, 100},
};
constexpr u16 kFieldCount = 5;
constexpr u16 EditOf(u16 k) { return static_cast<u16>(IDC_FIRST_EDIT + k); }
constexpr u16 SliderOf(u16 k) { return static_cast<u16>(IDC_FIRST_SLIDER + k); }
constexpr u16 SpinOf(u16 k) { return static_cast<u16>(270 + k); }
constexpr u16 MessageOf(u16 k) { return static_cast<u16>(IDS_FIRST_RANGE_MESSAGE + k); }

// ---- Key access -----------------------------------------------------------------------------

StarParams FAR* Edited() { return reinterpret_cast<StarParams FAR*>(editedParams); }
StarParams FAR* Other() { return reinterpret_cast<StarParams FAR*>(otherParams); }

// The number of stars a block holds, kept inside the ten records whatever the stored count.
int StarsIn(const StarParams FAR* p) {
  if (p->count < 1) return 1;
  return p->count > kMaxStars ? kMaxStars : p->count;
}

// The index of the star the controls show, inside the stars in use.
int ShownIndex(const StarParams FAR* p) {
  if (p->current < 0) return 0;
  return p->current >= StarsIn(p) ? StarsIn(p) - 1 : p->current;
}

StarRecord FAR* ShownStar() { return &Edited()->stars[ShownIndex(Edited())]; }

u8 FAR* FieldOf(StarRecord FAR* star, u16 k) {
  return reinterpret_cast<u8 FAR*>(star) + kValueFields[k].offset;
}

bool InRange(u16 k, int value) {
  return value >= kValueFields[k].minimum && value <= kValueFields[k].maximum;
}

// Keys this dialog did not write may hold a count or an index outside the list: both keys get
// the edited key's count (kept inside 1..10) and an index inside it.
void NormaliseKeys() {
  const i16 count = static_cast<i16>(StarsIn(Edited()));
  Edited()->count = count;
  Other()->count = count;
  Edited()->current = static_cast<i16>(ShownIndex(Edited()));
  Other()->current = static_cast<i16>(ShownIndex(Other()));
}

// The list of stars as the dialog's Add, Delete and Stationary and the pane's markers see it.
constexpr ItemList kStarList{
    .countOffset = offsetof(StarParams, count),
    .currentOffset = offsetof(StarParams, current),
    .recordsOffset = offsetof(StarParams, stars),
    .recordSize = sizeof(StarRecord),
    .limit = kMaxStars,
    .stationaryOffset = offsetof(StarRecord, stationary),
    .xOffset = offsetof(StarRecord, x),
    .yOffset = offsetof(StarRecord, y),
    .newRecord = &kDefaultStar,
    .sideOffset = 0,
    .sideSize = 0,
    .newSide = nullptr,
};

// ---- Dialog hook ----------------------------------------------------------------------------

// 1 while the hook writes an edit itself (one flag shared by the five edits).
u16 editGuard = 0;
// 1 while the reload tail writes the stored values into the edits.
u16 reloading = 0;

void PaintSwatchOn(HDC hdc, HWND hDlg, COLORREF colour) {
  PaintColorSwatch(hdc, hDlg, IDC_SWATCH, colour, kSwatchFilled);
}

// Paints the swatch through a device context of the dialog; false when none can be had.
bool RepaintSwatch(HWND hDlg, COLORREF colour) {
  const HDC hdc = GetDC(hDlg);
  if (hdc == 0) return false;
  PaintSwatchOn(hdc, hDlg, colour);
  ReleaseDC(hDlg, hdc);
  return true;
}

void SetColourInBothKeys(COLORREF colour) {
  const int k = ShownIndex(Edited());
  Edited()->stars[k].color = colour;
  Other()->stars[k].color = colour;
}

void SetCheck(HWND hDlg, i16 state) {
  SendMessage(GetDlgItem(hDlg, IDC_STATIONARY_CHECK), PKM_CHECK_SETSTATE,
              static_cast<WPARAM>(state), 0);
}

// The shown star's values through the edits' validation (which also moves the sliders), the
// check box, the swatch and the spins.
BOOL ReloadControls(HWND hDlg) {
  StarRecord FAR* star = ShownStar();
  SetCheck(hDlg, star->stationary);
  RepaintSwatch(hDlg, star->color);
  reloading = 1;
  for (u16 k = 0; k < kFieldCount; ++k) SetDlgItemInt(hDlg, EditOf(k), *FieldOf(star, k), FALSE);
  reloading = 0;
  for (u16 k = 0; k < kFieldCount; ++k) {
    Pk3dSetupSpin(GetDlgItem(hDlg, SpinOf(k)), static_cast<i16>(kValueFields[k].minimum),
                  static_cast<i16>(kValueFields[k].maximum), EditOf(k), *FieldOf(star, k));
  }
  return 1;
}

// A refused entry: the range message unless the edit is empty, and the stored value written
// back and selected; its EN_CHANGE stores it again and moves the slider. A stored value that is
// itself out of range (a key this dialog did not write) is written back guarded, so that it is
// not refused again; the reload tail shows such a value as it is, without a message.
BOOL RefuseValue(HWND hDlg, u16 k) {
  const u8 stored = *FieldOf(ShownStar(), k);
  if (reloading == 0) {
    char text[128];
    if (GetDlgItemText(hDlg, EditOf(k), text, sizeof text) > 0) ShowStatusMessage(MessageOf(k));
  }
  if (InRange(k, stored)) {
    SetDlgItemInt(hDlg, EditOf(k), stored, TRUE);
  } else {
    SetEditValueGuarded(hDlg, EditOf(k), stored, TRUE, &editGuard);
  }
  if (reloading == 0) FocusAndSelectAll(hDlg, EditOf(k));
  return 1;
}

BOOL ValidateValue(HWND hDlg, u16 k, LPARAM lParam) {
  if (HIWORD(lParam) != EN_CHANGE || editGuard != 0) return 0;
  BOOL ok = FALSE;
  const int value = static_cast<i16>(GetDlgItemInt(hDlg, EditOf(k), &ok, TRUE));
  if (!ok || !InRange(k, value)) return RefuseValue(hDlg, k);
  *FieldOf(ShownStar(), k) = static_cast<u8>(value);
  MoveFieldSlider(hDlg, SliderOf(k), static_cast<i16>(value));
  return 1;
}

// A slider notification: the edit shows the position, the field takes it on the final one.
BOOL TrackSlider(HWND hDlg, u16 k, LPARAM lParam) {
  editGuard = 1;
  const u8 position = static_cast<u8>(HIWORD(lParam) & 0xFF);
  if (LOWORD(lParam) == 4) *FieldOf(ShownStar(), k) = position;
  SetDlgItemInt(hDlg, EditOf(k), position, TRUE);
  editGuard = 0;
  return 1;
}

BOOL ToggleStationary(HWND hDlg) { return ToggleListStationary(hDlg, kStarList, IDC_STATIONARY_CHECK); }

void EnableButton(HWND hDlg, u16 id, BOOL enable) { EnableWindow(GetDlgItem(hDlg, id), enable); }

BOOL AddStar(HWND hDlg) { return AddListItem(hDlg, kStarList) ? ReloadControls(hDlg) : 0; }

BOOL DeleteStar(HWND hDlg) { return DeleteListItem(hDlg, kStarList) ? ReloadControls(hDlg) : 0; }

BOOL ColourPicked(HWND hDlg, LPARAM lParam) {
  const COLORREF colour = static_cast<COLORREF>(lParam);
  RepaintSwatch(hDlg, colour);
  SetColourInBothKeys(colour);
  return 1;
}

BOOL SwitchKey(HWND hDlg, u16 id) {
  if (SwitchShownKey(id, kBlockSize) == 0) return 1;
  // The markers show the other key's positions.
  if (Shell()->hwndOriginal != 0) {
    InvalidateRect(Shell()->hwndOriginal, nullptr, FALSE);
    UpdateWindow(Shell()->hwndOriginal);
  }
  return ReloadControls(hDlg);
}

BOOL InitDialog(HWND hDlg) {
  startShown = 1;
  editGuard = 0;
  reloading = 0;
  NormaliseKeys();
  SetFocus(GetDlgItem(hDlg, IDC_ADD_ITEM));
  if (StarsIn(Edited()) <= 1) EnableButton(hDlg, IDC_DELETE_ITEM, FALSE);
  return ReloadControls(hDlg);
}

BOOL PaintDialog(HWND hDlg) {
  PAINTSTRUCT ps;
  const HDC hdc = BeginPaint(hDlg, &ps);
  PaintSwatchOn(hdc, hDlg, ShownStar()->color);
  EndPaint(hDlg, &ps);
  return 1;
}

bool PointInSwatch(HWND hDlg, LPARAM lParam) {
  RECT rect{};
  GetDlgItemInnerRect(hDlg, IDC_SWATCH, &rect);
  const int x = static_cast<i16>(LOWORD(lParam));
  const int y = static_cast<i16>(HIWORD(lParam));
  return x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom;
}

BOOL MouseOverDialog(HWND hDlg, LPARAM lParam) {
  if (PointInSwatch(hDlg, lParam)) {
    SetCursor(LoadCursor(Shell()->hInstance, MAKEINTRESOURCE(IDC_POINT_HAND)));
  }
  return 1;
}

// A click on the swatch opens the colour chooser; the chosen colour becomes the shown star's
// colour in both keys once the swatch could be painted with it.
BOOL ClickOnDialog(HWND hDlg, LPARAM lParam) {
  if (!PointInSwatch(hDlg, lParam)) return 1;
  COLORREF colour = 0;
  if (ChooseEffectColor(hDlg, ShownStar()->color, &colour) != 1) return 1;
  const HDC hdc = GetDC(hDlg);
  if (hdc == 0) return 0;
  PaintSwatchOn(hdc, hDlg, colour);
  SetColourInBothKeys(colour);
  ReleaseDC(hDlg, hdc);
  return 1;
}

BOOL DialogCommand(HWND hDlg, u16 id, LPARAM lParam) {
  if (id >= IDC_FIRST_EDIT && id <= IDC_LAST_EDIT) {
    return ValidateValue(hDlg, static_cast<u16>(id - IDC_FIRST_EDIT), lParam);
  }
  if (id >= IDC_FIRST_SLIDER && id <= IDC_LAST_SLIDER) {
    return TrackSlider(hDlg, static_cast<u16>(id - IDC_FIRST_SLIDER), lParam);
  }
  switch (id) {
    case IDC_STATIONARY_CHECK:
      return ToggleStationary(hDlg);
    case IDC_ADD_ITEM:
      return AddStar(hDlg);
    case IDC_DELETE_ITEM:
      return DeleteStar(hDlg);
    case IDOK:
    case IDCANCEL:
      return EndEffectDialog(hDlg, id);
    case IDC_HELP:
      return OpenEffectHelp(hDlg, ThisPlugin().helpContext);
    case CMD_COLOR_PICKED:
      return ColourPicked(hDlg, lParam);
    case IDC_START_KEY:
    case IDC_END_KEY:
      return SwitchKey(hDlg, id);
  }
  return 0;
}

BOOL CALLBACK StarDialogHook(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_PAINT:
      return PaintDialog(hDlg);
    case WM_INITDIALOG:
      return InitDialog(hDlg);
    case WM_MOUSEMOVE:
      return MouseOverDialog(hDlg, lParam);
    case WM_LBUTTONDOWN:
      return ClickOnDialog(hDlg, lParam);
    case WM_COMMAND:
      return DialogCommand(hDlg, static_cast<u16>(wParam), lParam);
  }
  return 0;
}

// Shows star `index` of the edited key in the controls, without validating the edits (the
// caller holds the guard) and without setting up the spins.
void StarLoadControls(HWND hDlg, i16 index) {
  StarRecord FAR* star = &Edited()->stars[index];
  RepaintSwatch(hDlg, star->color);
  for (u16 k = 0; k < kFieldCount; ++k) SetDlgItemInt(hDlg, EditOf(k), *FieldOf(star, k), FALSE);
  for (u16 k = 0; k < kFieldCount; ++k) MoveFieldSlider(hDlg, SliderOf(k), *FieldOf(star, k));
  SetCheck(hDlg, star->stationary);
}

// ---- Pane hook --------------------------------------------------------------------------------

// A picked-up star in the controls, its edits not validated.
void ShowDraggedStar(HWND hDlg, int k) {
  editGuard = 1;
  StarLoadControls(hDlg, static_cast<i16>(k));
  editGuard = 0;
}

ItemMarkers starMarkers{&kStarList, ShowDraggedStar, 0, 1, nullptr, 0};

i16 CALLBACK StarPaneHook(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return ItemMarkersPaneHook(&starMarkers, hwnd, msg, wParam, lParam);
}

// ---- Interpolation ----------------------------------------------------------------------------

// The ray width: the whole step, and one more when its fraction is a half or more (so a
// decrease is truncated toward the Start value).
u8 InterpolateWidth(u8 start, u8 end, u32 frame, u32 frameCount) {
  const long double fraction = static_cast<long double>(frame) / (frameCount - 1.0L);
  const long double step = static_cast<int>(end - start) * fraction;
  const long double whole = std::trunc(step);
  const long long rounded = static_cast<long long>(whole) + (step - whole >= 0.5L ? 1 : 0);
  return static_cast<u8>(start + rounded);
}

u8 InterpolateByte(u8 start, u8 end, u32 frame, u32 frameCount) {
  return static_cast<u8>(InterpolateField(start, end, frame, frameCount));
}

void FAR* CALLBACK StarInterpolate(void FAR* out, u32 frame, u32 frameCount) {
  std::memcpy(out, StartKeyBlock(), kBlockSize);
  if (frameCount == 1) return out;
  StarParams FAR* result = static_cast<StarParams FAR*>(out);
  const StarParams FAR* end = reinterpret_cast<const StarParams FAR*>(EndKeyBlock());
  const int count = result->count > kMaxStars ? kMaxStars : result->count;
  // color, rayCount and stationary stay the Start key's.
  for (int k = 0; k < count; ++k) {
    StarRecord FAR* s = &result->stars[k];
    const StarRecord FAR* e = &end->stars[k];
    s->sunSize = InterpolateByte(s->sunSize, e->sunSize, frame, frameCount);
    s->haloSize = InterpolateByte(s->haloSize, e->haloSize, frame, frameCount);
    s->starSize = InterpolateByte(s->starSize, e->starSize, frame, frameCount);
    s->transparency = InterpolateByte(s->transparency, e->transparency, frame, frameCount);
    s->width = InterpolateWidth(s->width, e->width, frame, frameCount);
    s->x = InterpolateField(s->x, e->x, frame, frameCount);
    s->y = InterpolateField(s->y, e->y, frame, frameCount);
  }
  return out;
}

// ---- Render -----------------------------------------------------------------------------------

struct RayPoint {
  i16 x, y;
};

// Destination rows by row number from the top, filled before the drawing. Sized for the
// tallest picture the pipeline passes.
constexpr int kMaxRows = 32000;
RowPointer destRowTable[kMaxRows];

// Entry 0 the centre, entries 1 to 8 the ray ends.
void StarComputeRays(i16 L, RayPoint* points, i16 cx, i16 cy) {
  i16 d = static_cast<i16>(std::trunc((L - 8) * 0.707106));
  if (d == 0) d = 1;
  if (L == 0) L = 1;
  const RayPoint ends[9] = {
      {cx, cy},
      {static_cast<i16>(cx + L), cy},
      {static_cast<i16>(cx + d), static_cast<i16>(cy + d)},
      {cx, static_cast<i16>(cy + L)},
      {static_cast<i16>(cx - d), static_cast<i16>(cy + d)},
      {static_cast<i16>(cx - L), cy},
      {static_cast<i16>(cx - d), static_cast<i16>(cy - d)},
      {cx, static_cast<i16>(cy - L)},
      {static_cast<i16>(cx + d), static_cast<i16>(cy - d)},
  };
  for (int k = 0; k < 9; ++k) points[k] = ends[k];
}

// Truncation toward zero into an int, for values that valid keys keep far inside the int
// range; a value beyond it (from keys outside their ranges) saturates, NaN gives 0.
int TruncToInt(double v) {
  if (!(v > -2147483648.0)) return v != v ? 0 : INT32_MIN;
  if (!(v < 2147483648.0)) return INT32_MAX;
  return static_cast<int>(v);
}

// The blend results of valid keys lie in 0..255; weights from keys outside their ranges may
// leave it, and are held at its ends.
u8 ToByte(double v) {
  const int b = TruncToInt(v);
  return static_cast<u8>(b < 0 ? 0 : b > 255 ? 255 : b);
}

struct Colour {
  double blue, green, red;
};

void Blend(int px, int py, const Colour& c, double alpha) {
  u8 FAR* p = destRowTable[py] + 3 * px;
  p[0] = ToByte(p[0] * (1 - alpha) + c.blue * alpha);
  p[1] = ToByte(p[1] * (1 - alpha) + c.green * alpha);
  p[2] = ToByte(p[2] * (1 - alpha) + c.red * alpha);
}

// The sun and halo of a star in single-precision lanes, eight pixels a step.
//
// A pixel's weight depends on its squared distance d² from the centre, a whole number; where
// d² < 2^24 it is exact in a float, and so is every comparison of it with the whole-number
// limits of the rings below (d² <= x for a whole d² is d² <= floor x, d² < x is
// d² <= ceil x - 1). The weight K is estimated in floats (u = 2^-24, each operation rounding
// to nearest, r' = √d² rounded, a <= 1):
//   glow, 0.5 o <= r <= 1.5 o:    (fl(1.5 o) - r') x fl(a / o)       within 6.1 u a of K
//   rising halo, 0.5 t <= r < t:  (r' - fl(0.5 t)) x fl(a / t)       within 3.1 u a
//   falling halo, t <= r <= 1.5 t: fl(a) - (r' - fl(0.5 t)) x fl(a / t)  within 6.6 u a
// (each operand's rounding is at most u times its size: 1.5 o + r + |1.5 o - r| <= 4 o in the
// glow, and the like in the halo; the products and the divided a add 2 u K). The byte's value
// is then v' = fl(fl(s x fl(1 - K')) + fl(c x K')); against s (1 - K) + c K it is off by at
// most |c - s| x 7 u <= 1785 u from the weight and 255 u + 255 u + 256 u from the roundings
// (the keep, the two products, the sum under 256). The double-precision value the plain blend
// works out lies within 2^-40 of s (1 - K) + c K. So the exact value lies within 2560 u of v',
// and within [fl(v' - E), fl(v' + E)] for E = 2^-12 (15 x 2^-16 = 3840 u, after each end's own
// rounding of at most 2^-16). Where both ends truncate to the same whole number, that is the
// byte (the packs hold the ends of 0..255 as the plain blend does); every other byte is worked
// out by the plain blend from the pixel's exact weights. A lane outside a ring has K' = 0 and
// E = 0: s x 1 + c x 0 is s exactly in both forms.
//
// The core (d² <= (0.5 o)²) has the one weight a: its bytes come from a table of the plain
// blend, before the lanes run (the halo, where it reaches the core, comes after it).
constexpr float kSingleSpread = 1.0f / 4096;
// Distances kept where d² of every lane (up to 7 columns past the reach) is exact in a float.
constexpr double kSingleReach = 2048;

struct SingleRings {
  float coreMax, glowMax, haloMin, risingMax, haloMax;  // whole-number limits of d²
  float sunEdge, sunSlope;    // fl(1.5 o), fl(a / o)
  float haloStart, haloSlope;  // fl(0.5 t), fl(a / t)
  float weight;                // fl(a)
  float colour[3];
  int64_t coreLimit;  // d² <= coreLimit: the core
  u8 coreBytes[3][256];
};

// The sizes of one star in pixels for the picture, and the ends of its rays.
struct StarShape {
  int cx, cy;
  double o, t, u, a;
  int n;
  int width;
  double core2, glow2, haloIn2, halo2, haloOut2;  // (0.5 o)², (1.5 o)², (0.5 t)², t², (1.5 t)²
  Colour colour;
  SunAndHalo rings;
  bool rays;
  RayPoint rayPoints[9];
  // Whether the sun and halo go through the single-precision lanes (see SingleRings).
  bool single;
  SingleRings lanes;
};

struct Picture {
  int W, H;
};

// The rows a band draws: first <= row < end.
struct RowRange {
  int first, end;
  bool Holds(int row) const { return row >= first && row < end; }
};

// One ray from the centre M to its end P, in the band's rows.
void DrawRay(const Picture& pic, const RowRange& rows, const StarShape& st, RayPoint M, RayPoint P) {
  const int dx = P.x - M.x, dy = P.y - M.y;
  const int64_t s = static_cast<int64_t>(dy) * M.x - static_cast<int64_t>(dx) * M.y;
  const double len = std::sqrt(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy);
  if (len == 0) return;
  const double q = st.width / len;

  auto candidate = [&](int px, int py, int i, double F) {
    const double g = 1 - (i < 0 ? -i : i) / st.u;
    // A weight of 0 keeps every byte: b x 1 + c x 0 is b (the outer offsets of an even width).
    if (g == 0 || st.a == 0) return;
    const double lim = (len - F) * q;
    const int64_t cross = static_cast<int64_t>(px) * dy - static_cast<int64_t>(py) * dx - s;
    const double dist = static_cast<double>(cross < 0 ? -cross : cross) / len;
    if (dist > lim) return;
    if (!(0 < px && px < pic.W && 0 < py && py < pic.H)) return;
    const double ddx = px - M.x, ddy = py - M.y;
    const double d2 = ddx * ddx + ddy * ddy;
    double alpha;
    if (d2 <= st.core2) {
      alpha = g * F / len;
    } else if (F < 0.75 * len) {
      alpha = g;
    } else {
      alpha = (1 - (F - 0.75 * len) / (0.25 * len)) * g;
    }
    Blend(px, py, st.colour, alpha * st.a);
  };

  if (P.y == M.y) {
    if (M.y + st.n < rows.first || M.y - st.n >= rows.end) return;  // none of its rows in the band
    int E = P.x > M.x ? P.x : M.x;
    if (E >= pic.W) E = pic.W - 1;
    for (int x = P.x < M.x ? P.x : M.x; x < E; ++x) {
      const double F = x > M.x ? x - M.x : M.x - x;
      for (int i = -st.n; i <= st.n; ++i) {
        if (rows.Holds(M.y + i)) candidate(x, M.y + i, i, F);
      }
    }
    return;
  }
  int E = P.y > M.y ? P.y : M.y;
  if (E >= pic.H) E = pic.H - 1;
  if (E > rows.end) E = rows.end;
  int first = P.y < M.y ? P.y : M.y;
  if (first < rows.first) first = rows.first;
  if (P.x == M.x) {
    for (int y = first; y < E; ++y) {
      const double F = y > M.y ? y - M.y : M.y - y;
      for (int i = -st.n; i <= st.n; ++i) candidate(M.x + i, y, i, F);
    }
    return;
  }
  const double sOverDx = static_cast<double>(s) / dx;
  for (int y = first; y < E; ++y) {
    const int xl = TruncToInt((sOverDx + y) / dy * dx);
    const double fx = static_cast<double>(xl) - M.x, fy = static_cast<double>(y) - M.y;
    const double F = std::sqrt(fx * fx + fy * fy);
    for (int i = -st.n; i <= st.n; ++i) candidate(xl + i, y, i, F);
  }
}

// Half the width of the columns round the centre that can lie within a circle, in a row where
// the circle's squared radius less the row's squared distance is `across`; -1 when none can.
int64_t ReachAcross(double across) {
  if (!(across >= 0)) return -1;
  return static_cast<int64_t>(TruncToInt(std::sqrt(across))) + 1;
}

// Half the width of the columns round the centre that lie inside a circle for certain (the
// squared distances are whole numbers, and these stay a pixel inside); -1 when none do.
int64_t InsideAcross(double across) {
  if (!(across > 1)) return -1;
  return static_cast<int64_t>(TruncToInt(std::sqrt(across))) - 1;
}

// The weights of a pixel depend on its squared distance from the centre alone, so the columns
// cx + j and cx - j of the rows cy + i and cy - i share them. A stretch holds the weights of the
// distances j0 .. j0 + n - 1 in that order; the columns left of the centre take them in the
// other order.
constexpr int kStretch = 256;

struct StretchWeights {
  int j0, n;
  double keep[kStretch], give[kStretch], haloKeep[kStretch], haloGive[kStretch];
};

void WeighStretch(const StarShape& st, int py, int j0, int n, StretchWeights& w) {
  w.j0 = j0;
  w.n = n;
  SunAndHaloWeights(st.rings, py, st.cx + j0, n, w.keep, w.give, w.haloKeep, w.haloGive);
}

// The distances [from, to) of the stretch on one side of the centre of a row (side 1: columns
// cx + j, side -1: columns cx - j), clipped to the picture's columns 0 .. right, blended with the
// stretch's weights.
void BlendSide(u8 FAR* row, const StarShape& st, const StretchWeights& w, int side, bool halo, int64_t from,
               int64_t to, int right) {
  if (from < w.j0) from = w.j0;
  if (to > w.j0 + w.n) to = w.j0 + w.n;
  if (from >= to) return;
  const int64_t cx = st.cx;
  int64_t first = side > 0 ? cx + from : cx - (to - 1);
  int64_t last = side > 0 ? cx + to - 1 : cx - from;
  if (first < 0) first = 0;
  if (last > right) last = right;
  if (first > last) return;
  const double* keep = halo ? w.haloKeep : w.keep;
  const double* give = halo ? w.haloGive : w.give;
  const double colour[3] = {st.colour.blue, st.colour.green, st.colour.red};
  const int pixels = static_cast<int>(last - first + 1);
  u8 FAR* const at = row + 3 * first;
  if (side > 0) {
    const int64_t nearest = first - cx - w.j0;
    BlendPixels(at, at, keep + nearest, give + nearest, colour, pixels);
  } else {
    // The run's last column is the one nearest the centre.
    const int64_t nearest = cx - last - w.j0;
    BlendPixelsReversed(at, at, keep + nearest, give + nearest, colour, pixels);
  }
}

// The distances a row's sun and halo reach: the sun's up to `sun`, the halo's from beyond the
// hole it leaves round the centre up to `halo` (-1: none).
struct RowReach {
  int64_t sun, hole, halo;
};

// One stretch of a row: on each side of the centre (the centre column once) the sun and then the
// halo; every other pixel of the stretch keeps its bytes in both.
void BlendStretch(u8 FAR* row, const StarShape& st, const StretchWeights& w, const RowReach& reach, int right) {
  for (int side : {1, -1}) {
    const int64_t nearest = side > 0 ? 0 : 1;
    BlendSide(row, st, w, side, false, nearest, reach.sun + 1, right);
    BlendSide(row, st, w, side, true, reach.hole + 1 > nearest ? reach.hole + 1 : nearest, reach.halo + 1, right);
  }
}

// The rows of the band that the larger of the two circles round the centre reaches (empty
// when it reaches none).
RowRange SunAndHaloRows(const RowRange& rows, const StarShape& st) {
  const double reach = 1.5 * (st.o > st.t ? st.o : st.t);
  const int r = TruncToInt(reach) + 1;
  const int64_t top = st.cy - r, bottom = st.cy + r;
  const int y0 = top < rows.first ? rows.first : static_cast<int>(top);
  const int y1 = bottom >= rows.end ? rows.end - 1 : static_cast<int>(bottom);
  return {y0, y1 + 1};
}

// The glow round the core, the core and the halo ring, in the rows round the centre that the
// larger circle reaches, clipped to the picture and to the band's rows; a row and its mirror
// image about the centre are drawn together from one set of weights.
void DrawSunAndHalo(const Picture& pic, const RowRange& rows, const StarShape& st) {
  const int64_t cy = st.cy, cx = st.cx;
  const RowRange drawn = SunAndHaloRows(rows, st);
  const int y0 = drawn.first, y1 = drawn.end - 1;
  const int right = pic.W - 1;
  // The distances whose columns lie in the picture on either side.
  const int64_t nearest = cx < 0 ? -cx : cx > right ? cx - right : 0;
  const int64_t farthest = cx > right - cx ? cx : right - cx;
  StretchWeights w;
  for (int py = y0; py <= y1; ++py) {
    const int64_t mirror = 2 * cy - py;
    if (py > cy && mirror >= y0) continue;  // drawn with its mirror image
    const double ddy = static_cast<double>(py) - st.cy;
    const double dy2 = ddy * ddy;
    const RowReach across{ReachAcross(st.glow2 - dy2), InsideAcross(st.haloIn2 - dy2),
                          ReachAcross(st.haloOut2 - dy2)};
    const int64_t most = across.sun > across.halo ? across.sun : across.halo;
    const int64_t last = most < farthest ? most : farthest;
    u8 FAR* const row = destRowTable[py];
    u8 FAR* const mirrorRow = mirror > py && mirror <= y1 ? destRowTable[mirror] : nullptr;
    for (int64_t j0 = nearest; j0 <= last; j0 += kStretch) {
      const int n = static_cast<int>(last - j0 + 1 < kStretch ? last - j0 + 1 : kStretch);
      WeighStretch(st, py, static_cast<int>(j0), n, w);
      BlendStretch(row, st, w, across, right);
      if (mirrorRow != nullptr) BlendStretch(mirrorRow, st, w, across, right);
    }
  }
}

// The largest whole j with j² <= v (v >= 0).
int64_t WholeRoot(int64_t v) {
  int64_t j = static_cast<int64_t>(std::sqrt(static_cast<double>(v)));
  while (j > 0 && j * j > v) --j;
  while ((j + 1) * (j + 1) <= v) ++j;
  return j;
}

// One pixel's sun (or halo) blend from the pixel's exact weights: row py, column x, its bytes
// before the blend at `before`, the result at `at`. Core pixels, whose table did their sun blend,
// are left to it.
void BlendPixelExactly(const StarShape& st, int py, int x, const u8 FAR* before, u8 FAR* at, bool halo) {
  const double ddx = static_cast<double>(x) - st.cx, ddy = static_cast<double>(py) - st.cy;
  if (!halo && ddx * ddx + ddy * ddy <= static_cast<double>(st.lanes.coreLimit)) {
    if (at != before) std::memcpy(at, before, 3);
    return;
  }
  double keep, give, haloKeep, haloGive;
  SunAndHaloWeightsPlain(st.rings, py, x, 1, &keep, &give, &haloKeep, &haloGive);
  const double colour[3] = {st.colour.blue, st.colour.green, st.colour.red};
  BlendPixelsPlain(at, before, halo ? &haloKeep : &keep, halo ? &haloGive : &give, colour, 1);
}

// The core's columns of a row, |x - cx| <= the row's core reach, through the core's tables.
void BlendCoreColumns(u8 FAR* row, const StarShape& st, int64_t across, int right) {
  int64_t first = st.cx - across, last = st.cx + across;
  if (first < 0) first = 0;
  if (last > right) last = right;
  for (int64_t x = first; x <= last; ++x) {
    u8 FAR* p = row + 3 * x;
    for (int b = 0; b < 3; ++b) p[b] = st.lanes.coreBytes[b][p[b]];
  }
}

// The rings' limits and weights in floats, in lanes.
struct RingLanes {
  __m256 coreMax, glowMax, haloMin, risingMax, haloMax;
  __m256 sunEdge, sunSlope, haloStart, haloSlope, weight;
  __m256 colour[3];
};

// One stage's weights of eight pixels: 1 - K', the colour's share c x K' per channel, the
// spread E (0 outside the ring) and which lanes lie in the ring.
struct StageLanes {
  __m256 keep, spread;
  __m256 share[3];
  int lanes;
};

__attribute__((target("avx2"), always_inline)) inline StageLanes StageOf(const RingLanes& L, __m256 inRing,
                                                                        __m256 K) {
  StageLanes s;
  K = _mm256_and_ps(inRing, K);
  s.keep = _mm256_sub_ps(_mm256_set1_ps(1), K);
  s.spread = _mm256_and_ps(inRing, _mm256_set1_ps(kSingleSpread));
  s.share[0] = _mm256_mul_ps(L.colour[0], K);
  s.share[1] = _mm256_mul_ps(L.colour[1], K);
  s.share[2] = _mm256_mul_ps(L.colour[2], K);
  s.lanes = _mm256_movemask_ps(inRing);
  return s;
}

// The glow's and the halo's weights of eight pixels at squared distances d2 (the core's lanes
// are outside the glow here); a stage without a lane in its ring is left unset but for `lanes`.
__attribute__((target("avx2"), always_inline)) inline void WeighEight(const RingLanes& L, __m256 d2, StageLanes& sun,
                                                                     StageLanes& halo) {
  const __m256 inGlow = _mm256_and_ps(_mm256_cmp_ps(d2, L.coreMax, _CMP_GT_OQ), _mm256_cmp_ps(d2, L.glowMax, _CMP_LE_OQ));
  const __m256 inHalo = _mm256_and_ps(_mm256_cmp_ps(d2, L.haloMin, _CMP_GE_OQ), _mm256_cmp_ps(d2, L.haloMax, _CMP_LE_OQ));
  sun.lanes = _mm256_movemask_ps(inGlow);
  halo.lanes = _mm256_movemask_ps(inHalo);
  if ((sun.lanes | halo.lanes) == 0) return;
  const __m256 r = _mm256_sqrt_ps(d2);
  if (sun.lanes != 0) sun = StageOf(L, inGlow, _mm256_mul_ps(_mm256_sub_ps(L.sunEdge, r), L.sunSlope));
  if (halo.lanes != 0) {
    const __m256 rising = _mm256_cmp_ps(d2, L.risingMax, _CMP_LE_OQ);
    const __m256 risen = _mm256_mul_ps(_mm256_sub_ps(r, L.haloStart), L.haloSlope);
    halo = StageOf(L, inHalo, _mm256_blendv_ps(_mm256_sub_ps(L.weight, risen), risen, rising));
  }
}

// Eight pixels (24 bytes) as three planes of eight lanes, one channel each: pixels 0-3 from
// bytes 0-15, pixels 4-7 from bytes 8-23.
struct EightPixels {
  __m128i low, high;  // bytes 0-15 and 8-23
  __m256 plane[3];
};

template <int b>
__attribute__((target("avx2"), always_inline)) inline __m256 PlaneOf(__m256i both) {
  const __m256i pick = _mm256_setr_epi8(b, -1, -1, -1, 3 + b, -1, -1, -1, 6 + b, -1, -1, -1, 9 + b, -1, -1, -1, 4 + b,
                                        -1, -1, -1, 7 + b, -1, -1, -1, 10 + b, -1, -1, -1, 13 + b, -1, -1, -1);
  return _mm256_cvtepi32_ps(_mm256_shuffle_epi8(both, pick));
}

__attribute__((target("avx2"), always_inline)) inline EightPixels LoadEight(const u8 FAR* p) {
  EightPixels e;
  e.low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  e.high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8));
  const __m256i both = _mm256_set_m128i(e.high, e.low);
  e.plane[0] = PlaneOf<0>(both);
  e.plane[1] = PlaneOf<1>(both);
  e.plane[2] = PlaneOf<2>(both);
  return e;
}

// Three planes of whole numbers, each held in 0..255 by the packs.
struct EightBytes {
  __m256i plane[3];
};

__attribute__((target("avx2"), always_inline)) inline void StoreEight(u8 FAR* p, const EightBytes& e) {
  // Per lane: B0-3 G0-3 R0-3 R0-3, then interleaved into twelve bytes, the lanes joined.
  const __m256i planes = _mm256_packus_epi16(_mm256_packus_epi32(e.plane[0], e.plane[1]),
                                             _mm256_packus_epi32(e.plane[2], e.plane[2]));
  const __m256i kInterleave = _mm256_setr_epi8(0, 4, 8, 1, 5, 9, 2, 6, 10, 3, 7, 11, -1, -1, -1, -1, 0, 4, 8, 1, 5, 9,
                                               2, 6, 10, 3, 7, 11, -1, -1, -1, -1);
  const __m256i pixels = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(planes, kInterleave),
                                                     _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(pixels));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p + 16), _mm256_extracti128_si256(pixels, 1));
}

// One channel of a stage: the truncation of the value plus the spread; the lanes where the value
// minus the spread truncates otherwise are marked in `open`.
__attribute__((target("avx2"), always_inline)) inline __m256i BlendPlane(__m256 src, __m256 keep, __m256 share,
                                                                        __m256 spread, __m256i& open) {
  const __m256 v = _mm256_add_ps(_mm256_mul_ps(src, keep), share);
  const __m256i up = _mm256_cvttps_epi32(_mm256_add_ps(v, spread));
  const __m256i down = _mm256_cvttps_epi32(_mm256_sub_ps(v, spread));
  open = _mm256_or_si256(open, _mm256_xor_si256(up, down));
  return up;
}

// One stage of eight pixels; returns the pixels with an open byte (bit k: pixel k). The weights
// lie in 0..1, so every value lies within 2560 u of 0..255 and the decided bytes in 0..255: they
// serve as the next stage's source as they are.
__attribute__((target("avx2"), always_inline)) inline int BlendStage(const __m256 plane[3], const StageLanes& s,
                                                                     EightBytes& out) {
  __m256i open = _mm256_setzero_si256();
  out.plane[0] = BlendPlane(plane[0], s.keep, s.share[0], s.spread, open);
  out.plane[1] = BlendPlane(plane[1], s.keep, s.share[1], s.spread, open);
  out.plane[2] = BlendPlane(plane[2], s.keep, s.share[2], s.spread, open);
  return ~_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(open, _mm256_setzero_si256()))) & 0xFF;
}

// Halo pixels the lanes left open, worked out after their row's lanes, four exact weights at a
// time: where each goes, its distance from the centre's column, its bytes before the halo.
constexpr int kOpenListSize = 256;

struct OpenList {
  u8 FAR* at[kOpenListSize];
  double dx[kOpenListSize];
  u8 before[kOpenListSize][3];
  int count = 0;
};

// The listed pixels of row py (or of its mirror image, which has the same squared distances):
// their halo weights as SunAndHaloWeightsPlain works them out, the same operations in each of
// four lanes, and then their plain blends.
__attribute__((target("avx2"))) void FinishOpenHalo(const StarShape& st, int py, OpenList& list) {
  typedef double Doubles4 __attribute__((vector_size(32)));
  const SunAndHalo& s = st.rings;
  const double ddy = static_cast<double>(py) - s.cy;
  const Doubles4 one{1, 1, 1, 1};
  const Doubles4 dy2 = one * (ddy * ddy), haloStart = one * (0.5 * s.t), t = one * s.t, a = one * s.a;
  for (int k = list.count; k % 4 != 0; ++k) list.dx[k] = 0;
  double give[kOpenListSize];
  for (int first = 0; first < list.count; first += 4) {
    Doubles4 ddx;
    std::memcpy(&ddx, list.dx + first, sizeof ddx);
    const Doubles4 d2 = ddx * ddx + dy2;
    const Doubles4 beyond = __builtin_ia32_sqrtpd256(d2) - haloStart;
    // Rising side (a x beyond) / t, falling side a x (1 - beyond / t): one quotient a lane.
    const auto rising = d2 < s.halo2;
    const Doubles4 quotient = (rising ? a * beyond : beyond) / t;
    const Doubles4 K = rising ? quotient : a * (one - quotient);
    std::memcpy(give + first, &K, sizeof K);
  }
  const double colour[3] = {st.colour.blue, st.colour.green, st.colour.red};
  for (int k = 0; k < list.count; ++k) {
    const double keep = 1 - give[k];
    for (int b = 0; b < 3; ++b) list.at[k][b] = ToByte(list.before[k][b] * keep + colour[b] * give[k]);
  }
  list.count = 0;
}

// A glow that left pixels open: its decided bytes written at p, the open pixels by the plain
// blend from their exact weights and their bytes before the glow.
__attribute__((target("avx2"), noinline)) void FinishOpenStage(u8 FAR* p, const EightBytes& out, const u8* before,
                                                               int open, const StarShape& st, int py, int x) {
  StoreEight(p, out);
  for (; open != 0; open &= open - 1) {
    const int k = __builtin_ctz(static_cast<unsigned>(open));
    BlendPixelExactly(st, py, x + k, before + 3 * k, p + 3 * k, false);
  }
}

// The halo's open pixels listed for their exact weights (the list worked off when it fills).
__attribute__((target("avx2"), noinline)) void ListOpenHalo(u8 FAR* p, const EightBytes& out, const u8* before,
                                                            int open, const StarShape& st, int py, int x,
                                                            OpenList& list) {
  StoreEight(p, out);
  for (; open != 0; open &= open - 1) {
    const int k = __builtin_ctz(static_cast<unsigned>(open));
    if (list.count == kOpenListSize) FinishOpenHalo(st, py, list);
    const int n = list.count++;
    list.at[n] = p + 3 * k;
    list.dx[n] = static_cast<double>(x + k) - st.rings.cx;
    std::memcpy(list.before[n], before + 3 * k, 3);
  }
}

__attribute__((target("avx2"), always_inline)) inline void CopyEight(u8* to, const EightPixels& e) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to), e.low);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 8), e.high);
}

// The glow and then the halo of eight pixels of row py at column x (24 bytes at p), kept in
// registers between the two.
__attribute__((target("avx2"), always_inline)) inline void BlendGroup(u8 FAR* p, const StarShape& st,
                                                                     const StageLanes& sun, const StageLanes& halo,
                                                                     int py, int x, OpenList& opens) {
  EightPixels e = LoadEight(p);
  EightBytes out;
  u8 before[24];
  if (sun.lanes != 0) {
    const int open = BlendStage(e.plane, sun, out);
    if (open != 0) {
      CopyEight(before, e);
      FinishOpenStage(p, out, before, open, st, py, x);
      if (halo.lanes == 0) return;
      e = LoadEight(p);
    } else {
      if (halo.lanes == 0) {
        StoreEight(p, out);
        return;
      }
      for (int b = 0; b < 3; ++b) e.plane[b] = _mm256_cvtepi32_ps(out.plane[b]);
      EightBytes glow = out;
      const int haloOpen = BlendStage(e.plane, halo, out);
      if (haloOpen != 0) {
        StoreEight(before, glow);
        ListOpenHalo(p, out, before, haloOpen, st, py, x, opens);
      } else {
        StoreEight(p, out);
      }
      return;
    }
  }
  const int open = BlendStage(e.plane, halo, out);
  if (open != 0) {
    CopyEight(before, e);
    ListOpenHalo(p, out, before, open, st, py, x, opens);
  } else {
    StoreEight(p, out);
  }
}

// DrawSunAndHalo's rows in single-precision lanes (st.single): the core through its tables, then
// the glow and the halo eight columns a step, the last columns of a picture's row (fewer than
// eight) exactly.
__attribute__((target("avx2"))) void DrawSunAndHaloSingle(const Picture& pic, const RowRange& rows,
                                                          const StarShape& st) {
  const SingleRings& g = st.lanes;
  RingLanes L;
  L.coreMax = _mm256_set1_ps(g.coreMax);
  L.glowMax = _mm256_set1_ps(g.glowMax);
  L.haloMin = _mm256_set1_ps(g.haloMin);
  L.risingMax = _mm256_set1_ps(g.risingMax);
  L.haloMax = _mm256_set1_ps(g.haloMax);
  L.sunEdge = _mm256_set1_ps(g.sunEdge);
  L.sunSlope = _mm256_set1_ps(g.sunSlope);
  L.haloStart = _mm256_set1_ps(g.haloStart);
  L.haloSlope = _mm256_set1_ps(g.haloSlope);
  L.weight = _mm256_set1_ps(g.weight);
  for (int b = 0; b < 3; ++b) L.colour[b] = _mm256_set1_ps(g.colour[b]);
  const __m256 steps = _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7);

  const int64_t cy = st.cy, cx = st.cx;
  const RowRange drawn = SunAndHaloRows(rows, st);
  const int y0 = drawn.first, y1 = drawn.end - 1;
  const int right = pic.W - 1;
  OpenList opens;
  for (int py = y0; py <= y1; ++py) {
    const int64_t mirror = 2 * cy - py;
    if (py > cy && mirror >= y0) continue;  // drawn with its mirror image
    const int64_t dy = py - cy;
    const double dy2 = static_cast<double>(dy) * static_cast<double>(dy);
    const int64_t most = std::max(ReachAcross(st.glow2 - dy2), ReachAcross(st.haloOut2 - dy2));
    if (most < 0) continue;
    const int64_t first = std::max<int64_t>(cx - most, 0), last = std::min<int64_t>(cx + most, right);
    if (first > last) continue;
    u8 FAR* const rowsOf[2] = {destRowTable[py], mirror > py && mirror <= y1 ? destRowTable[mirror] : nullptr};
    const int rowNumber[2] = {py, static_cast<int>(mirror)};
    const int count = rowsOf[1] != nullptr ? 2 : 1;
    if (g.coreLimit - dy * dy >= 0) {
      const int64_t across = WholeRoot(g.coreLimit - dy * dy);
      for (int k = 0; k < count; ++k) BlendCoreColumns(rowsOf[k], st, across, right);
    }
    const __m256 dy2s = _mm256_set1_ps(static_cast<float>(dy * dy));
    int x = static_cast<int>(first);
    for (; x <= last && x + 8 <= pic.W; x += 8) {
      const __m256 ddx = _mm256_add_ps(_mm256_set1_ps(static_cast<float>(x - cx)), steps);
      StageLanes sun{}, halo{};
      WeighEight(L, _mm256_add_ps(_mm256_mul_ps(ddx, ddx), dy2s), sun, halo);
      if ((sun.lanes | halo.lanes) == 0) continue;
      BlendGroup(rowsOf[0] + 3 * x, st, sun, halo, rowNumber[0], x, opens);
      if (count > 1) BlendGroup(rowsOf[1] + 3 * x, st, sun, halo, rowNumber[1], x, opens);
    }
    // The mirror row's squared distances are the row's: one list serves both.
    if (opens.count > 0) FinishOpenHalo(st, py, opens);
    for (; x <= last; ++x) {
      for (int k = 0; k < count; ++k) {
        u8 FAR* const p = rowsOf[k] + 3 * x;
        BlendPixelExactly(st, rowNumber[k], x, p, p, false);
        BlendPixelExactly(st, rowNumber[k], x, p, p, true);
      }
    }
  }
}

double Square(double v) { return v * v; }

// Whether the star's sun and halo can take the single-precision lanes, and their constants.
bool SetUpSingleRings(StarShape& st) {
  if (!HasAvx2()) return false;
  // (A weight of 0 keeps every byte, and would leave every lane open.)
  if (!(st.a > 0 && st.a <= 1 && st.o > 0 && st.t > 0)) return false;
  if (!(1.5 * (st.o > st.t ? st.o : st.t) <= kSingleReach)) return false;
  SingleRings& g = st.lanes;
  g.coreMax = static_cast<float>(std::floor(st.core2));
  g.glowMax = static_cast<float>(std::floor(st.glow2));
  g.haloMin = static_cast<float>(std::ceil(st.haloIn2));
  g.risingMax = static_cast<float>(std::ceil(st.halo2) - 1);
  g.haloMax = static_cast<float>(std::floor(st.haloOut2));
  g.sunEdge = static_cast<float>(1.5 * st.o);
  g.sunSlope = static_cast<float>(st.a / st.o);
  g.haloStart = static_cast<float>(0.5 * st.t);
  g.haloSlope = static_cast<float>(st.a / st.t);
  g.weight = static_cast<float>(st.a);
  g.colour[0] = static_cast<float>(st.colour.blue);
  g.colour[1] = static_cast<float>(st.colour.green);
  g.colour[2] = static_cast<float>(st.colour.red);
  g.coreLimit = static_cast<int64_t>(std::floor(st.core2));
  // The core's bytes: the plain blend of every byte value with the core's weights.
  u8 grey[3 * 256], out[3 * 256];
  double keep[256], give[256];
  for (int v = 0; v < 256; ++v) {
    grey[3 * v] = grey[3 * v + 1] = grey[3 * v + 2] = static_cast<u8>(v);
    keep[v] = 1 - st.a;
    give[v] = st.a;
  }
  const double colour[3] = {st.colour.blue, st.colour.green, st.colour.red};
  BlendPixelsPlain(out, grey, keep, give, colour, 256);
  for (int v = 0; v < 256; ++v)
    for (int b = 0; b < 3; ++b) g.coreBytes[b][v] = out[3 * v + b];
  return true;
}

StarShape ShapeOf(const StarRecord& star, const Picture& pic, double sunScale, double haloScale, double rayScale) {
  StarShape st{};
  st.cx = TruncToInt(static_cast<double>(pic.W * star.x) * 0.00125);
  st.cy = TruncToInt(static_cast<double>(pic.H * star.y) * 0.00125);
  st.o = star.sunSize * 0.01 * sunScale;
  st.t = star.haloSize * 0.01 * haloScale;
  st.u = star.width * 0.5;
  st.n = TruncToInt(st.u);
  st.a = star.transparency * 0.01;
  st.width = star.width;
  st.core2 = Square(0.5 * st.o);
  st.glow2 = Square(1.5 * st.o);
  st.haloIn2 = Square(0.5 * st.t);
  st.halo2 = Square(st.t);
  st.haloOut2 = Square(1.5 * st.t);
  st.rings = {static_cast<double>(st.cx), static_cast<double>(st.cy), st.o, st.t, st.a,
              st.core2, st.glow2, st.haloIn2, st.halo2, st.haloOut2};
  st.colour = {static_cast<double>((star.color >> 16) & 255), static_cast<double>((star.color >> 8) & 255),
               static_cast<double>(star.color & 255)};
  st.single = SetUpSingleRings(st);
  // Stars with another ray count (keys this dialog did not write) get no rays.
  st.rays = star.rayCount == kRaysDrawn;
  if (st.rays) {
    const i16 L = static_cast<i16>(TruncToInt(star.starSize * rayScale * 0.01));
    StarComputeRays(L, st.rayPoints, static_cast<i16>(st.cx), static_cast<i16>(st.cy));
  }
  return st;
}

void CopyRows(const RenderJob FAR* job, const RowRange& rows) {
  const RowTable src = Shell()->srcRows;
  for (int row = rows.first; row < rows.end; ++row) {
    const RowPointer s = GetRowPointer(src, static_cast<i16>(row));
    const RowPointer d = destRowTable[row];
    if (s != nullptr && d != nullptr) std::memcpy(d, s, static_cast<size_t>(job->width) * 3);
  }
}

StatusCode CALLBACK StarRender(RenderJob FAR* job) {
  if (job->height <= 0 || job->width <= 0 || job->height > kMaxRows) return 0;
  StarParams p;
  std::memcpy(&p, job->params, sizeof p);
  const Picture pic{job->width, job->height};
  const double m = pic.W < pic.H ? pic.W : pic.H;
  const double sunScale = 0.25 * m, haloScale = 0.5 * m, rayScale = 0.5 * m;
  const int count = p.count > kMaxStars ? kMaxStars : p.count;
  StarShape shapes[kMaxStars];
  for (int k = 0; k < count; ++k) shapes[k] = ShapeOf(p.stars[k], pic, sunScale, haloScale, rayScale);
  for (i16 row = 0; row < job->height; ++row) destRowTable[row] = GetRowPointer(Shell()->dstRows, row);

  // Every blend changes one pixel from what it holds, so a band that copies its rows and then
  // draws every star in order within them gives each pixel the blends it gets in one pass.
  // Rows round the stars cost far more than the rest: four bands a thread, taken as threads
  // come free.
  const int threads = PlanRowBands(job->height);
  const int bands = threads > 1 ? std::max(threads, std::min(4 * threads, job->height / 8)) : 1;
  ForEachRowBand(job->height, bands, [&](int first, int rowCount, int) {
    const RowRange rows{first, first + rowCount};
    CopyRows(job, rows);
    for (int k = 0; k < count; ++k) {
      const StarShape& st = shapes[k];
      if (st.rays) {
        for (int j = 1; j <= kRaysDrawn; ++j) DrawRay(pic, rows, st, st.rayPoints[0], st.rayPoints[j]);
      }
      if (st.single) {
        DrawSunAndHaloSingle(pic, rows, st);
      } else {
        DrawSunAndHalo(pic, rows, st);
      }
    }
  });
  return 0;
}

}  // namespace

const EffectDescriptor kEffect = {
    .library = "star",
    .defaultParams = &kDefaultParams,
    .dialogHook = StarDialogHook,
    .paneHook = StarPaneHook,
    .interpolate = StarInterpolate,
    .render = StarRender,
};
