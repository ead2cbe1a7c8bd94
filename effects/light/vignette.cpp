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
#include <cstdint>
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
// The table as the walk reads it: its entries, then room for eight entries from any position.
constexpr int kWalkEntries = kTableEntries + 8;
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

// The source's weight w of a row's columns: as doubles for the blend in double precision, and as
// multiples of 2^-24 for the blend in fixed point. Column c takes entry c x step: with step 0
// every column takes entry 0, which then fills the first kSameWeightEntries entries.
struct ColumnWeights {
  double* keep;
  u32* keepFixed;
  int step;
};
constexpr int kSameWeightEntries = 8;

// ---- The blend in fixed point -----------------------------------------------------------------

// A blended byte is trunc(s w + m (1 - w)) in double precision (s the source byte, m the matte
// byte, w the source's weight), as BlendPixelsPlain works it out. The vector form reads it off a
// 32-bit integer instead. With W the weight w times 2^24 made whole (within 1 of it, whichever way
// it rounds) and G = 2^24 - W (within 1 + 2^-29 of 2^24 (1 - w) as the double 1 - w has it),
// a = s W + m G + 1024 = (s - m) W + m 2^24 + 1024 lies within 511 of 1024 + 2^24 v, v the
// double sum, which itself lies within 2^-43 of the exact sum (three roundings of values below
// 256). So 2^24 v lies strictly between a - 1535 and a - 513. Where the low 24 bits of a are 1535
// or more (the test takes 2048), v lies in [top, top + 1) for top = a >> 24, and the byte is top;
// where top is 0, v < 1 and the byte is 0. Any other sum (within 2^-13 of a whole number: about
// one byte in eight thousand, and a source byte equal to its matte byte, whose sum is that byte
// give or take a rounding) sends its group of pixels to the blend in double precision. a lies in
// 0 .. 255 x 2^24 + 1534 < 2^32, so the 32-bit lanes that work it out modulo 2^32 hold it.
constexpr double kFixedScale = 16777216.0;  // 2^24
constexpr u32 kFixedBias = 1024;
constexpr u32 kFixedDecided = 0x00FFF800;  // the low 24 bits from 2048 up

void StoreWeight(const ColumnWeights& w, int at, double weight) {
  w.keep[at] = weight;
  w.keepFixed[at] = static_cast<u32>(std::nearbyint(weight * kFixedScale));
}

// The weights of column c and of its mirror column.
void StoreMirroredWeight(const ColumnWeights& w, int c, int mirror, double weight) {
  StoreWeight(w, c, weight);
  StoreWeight(w, mirror, weight);
}

// Eight pixels (24 bytes) in three parts of eight 32-bit lanes: lane i of part j is byte
// 8 j + i, channel (8 j + i) % 3 of pixel (8 j + i) / 3.
struct FixedLanes {
  __m256i pixelOf[3];  // each lane's pixel
  __m256i matte[3];    // the matte byte m of each lane's channel
  __m256i base[3];     // m 2^24 + 1024
};

__attribute__((target("avx2"))) void MakeFixedLanes(const double matte[kPixelBytes], FixedLanes* out) {
  alignas(32) i32 pixel[3][8], channel[3][8], base[3][8];
  for (int j = 0; j < 3; ++j) {
    for (int i = 0; i < 8; ++i) {
      const u32 m = static_cast<u32>(matte[(8 * j + i) % kPixelBytes]);
      pixel[j][i] = (8 * j + i) / kPixelBytes;
      channel[j][i] = static_cast<i32>(m);
      base[j][i] = static_cast<i32>((m << 24) + kFixedBias);
    }
  }
  for (int j = 0; j < 3; ++j) {
    out->pixelOf[j] = _mm256_load_si256(reinterpret_cast<const __m256i*>(pixel[j]));
    out->matte[j] = _mm256_load_si256(reinterpret_cast<const __m256i*>(channel[j]));
    out->base[j] = _mm256_load_si256(reinterpret_cast<const __m256i*>(base[j]));
  }
}

// The matte's bytes as the blends take them.
struct BlendMatte {
  double bytes[kPixelBytes];
  bool anyZero;      // a byte is 0
  FixedLanes lanes;  // the bytes in the fixed-point lanes, made once where AVX2 runs
};

// The weights W of eight pixels spread over their bytes.
struct FixedGroup {
  __m256i keep[3];
};

__attribute__((target("avx2"), always_inline)) inline FixedGroup FixedGroupOf(const u32* keepFixed,
                                                                              const FixedLanes& lanes) {
  const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(keepFixed));
  FixedGroup t;
#pragma GCC unroll 3
  for (int j = 0; j < 3; ++j) t.keep[j] = _mm256_permutevar8x32_epi32(w, lanes.pixelOf[j]);
  return t;
}

// Whether the sums decide every byte. Only where the matte has a byte 0 can a top byte 0 with
// low bits under 2048 be more than a rare case: there it is taken as decided too.
template <bool ZeroMatteByte>
__attribute__((target("avx2"), always_inline)) inline bool AllDecided(const __m256i a[3]) {
  const __m256i zero = _mm256_setzero_si256();
  if (!ZeroMatteByte) {
    const __m256i low = _mm256_set1_epi32(kFixedDecided);
    const __m256i least = _mm256_min_epu32(_mm256_min_epu32(_mm256_and_si256(a[0], low), _mm256_and_si256(a[1], low)),
                                           _mm256_and_si256(a[2], low));
    return _mm256_movemask_epi8(_mm256_cmpeq_epi32(least, zero)) == 0;
  }
  // Open: bits 11..23 clear and the top byte not, so that of the bytes of a & ~2047 exactly the
  // low three are 0.
  const __m256i high = _mm256_set1_epi32(static_cast<i32>(0xFFFFF800u));
  const __m256i lowThree = _mm256_set1_epi32(0x00FFFFFF);
  __m256i open = zero;
#pragma GCC unroll 3
  for (int j = 0; j < 3; ++j) {
    const __m256i zeroBytes = _mm256_cmpeq_epi8(_mm256_and_si256(a[j], high), zero);
    open = _mm256_or_si256(open, _mm256_cmpeq_epi32(zeroBytes, lowThree));
  }
  return _mm256_testz_si256(open, open) != 0;
}

// The top bytes of the three parts' lanes in order: 24 bytes, then 8 zero bytes.
__attribute__((target("avx2"), always_inline)) inline __m256i TopBytes(const __m256i a[3]) {
  const __m256i pick0 = _mm256_setr_epi8(3, 7, 11, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,  //
                                         3, 7, 11, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m256i pick1 = _mm256_setr_epi8(-1, -1, -1, -1, 3, 7, 11, 15, -1, -1, -1, -1, -1, -1, -1, -1,  //
                                         -1, -1, -1, -1, 3, 7, 11, 15, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m256i pick2 = _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, 3, 7, 11, 15, -1, -1, -1, -1,  //
                                         -1, -1, -1, -1, -1, -1, -1, -1, 3, 7, 11, 15, -1, -1, -1, -1);
  const __m256i both = _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(a[0], pick0), _mm256_shuffle_epi8(a[1], pick1)),
                                       _mm256_shuffle_epi8(a[2], pick2));
  return _mm256_permutevar8x32_epi32(both, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}

// Eight pixels of one row; false (nothing written) where a byte is left open. `wide` lets the
// store reach 8 bytes past the group, which are written again after it.
template <bool ZeroMatteByte>
__attribute__((target("avx2"), always_inline)) inline bool BlendGroupFixed(u8 FAR* dst, const u8 FAR* src,
                                                                           const FixedGroup& t, const FixedLanes& lanes,
                                                                           bool wide) {
  __m256i a[3];
#pragma GCC unroll 3
  for (int j = 0; j < 3; ++j) {
    const __m256i s = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + 8 * j)));
    a[j] = _mm256_add_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(s, lanes.matte[j]), t.keep[j]), lanes.base[j]);
  }
  if (!AllDecided<ZeroMatteByte>(a)) return false;
  const __m256i bytes = TopBytes(a);
  if (wide) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), bytes);
  } else {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm256_castsi256_si128(bytes));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + 16), _mm256_extracti128_si256(bytes, 1));
  }
  return true;
}

// The rows of a pair that a run writes: one, or a row and its mirror row.
struct PairRows {
  RowPointer dst[2];
  const u8 FAR* src[2];
  int count;
};

// Pixels first .. first + count - 1 of a row blended in double precision, the matte's weight
// 1 - w worked out beside each w.
constexpr int kExactChunk = 64;

void BlendExact(u8 FAR* dst, const u8 FAR* src, const double* keep, int count, const double matte[3]) {
  double give[kExactChunk];
  for (int k = 0; k < count; ++k) give[k] = 1.0 - keep[k];
  BlendPixels(dst, src, keep, give, matte, count);
}

// Columns first .. first + count - 1 of the rows, blended in double precision.
void BlendRunExact(const PairRows& rows, int first, int count, const ColumnWeights& w, const double matte[3]) {
  const int chunk = w.step != 0 ? kExactChunk : kSameWeightEntries;
  for (int r = 0; r < rows.count; ++r) {
    for (int x = 0; x < count; x += chunk) {
      const int n = count - x < chunk ? count - x : chunk;
      BlendExact(rows.dst[r] + (first + x) * kPixelBytes, rows.src[r] + (first + x) * kPixelBytes,
                 w.keep + (first + x) * w.step, n, matte);
    }
  }
}

// The same bytes in fixed point, eight pixels of both rows at a time with their weights spread
// over the bytes once. The groups go in stretches of up to 64; the groups a stretch leaves open
// are blended in double precision after it, so that no call interrupts the vector loop.
constexpr int kStretchGroups = 64;

template <bool ZeroMatteByte, bool SameWeights>
__attribute__((target("avx2"))) void BlendRunFixedAvx2(const PairRows& rows, int first, int count,
                                                       const ColumnWeights& w, const BlendMatte& blend) {
  const double* const matte = blend.bytes;
  const FixedLanes lanes = blend.lanes;
  FixedGroup same{};
  if constexpr (SameWeights) same = FixedGroupOf(w.keepFixed, lanes);
  const bool two = rows.count == 2;
  u8 FAR* const dst0 = rows.dst[0] + first * kPixelBytes;
  u8 FAR* const dst1 = rows.dst[1] + first * kPixelBytes;
  const u8 FAR* const src0 = rows.src[0] + first * kPixelBytes;
  const u8 FAR* const src1 = rows.src[1] + first * kPixelBytes;
  const u32* const keepFixed = w.keepFixed + first;
  const int groups = count / 8;
  for (int from = 0; from < groups; from += kStretchGroups) {
    const int to = groups - from < kStretchGroups ? groups : from + kStretchGroups;
    uint64_t open0 = 0, open1 = 0;
    for (int g = from; g < to; ++g) {
      const int x = 8 * g;
      const FixedGroup t = SameWeights ? same : FixedGroupOf(keepFixed + x, lanes);
      const bool wide = x + 11 <= count;
      const uint64_t bit = uint64_t{1} << (g - from);
      const int at = x * kPixelBytes;
      if (!BlendGroupFixed<ZeroMatteByte>(dst0 + at, src0 + at, t, lanes, wide)) open0 |= bit;
      if (two && !BlendGroupFixed<ZeroMatteByte>(dst1 + at, src1 + at, t, lanes, wide)) open1 |= bit;
    }
    for (int r = 0; r < 2; ++r) {
      for (uint64_t open = r == 0 ? open0 : open1; open != 0; open &= open - 1) {
        const int x = 8 * (from + __builtin_ctzll(open));
        const int at = x * kPixelBytes;
        BlendExact((r == 0 ? dst0 : dst1) + at, (r == 0 ? src0 : src1) + at, w.keep + (SameWeights ? 0 : first + x), 8,
                   matte);
      }
    }
  }
  if (8 * groups < count) BlendRunExact(rows, first + 8 * groups, count - 8 * groups, w, matte);
}

void BlendRun(const PairRows& rows, int first, int count, const ColumnWeights& w, const BlendMatte& matte) {
  if (!HasAvx2()) {
    BlendRunExact(rows, first, count, w, matte.bytes);
    return;
  }
  typedef void (*Form)(const PairRows&, int, int, const ColumnWeights&, const BlendMatte&);
  static constexpr Form kForms[2][2] = {{&BlendRunFixedAvx2<false, false>, &BlendRunFixedAvx2<false, true>},
                                        {&BlendRunFixedAvx2<true, false>, &BlendRunFixedAvx2<true, true>}};
  kForms[matte.anyZero][w.step == 0](rows, first, count, w, matte);
}

// ---- The quarter walk -------------------------------------------------------------------------

// A run of visited columns first..last with the same decision, and for a blend the weights it
// takes (which hold the mirror columns' weights too).
struct ColumnRun {
  i16 first, last;
  PixelPlan what;
  const ColumnWeights* weights;
};

// One pair of mirrored rows, planned once and applied to both rows: the runs of visited columns
// that copy or blend (the others keep the matte).
struct QuarterWalk {
  const float FAR* table;
  const MattePixel FAR* mattePixel;
  BlendMatte matte;
  i16 width, height;
  ColumnRun* runs;
  ColumnWeights own;  // the band's own weights: per column, or one for all
  int runCount;

  void BeginRow() { runCount = 0; }

  // Columns first .. end - 1 (and their mirrors) blend with the weights w.
  void PlanBlends(i16 first, i16 end, const ColumnWeights* w) {
    if (first >= end) return;
    runs[runCount++] = ColumnRun{first, static_cast<i16>(end - 1), BlendSource, w};
  }

  // Columns first..last (and their mirrors) copy their source pixels.
  void PlanCopies(i16 first, i16 last) {
    if (runCount > 0 && runs[runCount - 1].what == CopySource && runs[runCount - 1].last == first - 1) {
      runs[runCount - 1].last = last;
    } else {
      runs[runCount++] = ColumnRun{first, last, CopySource, nullptr};
    }
  }

  void ApplyRun(const PairRows& rows, int first, int count, const ColumnRun& run) const {
    if (run.what == CopySource) {
      const int offset = first * kPixelBytes;
      for (int r = 0; r < rows.count; ++r) {
        std::memcpy(rows.dst[r] + offset, rows.src[r] + offset, static_cast<size_t>(count) * kPixelBytes);
      }
    } else {
      BlendRun(rows, first, count, *run.weights, matte);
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
  void ApplyRow(const PairRows& rows) const {
    for (int k = 0; k < runCount; ++k) {
      const ColumnRun& run = runs[k];
      const int count = run.last - run.first + 1;
      ApplyRun(rows, run.first, count, run);
      ApplyRun(rows, width - 1 - run.last, count, run);
    }
  }

  void FinishRow(i16 t) const {
    const i16 bottom = static_cast<i16>(height - 1 - t);
    RowPointer dstTop, dstBottom, srcTop, srcBottom;
    GetRowPair(Shell()->dstRows, t, bottom, &dstTop, &dstBottom);
    GetRowPair(Shell()->srcRows, t, bottom, &srcTop, &srcBottom);
    FillAroundRuns(dstTop);
    if (bottom != t) FillAroundRuns(dstBottom);
    ApplyRow(PairRows{{dstTop, dstBottom}, {srcTop, srcBottom}, bottom != t ? 2 : 1});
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
// single precision, the table at 100 r; the mirror columns (width - 1 - c) take them too.
void RoundBandWeightsPlain(const float FAR* table, const double* columnTerm, double ty, int first, int end,
                           int width, const ColumnWeights& w) {
  for (int c = first; c < end; ++c) {
    const float radius = static_cast<float>(std::sqrt(columnTerm[c] + ty));
    StoreMirroredWeight(w, c, width - 1 - c, TableWeight(table, static_cast<float>(100.0 * radius)));
  }
}

// Table entries k and k + 1 of eight lanes. Along a row the lanes' positions lie close together,
// so that all the entries they need lie among the eight from the last lane's k (the lowest, as
// the positions fall toward the centre): then a permute picks them; elsewhere (small pictures)
// they are gathered. `entries` is the table with room for eight entries from any k.
struct TableEntries {
  __m256 at, next;
};

__attribute__((target("avx2"), always_inline)) inline TableEntries EntriesAt(const float* entries, __m256i k) {
  const int base = _mm256_extract_epi32(k, 7);
  const __m256i index = _mm256_sub_epi32(k, _mm256_set1_epi32(base));
  const __m256i nextIndex = _mm256_add_epi32(index, _mm256_set1_epi32(1));
  // 0 <= index <= 6, so that index + 1 lies among the eight too.
  const __m256i inWindow = _mm256_cmpeq_epi32(_mm256_min_epu32(index, _mm256_set1_epi32(6)), index);
  if (_mm256_movemask_epi8(inWindow) == -1) {
    const __m256 window = _mm256_loadu_ps(entries + base);
    return TableEntries{_mm256_permutevar8x32_ps(window, index), _mm256_permutevar8x32_ps(window, nextIndex)};
  }
  return TableEntries{_mm256_i32gather_ps(entries, k, 4), _mm256_i32gather_ps(entries + 1, k, 4)};
}

__attribute__((target("avx2"), always_inline)) inline void StoreFour(double* keep, u32* keepFixed, int at, __m256d w,
                                                                     __m128i wFixed) {
  _mm256_storeu_pd(keep + at, w);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(keepFixed + at), wFixed);
}

// Four columns' weights from their entries and fractions (w = entry k (1 - fr) + entry k+1 fr in
// double precision), stored for columns at .. at + 3 and, in the opposite order, for their mirror
// columns width - 4 - at .. width - 1 - at.
__attribute__((target("avx2"), always_inline)) inline void StoreFourWeights(double* keep, u32* keepFixed, int at,
                                                                            int width, __m128 entry, __m128 next,
                                                                            __m128 fraction) {
  const __m256d one = _mm256_set1_pd(1.0);
  const __m256d fr = _mm256_cvtps_pd(fraction);
  const __m256d w = _mm256_add_pd(_mm256_mul_pd(_mm256_cvtps_pd(entry), _mm256_sub_pd(one, fr)),
                                  _mm256_mul_pd(_mm256_cvtps_pd(next), fr));
  const __m128i wFixed = _mm256_cvtpd_epi32(_mm256_mul_pd(w, _mm256_set1_pd(kFixedScale)));
  StoreFour(keep, keepFixed, at, w, wFixed);
  StoreFour(keep, keepFixed, width - 4 - at, _mm256_permute4x64_pd(w, 0x1B), _mm_shuffle_epi32(wFixed, 0x1B));
}

// The table positions 100 r of four columns, r = sqrt(q) in single precision.
__attribute__((target("avx2"), always_inline)) inline __m128 RoundPositions(const double* columnTerm, __m256d rowTerm) {
  const __m256d q = _mm256_add_pd(_mm256_loadu_pd(columnTerm), rowTerm);
  const __m128 radius = _mm256_cvtpd_ps(_mm256_sqrt_pd(q));
  return _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_set1_pd(100.0), _mm256_cvtps_pd(radius)));
}

// The same weights eight columns at a time in AVX2 lanes: each lane rounds as the plain form
// (the square root, the conversions to single precision and back, the sums of products).
__attribute__((target("avx2"))) void RoundBandWeightsAvx2(const float* entries, const double* columnTerm, double ty,
                                                          int first, int end, int width, const ColumnWeights& weights) {
  const __m256d rowTerm = _mm256_set1_pd(ty);
  double* const keep = weights.keep;
  u32* const keepFixed = weights.keepFixed;
  int c = first;
  for (; c + 8 <= end; c += 8) {
    const __m256 f = _mm256_set_m128(RoundPositions(columnTerm + c + 4, rowTerm), RoundPositions(columnTerm + c, rowTerm));
    const __m256i k = _mm256_cvttps_epi32(f);
    const __m256 fraction = _mm256_sub_ps(f, _mm256_cvtepi32_ps(k));
    const TableEntries t = EntriesAt(entries, k);
    StoreFourWeights(keep, keepFixed, c, width, _mm256_castps256_ps128(t.at), _mm256_castps256_ps128(t.next),
                     _mm256_castps256_ps128(fraction));
    StoreFourWeights(keep, keepFixed, c + 4, width, _mm256_extractf128_ps(t.at, 1), _mm256_extractf128_ps(t.next, 1),
                     _mm256_extractf128_ps(fraction, 1));
  }
  RoundBandWeightsPlain(entries, columnTerm, ty, c, end, width, weights);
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
    RoundBandWeightsAvx2(walk.table, terms.columnTerm, ty, inside, copied, walk.width, walk.own);
  } else {
    RoundBandWeightsPlain(walk.table, terms.columnTerm, ty, inside, copied, walk.width, walk.own);
  }
  walk.PlanBlends(inside, copied, &walk.own);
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

// The weight of the source at distance d of the box's edge: the table at 100 d / N.
double BoxWeight(const float FAR* table, float d, float n) {
  return TableWeight(table, static_cast<float>(100.0 * d / n));
}

// In a box the distance is d = max(du, dv): the column's du where it is the larger, the row's dv
// elsewhere, so the weights of every column (taken where du decides) are worked out once per
// render, for the mirror columns too.
void BoxColumnWeights(const float FAR* table, const BoxShape& b, const WalkTerms& terms, i16 width,
                      const ColumnWeights& w) {
  for (i16 c = terms.firstColumn; c <= terms.lastColumn; ++c) {
    StoreMirroredWeight(w, c, width - 1 - c, BoxWeight(table, static_cast<float>(terms.columnTerm[c]), b.n));
  }
}

// Along a row d falls column by column: the band's columns come first, then those within the
// inner size. Of the band, the columns whose du exceeds the row's dv (a head of the row) take
// the column weights, the others the row's one weight.
void VignetteApplyBoxRgb(QuarterWalk& walk, const BoxShape& b, const WalkTerms& terms, const ColumnWeights& columns,
                         i16 t) {
  walk.BeginRow();
  const float dv = static_cast<float>(terms.rowTerm[t]);
  auto du = [&](i16 c) { return static_cast<float>(terms.columnTerm[c]); };
  auto d = [&](i16 c) { return du(c) > dv ? du(c) : dv; };
  const i16 copied = FirstHolding(terms.firstColumn, terms.lastColumn,
                                  [&](i16 c) { return static_cast<i32>(d(c)) <= b.inner; });
  const i16 rowDecides = FirstHolding(terms.firstColumn, terms.lastColumn, [&](i16 c) { return !(du(c) > dv); });
  walk.PlanBlends(terms.firstColumn, rowDecides < copied ? rowDecides : copied, &columns);
  if (rowDecides < copied) {
    StoreWeight(walk.own, 0, BoxWeight(walk.table, dv, b.n));
    for (int k = 1; k < kSameWeightEntries; ++k) StoreWeight(walk.own, k, walk.own.keep[0]);
    walk.PlanBlends(rowDecides, copied, &walk.own);
  }
  if (copied <= terms.lastColumn) walk.PlanCopies(copied, terms.lastColumn);
  walk.FinishRow(t);
}

// The scratch of one render: the row and column terms, a box's column weights, and for every
// band its own weights and the plan of a row.
struct Scratch {
  HGLOBAL block;
  WalkTerms terms;
  ColumnWeights columns;
  int bands;
  u8* plans;
};

// The bytes of weights for `entries` columns, kept 8-byte aligned.
size_t WeightBytesOf(size_t entries) {
  const size_t bytes = entries * (sizeof(double) + sizeof(u32));
  return (bytes + sizeof(double) - 1) / sizeof(double) * sizeof(double);
}

// Weights for `entries` columns, carved out of a block.
ColumnWeights CarveWeights(u8*& at, size_t entries, int step) {
  ColumnWeights w;
  w.keep = reinterpret_cast<double*>(at);
  w.keepFixed = reinterpret_cast<u32*>(w.keep + entries);
  w.step = step;
  at += WeightBytesOf(entries);
  return w;
}

size_t WeightEntries(const RenderJob FAR* job) {
  return static_cast<size_t>(job->width < kSameWeightEntries ? kSameWeightEntries : job->width);
}

// Weights for every column.
size_t WeightBytes(const RenderJob FAR* job) { return WeightBytesOf(WeightEntries(job)); }

size_t RunBytes(const RenderJob FAR* job) {
  const size_t columns = static_cast<size_t>(job->width) / 2 + 1;
  return (columns * sizeof(ColumnRun) + sizeof(double) - 1) / sizeof(double) * sizeof(double);
}

size_t PlanBytes(const RenderJob FAR* job) {
  return WeightBytes(job) + RunBytes(job);
}

bool AllocateScratch(const RenderJob FAR* job, int bands, Scratch& s) {
  const size_t pairs = static_cast<size_t>(job->height) / 2 + 1;
  const size_t columns = static_cast<size_t>(job->width) / 2 + 1;
  const size_t total = (pairs + columns) * sizeof(double) + WeightBytes(job) +
                       static_cast<size_t>(bands) * PlanBytes(job);
  s.block = GlobalAlloc(GMEM_MOVEABLE, static_cast<DWORD>(total));
  if (s.block == 0) return false;
  u8* base = static_cast<u8*>(GlobalLock(s.block));
  if (base == nullptr) {
    GlobalFree(s.block);
    return false;
  }
  s.terms.rowTerm = reinterpret_cast<double*>(base);
  s.terms.columnTerm = s.terms.rowTerm + pairs;
  u8* at = reinterpret_cast<u8*>(s.terms.columnTerm + columns);
  s.columns = CarveWeights(at, WeightEntries(job), 1);
  s.bands = bands;
  s.plans = at;
  return true;
}

void FreeScratch(Scratch& s) {
  GlobalUnlock(s.block);
  GlobalFree(s.block);
}

// The walk of one band, with the band's own plan: its weights per column (ellipse and circle)
// or one weight for all (square and rectangle).
QuarterWalk WalkOfBand(const RenderJob FAR* job, const float FAR* table, const MattePixel& matte, bool round,
                       const Scratch& s, int band) {
  u8* at = s.plans + static_cast<size_t>(band) * PlanBytes(job);
  const ColumnWeights own = CarveWeights(at, WeightEntries(job), round ? 1 : 0);
  ColumnRun* runs = reinterpret_cast<ColumnRun*>(at);
  BlendMatte blend{{double(matte.bytes[0]), double(matte.bytes[1]), double(matte.bytes[2])},
                   matte.bytes[0] == 0 || matte.bytes[1] == 0 || matte.bytes[2] == 0,
                   {}};
  if (HasAvx2()) MakeFixedLanes(blend.bytes, &blend.lanes);
  return QuarterWalk{table, &matte, blend, job->width, job->height, runs, own, 0};
}

// Fills the picture with the matte and walks the quarter: row pair t (rows t and H - 1 - t)
// for t = 0 .. (H - 1) / 2, the matte written only where the walk leaves it. The row pairs are
// independent of each other and go in bands, each band writing its own pairs.
void VignetteDraw(const RenderJob FAR* job, const VignetteParams& params, const float FAR* table,
                  const MattePixel& matte, Scratch& s) {
  const bool round = params.shape == ShapeEllipse || params.shape == ShapeCircle;
  float entries[kWalkEntries] = {};
  std::memcpy(entries, table, kTableBytes);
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
  if (visits && !round) BoxColumnWeights(entries, boxShape, s.terms, job->width, s.columns);
  const int pairs = (job->height + 1) / 2;
  ForEachRowBand(pairs, s.bands, [&](int first, int count, int band) {
    QuarterWalk walk = WalkOfBand(job, entries, matte, round, s, band);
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
        VignetteApplyBoxRgb(walk, boxShape, s.terms, s.columns, t);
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
  // From here every pixel byte of every row is written: the matte, or the walk's copies and
  // blends over it.
  ClaimDestination(job);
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
    .claimsDestination = true,
};
