// Vignette: a flat matte colour covers everything outside a shape (ellipse, circle, square or
// rectangle) that fills the picture, and a soft band just inside the shape's outline blends
// the picture into the matte along a raised-sine falloff. Only one quarter of the picture is
// computed; every visited pixel stands for itself and its three mirror images.
//
// The dialog edits the softness per key; the shape and the matte colour are the same in both
// keys (every change is written into both). A click on the Original pane picks the matte
// colour from the picture.
#include <immintrin.h>

#include <cmath>
#include <cstddef>
#include <cstring>

#include "hostlibs/pk3dui.h"
#include "hostlibs/pkmisc.h"
#include "light_common.h"
#include "shell/bands.h"
#include "shell/shell.h"

namespace {

// ---- Parameter block ------------------------------------------------------------------------

#pragma pack(push, 1)
struct VignetteParams {
  i16 softness;  // width of the soft band, in per cent of the shape's half size (1..100)
  i16 shape;     // VignetteShape
  u32 matte;     // COLORREF 0x00BBGGRR
};
#pragma pack(pop)
static_assert(sizeof(VignetteParams) == 8);
static_assert(offsetof(VignetteParams, softness) == 0);
static_assert(offsetof(VignetteParams, shape) == 2);
static_assert(offsetof(VignetteParams, matte) == 4);

enum VignetteShape : i16 {
  ShapeEllipse = 0,
  ShapeCircle = 1,
  ShapeSquare = 2,
  ShapeRectangle = 3,
};

// ---- Defaults and constants -------------------------------------------------------------------

constexpr VignetteParams kDefaultParams{50, ShapeEllipse, 0x00C06432};

constexpr i16 kMinSoftness = 1;
constexpr i16 kMaxSoftness = 100;
constexpr i16 kBlockSize = sizeof(VignetteParams);

enum : u16 {
  IDC_SHAPE_LIST = 200,
  IDC_SOFTNESS_EDIT = 210,
  IDC_SOFTNESS_SLIDER = 260,
  IDC_SOFTNESS_SPIN = 270,
  IDC_MATTE_LABEL = 280,
  IDC_MATTE_SWATCH = 281,
  IDC_SHAPE_LABEL = 282,
  IDC_SOFTNESS_LABEL = 283,
};
enum : u16 {
  IDS_FIRST_SHAPE = 301,  // "Ellipse", "Circle", "Square", "Rectangle"
  IDS_SOFTNESS_RANGE = 330,
};
constexpr int kShapeCount = 4;
constexpr u16 kSwatchFilled = 1;
constexpr StatusCode kStatusSoftnessRange = IDS_SOFTNESS_RANGE;

// The falloff table: entries 1..100 are the weight of the source at 100 x the normalised
// distance; entries 0 and 101 repeat their neighbours so that entries k and k + 1 of any
// position 0..100 exist.
constexpr int kTableEntries = 102;
constexpr DWORD kTableBytes = kTableEntries * sizeof(float);
static_assert(kTableBytes == 408);
// Quarter of a turn as the falloff curve takes it (a little short of pi / 2).
constexpr double kQuarterTurn = 1.57078;
constexpr double kFloorWeight = 0.01;
// The per-cent factor of the inner radius, as the single-precision constant it is stored as.
constexpr float kPerCent = 0.01f;

constexpr int kPixelBytes = 3;  // blue, green, red

// ---- Key fields -------------------------------------------------------------------------------

// The blocks are byte arrays without alignment: fields are read and written by copy.
VignetteParams ReadParams(const void FAR* block) {
  VignetteParams p;
  std::memcpy(&p, block, sizeof p);
  return p;
}

i16 Softness(const void FAR* block) { return ReadBlockWord(block, 0); }
void StoreSoftness(void FAR* block, i16 value) { WriteBlockWord(block, 0, value); }

COLORREF Matte(const void FAR* block) { return ReadParams(block).matte; }

void StoreMatteInBothKeys(COLORREF colour) {
  const u32 value = colour;
  std::memcpy(editedParams + offsetof(VignetteParams, matte), &value, sizeof value);
  std::memcpy(otherParams + offsetof(VignetteParams, matte), &value, sizeof value);
}

void StoreShapeInBothKeys(i16 shape) {
  WriteBlockWord(editedParams, 1, shape);
  WriteBlockWord(otherParams, 1, shape);
}

bool IsValidSoftness(i32 value) { return value >= kMinSoftness && value <= kMaxSoftness; }

// ---- Dialog hook ------------------------------------------------------------------------------

// 1 while the hook writes edit 210 itself.
u16 softnessGuard = 0;

void PaintSwatchOn(HDC hdc, HWND hDlg, COLORREF colour) {
  PaintColorSwatch(hdc, hDlg, IDC_MATTE_SWATCH, colour, kSwatchFilled);
}

// Paints the swatch through a device context of the dialog; 0 when none can be had.
bool RepaintSwatch(HWND hDlg, COLORREF colour) {
  const HDC hdc = GetDC(hDlg);
  if (hdc == 0) return false;
  PaintSwatchOn(hdc, hDlg, colour);
  ReleaseDC(hDlg, hdc);
  return true;
}

void FillShapeList(HWND hDlg) {
  const HWND list = GetDlgItem(hDlg, IDC_SHAPE_LIST);
  char text[128];
  for (int k = 0; k < kShapeCount; ++k) {
    LoadString(Shell()->hInstance, static_cast<UINT>(IDS_FIRST_SHAPE + k), text, sizeof text);
    SendMessage(list, CB_ADDSTRING, 0, PointerToLParam(text));
  }
  SendMessage(list, CB_SETCURSEL, static_cast<WPARAM>(ReadParams(editedParams).shape), 0);
}

// The reload tail: the spin gets the range and the stored softness, which the edit shows as it
// is (unsigned, without clamping). The slider moves only with the next valid entry.
BOOL ReloadControls(HWND hDlg) {
  const i16 softness = Softness(editedParams);
  Pk3dSetupSpin(GetDlgItem(hDlg, IDC_SOFTNESS_SPIN), kMinSoftness, kMaxSoftness,
                IDC_SOFTNESS_EDIT, softness);
  SetEditValueGuarded(hDlg, IDC_SOFTNESS_EDIT, softness, FALSE, &softnessGuard);
  return 0;
}

BOOL InitDialog(HWND hDlg) {
  SetFocus(GetDlgItem(hDlg, IDC_SOFTNESS_EDIT));
  startShown = 1;
  FillShapeList(hDlg);
  return ReloadControls(hDlg);
}

BOOL PaintDialog(HWND hDlg) {
  PAINTSTRUCT ps;
  const HDC hdc = BeginPaint(hDlg, &ps);
  PaintSwatchOn(hdc, hDlg, Matte(editedParams));
  EndPaint(hDlg, &ps);
  return 1;
}

bool PointInSwatch(HWND hDlg, LPARAM lParam) {
  RECT rect{};
  GetDlgItemInnerRect(hDlg, IDC_MATTE_SWATCH, &rect);
  const int x = static_cast<i16>(LOWORD(lParam));
  const int y = static_cast<i16>(HIWORD(lParam));
  return x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom;
}

// A left click on the swatch opens the colour chooser; the chosen colour becomes the matte of
// both keys once the swatch could be painted with it.
BOOL ChooseMatte(HWND hDlg) {
  COLORREF colour = 0;
  if (ChooseEffectColor(hDlg, Matte(editedParams), &colour) != 1) return 1;
  const HDC hdc = GetDC(hDlg);
  if (hdc == 0) return 0;
  PaintSwatchOn(hdc, hDlg, colour);
  StoreMatteInBothKeys(colour);
  ReleaseDC(hDlg, hdc);
  return 1;
}

// Mouse over the dialog: the pointing hand over the swatch, the arrow elsewhere.
BOOL MouseOverDialog(HWND hDlg, UINT msg, LPARAM lParam) {
  if (!PointInSwatch(hDlg, lParam)) {
    SetCursor(LoadCursor(0, IDC_ARROW));
    return 1;
  }
  SetCursor(LoadCursor(Shell()->hInstance, MAKEINTRESOURCE(IDC_POINT_HAND)));
  if (msg == WM_LBUTTONDOWN) return ChooseMatte(hDlg);
  return 1;
}

// A refused softness: the range message unless the edit is empty, then the stored value comes
// back into the edit, all of it selected. A stored value that is itself out of range (from keys
// written elsewhere) is written back guarded, so that its EN_CHANGE does not refuse it again.
BOOL RefuseSoftness(HWND hDlg) {
  char text[6];
  if (GetDlgItemText(hDlg, IDC_SOFTNESS_EDIT, text, sizeof text) > 0) {
    ShowStatusMessage(kStatusSoftnessRange);
  }
  const i16 stored = Softness(editedParams);
  if (IsValidSoftness(stored)) {
    SetDlgItemInt(hDlg, IDC_SOFTNESS_EDIT, static_cast<UINT>(stored), TRUE);
  } else {
    SetEditValueGuarded(hDlg, IDC_SOFTNESS_EDIT, stored, TRUE, &softnessGuard);
  }
  FocusAndSelectAll(hDlg, IDC_SOFTNESS_EDIT);
  return 1;
}

BOOL ValidateSoftness(HWND hDlg, LPARAM lParam) {
  if (HIWORD(lParam) != EN_CHANGE || softnessGuard == 1) return 0;
  BOOL ok = FALSE;
  // Read unsigned, so that a minus sign is refused.
  const UINT value = GetDlgItemInt(hDlg, IDC_SOFTNESS_EDIT, &ok, FALSE);
  if (ok && value >= static_cast<UINT>(kMinSoftness) && value <= static_cast<UINT>(kMaxSoftness)) {
    StoreSoftness(editedParams, static_cast<i16>(value));
    MoveFieldSlider(hDlg, IDC_SOFTNESS_SLIDER, static_cast<i16>(value));
    return 1;
  }
  return RefuseSoftness(hDlg);
}

BOOL TrackSoftnessSlider(HWND hDlg, LPARAM lParam) {
  i16 softness = Softness(editedParams);
  TrackFieldSlider(hDlg, lParam, IDC_SOFTNESS_EDIT, &softness, &softnessGuard);
  StoreSoftness(editedParams, softness);
  return 0;
}

BOOL ShapeListCommand(HWND hDlg, LPARAM lParam) {
  if (HIWORD(lParam) == CBN_SELCHANGE) {
    const LRESULT current = SendMessage(GetDlgItem(hDlg, IDC_SHAPE_LIST), CB_GETCURSEL, 0, 0);
    StoreShapeInBothKeys(static_cast<i16>(current));
  }
  return 1;
}

// The Original pane's eyedropper picked a colour: it becomes the matte of both keys.
BOOL MattePicked(HWND hDlg, LPARAM lParam) {
  const COLORREF colour = static_cast<COLORREF>(lParam);
  StoreMatteInBothKeys(colour);
  RepaintSwatch(hDlg, colour);
  return 0;
}

BOOL SwitchKey(HWND hDlg, u16 id) {
  if (SwitchShownKey(id, kBlockSize) == 0) return 0;
  RepaintSwatch(hDlg, Matte(editedParams));
  return ReloadControls(hDlg);
}

BOOL DialogCommand(HWND hDlg, WPARAM id, LPARAM lParam) {
  switch (id) {
    case IDOK:
    case IDCANCEL:
      return EndEffectDialog(hDlg, id);
    case IDC_SHAPE_LIST:
      return ShapeListCommand(hDlg, lParam);
    case IDC_SOFTNESS_EDIT:
      return ValidateSoftness(hDlg, lParam);
    case IDC_SOFTNESS_SLIDER:
      return TrackSoftnessSlider(hDlg, lParam);
    case IDC_HELP:
      return OpenEffectHelp(hDlg, ThisPlugin().helpContext);
    case CMD_COLOR_PICKED:
      return MattePicked(hDlg, lParam);
    case IDC_START_KEY:
    case IDC_END_KEY:
      return SwitchKey(hDlg, static_cast<u16>(id));
    default:
      return 0;
  }
}

BOOL CALLBACK VignetteDialogHook(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG:
      return InitDialog(hDlg);
    case WM_PAINT:
      return PaintDialog(hDlg);
    case WM_MOVE:
    case WM_NCLBUTTONDOWN:
      // An open shape list closes when the dialog is moved or its frame is clicked.
      CloseOpenDropDown();
      return 0;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
      return MouseOverDialog(hDlg, msg, lParam);
    case WM_COMMAND:
      return DialogCommand(hDlg, wParam, lParam);
    default:
      return 0;
  }
}

// ---- Render -----------------------------------------------------------------------------------

struct MattePixel {
  u8 bytes[kPixelBytes];  // blue, green, red
};

MattePixel MakeMattePixel(COLORREF matte) {
  return MattePixel{{static_cast<u8>((matte >> 16) & 0xFF), static_cast<u8>((matte >> 8) & 0xFF),
                     static_cast<u8>(matte & 0xFF)}};
}

// Entry i (1..100) = max(0.01, sin^2(((i + s - 99) / (s + 1) + 1) x 1.57078)), worked out in
// double precision and kept in single precision.
void FillFalloffTable(float FAR* table, i16 softness) {
  const double a = 100 - softness;
  const double b = 101 - a;
  double h = 2 - a;
  for (int i = 1; i <= 100; ++i) {
    const double x = (h / b + 1.0) * kQuarterTurn;
    const double v = std::sin(x) * std::sin(x);
    table[i] = v >= kFloorWeight ? static_cast<float>(v) : static_cast<float>(kFloorWeight);
    h += 1;
  }
  table[0] = table[1];
  table[101] = table[100];
}

// Fills rows [firstRow, firstRow + rowCount) with the matte pixel through the host library.
void VignetteFillMatte(const RenderJob FAR* job, RowTable dstRows, const MattePixel FAR* matte, i16 firstRow,
                       i16 rowCount) {
  for (i16 row = firstRow; row < firstRow + rowCount; ++row) {
    PkMiscFillRow(GetRowPointer(dstRows, row), matte->bytes, static_cast<UINT>(job->bytesPerPixel),
                  static_cast<UINT>(job->width));
  }
}

// What a visited pixel does to its four mirror images.
enum PixelPlan : u8 { KeepMatte, CopySource, BlendSource };

// The quarter walk's terms that depend only on the row or only on the column, worked out once
// per render in the walk's own order (the running offsets are single-precision sums).
struct WalkTerms {
  i16 firstRow, lastRow;        // the visited rows t (mirror rows H - 1 - t)
  i16 firstColumn, lastColumn;  // the visited columns c (mirror columns W - 1 - c)
  double* rowTerm;              // per row t: dy² / Y (ellipse and circle) or dv (box)
  double* columnTerm;           // per column c: dx² / X (ellipse and circle) or du (box)
};

// A run of visited columns first..last with the same decision.
struct ColumnRun {
  i16 first, last;
  PixelPlan what;
};

// One pair of mirrored rows, planned once and applied to both rows: the runs of visited columns
// that copy or blend (the others keep the matte), and per pixel of the row (both halves) the
// source's weight w and the matte's 1 - w; the blend is then source x w + matte x (1 - w), as
// for every single pixel.
struct QuarterWalk {
  const float FAR* table;
  const MattePixel FAR* mattePixel;
  double matte[kPixelBytes];
  i16 width, height;
  ColumnRun* runs;
  double* keep;  // width entries
  double* give;  // width entries
  int runCount;

  void BeginRow() { runCount = 0; }

  // Columns first .. end - 1 (and their mirrors) blend with the weights already in keep and
  // give of the left columns.
  void PlanBlends(i16 first, i16 end) {
    if (first >= end) return;
    for (int c = first; c < end; ++c) {
      keep[width - 1 - c] = keep[c];
      give[width - 1 - c] = give[c];
    }
    runs[runCount++] = ColumnRun{first, static_cast<i16>(end - 1), BlendSource};
  }

  // Columns first..last (and their mirrors) copy their source pixels.
  void PlanCopies(i16 first, i16 last) {
    if (runCount > 0 && runs[runCount - 1].what == CopySource && runs[runCount - 1].last == first - 1) {
      runs[runCount - 1].last = last;
    } else {
      runs[runCount++] = ColumnRun{first, last, CopySource};
    }
  }

  void ApplyRun(RowPointer dst, const u8 FAR* src, int first, int count, PixelPlan what) const {
    const int offset = first * kPixelBytes;
    if (what == CopySource) {
      std::memcpy(dst + offset, src + offset, static_cast<size_t>(count) * kPixelBytes);
    } else {
      BlendPixels(dst + offset, src + offset, keep + first, give + first, matte, count);
    }
  }

  // Columns first..last of a row and their mirrors keep the matte.
  void FillMatte(RowPointer dst, int first, int last) const {
    if (first > last) return;
    const UINT count = static_cast<UINT>(last - first + 1);
    PkMiscFillRow(dst + first * kPixelBytes, mattePixel->bytes, kPixelBytes, count);
    PkMiscFillRow(dst + (width - 1 - last) * kPixelBytes, mattePixel->bytes, kPixelBytes, count);
  }

  // The matte goes only where no run (nor its mirror) writes: the columns of the left half and
  // the middle between and around the runs, and their mirrors.
  void FillAroundRuns(RowPointer dst) const {
    int next = 0;
    for (int k = 0; k < runCount; ++k) {
      FillMatte(dst, next, runs[k].first - 1);
      next = runs[k].last + 1;
    }
    FillMatte(dst, next, (width - 1) / 2);
  }

  // Every run and its mirror (a middle column that is its own mirror is written twice with the
  // same value).
  void ApplyRow(RowPointer dst, const u8 FAR* src) const {
    for (int k = 0; k < runCount; ++k) {
      const ColumnRun& run = runs[k];
      const int count = run.last - run.first + 1;
      ApplyRun(dst, src, run.first, count, run.what);
      ApplyRun(dst, src, width - 1 - run.last, count, run.what);
    }
  }

  void FinishRow(i16 t) const {
    const i16 bottom = static_cast<i16>(height - 1 - t);
    RowPointer dstTop, dstBottom, srcTop, srcBottom;
    GetRowPair(Shell()->dstRows, t, bottom, &dstTop, &dstBottom);
    GetRowPair(Shell()->srcRows, t, bottom, &srcTop, &srcBottom);
    FillAroundRuns(dstTop);
    ApplyRow(dstTop, srcTop);
    if (bottom != t) {
      FillAroundRuns(dstBottom);
      ApplyRow(dstBottom, srcBottom);
    }
  }
};

// The radius (in pixels of rx or N) up to which the source stays unblended.
i16 InnerRadius(i16 softness, float halfSize) {
  return static_cast<i16>(static_cast<double>(100 - softness) * halfSize * kPerCent);
}

// Ellipse and circle: the half sizes, the squared radii and the terms of every row and column.
struct RoundShape {
  float rx, ry;
  double X, Y;
  i16 inner;
};

RoundShape RoundShapeOf(const RenderJob FAR* job, i16 softness, i16 shape) {
  RoundShape r;
  r.rx = static_cast<float>((job->width - 1) * 0.5);
  r.ry = static_cast<float>((job->height - 1) * 0.5);
  r.inner = InnerRadius(softness, r.rx);
  r.X = static_cast<double>(r.rx) * r.rx;
  r.Y = static_cast<double>(r.ry) * r.ry;
  if (shape == ShapeCircle) {
    r.X = r.Y = r.rx <= r.ry ? r.X : r.Y;
  }
  return r;
}

void RoundTerms(const RoundShape& r, WalkTerms& terms) {
  terms.firstRow = 1;
  terms.lastRow = static_cast<i16>(r.ry);
  terms.firstColumn = 1;
  terms.lastColumn = static_cast<i16>(r.rx);
  float dy = 1 - r.ry;
  for (i16 t = 1; t <= terms.lastRow; ++t, dy += 1) terms.rowTerm[t] = static_cast<double>(dy) * dy / r.Y;
  float dx = 1 - r.rx;
  for (i16 c = 1; c <= terms.lastColumn; ++c, dx += 1) {
    terms.columnTerm[c] = static_cast<double>(dx) * dx / r.X;
  }
}

// The weight of the source at table position f (0 <= f <= 100).
double TableWeight(const float FAR* table, float f) {
  const int k = static_cast<int>(f);
  const float fraction = f - static_cast<float>(k);
  return static_cast<double>(table[k]) * (1.0 - fraction) + static_cast<double>(table[k + 1]) * fraction;
}

// The weights of the band's columns first .. end - 1 of an elliptical row: r = sqrt(q) in
// single precision, the table at 100 r; keep w and give 1 - w.
void RoundBandWeightsPlain(const float FAR* table, const double* columnTerm, double ty, int first, int end,
                           double* keep, double* give) {
  for (int c = first; c < end; ++c) {
    const float radius = static_cast<float>(std::sqrt(columnTerm[c] + ty));
    const double w = TableWeight(table, static_cast<float>(100.0 * radius));
    keep[c] = w;
    give[c] = 1.0 - w;
  }
}

// Table entries k and k + 1 of four lanes, widened to double precision. Along a row the lanes'
// positions lie close together, so they mostly share one entry: then it is read once.
struct TableEntries {
  __m256d at, next;
};

__attribute__((target("avx2"), always_inline)) inline TableEntries EntriesAt(const float FAR* table, __m128i k) {
  const __m128i first = _mm_shuffle_epi32(k, 0);
  if (_mm_movemask_epi8(_mm_cmpeq_epi32(k, first)) == 0xFFFF) {
    const int i = _mm_cvtsi128_si32(k);
    return TableEntries{_mm256_set1_pd(static_cast<double>(table[i])),
                        _mm256_set1_pd(static_cast<double>(table[i + 1]))};
  }
  return TableEntries{_mm256_cvtps_pd(_mm_i32gather_ps(table, k, 4)),
                      _mm256_cvtps_pd(_mm_i32gather_ps(table + 1, k, 4))};
}

// The same weights four columns at a time in AVX2 lanes: each lane rounds as the plain form
// (the square root, the conversions to single precision and back, the table entries gathered).
__attribute__((target("avx2"))) void RoundBandWeightsAvx2(const float FAR* table, const double* columnTerm, double ty,
                                                          int first, int end, double* keep, double* give) {
  int c = first;
  const __m256d one = _mm256_set1_pd(1.0), hundred = _mm256_set1_pd(100.0), rowTerm = _mm256_set1_pd(ty);
  for (; c + 4 <= end; c += 4) {
    const __m256d q = _mm256_add_pd(_mm256_loadu_pd(columnTerm + c), rowTerm);
    const __m128 radius = _mm256_cvtpd_ps(_mm256_sqrt_pd(q));
    const __m128 f = _mm256_cvtpd_ps(_mm256_mul_pd(hundred, _mm256_cvtps_pd(radius)));
    const __m128i k = _mm_cvttps_epi32(f);
    const __m128 fraction = _mm_sub_ps(f, _mm_cvtepi32_ps(k));
    const TableEntries t = EntriesAt(table, k);
    const __m256d fr = _mm256_cvtps_pd(fraction);
    const __m256d w = _mm256_add_pd(_mm256_mul_pd(t.at, _mm256_sub_pd(one, fr)), _mm256_mul_pd(t.next, fr));
    _mm256_storeu_pd(keep + c, w);
    _mm256_storeu_pd(give + c, _mm256_sub_pd(one, w));
  }
  RoundBandWeightsPlain(table, columnTerm, ty, c, end, keep, give);
}

// The weights of the band's columns first .. end - 1 of a box row: d = max(du, dv), the table
// at 100 d / N.
void BoxBandWeightsPlain(const float FAR* table, const double* columnTerm, float dv, float n, int first, int end,
                         double* keep, double* give) {
  for (int c = first; c < end; ++c) {
    const float du = static_cast<float>(columnTerm[c]);
    const float d = du > dv ? du : dv;
    const double w = TableWeight(table, static_cast<float>(100.0 * d / n));
    keep[c] = w;
    give[c] = 1.0 - w;
  }
}

__attribute__((target("avx2"))) void BoxBandWeightsAvx2(const float FAR* table, const double* columnTerm, float dv,
                                                        float n, int first, int end, double* keep, double* give) {
  int c = first;
  const __m256d one = _mm256_set1_pd(1.0), hundred = _mm256_set1_pd(100.0);
  const __m256d size = _mm256_set1_pd(static_cast<double>(n));
  const __m128 rowOffset = _mm_set1_ps(dv);
  for (; c + 4 <= end; c += 4) {
    const __m128 du = _mm256_cvtpd_ps(_mm256_loadu_pd(columnTerm + c));
    // max(du, dv) as du > dv ? du : dv (the same for the values the walk has, none NaN).
    const __m128 d = _mm_max_ps(du, rowOffset);
    const __m128 f = _mm256_cvtpd_ps(_mm256_div_pd(_mm256_mul_pd(hundred, _mm256_cvtps_pd(d)), size));
    const __m128i k = _mm_cvttps_epi32(f);
    const __m128 fraction = _mm_sub_ps(f, _mm_cvtepi32_ps(k));
    const TableEntries t = EntriesAt(table, k);
    const __m256d fr = _mm256_cvtps_pd(fraction);
    const __m256d w = _mm256_add_pd(_mm256_mul_pd(t.at, _mm256_sub_pd(one, fr)), _mm256_mul_pd(t.next, fr));
    _mm256_storeu_pd(keep + c, w);
    _mm256_storeu_pd(give + c, _mm256_sub_pd(one, w));
  }
  BoxBandWeightsPlain(table, columnTerm, dv, n, c, end, keep, give);
}

// The first column of first..last (last + 1 for none) where `holds` does, for a test that holds
// on a tail of the columns.
template <class Test>
i16 FirstHolding(i16 first, i16 last, Test holds) {
  int lo = first - 1, hi = last + 1;  // holds(lo) false, holds(hi) true
  while (hi - lo > 1) {
    const int mid = lo + (hi - lo) / 2;
    (holds(static_cast<i16>(mid)) ? hi : lo) = mid;
  }
  return static_cast<i16>(hi);
}

// Along a row the visited columns run toward the centre, so q falls column by column (every
// step rounds monotonically): the columns outside the shape (q >= 1) come first, then the
// band, then the columns whose radius lies within the inner one. Only the band's columns are
// worked out one by one.
void VignetteApplyRoundRgb(QuarterWalk& walk, const RoundShape& r, const WalkTerms& terms, i16 t) {
  walk.BeginRow();
  const double ty = terms.rowTerm[t];
  auto q = [&](i16 c) { return terms.columnTerm[c] + ty; };
  auto radius = [&](i16 c) { return static_cast<float>(std::sqrt(q(c))); };
  auto copies = [&](i16 c) { return q(c) < 1 && static_cast<i32>(static_cast<double>(radius(c)) * r.rx) <= r.inner; };
  const i16 inside = FirstHolding(terms.firstColumn, terms.lastColumn, [&](i16 c) { return q(c) < 1; });
  const i16 copied = FirstHolding(inside, terms.lastColumn, copies);
  if (HasAvx2()) {
    RoundBandWeightsAvx2(walk.table, terms.columnTerm, ty, inside, copied, walk.keep, walk.give);
  } else {
    RoundBandWeightsPlain(walk.table, terms.columnTerm, ty, inside, copied, walk.keep, walk.give);
  }
  walk.PlanBlends(inside, copied);
  if (copied <= terms.lastColumn) walk.PlanCopies(copied, terms.lastColumn);
  walk.FinishRow(t);
}

// Square and rectangle: the margins, the reference half size and the terms of every row and
// column.
struct BoxShape {
  float hw, hh, n;
  i16 colMargin, rowMargin;
  i16 inner;
};

BoxShape BoxShapeOf(const RenderJob FAR* job, i16 softness, i16 shape) {
  BoxShape b;
  b.hw = static_cast<float>((job->width - 1) * 0.5);
  b.hh = static_cast<float>((job->height - 1) * 0.5);
  b.colMargin = 1;
  b.rowMargin = 1;
  b.n = b.hw;
  if (shape != ShapeRectangle) {
    // The square is as high as the picture (as wide, for a portrait picture) and centred.
    if (job->width >= job->height) {
      b.colMargin = static_cast<i16>(static_cast<double>(b.hw) - b.hh + 0.5);
      b.n = b.hh;
    } else {
      b.rowMargin = static_cast<i16>(static_cast<double>(b.hh) - b.hw + 0.5);
      b.n = b.hw;
    }
  }
  b.inner = InnerRadius(softness, b.n);
  return b;
}

void BoxTerms(const BoxShape& b, WalkTerms& terms) {
  terms.firstRow = b.rowMargin;
  terms.lastRow = static_cast<i16>(b.hh);
  terms.firstColumn = b.colMargin;
  terms.lastColumn = static_cast<i16>(b.hw);
  float dv = b.hw - b.colMargin;
  for (i16 t = b.rowMargin; t <= terms.lastRow; ++t) {
    if (dv < 0) dv += 1;
    terms.rowTerm[t] = dv;
    dv -= 1;
  }
  float du = b.hw - b.colMargin;
  for (i16 c = b.colMargin; c <= terms.lastColumn; ++c, du -= 1) terms.columnTerm[c] = du;
}

// Along a row d falls column by column: the band's columns come first, then those within the
// inner size.
void VignetteApplyBoxRgb(QuarterWalk& walk, const BoxShape& b, const WalkTerms& terms, i16 t) {
  walk.BeginRow();
  const float dv = static_cast<float>(terms.rowTerm[t]);
  auto d = [&](i16 c) {
    const float du = static_cast<float>(terms.columnTerm[c]);
    return du > dv ? du : dv;
  };
  const i16 copied = FirstHolding(terms.firstColumn, terms.lastColumn,
                                  [&](i16 c) { return static_cast<i32>(d(c)) <= b.inner; });
  if (HasAvx2()) {
    BoxBandWeightsAvx2(walk.table, terms.columnTerm, dv, b.n, terms.firstColumn, copied, walk.keep, walk.give);
  } else {
    BoxBandWeightsPlain(walk.table, terms.columnTerm, dv, b.n, terms.firstColumn, copied, walk.keep, walk.give);
  }
  walk.PlanBlends(terms.firstColumn, copied);
  if (copied <= terms.lastColumn) walk.PlanCopies(copied, terms.lastColumn);
  walk.FinishRow(t);
}

// The scratch of one render: the row and column terms, and for every band the plan of a row.
struct Scratch {
  HGLOBAL block;
  WalkTerms terms;
  int bands;
  double* plans;  // per band: keep and give (width entries each), then the runs
};

size_t PlanDoubles(const RenderJob FAR* job) {
  const size_t columns = static_cast<size_t>(job->width) / 2 + 1;
  const size_t runDoubles = (columns * sizeof(ColumnRun) + sizeof(double) - 1) / sizeof(double);
  return 2 * static_cast<size_t>(job->width) + runDoubles;
}

bool AllocateScratch(const RenderJob FAR* job, int bands, Scratch& s) {
  const size_t pairs = static_cast<size_t>(job->height) / 2 + 1;
  const size_t columns = static_cast<size_t>(job->width) / 2 + 1;
  const size_t total = (pairs + columns + static_cast<size_t>(bands) * PlanDoubles(job)) * sizeof(double);
  s.block = GlobalAlloc(GMEM_MOVEABLE, static_cast<DWORD>(total));
  if (s.block == 0) return false;
  double* base = static_cast<double*>(GlobalLock(s.block));
  if (base == nullptr) {
    GlobalFree(s.block);
    return false;
  }
  s.terms.rowTerm = base;
  s.terms.columnTerm = base + pairs;
  s.bands = bands;
  s.plans = base + pairs + columns;
  return true;
}

void FreeScratch(Scratch& s) {
  GlobalUnlock(s.block);
  GlobalFree(s.block);
}

// The walk of one band, with the band's own plan.
QuarterWalk WalkOfBand(const RenderJob FAR* job, const float FAR* table, const MattePixel& matte,
                       const Scratch& s, int band) {
  double* keep = s.plans + static_cast<size_t>(band) * PlanDoubles(job);
  double* give = keep + job->width;
  ColumnRun* runs = reinterpret_cast<ColumnRun*>(give + job->width);
  return QuarterWalk{table,        &matte, {double(matte.bytes[0]), double(matte.bytes[1]), double(matte.bytes[2])},
                     job->width,   job->height,
                     runs,         keep,
                     give,         0};
}

// Fills the picture with the matte and walks the quarter: row pair t (rows t and H - 1 - t)
// for t = 0 .. (H - 1) / 2, the matte written only where the walk leaves it. The row pairs are
// independent of each other and go in bands, each band writing its own pairs.
void VignetteDraw(const RenderJob FAR* job, const VignetteParams& params, const float FAR* table,
                  const MattePixel& matte, Scratch& s) {
  const bool round = params.shape == ShapeEllipse || params.shape == ShapeCircle;
  RoundShape roundShape{};
  BoxShape boxShape{};
  if (round) {
    roundShape = RoundShapeOf(job, params.softness, params.shape);
    RoundTerms(roundShape, s.terms);
  } else {
    boxShape = BoxShapeOf(job, params.softness, params.shape);
    BoxTerms(boxShape, s.terms);
  }
  // A picture one pixel wide or high has no inner rows or columns: nothing is visited (and a
  // squared radius of 0 is never divided by).
  const bool visits = s.terms.lastColumn >= 1 && s.terms.lastRow >= 1 && job->formatCode == FormatDirect;
  const int pairs = (job->height + 1) / 2;
  ForEachRowBand(pairs, s.bands, [&](int first, int count, int band) {
    QuarterWalk walk = WalkOfBand(job, table, matte, s, band);
    for (i16 t = static_cast<i16>(first); t < first + count; ++t) {
      // A visited row pair takes the matte around what the walk writes; the others are matte.
      if (!visits || t < s.terms.firstRow || t > s.terms.lastRow) {
        const i16 bottom = static_cast<i16>(job->height - 1 - t);
        VignetteFillMatte(job, Shell()->dstRows, &matte, t, 1);
        if (bottom != t) VignetteFillMatte(job, Shell()->dstRows, &matte, bottom, 1);
        continue;
      }
      if (round) {
        VignetteApplyRoundRgb(walk, roundShape, s.terms, t);
      } else {
        VignetteApplyBoxRgb(walk, boxShape, s.terms, t);
      }
    }
  });
}

StatusCode CALLBACK VignetteRender(RenderJob FAR* job) {
  const VignetteParams params = ReadParams(job->params);
  const i16 s = params.softness;
  if (!IsValidSoftness(s)) return kStatusSoftnessRange;
  const MattePixel matte = MakeMattePixel(params.matte);

  const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, kTableBytes);
  if (block == 0) return StatusNoMemory;
  float FAR* table = static_cast<float FAR*>(GlobalLock(block));
  if (table == nullptr) {
    GlobalFree(block);
    return StatusNoMemory;
  }
  Scratch scratch;
  if (!AllocateScratch(job, PlanRowBands((job->height + 1) / 2), scratch)) {
    GlobalUnlock(block);
    GlobalFree(block);
    return StatusNoMemory;
  }
  FillFalloffTable(table, s);
  VignetteDraw(job, params, table, matte, scratch);

  FreeScratch(scratch);
  GlobalUnlock(block);
  GlobalFree(block);
  return 0;
}

}  // namespace

const EffectDescriptor kEffect = {
    .library = "vignette",
    .defaultParams = &kDefaultParams,
    .dialogHook = VignetteDialogHook,
    .paneHook = EyedropperPaneHook,
    .interpolate = InterpolateWord,
    .render = VignetteRender,
};
