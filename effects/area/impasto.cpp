// Oil Paint: stretches the contrast of every byte into a scratch picture, scatters the pixels
// randomly within a square of radius `stroke`, takes the 3 x 3 median of every byte position,
// scatters again with half the radius and blends the result with the source by `level` per cent.
#include <cstddef>
#include <cstring>
#include <initializer_list>

#include "area_common.h"
#include "hostlibs/pk3dui.h"

namespace {

// ---- Parameter block ------------------------------------------------------------------------

#pragma pack(push, 1)
struct ImpastoParams {
  i16 stroke;  // 0..10
  i16 level;   // 0..100
};
#pragma pack(pop)
static_assert(sizeof(ImpastoParams) == 4);
static_assert(offsetof(ImpastoParams, stroke) == 0);
static_assert(offsetof(ImpastoParams, level) == 2);

// ---- Defaults and constants -------------------------------------------------------------------

constexpr ImpastoParams kDefaultParams{5, 50};

constexpr i16 kBlockSize = 4;
constexpr u16 kStrokeWord = 0;
constexpr u16 kLevelWord = 1;
constexpr i16 kMinStroke = 0;
constexpr i16 kMaxStroke = 10;
constexpr i16 kMinLevel = 0;
constexpr i16 kMaxLevel = 100;
// "The stroke must be within the range (0..10)." and "The level must be within the range (0..100)."
constexpr StatusCode kStrokeOutOfRange = IDS_FIRST_RANGE_MESSAGE;
constexpr StatusCode kLevelOutOfRange = IDS_FIRST_RANGE_MESSAGE + 1;

enum : u16 {
  IDC_STROKE_EDIT = 210,
  IDC_LEVEL_EDIT = 211,
  IDC_STROKE_SLIDER = 260,
  IDC_LEVEL_SLIDER = 261,
  IDC_STROKE_SPIN = 270,
  IDC_LEVEL_SPIN = 271,
};

constexpr i16 kPixelBytes = 3;
// Contrast stretch: bytes up to 50 go to 0, from 205 to 255, between them linearly by 255 / 155;
// then everything is lifted by 15 (at most 255).
constexpr int kStretchLow = 50;
constexpr int kStretchHigh = 205;
constexpr double kStretchSlope = 1.6451612903225807;
constexpr int kStretchLift = 15;

// ---- Pseudo-random numbers --------------------------------------------------------------------

u32 randomState = 0;

void SeedRandom(u32 seed) { randomState = seed; }

// Bits 16 to 30 of the next state: 0..32767.
u16 NextRandom() {
  randomState = randomState * 214013u + 2531011u;
  return static_cast<u16>((randomState >> 16) & 0x7FFF);
}

// ---- Scratch picture --------------------------------------------------------------------------

// One block of row pointers and one block per row of 3 x (width + 1) bytes, all locked.
struct ScratchPicture {
  HGLOBAL tableHandle;
  u8 FAR* FAR* rows;
  i16 height;
};

void FreeScratchRows(ScratchPicture& scratch, i16 taken) {
  for (i16 y = static_cast<i16>(taken - 1); y >= 0; --y) {
    const HGLOBAL handle = GlobalHandle(scratch.rows[y]);
    GlobalUnlock(handle);
    GlobalFree(handle);
  }
  GlobalUnlock(scratch.tableHandle);
  GlobalFree(scratch.tableHandle);
}

// 0 when every block was had; 2 (with everything taken so far given back) when one was not.
StatusCode OpenScratchPicture(ScratchPicture& scratch, i16 width, i16 height) {
  scratch.height = height;
  const DWORD tableBytes = static_cast<DWORD>(height) * sizeof(u8 FAR*);
  scratch.tableHandle = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, tableBytes);
  if (scratch.tableHandle == 0) return StatusNoMemory;
  scratch.rows = static_cast<u8 FAR* FAR*>(GlobalLock(scratch.tableHandle));
  if (scratch.rows == nullptr) {
    GlobalFree(scratch.tableHandle);
    return StatusNoMemory;
  }
  const DWORD rowBytes = static_cast<DWORD>(kPixelBytes) * (static_cast<DWORD>(width) + 1);
  for (i16 y = 0; y < height; ++y) {
    const HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, rowBytes);
    u8 FAR* row = handle != 0 ? static_cast<u8 FAR*>(GlobalLock(handle)) : nullptr;
    if (row == nullptr) {
      if (handle != 0) GlobalFree(handle);
      FreeScratchRows(scratch, y);
      return StatusNoMemory;
    }
    scratch.rows[y] = row;
  }
  return 0;
}

void CloseScratchPicture(ScratchPicture& scratch) { FreeScratchRows(scratch, scratch.height); }

// ---- Render steps -----------------------------------------------------------------------------

u8 StretchByte(u8 v) {
  int s;
  if (v >= kStretchHigh) {
    s = 255;
  } else if (v <= kStretchLow) {
    s = 0;
  } else {
    s = static_cast<int>((v - kStretchLow) * kStretchSlope);
  }
  const int lifted = s + kStretchLift;
  return static_cast<u8>(lifted > 255 ? 255 : lifted);
}

void StretchIntoScratch(const RenderJob& job, const ScratchPicture& scratch) {
  const RowTable src = Shell()->srcRows;
  const i16 rowBytes = static_cast<i16>(job.width * kPixelBytes);
  for (i16 y = 0; y < job.height; ++y) {
    const RowPointer in = GetRowPointer(src, y);
    u8 FAR* out = scratch.rows[y];
    for (i16 b = 0; b < rowBytes; ++b) out[b] = StretchByte(in[b]);
  }
}

// Each pixel of `to` takes a pixel of `from` up to `radius` away in each direction; an offset
// above or left of the picture takes row or column 0, one below or right of it the pixel's own.
template <typename FromRow, typename ToRow>
void Scatter(i16 width, i16 height, i16 radius, FromRow fromRow, ToRow toRow) {
  const u16 span = static_cast<u16>(2 * radius + 1);
  for (i16 y = 0; y < height; ++y) {
    u8 FAR* out = toRow(y);
    for (i16 x = 0; x < width; ++x) {
      const i16 dx = static_cast<i16>(NextRandom() % span - radius);
      const i16 dy = static_cast<i16>(NextRandom() % span - radius);
      i16 sx = static_cast<i16>(x + dx);
      i16 sy = static_cast<i16>(y + dy);
      if (sy < 0) sy = 0;
      if (sy > height - 1) sy = y;
      if (sx < 0) sx = 0;
      if (sx > width - 1) sx = x;
      const u8 FAR* in = fromRow(sy) + sx * kPixelBytes;
      std::memcpy(out + x * kPixelBytes, in, kPixelBytes);
    }
  }
}

// The 5th of nine values: an exchange sort of a copy into descending order, element 4.
u8 MedianOfNine(const u8 (&values)[9]) {
  u8 sorted[9];
  std::memcpy(sorted, values, sizeof sorted);
  for (int i = 0; i < 8; ++i)
    for (int j = i + 1; j < 9; ++j)
      if (sorted[j] > sorted[i]) {
        const u8 t = sorted[i];
        sorted[i] = sorted[j];
        sorted[j] = t;
      }
  return sorted[4];
}

// One inner row of the median: per byte position a 3 x 3 window moving one column per pixel.
void MedianRow(const RowPointer (&rows)[3], u8 FAR* out, i16 width) {
  std::memcpy(out, rows[1], kPixelBytes);
  std::memcpy(out + (width - 1) * kPixelBytes, rows[1] + (width - 1) * kPixelBytes, kPixelBytes);
  // A row of one or two pixels has no inner pixel; its window would reach past the row.
  if (width < 3) return;
  for (i16 c = 0; c < kPixelBytes; ++c) {
    u8 window[9];  // column k of the window at 3k .. 3k + 2, rows top to bottom
    for (int k = 0; k < 2; ++k)
      for (int r = 0; r < 3; ++r) window[3 * (k + 1) + r] = rows[r][k * kPixelBytes + c];
    for (i16 x = 1; x < width - 1; ++x) {
      std::memmove(window, window + 3, 6);
      for (int r = 0; r < 3; ++r) window[6 + r] = rows[r][(x + 1) * kPixelBytes + c];
      out[x * kPixelBytes + c] = MedianOfNine(window);
    }
  }
}

void MedianIntoScratch(const RenderJob& job, const ScratchPicture& scratch) {
  const RowTable dst = Shell()->dstRows;
  const i16 rowBytes = static_cast<i16>(job.width * kPixelBytes);
  for (i16 y = 0; y < job.height; ++y) {
    if (y == 0 || y == job.height - 1) {
      std::memcpy(scratch.rows[y], GetRowPointer(dst, y), static_cast<size_t>(rowBytes));
      continue;
    }
    const RowPointer rows[3] = {GetRowPointer(dst, static_cast<i16>(y - 1)), GetRowPointer(dst, y),
                                GetRowPointer(dst, static_cast<i16>(y + 1))};
    MedianRow(rows, scratch.rows[y], job.width);
  }
}

void BlendWithSource(const RenderJob& job, i16 level) {
  const RowTable src = Shell()->srcRows;
  const RowTable dst = Shell()->dstRows;
  const i16 rowBytes = static_cast<i16>(job.width * kPixelBytes);
  const u32 painted = static_cast<u32>(level);
  const u32 kept = static_cast<u32>(100 - level);
  for (i16 y = 0; y < job.height; ++y) {
    const RowPointer in = GetRowPointer(src, y);
    const RowPointer out = GetRowPointer(dst, y);
    for (i16 b = 0; b < rowBytes; ++b) out[b] = static_cast<u8>((painted * out[b] + kept * in[b]) / 100);
  }
}

// ---- Render -------------------------------------------------------------------------------------

StatusCode CALLBACK ImpastoRender(RenderJob FAR* job) {
  const i16 stroke = ReadBlockWord(job->params, kStrokeWord);
  const i16 level = ReadBlockWord(job->params, kLevelWord);
  if (stroke < kMinStroke || stroke > kMaxStroke) return kStrokeOutOfRange;
  if (level < kMinLevel || level > kMaxLevel) return kLevelOutOfRange;
  SeedRandom(GetCalendarSeconds() & 0xFFFF);
  if (job->width <= 0 || job->height <= 0) return 0;

  ScratchPicture scratch{};
  const StatusCode opened = OpenScratchPicture(scratch, job->width, job->height);
  if (opened != 0) return opened;

  const RowTable dst = Shell()->dstRows;
  const auto scratchRow = [&scratch](i16 y) { return scratch.rows[y]; };
  const auto destRow = [dst](i16 y) { return GetRowPointer(dst, y); };
  StretchIntoScratch(*job, scratch);
  Scatter(job->width, job->height, stroke, scratchRow, destRow);
  MedianIntoScratch(*job, scratch);
  Scatter(job->width, job->height, static_cast<i16>(stroke / 2), scratchRow, destRow);
  BlendWithSource(*job, level);

  CloseScratchPicture(scratch);
  return 0;
}

// ---- Interpolation ------------------------------------------------------------------------------

// As InterpolateWordRounded, for each word: an increase rounded half up, a decrease truncated
// toward the Start value.
i16 InterpolateRounded(i16 start, i16 end, long double fraction) {
  const i16 difference = static_cast<i16>(end - start);
  const long double step = difference * fraction;
  const long double whole = static_cast<long double>(static_cast<long long>(step));
  const long long rounded = static_cast<long long>(whole) + (step - whole >= 0.5L ? 1 : 0);
  return static_cast<i16>(start + rounded);
}

void FAR* CALLBACK ImpastoInterpolate(void FAR* out, u32 frame, u32 frameCount) {
  const u8 FAR* start = StartKeyBlock();
  const u8 FAR* end = EndKeyBlock();
  std::memcpy(out, start, kBlockSize);
  if (frameCount == 1) return out;
  const long double fraction = static_cast<long double>(frame) / (frameCount - 1.0L);
  for (u16 word : {kStrokeWord, kLevelWord})
    WriteBlockWord(out, word,
                   InterpolateRounded(ReadBlockWord(start, word), ReadBlockWord(end, word), fraction));
  return out;
}

// ---- Dialog -------------------------------------------------------------------------------------

// One edited word with its controls, range, message and guard flag.
struct ImpastoField {
  u16 word;
  u16 edit;
  u16 slider;
  u16 spin;
  i16 minimum;
  i16 maximum;
  u16 message;
  u16* guard;
};

u16 strokeGuard = 0;
u16 levelGuard = 0;

const ImpastoField kStrokeField{kStrokeWord,     IDC_STROKE_EDIT, IDC_STROKE_SLIDER, IDC_STROKE_SPIN,
                                kMinStroke,      kMaxStroke,      kStrokeOutOfRange, &strokeGuard};
const ImpastoField kLevelField{kLevelWord,     IDC_LEVEL_EDIT, IDC_LEVEL_SLIDER, IDC_LEVEL_SPIN,
                               kMinLevel,      kMaxLevel,      kLevelOutOfRange, &levelGuard};

i16 StoredValue(const ImpastoField& field) { return ReadBlockWord(editedParams, field.word); }
void StoreValue(const ImpastoField& field, i16 value) { WriteBlockWord(editedParams, field.word, value); }
BOOL InRange(const ImpastoField& field, i16 value) { return value >= field.minimum && value <= field.maximum; }

// Stored values are shown as they are; the sliders stay where they are.
void ReloadField(HWND hDlg, const ImpastoField& field) {
  const i16 value = StoredValue(field);
  Pk3dSetupSpin(GetDlgItem(hDlg, field.spin), field.minimum, field.maximum, field.edit, value);
  SetEditValueGuarded(hDlg, field.edit, value, FALSE, field.guard);
}

BOOL Reload(HWND hDlg) {
  ReloadField(hDlg, kStrokeField);
  ReloadField(hDlg, kLevelField);
  return 0;
}

// A refused entry restores the stored value. A stored value that is itself out of range (from
// a key the host kept) is restored under the edit's guard, so that its change notice does not
// refuse it again and again.
BOOL RefuseFieldEntry(HWND hDlg, const ImpastoField& field) {
  const i16 stored = StoredValue(field);
  if (InRange(field, stored)) return RefuseEntry(hDlg, field.edit, field.message, stored);
  char text[128];
  if (GetDlgItemText(hDlg, field.edit, text, sizeof text) > 0) ShowStatusMessage(field.message);
  *field.guard = 1;
  SetDlgItemInt(hDlg, field.edit, static_cast<UINT>(stored), TRUE);
  *field.guard = 0;
  FocusAndSelectAll(hDlg, field.edit);
  return 1;
}

BOOL ValidateFieldEdit(HWND hDlg, const ImpastoField& field, LPARAM lParam) {
  if (HIWORD(lParam) != EN_CHANGE) return 0;
  if (*field.guard == 1) return 0;
  BOOL ok = FALSE;
  const i16 value = static_cast<i16>(GetDlgItemInt(hDlg, field.edit, &ok, FALSE));
  if (ok && InRange(field, value)) {
    StoreValue(field, value);
    MoveFieldSlider(hDlg, field.slider, value);
    return 1;
  }
  return RefuseFieldEntry(hDlg, field);
}

BOOL TrackSlider(HWND hDlg, const ImpastoField& field, LPARAM lParam) {
  i16 value = StoredValue(field);
  TrackFieldSlider(hDlg, lParam, field.edit, &value, field.guard);
  StoreValue(field, value);
  return 0;
}

BOOL ImpastoCommand(HWND hDlg, WPARAM id, LPARAM lParam) {
  switch (id) {
    case IDOK:
    case IDCANCEL:
      return EndEffectDialog(hDlg, id);
    case IDC_STROKE_EDIT:
      return ValidateFieldEdit(hDlg, kStrokeField, lParam);
    case IDC_LEVEL_EDIT:
      return ValidateFieldEdit(hDlg, kLevelField, lParam);
    case IDC_STROKE_SLIDER:
      return TrackSlider(hDlg, kStrokeField, lParam);
    case IDC_LEVEL_SLIDER:
      return TrackSlider(hDlg, kLevelField, lParam);
    case IDC_HELP:
      return OpenEffectHelp(hDlg, ThisPlugin().helpContext);
    case IDC_START_KEY:
    case IDC_END_KEY:
      if (SwitchShownKey(id, kBlockSize) == 0) return 0;
      return Reload(hDlg);
    default:
      return 0;
  }
}

BOOL CALLBACK ImpastoDialogHook(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG:
      SetFocus(GetDlgItem(hDlg, IDC_STROKE_EDIT));
      startShown = 1;
      return Reload(hDlg);
    case WM_COMMAND:
      return ImpastoCommand(hDlg, wParam, lParam);
    default:
      return 0;
  }
}

}  // namespace

const EffectDescriptor kEffect = {
    .library = "impasto",
    .defaultParams = &kDefaultParams,
    .dialogHook = ImpastoDialogHook,
    .paneHook = nullptr,
    .interpolate = ImpastoInterpolate,
    .render = ImpastoRender,
};
