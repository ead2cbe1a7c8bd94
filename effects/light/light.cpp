// Light: up to ten spot lights over an ambient colour. Each light stands at a height and in a
// direction from the point it aims at and throws a cone of light onto the picture; every
// pixel's bytes are multiplied by the ambient colour plus each light's colour weighted by the
// cone's falloff and an inverse-cube distance factor, all scaled by the exposure, and clamped
// to 255.
//
// The dialog keeps a list of lights (Add, Delete), edits the current light's elevation, skew
// and spread per key, and writes the colours, the count, the exposure, the distance and the
// Stationary flag into both keys. On the Original pane each light's aim point has a marker that
// can be picked up and dragged; a click beside the markers picks the current light's colour.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "hostlibs/pk3dui.h"
#include "light_common.h"
#include "shell/bands.h"
#include "shell/shell.h"

namespace {

// ---- Parameter block ------------------------------------------------------------------------

constexpr int kMaxLights = 10;

#pragma pack(push, 1)
struct LightRecord {
  i16 elevation;   // degrees above the picture plane, 0..90
  i16 skew;        // degrees, direction from the aim point to the light (0 right, 90 down)
  i16 spread;      // half angle of the cone, degrees, 0..90
  i16 distance;    // 0 "Farther" .. 4 "Closer"
  i16 stationary;  // 1: the aim point is the same in both keys
  i16 x;           // aim point in 1/800 of the picture width
  i16 y;           // aim point in 1/800 of the picture height, 0 = top
};

struct LightParams {
  i16 count;     // lights in use, 1..10
  i16 current;   // the light the dialog shows
  i16 exposure;  // 0 "Longer" .. 4 "Shorter"
  u32 ambient;   // COLORREF
  u32 lightColor[kMaxLights];
  LightRecord lights[kMaxLights];
};
#pragma pack(pop)
static_assert(sizeof(LightRecord) == 14);
static_assert(offsetof(LightRecord, elevation) == 0);
static_assert(offsetof(LightRecord, skew) == 2);
static_assert(offsetof(LightRecord, spread) == 4);
static_assert(offsetof(LightRecord, distance) == 6);
static_assert(offsetof(LightRecord, stationary) == 8);
static_assert(offsetof(LightRecord, x) == 10);
static_assert(offsetof(LightRecord, y) == 12);
static_assert(sizeof(LightParams) == 190);
static_assert(offsetof(LightParams, count) == 0);
static_assert(offsetof(LightParams, current) == 2);
static_assert(offsetof(LightParams, exposure) == 4);
static_assert(offsetof(LightParams, ambient) == 6);
static_assert(offsetof(LightParams, lightColor) == 10);
static_assert(offsetof(LightParams, lights) == 50);

// ---- Defaults and constants -------------------------------------------------------------------

constexpr COLORREF kNewLightColor = 0x00C8C8FF;
constexpr LightRecord kNewLight{25, 220, 15, 2, 0, 400, 400};

constexpr LightParams MakeDefaultParams() {
  LightParams p{};
  p.count = 1;
  p.current = 0;
  p.exposure = 2;
  p.ambient = 0;
  p.lightColor[0] = kNewLightColor;
  p.lights[0] = kNewLight;
  return p;
}
constexpr LightParams defaultParams = MakeDefaultParams();

constexpr i16 kBlockSize = sizeof(LightParams);
constexpr int kChoiceCount = 5;

// Controls of the dialog.
enum : u16 {
  IDC_EXPOSURE_LIST = 200,
  IDC_DISTANCE_LIST = 201,
  IDC_ELEVATION_EDIT = 210,
  IDC_SKEW_EDIT = 211,
  IDC_SPREAD_EDIT = 212,
  IDC_ELEVATION_SLIDER = 260,
  IDC_SPREAD_SLIDER = 262,
  IDC_AMBIENT_SWATCH = 280,
  IDC_LIGHT_SWATCH = 281,
  IDC_STATIONARY_CHECK = 421,
};
enum : u16 {
  IDS_FIRST_EXPOSURE = 330,  // "Longer" .. "Shorter"
  IDS_FIRST_DISTANCE = 335,  // "Farther" .. "Closer"
};
constexpr u16 kSwatchFilled = 1;

// One edited field of the current light: its edit, slider, spin, range and range message.
struct LightField {
  u16 editId;
  u16 sliderId;
  u16 spinId;
  i16 minimum;
  i16 maximum;
  u16 message;
  size_t offset;  // of the field in LightRecord
};

constexpr LightField kLightFields[] = {
    {IDC_ELEVATION_EDIT, 260, 270, 0, 90, 340, offsetof(LightRecord, elevation)},
    {IDC_SKEW_EDIT, 261, 271, 0, 359, 341, offsetof(LightRecord, skew)},
    {IDC_SPREAD_EDIT, 262, 272, 0, 90, 342, offsetof(LightRecord, spread)},
};

// A 16-bit field of a light record by its offset; records need not be aligned.
i16 ReadField(const LightRecord FAR* light, size_t offset) {
  i16 value;
  std::memcpy(&value, reinterpret_cast<const u8 FAR*>(light) + offset, sizeof value);
  return value;
}
void WriteField(LightRecord FAR* light, size_t offset, i16 value) {
  std::memcpy(reinterpret_cast<u8 FAR*>(light) + offset, &value, sizeof value);
}

const LightField* FieldOfEdit(u16 id) {
  for (const LightField& field : kLightFields) {
    if (field.editId == id) return &field;
  }
  return nullptr;
}
const LightField* FieldOfSlider(u16 id) {
  for (const LightField& field : kLightFields) {
    if (field.sliderId == id) return &field;
  }
  return nullptr;
}

// ---- Key access -------------------------------------------------------------------------------

// The key blocks are byte arrays without alignment; the records are reached through these.
LightParams FAR* Edited() { return reinterpret_cast<LightParams FAR*>(editedParams); }
LightParams FAR* Other() { return reinterpret_cast<LightParams FAR*>(otherParams); }

// Stored keys are outside input: an index into the ten-entry arrays is kept inside them, and a
// count for a loop over the lights inside 0..10.
int ArrayIndex(int k) { return k < 0 ? 0 : k >= kMaxLights ? kMaxLights - 1 : k; }
int LightsInUse(const LightParams FAR* p) {
  const int count = p->count;
  return count < 0 ? 0 : count > kMaxLights ? kMaxLights : count;
}
int CurrentLight() { return ArrayIndex(Edited()->current); }

COLORREF CurrentColor() { return Edited()->lightColor[CurrentLight()]; }

// The list of lights as the dialog's Add, Delete and Stationary and the pane's markers see it;
// each light's colour is kept beside its record.
constexpr ItemList kLightList{
    .countOffset = offsetof(LightParams, count),
    .currentOffset = offsetof(LightParams, current),
    .recordsOffset = offsetof(LightParams, lights),
    .recordSize = sizeof(LightRecord),
    .limit = kMaxLights,
    .stationaryOffset = offsetof(LightRecord, stationary),
    .xOffset = offsetof(LightRecord, x),
    .yOffset = offsetof(LightRecord, y),
    .newRecord = &kNewLight,
    .sideOffset = offsetof(LightParams, lightColor),
    .sideSize = sizeof(LightParams::lightColor[0]),
    .newSide = &kNewLightColor,
};
static_assert(sizeof(kNewLightColor) == sizeof(LightParams::lightColor[0]));

// ---- Dialog hook ------------------------------------------------------------------------------

// 1 while the hook (or the pane hook loading a light) writes the edits itself: one flag shared
// by the three edits.
u16 editGuard = 0;

void ShowDraggedLight(HWND hDlg, int k);

// The lights' markers on the Original pane, the current one drawn last so that markers on the
// same spot leave it in sight.
ItemMarkers lightMarkers{&kLightList, ShowDraggedLight, 1, 1, nullptr, 0};

void PaintSwatch(HDC hdc, HWND hDlg, u16 id, COLORREF colour) {
  PaintColorSwatch(hdc, hDlg, id, colour, kSwatchFilled);
}

// Paints a swatch through a device context of the dialog; false when none can be had.
bool RepaintSwatch(HWND hDlg, u16 id, COLORREF colour) {
  const HDC hdc = GetDC(hDlg);
  if (hdc == 0) return false;
  PaintSwatch(hdc, hDlg, id, colour);
  ReleaseDC(hDlg, hdc);
  return true;
}

void FillChoiceList(HWND hDlg, u16 listId, u16 firstString) {
  const HWND list = GetDlgItem(hDlg, listId);
  char text[128];
  for (int k = 0; k < kChoiceCount; ++k) {
    LoadString(Shell()->hInstance, static_cast<UINT>(firstString + k), text, sizeof text);
    SendMessage(list, CB_ADDSTRING, 0, PointerToLParam(text));
  }
}

void SelectChoice(HWND hDlg, u16 listId, i16 value) {
  SendMessage(GetDlgItem(hDlg, listId), CB_SETCURSEL, static_cast<WPARAM>(value), 0);
}

void SetStationaryBox(HWND hDlg, i16 state) {
  SendMessage(GetDlgItem(hDlg, IDC_STATIONARY_CHECK), PKM_CHECK_SETSTATE, static_cast<WPARAM>(state), 0);
}

// The controls show the current light of the edited key. The edits are written unguarded, so
// that each one's EN_CHANGE stores the value again and moves its slider.
BOOL ReloadControls(HWND hDlg) {
  const LightParams FAR* p = Edited();
  const int c = CurrentLight();
  SelectChoice(hDlg, IDC_EXPOSURE_LIST, p->exposure);
  SelectChoice(hDlg, IDC_DISTANCE_LIST, p->lights[c].distance);
  SetStationaryBox(hDlg, p->lights[c].stationary);
  RepaintSwatch(hDlg, IDC_LIGHT_SWATCH, p->lightColor[c]);
  for (const LightField& field : kLightFields) {
    SetDlgItemInt(hDlg, field.editId, static_cast<UINT>(static_cast<u16>(ReadField(&p->lights[c], field.offset))), FALSE);
  }
  for (const LightField& field : kLightFields) {
    Pk3dSetupSpin(GetDlgItem(hDlg, field.spinId), field.minimum, field.maximum, field.editId,
                  ReadField(&p->lights[c], field.offset));
  }
  return 0;
}

BOOL InitDialog(HWND hDlg) {
  startShown = 1;
  editGuard = 0;
  // A picture of an earlier dialog is gone; the pane's first WM_PAINT brings the new one.
  lightMarkers.pane = nullptr;
  lightMarkers.dragging = 0;
  SetFocus(GetDlgItem(hDlg, IDC_ADD_ITEM));
  if (Edited()->count <= 1) EnableWindow(GetDlgItem(hDlg, IDC_DELETE_ITEM), FALSE);
  FillChoiceList(hDlg, IDC_EXPOSURE_LIST, IDS_FIRST_EXPOSURE);
  FillChoiceList(hDlg, IDC_DISTANCE_LIST, IDS_FIRST_DISTANCE);
  return ReloadControls(hDlg);
}

BOOL PaintDialog(HWND hDlg) {
  PAINTSTRUCT ps;
  const HDC hdc = BeginPaint(hDlg, &ps);
  PaintSwatch(hdc, hDlg, IDC_AMBIENT_SWATCH, Edited()->ambient);
  PaintSwatch(hdc, hDlg, IDC_LIGHT_SWATCH, CurrentColor());
  EndPaint(hDlg, &ps);
  return 1;
}

bool PointInSwatch(HWND hDlg, u16 id, LPARAM lParam) {
  RECT rect{};
  GetDlgItemInnerRect(hDlg, id, &rect);
  const int x = static_cast<i16>(LOWORD(lParam));
  const int y = static_cast<i16>(HIWORD(lParam));
  return x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom;
}

BOOL MouseOverDialog(HWND hDlg, LPARAM lParam) {
  if (PointInSwatch(hDlg, IDC_AMBIENT_SWATCH, lParam) || PointInSwatch(hDlg, IDC_LIGHT_SWATCH, lParam)) {
    SetCursor(LoadCursor(Shell()->hInstance, MAKEINTRESOURCE(IDC_POINT_HAND)));
  }
  return 1;
}

void StoreAmbient(COLORREF colour) {
  Edited()->ambient = colour;
  Other()->ambient = colour;
}
void StoreCurrentColor(COLORREF colour) {
  const int c = CurrentLight();
  Edited()->lightColor[c] = colour;
  Other()->lightColor[c] = colour;
}

// A click on a swatch opens the colour chooser; the chosen colour goes into both keys once the
// swatch could be painted with it.
BOOL ClickInDialog(HWND hDlg, LPARAM lParam) {
  u16 id;
  COLORREF initial;
  if (PointInSwatch(hDlg, IDC_AMBIENT_SWATCH, lParam)) {
    id = IDC_AMBIENT_SWATCH;
    initial = Edited()->ambient;
  } else if (PointInSwatch(hDlg, IDC_LIGHT_SWATCH, lParam)) {
    id = IDC_LIGHT_SWATCH;
    initial = CurrentColor();
  } else {
    return 1;
  }
  COLORREF colour = 0;
  if (ChooseEffectColor(hDlg, initial, &colour) != 1) return 1;
  const HDC hdc = GetDC(hDlg);
  if (hdc == 0) return 0;
  PaintSwatch(hdc, hDlg, id, colour);
  if (id == IDC_AMBIENT_SWATCH) {
    StoreAmbient(colour);
  } else {
    StoreCurrentColor(colour);
  }
  ReleaseDC(hDlg, hdc);
  return 1;
}

BOOL AddLight(HWND hDlg) { return AddListItem(hDlg, kLightList) ? ReloadControls(hDlg) : 0; }

BOOL DeleteLight(HWND hDlg) { return DeleteListItem(hDlg, kLightList) ? ReloadControls(hDlg) : 0; }

BOOL ChoiceCommand(HWND hDlg, u16 id, LPARAM lParam) {
  if (HIWORD(lParam) != CBN_SELCHANGE) return 0;
  const i16 choice = static_cast<i16>(SendMessage(GetDlgItem(hDlg, id), CB_GETCURSEL, 0, 0));
  if (id == IDC_EXPOSURE_LIST) {
    Edited()->exposure = choice;
    Other()->exposure = choice;
  } else {
    const int c = CurrentLight();
    Edited()->lights[c].distance = choice;
    Other()->lights[c].distance = choice;
  }
  return 1;
}

// A refused entry: the range message unless the edit is empty, then the stored value comes
// back into the edit, all of it selected. A stored value that is itself out of range (keys
// written elsewhere) is written back guarded, so that its EN_CHANGE does not refuse it again
// and again.
BOOL RefuseLightEntry(HWND hDlg, const LightField& field, i16 stored) {
  if (stored >= field.minimum && stored <= field.maximum) {
    return RefuseEntry(hDlg, field.editId, field.message, stored);
  }
  char text[128];
  if (GetDlgItemText(hDlg, field.editId, text, sizeof text) > 0) ShowStatusMessage(field.message);
  SetEditValueGuarded(hDlg, field.editId, stored, TRUE, &editGuard);
  FocusAndSelectAll(hDlg, field.editId);
  return 1;
}

BOOL ValidateEdit(HWND hDlg, const LightField& field, LPARAM lParam) {
  if (HIWORD(lParam) != EN_CHANGE || editGuard != 0) return 0;
  LightRecord FAR* light = &Edited()->lights[CurrentLight()];
  BOOL ok = FALSE;
  const i16 value = static_cast<i16>(GetDlgItemInt(hDlg, field.editId, &ok, TRUE));
  if (!ok || value < field.minimum || value > field.maximum) {
    return RefuseLightEntry(hDlg, field, ReadField(light, field.offset));
  }
  WriteField(light, field.offset, value);
  MoveFieldSlider(hDlg, field.sliderId, value);
  return 1;
}

BOOL TrackSlider(HWND hDlg, const LightField& field, LPARAM lParam) {
  LightRecord FAR* light = &Edited()->lights[CurrentLight()];
  // Through a local copy: the block's fields need not be aligned.
  i16 value = ReadField(light, field.offset);
  TrackFieldSlider(hDlg, lParam, field.editId, &value, &editGuard);
  WriteField(light, field.offset, value);
  return 1;
}

BOOL ToggleStationary(HWND hDlg) { return ToggleListStationary(hDlg, kLightList, IDC_STATIONARY_CHECK); }

BOOL ColorPicked(HWND hDlg, LPARAM lParam) {
  const COLORREF colour = static_cast<COLORREF>(lParam);
  RepaintSwatch(hDlg, IDC_LIGHT_SWATCH, colour);
  StoreCurrentColor(colour);
  return 1;
}

// Start/End: the same light stays current in the newly edited key, and the Original pane's
// markers show that key.
BOOL SwitchKey(HWND hDlg, u16 id) {
  const i16 start = id == IDC_START_KEY ? 1 : 0;
  if (start == startShown) return 1;
  startShown = start;
  Other()->current = Edited()->current;
  SwapParamBlocks(otherParams, editedParams, kBlockSize);
  if (Shell()->hwndOriginal != 0) {
    InvalidateRect(Shell()->hwndOriginal, nullptr, FALSE);
    UpdateWindow(Shell()->hwndOriginal);
  }
  return ReloadControls(hDlg);
}

BOOL DialogCommand(HWND hDlg, u16 id, LPARAM lParam) {
  if (const LightField* field = FieldOfEdit(id)) return ValidateEdit(hDlg, *field, lParam);
  if (const LightField* field = FieldOfSlider(id)) return TrackSlider(hDlg, *field, lParam);
  switch (id) {
    case IDOK:
    case IDCANCEL:
      return EndEffectDialog(hDlg, id);
    case IDC_ADD_ITEM:
      return AddLight(hDlg);
    case IDC_DELETE_ITEM:
      return DeleteLight(hDlg);
    case IDC_EXPOSURE_LIST:
    case IDC_DISTANCE_LIST:
      return ChoiceCommand(hDlg, id, lParam);
    case IDC_STATIONARY_CHECK:
      return ToggleStationary(hDlg);
    case IDC_HELP:
      return OpenEffectHelp(hDlg, ThisPlugin().helpContext);
    case CMD_COLOR_PICKED:
      return ColorPicked(hDlg, lParam);
    case IDC_START_KEY:
    case IDC_END_KEY:
      return SwitchKey(hDlg, id);
  }
  return 0;
}

BOOL CALLBACK LightDialogHook(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG:
      return InitDialog(hDlg);
    case WM_PAINT:
      return PaintDialog(hDlg);
    case WM_MOUSEMOVE:
      return MouseOverDialog(hDlg, lParam);
    case WM_LBUTTONDOWN:
      return ClickInDialog(hDlg, lParam);
    case WM_COMMAND:
      return DialogCommand(hDlg, static_cast<u16>(wParam), lParam);
  }
  return 0;
}

// Shows light k of the edited key in the controls, sliders included; sets up no spin buttons.
void LightLoadControls(HWND hDlg, int k) {
  const LightRecord& light = Edited()->lights[ArrayIndex(k)];
  SelectChoice(hDlg, IDC_DISTANCE_LIST, light.distance);
  RepaintSwatch(hDlg, IDC_LIGHT_SWATCH, Edited()->lightColor[ArrayIndex(k)]);
  for (const LightField& field : kLightFields) {
    SetDlgItemInt(hDlg, field.editId, static_cast<UINT>(static_cast<u16>(ReadField(&light, field.offset))), FALSE);
  }
  for (const LightField& field : kLightFields) MoveFieldSlider(hDlg, field.sliderId, ReadField(&light, field.offset));
  SetStationaryBox(hDlg, light.stationary);
}

// ---- Pane hook --------------------------------------------------------------------------------

// A picked-up light in the controls, its edits not validated.
void ShowDraggedLight(HWND hDlg, int k) {
  editGuard = 1;
  LightLoadControls(hDlg, k);
  editGuard = 0;
}

i16 CALLBACK LightPaneHook(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return ItemMarkersPaneHook(&lightMarkers, hwnd, msg, wParam, lParam);
}

// ---- Interpolation ----------------------------------------------------------------------------

// s + trunc(t x (e - s)), the difference and the sum in 16 bits; t in double precision.
i16 InterpolateLightField(i16 s, i16 e, double t) {
  const i16 difference = static_cast<i16>(e - s);
  const double step = std::trunc(t * difference);
  // Frame numbers past the clip's end can carry the step beyond any 16-bit value; it wraps as
  // the 16-bit sum does.
  const int64_t whole = std::fabs(step) < 9.0e18 ? static_cast<int64_t>(step) : 0;
  return static_cast<i16>(static_cast<u16>(s) + static_cast<u16>(static_cast<uint64_t>(whole) & 0xFFFF));
}

// The fields of a light that change from frame to frame; the others are the Start key's.
constexpr size_t kAnimatedFields[] = {offsetof(LightRecord, elevation), offsetof(LightRecord, skew),
                                      offsetof(LightRecord, spread), offsetof(LightRecord, x),
                                      offsetof(LightRecord, y)};

void FAR* CALLBACK LightInterpolate(void FAR* out, u32 frame, u32 frameCount) {
  const LightParams FAR* start = reinterpret_cast<const LightParams FAR*>(StartKeyBlock());
  const LightParams FAR* end = reinterpret_cast<const LightParams FAR*>(EndKeyBlock());
  std::memcpy(out, start, kBlockSize);
  if (frameCount == 1) return out;
  const double t = frame / (frameCount - 1.0);
  LightParams FAR* p = static_cast<LightParams FAR*>(out);
  const int count = LightsInUse(p);
  for (int k = 0; k < count; ++k) {
    for (size_t offset : kAnimatedFields) {
      WriteField(&p->lights[k], offset,
                 InterpolateLightField(ReadField(&start->lights[k], offset), ReadField(&end->lights[k], offset), t));
    }
  }
  return out;
}

// ---- Render -----------------------------------------------------------------------------------

constexpr double kExposureFactor[kChoiceCount] = {200, 150, 100, 65, 25};
constexpr double kDistanceFactor[kChoiceCount] = {300, 225, 150, 90, 25};
constexpr double kDegreesToRadians = 0.017453292519944444;
constexpr double kPositionScale = 0.00125;
constexpr double kPerCent = 0.01;
constexpr double kQuarterTurn = 1.570796326795;
constexpr double kByteScale = 0.00392156862745098;
// The ambient factor is e x byte x 100 x 3.92156862745098e-7, multiplied in that order.
constexpr double kAmbientPercent = 100;
constexpr double kAmbientScale = 3.92156862745098e-7;

// Choices outside 0..4 (keys written elsewhere) take the nearest entry of the tables.
int ChoiceIndex(i16 choice) { return choice < 0 ? 0 : choice >= kChoiceCount ? kChoiceCount - 1 : choice; }

constexpr int kMaxFalloffTerms = 48;

// What one light contributes, worked out once per render.
struct SpotLight {
  double colour[3];  // blue, green, red bytes
  double Dk;         // distance of the light from its aim point, pixels
  double Px, Py, Pz; // the light's position
  double dx, dy, dz; // aim vector, from the light to its aim point
  double length;     // |d|
  double spread;     // half angle of the cone, radians
  double Ek;         // exposure factor of the light
  // A cosine below this lies outside the cone for certain, without the arc cosine (see
  // OutsideBelow); -2 where no cosine does.
  double outsideBelow;
  double invLength;  // 1 / |d|
  // The falloff cos(acos(x) / spread x 1.570796326795) as a polynomial in u = (1 - x) / 2 (see
  // SetUpFalloff); no terms where the light takes the arc cosine itself.
  int falloffTerms;
  double falloff[kMaxFalloffTerms];
  double insideAbove;  // a cosine at or above this lies inside the cone for certain
  // The loosened cosine that bounds the run of columns the cone lights in a row, squared and
  // times |d|² (see RunTest).
  double runBoundSquared;
  double termError;    // bound on the estimate's distance from the exact term, over (Dk / rho)³
  double weight[3];    // per channel: Ek x colour byte x 1/255
  double weightMax;
  // The falloff's coefficients in single precision, and the bound on the single-precision
  // estimate's distance from the exact term, over (Dk / rho)³ (see SetUpSingleFalloff).
  float falloffSingle[kMaxFalloffTerms];
  int falloffSingleTerms;  // the series' terms that matter in single precision
  double singleError;
};

// The arc cosine decreases, so a cosine clearly below cos(spread) gives an angle of at least the
// spread. The margin lies far above the rounding of cos and acos, so the test answers as the
// comparison of the angles would; for a spread beyond half a turn every angle lies inside.
constexpr double kConeMargin = 1e-9;
constexpr double kHalfTurn = 3.14159;
double OutsideBelow(double spread) {
  if (spread <= 0 || spread > kHalfTurn) return -2;
  return std::cos(spread) - kConeMargin;
}

// The cosine below which a pixel certainly lies outside the cone, loosened far beyond the
// rounding of the cosine and of OutsideBelow's margin.
constexpr double kRunMargin = 1e-7;

double ColourByte(u32 colour, int shift) { return static_cast<double>((colour >> shift) & 0xFF); }

void SetUpFalloff(SpotLight& s);

SpotLight SetUpLight(const LightRecord& light, u32 colour, double e, int W, int H) {
  SpotLight s;
  s.colour[0] = ColourByte(colour, 16);
  s.colour[1] = ColourByte(colour, 8);
  s.colour[2] = ColourByte(colour, 0);
  const int m = W < H ? W : H;
  const double lx = std::trunc(static_cast<double>(static_cast<long>(W) * light.x) * kPositionScale);
  const double ly = std::trunc(static_cast<double>(static_cast<long>(H) * light.y) * kPositionScale);
  s.Dk = kDistanceFactor[ChoiceIndex(light.distance)] * m * kPerCent;
  const double elevation = light.elevation * kDegreesToRadians;
  const double spread = light.spread * kDegreesToRadians;
  const double skew = light.skew * kDegreesToRadians;
  s.Ek = e * 0.0001 * 100;
  s.Px = lx + s.Dk * std::cos(skew) * std::cos(elevation);
  s.Py = ly + s.Dk * std::sin(skew) * std::cos(elevation);
  s.Pz = s.Dk * std::sin(elevation);
  s.dx = lx - s.Px;
  s.dy = ly - s.Py;
  s.dz = -s.Pz;
  s.length = std::sqrt(s.dz * s.dz + s.dy * s.dy + s.dx * s.dx);
  s.spread = spread;
  s.outsideBelow = OutsideBelow(spread);
  s.invLength = 1 / s.length;
  const double runBound = std::cos(spread) - kRunMargin;
  s.runBoundSquared = runBound * s.length * (runBound * s.length);
  s.weightMax = 0;
  for (int ch = 0; ch < 3; ++ch) {
    s.weight[ch] = s.Ek * s.colour[ch] * kByteScale;
    s.weightMax = std::max(s.weightMax, s.weight[ch]);
  }
  SetUpFalloff(s);
  return s;
}

// The light that falls from one spot onto pixel (c, r): the cone's falloff times the inverse
// cube of the distance, relative to the aim point's.
double Intensity(const SpotLight& s, int c, int r) {
  const double ux = c - s.Px;
  const double uy = r - s.Py;
  const double uz = -s.Pz;
  double rho = std::sqrt(uy * uy + ux * ux + uz * uz);
  if (rho == 0) rho = 1;
  double cosine = (s.dz * uz + s.dy * uy + s.dx * ux) / (s.length * rho);
  // Rounding can carry the cosine a hair beyond -1..1 on the aim line itself.
  if (cosine > 1) cosine = 1;
  if (cosine < -1) cosine = -1;
  if (cosine < s.outsideBelow) return 0;
  const double theta = std::acos(cosine);
  if (!(theta < s.spread)) return 0;
  const double q = s.Dk / rho;
  return std::cos(theta / s.spread * kQuarterTurn) * (q * q * q);
}

u8 ClampToByte(double acc) {
  if (acc > 255) return 255;
  if (!(acc > 0)) return 0;
  return static_cast<u8>(acc);
}

// ---- Where a cone reaches a row ---------------------------------------------------------------

// Lights whose cone is at most this wide (a little under a quarter turn) light, in any row, one
// run of columns; wider cones (only from keys written elsewhere) are worked out over every
// column.
constexpr double kWidestRunCone = 1.55;

// The columns [first, last] of row r outside which the light gives 0 (first > last: none).
// Within a row the cosine rises to one peak and falls (the cone is convex), so the columns whose
// cosine reaches the loosened bound form one run round the peak; its ends are found by halving,
// from the ends of the run in the row before where they are known (the ends move little from row
// to row).
struct ColumnSpan {
  int first, last;
};

// Whether the cosine of pixel (c, r) reaches the loosened bound: dot >= bound |d| rho, as
// squares (the bound is above 0 for every cone that lights one run). Rounding moves the answer
// only for cosines within a few units of the last place of the bound, far outside the cone.
struct RunTest {
  double Px, dx, A, Q, boundSquared;
  bool operator()(int c) const {
    const double ux = c - Px;
    const double dot = A + dx * ux;
    return dot > 0 && dot * dot >= boundSquared * (Q + ux * ux);
  }
};

// The first lit column of 0 .. seed (seed lit), searched outward from `hint` in growing steps
// where it lies there, then by halving.
template <typename Lit>
int FirstLit(const Lit& lit, int seed, int hint) {
  int lo = -1, hi = seed;  // lo unlit (or before the row), hi lit
  if (hint >= 0 && hint < seed) {
    if (lit(hint)) {
      for (int step = 1, at = hint;; step *= 2) {
        hi = at;
        at = hi - step;
        if (at < 0) break;
        if (!lit(at)) {
          lo = at;
          break;
        }
      }
    } else {
      for (int step = 1, at = hint;; step *= 2) {
        lo = at;
        at = lo + step;
        if (at >= seed) break;
        if (lit(at)) {
          hi = at;
          break;
        }
      }
    }
  }
  while (hi - lo > 1) {
    const int mid = lo + (hi - lo) / 2;
    const bool l = lit(mid);
    hi = l ? mid : hi;
    lo = l ? lo : mid;
  }
  return hi;
}

// The last lit column of seed .. W - 1 (seed lit), as FirstLit finds the first.
template <typename Lit>
int LastLit(const Lit& lit, int seed, int W, int hint) {
  int lo = seed, hi = W;  // lo lit, hi unlit (or past the row)
  if (hint > seed && hint < W) {
    if (lit(hint)) {
      for (int step = 1, at = hint;; step *= 2) {
        lo = at;
        at = lo + step;
        if (at >= W) break;
        if (!lit(at)) {
          hi = at;
          break;
        }
      }
    } else {
      for (int step = 1, at = hint;; step *= 2) {
        hi = at;
        at = hi - step;
        if (at <= seed) break;
        if (lit(at)) {
          lo = at;
          break;
        }
      }
    }
  }
  while (hi - lo > 1) {
    const int mid = lo + (hi - lo) / 2;
    const bool l = lit(mid);
    lo = l ? mid : lo;
    hi = l ? hi : mid;
  }
  return lo;
}

ColumnSpan ConeSpan(const SpotLight& s, int r, int W, ColumnSpan* run) {
  const ColumnSpan none{1, 0}, all{0, W - 1};
  const ColumnSpan hint = *run;
  *run = none;
  if (!(s.spread > 0)) return none;
  if (!(s.spread <= kWidestRunCone)) return all;
  // The peak along the row: the cosine (A + dx ux) / (|d| sqrt(ux² + Q)) has its maximum at
  // ux = dx Q / A when A > 0, and rises toward the side dx points to otherwise.
  const double uy = r - s.Py, uz = -s.Pz;
  const double A = s.dz * uz + s.dy * uy;
  const double Q = uy * uy + uz * uz;
  const RunTest lit{s.Px, s.dx, A, Q, s.runBoundSquared};
  double peak;
  if (A > 0) {
    peak = s.Px + s.dx * Q / A;
  } else if (s.dx != 0) {
    peak = s.dx > 0 ? W - 1 : 0;
  } else {
    return none;
  }
  if (!(peak > 0)) peak = 0;
  if (!(peak < W - 1)) peak = W - 1;
  const int centre = static_cast<int>(peak);
  int seed = -1;
  for (int c : {centre, centre + 1, centre - 1}) {
    if (c >= 0 && c < W && lit(c)) {
      seed = c;
      break;
    }
  }
  if (seed < 0) return none;
  const bool hinted = hint.first <= hint.last;
  const int first = FirstLit(lit, seed, hinted ? hint.first : -1);
  const int last = LastLit(lit, seed, W, hinted ? hint.last : -1);
  *run = ColumnSpan{first, last};
  return ColumnSpan{first > 0 ? first - 1 : 0, last < W - 1 ? last + 1 : W - 1};
}

// ---- The cone's falloff as a polynomial ------------------------------------------------------

// With x = cos(theta) and u = (1 - x) / 2, theta = 2 asin(sqrt(u)), and the falloff
// cos(K theta) (K = 1.570796326795 / spread) is the series sum c_n u^n with c_0 = 1 and
// c_(n+1) = c_n (n + K)(n - K) / ((n + 1/2)(n + 1)). From term N on the ratio of one term to the
// one before is at most max(K² / ((N + 1/2)(N + 1)), 1) uMax, so once that is below 1 the terms
// left out add up to at most |c_N| uMax^N / (1 - ratio). Within the cone u stays below uMax.
//
// A pixel's term is then known to within termError x (Dk / rho)³ of the one the arc cosine and
// the cosine give: the series' remainder; the rounding of its sum and coefficients; the
// falloff's slope (at most 5 K² in u) times how far the two cosines can lie apart in u (the
// estimate's inverse square root is within kInverseRootError, the rest a few roundings); the
// cube's share of the inverse square root's error; the last places of the arc cosine, the
// cosine and the cube; and a wide allowance on top. The pixel's bytes follow unless a sum lands
// within that of a whole number; such pixels take the arc cosine and the cosine themselves
// (LightPixel).
constexpr double kFalloffTail = 1e-15;
constexpr double kUnitRounding = 1.2e-16;
constexpr double kInverseRootError = 3.5e-12;
constexpr double kCosineError = kInverseRootError + 2e-15;  // between the two cosines
constexpr double kTermAllowance = 1e-12;
// Cosines this far above the cone's own lie inside it for certain, whatever the arc cosine's
// last place.
constexpr double kInsideMargin = 1e-9;
// How far the estimate's cosine can lie from the exact one, well beyond kCosineError.
constexpr double kCosineSlack = 1e-10;

// The single-precision estimate (ConeTermSinglePlain) rounds every step to float, with e = 2^-24
// the unit of rounding. Relative to the exact value: rho² within 5e (Q, ux² and their sum; c -
// column0 is exact and the light's x a fraction); the inverse square root within 9e: 2.5e from
// rho², and one Newton step from the processor's estimate (within 1.5 x 2^-12 of it, as the
// processors' manuals give it), which leaves 1.5 x the square of that, 3.4e, and three
// roundings; half the cosine within 7e (its two terms, each at most rho / 2, and their sum within
// 2e rho, then the product); so u within 8e. The falloff then lies within slope x 8e of the
// exact one, with the slope |df/du| = 2K |sin(K theta)| / sin(theta) at most 2K² theta /
// sin(theta), largest at uMax; the series' own roundings (its coefficients and the two chains of
// products) within (2n + 4) e x magnitude, and what shortening it gives up (see
// SetUpSingleFalloff); the cube within 34e (three products of a value within 10.5e); the
// product, the weights and the float sums of up to ten terms within 12e. A quarter on top, and
// the double estimate's own bound, which also covers the last places of the exact form's arc
// cosine and cosine.
constexpr double kSingleRounding = 0x1p-24;
// Cosines this far from the cone's own are on one side of the edge for certain in single
// precision (where the estimate's cosine lies within 14e of the exact one).
constexpr double kSingleSlack = 4e-6;
// What the single-precision series may give up to shorten it, in units of rounding, or a quarter
// of the slope's share of the bound where that is more: a term less saves more of the first
// pass than the wider bound costs in pixels left to the second.
constexpr double kSingleDropped = 16;

// How far below 0 the single-precision estimate's u can lie: the exact u is at least 0, and the
// estimate's within 8e of it.
constexpr double kSingleBelowZero = 1e-6;

void SetUpSingleFalloff(SpotLight& s, double K, double uMax) {
  const double e = kSingleRounding;
  const double thetaMax = 2 * std::asin(std::sqrt(uMax));
  const double slope = 2 * K * K * thetaMax / std::sin(thetaMax);
  const double slopeShare = slope * 8 * e;
  // The series is shortened from the top while what that gives up stays within the budget, that
  // distance going into the bound.
  double c[kMaxFalloffTerms];
  std::copy(s.falloff, s.falloff + s.falloffTerms, c);
  int n = s.falloffTerms;
  double dropped = 0;
  const double budget = std::max(kSingleDropped * e, slopeShare / 4);
  while (n > 1) {
    double shorter[kMaxFalloffTerms];
    std::copy(c, c + n, shorter);
    const double more = dropped + ShortenSeries(shorter, n, uMax, kSingleBelowZero);
    if (!(more <= budget)) break;
    std::copy(shorter, shorter + n - 1, c);
    dropped = more;
    --n;
  }
  s.falloffSingleTerms = n;
  double magnitude = 0, power = 1;
  for (int k = 0; k < n; ++k, power *= uMax) {
    s.falloffSingle[k] = static_cast<float>(c[k]);
    magnitude += std::fabs(c[k]) * power;
  }
  const double falloff = slopeShare + (2 * n + 4) * e * magnitude + dropped;
  const double rest = 1.01 * (34 * e + 12 * e);
  s.singleError = 1.25 * (falloff + rest) + s.termError;
}

void SetUpFalloff(SpotLight& s) {
  s.falloffTerms = 0;
  s.falloffSingleTerms = 0;
  s.singleError = std::numeric_limits<double>::infinity();
  if (!(s.spread > 0) || !(s.spread <= kWidestRunCone)) return;
  const double uMax = (1 - s.outsideBelow) / 2 * 1.01 + 1e-12;
  if (!(uMax < 0.5)) return;
  const double K = kQuarterTurn / s.spread;
  double c = 1, power = 1, magnitude = 0, tail = 0;
  int n = 0;
  for (; n < kMaxFalloffTerms; ++n) {
    const double ratio = std::max(K * K / ((n + 0.5) * (n + 1)), 1.0) * uMax;
    if (n >= 1 && ratio < 1) {
      tail = std::fabs(c) * power / (1 - ratio);
      if (tail <= kFalloffTail) break;
    }
    s.falloff[n] = c;
    magnitude += std::fabs(c) * power;
    c = c * ((n + K) * (n - K)) / ((n + 0.5) * (n + 1));
    power *= uMax;
  }
  if (n == kMaxFalloffTerms) return;
  s.falloffTerms = n;
  const double falloffError =
      4 * (5 * K * K * (kCosineError / 2) + 8 * n * kUnitRounding * magnitude + tail + 2e-15);
  const double cubeError = 4 * (1.01 * 3 * kInverseRootError + 2e-15);
  s.termError = falloffError + cubeError + kTermAllowance;
  s.insideAbove = std::cos(s.spread) + kInsideMargin;
  SetUpSingleFalloff(s, K, uMax);
}

// Light k along row r, for AddConeTerms.
ConeRow ConeRowOf(const SpotLight& s, int r) {
  ConeRow k;
  const double uy = r - s.Py, uz = -s.Pz;
  const double halfInvLength = 0.5 * s.invLength;
  k.Px = s.Px;
  k.Q = uy * uy + uz * uz;
  k.halfA = (s.dz * uz + s.dy * uy) * halfInvLength;
  k.halfDx = s.dx * halfInvLength;
  k.Dk = s.Dk;
  k.halfOutside = 0.5 * (s.outsideBelow - kCosineSlack);
  k.halfInside = 0.5 * s.insideAbove;
  k.falloff = s.falloff;
  k.terms = s.falloffTerms;
  for (int ch = 0; ch < 3; ++ch) k.weight[ch] = s.weight[ch];
  k.spreadWeight = s.termError * s.weightMax;
  return k;
}

// Light k along row r in single precision, for AddConeTermsSingle; `k` is its ConeRowOf.
ConeRowSingle ConeRowSingleOf(const SpotLight& s, const ConeRow& k) {
  ConeRowSingle f;
  f.column0 = static_cast<int>(std::floor(s.Px));
  f.frac = static_cast<float>(s.Px - f.column0);
  f.Q = static_cast<float>(k.Q);
  f.halfA = static_cast<float>(k.halfA);
  f.halfDx = static_cast<float>(k.halfDx);
  f.Dk = static_cast<float>(k.Dk);
  f.halfOutside = static_cast<float>(0.5 * (s.outsideBelow - kSingleSlack));
  f.halfInside = static_cast<float>(0.5 * (s.insideAbove + kSingleSlack));
  f.falloff = s.falloffSingle;
  f.terms = s.falloffSingleTerms;
  for (int ch = 0; ch < 3; ++ch) f.weight[ch] = static_cast<float>(s.weight[ch]);
  // The rounding to float stays far inside the bound's quarter on top.
  f.spreadWeight = static_cast<float>(s.singleError * s.weightMax * 1.001);
  return f;
}

// ---- Render -----------------------------------------------------------------------------------

// The widest single-precision bound (over (Dk / rho)³) for which the single-precision estimates
// pay: a 15-degree cone's is about 5e-5, and leaves some 3 to 4 % of its pixels to the double ones.
constexpr double kWidestSingleError = 2e-4;
// Whole numbers up to 2^24 are floats exactly: pictures this wide and lights this far out keep
// every c - column0 below that.
constexpr int kSingleColumns = 1 << 23;

// What one render works with: the ambient factors, the lights, and the bytes a pixel that no
// light reaches becomes (its source byte times the ambient factor, clamped).
struct LightScene {
  double ambient[3];
  SpotLight spots[kMaxLights];
  int count;
  u8 ambientOnly[3][256];
  bool ambientBlack;   // every entry of ambientOnly is 0
  bool sharedWeights;  // every light has the weights of the first
  // The first estimates in single precision: where every light's single-precision bound leaves
  // few pixels open.
  bool single;
  int W;
};

// Pixel c of a row lit by the lights in `lit` (index order): the ambient term and each light's
// term in index order, clamped. A light that gives 0 adds nothing, so the lights left out of
// `lit` (those whose cone misses the pixel) leave the sum as it is.
void LightPixel(const LightScene& scene, const int* lit, int litCount, int c, int r, const u8 FAR* src,
                u8 FAR* dst) {
  double I[kMaxLights];
  for (int j = 0; j < litCount; ++j) I[j] = Intensity(scene.spots[lit[j]], c, r);
  for (int channel = 0; channel < 3; ++channel) {
    const double s = src[3 * c + channel];
    double acc = s * scene.ambient[channel];
    for (int j = 0; j < litCount; ++j) {
      const SpotLight& spot = scene.spots[lit[j]];
      acc += s * I[j] * spot.Ek * spot.colour[channel] * kByteScale;
    }
    dst[3 * c + channel] = ClampToByte(acc);
  }
}

// A row goes in pieces of this many columns, each piece's sums in a band's own arrays.
constexpr int kPieceColumns = 256;

// The sums of a piece; the single-precision sums where the first estimate is in single
// precision; and for the pixels it leaves open, their columns and the double sums there.
struct PieceSums {
  double sum[3][kPieceColumns];
  double spread[kPieceColumns];
  u8 open[kPieceColumns];
  float singleSum[3][kPieceColumns];
  float singleSpread[kPieceColumns];
  int columns[kPieceColumns];
  int listed = 0;  // open pixels listed in `columns`
  u8 src[3 * kPieceColumns], dst[3 * kPieceColumns];
  // One sum for the three channels where the lights share their weights (`shared`).
  LitSums Sums(const double* shared) {
    if (shared != nullptr) return LitSums{{sum[0], sum[0], sum[0]}, spread, 1, {shared[0], shared[1], shared[2]}};
    return LitSums{{sum[0], sum[1], sum[2]}, spread, 3, {1, 1, 1}};
  }
  LitSumsSingle SingleSums(const LitSums& sums) {
    const int ch = sums.channels == 1 ? 0 : 1, last = sums.channels == 1 ? 0 : 2;
    return LitSumsSingle{{singleSum[0], singleSum[ch], singleSum[last]},
                         singleSpread,
                         sums.channels,
                         {sums.scale[0], sums.scale[1], sums.scale[2]}};
  }
  void Clear(const LitSums& sums, int count) {
    for (int ch = 0; ch < sums.channels; ++ch) std::fill(sum[ch], sum[ch] + count, 0.0);
    std::fill(spread, spread + count, 0.0);
  }
  void Clear(const LitSumsSingle& sums, int count) {
    for (int ch = 0; ch < sums.channels; ++ch) std::fill(singleSum[ch], singleSum[ch] + count, 0.0f);
    std::fill(singleSpread, singleSpread + count, 0.0f);
  }
};

// Pixels [first, end) of a row that no light reaches: the ambient term alone.
void AmbientOnly(const LightScene& scene, int first, int end, const u8 FAR* src, u8 FAR* dst) {
  if (first >= end) return;
  if (scene.ambientBlack) {
    std::memset(dst + 3 * first, 0, static_cast<size_t>(3) * (end - first));
    return;
  }
  for (int b = 3 * first; b < 3 * end; b += 3) {
    dst[b] = scene.ambientOnly[0][src[b]];
    dst[b + 1] = scene.ambientOnly[1][src[b + 1]];
    dst[b + 2] = scene.ambientOnly[2][src[b + 2]];
  }
}

// The lights of one row: where each reaches, and its terms along the row.
struct RowLights {
  ColumnSpan spans[kMaxLights];
  ConeRow cones[kMaxLights];
  ConeRowSingle singles[kMaxLights];
  // Columns [from, to) of light k within [first, end); false where it reaches none of them.
  bool Reach(int k, int first, int end, int* from, int* to) const {
    *from = std::max(spans[k].first, first);
    *to = std::min(spans[k].last + 1, end);
    return *from < *to;
  }
};

// A light whose terms are worked out only exactly: no series, or a row that passes the light
// itself (where rho can be 0).
bool ExactOnly(const LightScene& scene, const RowLights& row, int k) {
  return scene.spots[k].falloffTerms == 0 || !(row.cones[k].Q >= 1);
}

void LightPixelAt(const LightScene& scene, const RowLights& row, int c, int r, const u8 FAR* src, u8 FAR* dst) {
  int lit[kMaxLights], litCount = 0;
  for (int k = 0; k < scene.count; ++k) {
    if (row.spans[k].first <= c && c <= row.spans[k].last) lit[litCount++] = k;
  }
  LightPixel(scene, lit, litCount, c, r, src, dst);
}

// The pixels the single-precision sums left open, listed in piece.columns: their terms again in
// double precision at the listed columns, and the bytes those sums decide; what they too leave
// open takes the exact terms.
void SecondPass(const LightScene& scene, const RowLights& row, int r, const u8 FAR* src, u8 FAR* dst,
                PieceSums& piece) {
  const int count = piece.listed;
  piece.listed = 0;
  if (count == 0) return;
  const int lo = piece.columns[0], hi = piece.columns[count - 1] + 1;
  const LitSums sums = piece.Sums(scene.sharedWeights ? scene.spots[0].weight : nullptr);
  piece.Clear(sums, count);
  for (int k = 0; k < scene.count; ++k) {
    int from, to;
    if (!row.Reach(k, lo, hi, &from, &to)) continue;
    const int i0 = static_cast<int>(std::lower_bound(piece.columns, piece.columns + count, from) - piece.columns);
    const int i1 = static_cast<int>(std::lower_bound(piece.columns + i0, piece.columns + count, to) - piece.columns);
    if (i0 >= i1) continue;
    if (ExactOnly(scene, row, k)) {
      std::fill(piece.spread + i0, piece.spread + i1, std::numeric_limits<double>::infinity());
      continue;
    }
    LitSums at = sums;
    for (int ch = 0; ch < 3; ++ch) at.sum[ch] += i0;
    at.spread += i0;
    AddConeTermsAt(row.cones[k], piece.columns + i0, i1 - i0, at);
  }
  for (int i = 0; i < count; ++i) std::memcpy(piece.src + 3 * i, src + 3 * piece.columns[i], 3);
  FinishLitPixels(scene.ambient, sums, piece.src, piece.dst, count, piece.open);
  for (int i = 0; i < count; ++i) {
    const int c = piece.columns[i];
    if (piece.open[i]) {
      LightPixelAt(scene, row, c, r, src, dst);
    } else {
      std::memcpy(dst + 3 * c, piece.dst + 3 * i, 3);
    }
  }
}

// Adds the open pixels among columns lo .. hi - 1 (piece.open from lo) to the row's list, sending
// the list through the second pass whenever it is full (which writes over piece.open: the flags
// are read from a copy). Few pixels are open: the flags go eight at a time, each set one found
// from the lowest set bit.
void ListOpenPixels(const LightScene& scene, const RowLights& row, int lo, int hi, int r, const u8 FAR* src,
                    u8 FAR* dst, PieceSums& piece) {
  u8 flags[kPieceColumns + 8] = {};
  std::memcpy(flags, piece.open, static_cast<size_t>(hi - lo));
  for (int c = lo; c < hi; c += 8) {
    uint64_t eight;
    std::memcpy(&eight, flags + (c - lo), sizeof eight);
    while (eight != 0) {
      const int column = c + __builtin_ctzll(eight) / 8;
      eight &= eight - 1;
      if (piece.listed == kPieceColumns) SecondPass(scene, row, r, src, dst, piece);
      piece.columns[piece.listed++] = column;
    }
  }
}

// Columns [first, end) of row r: every light that reaches them adds its terms' estimates and
// bounds into the sums, light by light in index order, and the bytes follow from the sums. With
// the estimates in single precision, a pixel they leave open takes the double-precision estimates
// (SecondPass); a pixel the double-precision estimates leave open (or that a light works out only
// exactly) takes every light's exact term. The columns left and right of every light's reach take
// the ambient term alone.
void LightPiece(const LightScene& scene, const RowLights& row, int first, int end, int r, const u8 FAR* src,
                u8 FAR* dst, PieceSums& piece) {
  int lo = end, hi = first;
  for (int k = 0; k < scene.count; ++k) {
    int from, to;
    if (!row.Reach(k, first, end, &from, &to)) continue;
    lo = std::min(lo, from);
    hi = std::max(hi, to);
  }
  if (lo >= hi) {
    AmbientOnly(scene, first, end, src, dst);
    return;
  }
  AmbientOnly(scene, first, lo, src, dst);
  AmbientOnly(scene, hi, end, src, dst);
  // The sums are kept for columns lo .. hi - 1, at c - lo.
  const LitSums sums = piece.Sums(scene.sharedWeights ? scene.spots[0].weight : nullptr);
  if (scene.single) {
    const LitSumsSingle singleSums = piece.SingleSums(sums);
    piece.Clear(singleSums, hi - lo);
    for (int k = 0; k < scene.count; ++k) {
      int from, to;
      if (!row.Reach(k, first, end, &from, &to)) continue;
      if (ExactOnly(scene, row, k)) {
        std::fill(piece.singleSpread + (from - lo), piece.singleSpread + (to - lo),
                  std::numeric_limits<float>::infinity());
        continue;
      }
      AddConeTermsSingle(row.singles[k], from, to, lo, singleSums);
    }
    if (FinishLitPixels(scene.ambient, singleSums, src + 3 * lo, dst + 3 * lo, hi - lo, piece.open) != 0) {
      ListOpenPixels(scene, row, lo, hi, r, src, dst, piece);
    }
    return;
  }
  piece.Clear(sums, hi - lo);
  for (int k = 0; k < scene.count; ++k) {
    int from, to;
    if (!row.Reach(k, first, end, &from, &to)) continue;
    if (ExactOnly(scene, row, k)) {
      std::fill(piece.spread + (from - lo), piece.spread + (to - lo), std::numeric_limits<double>::infinity());
      continue;
    }
    AddConeTerms(row.cones[k], from, to, lo, sums);
  }
  if (FinishLitPixels(scene.ambient, sums, src + 3 * lo, dst + 3 * lo, hi - lo, piece.open) == 0) return;
  for (int c = lo; c < hi; ++c) {
    if (piece.open[c - lo]) LightPixelAt(scene, row, c, r, src, dst);
  }
}

// `runs`: where each light's run of columns lay in the row before (none before a band's first row).
void LightRow(const LightScene& scene, int r, const u8 FAR* src, u8 FAR* dst, PieceSums& piece, ColumnSpan* runs) {
  const int W = scene.W;
  RowLights row;
  for (int k = 0; k < scene.count; ++k) {
    row.spans[k] = ConeSpan(scene.spots[k], r, W, &runs[k]);
    if (row.spans[k].first > row.spans[k].last) continue;
    row.cones[k] = ConeRowOf(scene.spots[k], r);
    if (scene.single) row.singles[k] = ConeRowSingleOf(scene.spots[k], row.cones[k]);
  }
  for (int first = 0; first < W; first += kPieceColumns) {
    LightPiece(scene, row, first, std::min(W, first + kPieceColumns), r, src, dst, piece);
  }
  SecondPass(scene, row, r, src, dst, piece);
}

StatusCode CALLBACK LightRender(RenderJob FAR* job) {
  LightParams p;
  std::memcpy(&p, job->params, sizeof p);
  if (p.count > kMaxLights) return 1;
  LightScene scene;
  scene.count = p.count < 0 ? 0 : p.count;
  const double e = kExposureFactor[ChoiceIndex(p.exposure)];
  scene.ambient[0] = e * ColourByte(p.ambient, 16) * kAmbientPercent * kAmbientScale;
  scene.ambient[1] = e * ColourByte(p.ambient, 8) * kAmbientPercent * kAmbientScale;
  scene.ambient[2] = e * ColourByte(p.ambient, 0) * kAmbientPercent * kAmbientScale;
  const int W = job->width, H = job->height;
  scene.W = W;
  for (int k = 0; k < scene.count; ++k) scene.spots[k] = SetUpLight(p.lights[k], p.lightColor[k], e, W, H);
  for (int channel = 0; channel < 3; ++channel) {
    for (int s = 0; s < 256; ++s) scene.ambientOnly[channel][s] = ClampToByte(s * scene.ambient[channel]);
  }
  scene.sharedWeights = true;
  for (int k = 1; k < scene.count; ++k) {
    for (int ch = 0; ch < 3; ++ch) {
      scene.sharedWeights = scene.sharedWeights && scene.spots[k].weight[ch] == scene.spots[0].weight[ch];
    }
  }
  // Every column's distance from a light's whole column c - column0 must be a float exactly.
  scene.single = W <= kSingleColumns;
  for (int k = 0; k < scene.count; ++k) {
    const SpotLight& spot = scene.spots[k];
    scene.single = scene.single && (spot.falloffTerms == 0 || (spot.singleError <= kWidestSingleError &&
                                                               std::fabs(spot.Px) <= kSingleColumns));
  }
  scene.ambientBlack = true;
  for (int channel = 0; channel < 3; ++channel) {
    for (int s = 0; s < 256; ++s) scene.ambientBlack = scene.ambientBlack && scene.ambientOnly[channel][s] == 0;
  }

  // Every pixel depends on its own source pixel only: the rows go in bands.
  // The lights' cost differs from row to row: four bands a thread, taken as threads come free.
  const int threads = PlanRowBands(H);
  const int bands = threads > 1 ? std::max(threads, std::min(4 * threads, H / 8)) : 1;
  ForEachRowBand(H, bands, [&](int first, int count, int) {
    PieceSums piece;
    ColumnSpan runs[kMaxLights];
    std::fill(runs, runs + kMaxLights, ColumnSpan{1, 0});
    for (int r = first; r < first + count; ++r) {
      const RowPointer src = GetRowPointer(Shell()->srcRows, static_cast<i16>(r));
      const RowPointer dst = GetRowPointer(Shell()->dstRows, static_cast<i16>(r));
      if (src == nullptr || dst == nullptr) continue;
      LightRow(scene, r, src, dst, piece, runs);
    }
  });
  return 1;
}

}  // namespace

const EffectDescriptor kEffect = {
    .library = "light",
    .defaultParams = &defaultParams,
    .dialogHook = LightDialogHook,
    .paneHook = LightPaneHook,
    .interpolate = LightInterpolate,
    .render = LightRender,
};
