// The colour chooser.
//
// Under the scripted user no dialog appears: the next script action must be a colour answer.
// `color RRGGBB` sets rgbResult and returns TRUE, `color cancel` returns FALSE; any other next
// action (left in place) or no script counts as Cancel.
//
// While the screen shows the dialogs to a person, the chooser is a modal dialog of its own over
// the owner: the red, green and blue values (0..255) in three edits, the colour they make in a
// swatch beside them, a row of the caller's 16 custom colours (a click takes one), OK and
// Cancel. It starts from rgbResult with CC_RGBINIT, else from black. OK with a value that is
// not a number of 0..255 beeps and selects that edit.
#include <cstdio>

#include "user_internal.h"

namespace w16::user {
namespace {

constexpr i16 kRedEdit = 706;
constexpr i16 kGreenEdit = 707;
constexpr i16 kBlueEdit = 708;
constexpr int kCustomCount = 16;

// Dialog units.
constexpr int kSwatchX = 92, kSwatchY = 8, kSwatchWidth = 48, kSwatchHeight = 44;
constexpr int kCustomX = 8, kCustomY = 60, kCustomSize = 8;  // 16 cells in a row

DialogTemplate ChooserTemplate() {
  DialogTemplate t{};
  t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
  t.x = 24;
  t.y = 24;
  t.cx = 148;
  t.cy = 94;
  t.caption = "Color";
  t.fontName = "Helv";
  t.fontSize = 8;
  auto add = [&t](i16 id, const char* cls, const char* text, DWORD style, i16 x, i16 y, i16 cx, i16 cy) {
    t.items.push_back(DialogItem{id, cls, text, style, x, y, cx, cy});
  };
  add(-1, "static", "&Red:", SS_LEFT, 8, 10, 34, 10);
  add(kRedEdit, "edit", "", ES_LEFT | WS_BORDER | WS_TABSTOP, 46, 8, 36, 12);
  add(-1, "static", "&Green:", SS_LEFT, 8, 26, 34, 10);
  add(kGreenEdit, "edit", "", ES_LEFT | WS_BORDER | WS_TABSTOP, 46, 24, 36, 12);
  add(-1, "static", "&Blue:", SS_LEFT, 8, 42, 34, 10);
  add(kBlueEdit, "edit", "", ES_LEFT | WS_BORDER | WS_TABSTOP, 46, 40, 36, 12);
  add(IDOK, "button", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 20, 74, 44, 14);
  add(IDCANCEL, "button", "Cancel", WS_TABSTOP, 84, 74, 44, 14);
  return t;
}

struct Chooser {
  COLORREF colour = 0;
  COLORREF custom[kCustomCount] = {};
  bool hasCustom = false;
  bool writing = false;  // the edits are being set from `colour`
};

Chooser& Ch() {
  static Chooser* c = new Chooser;
  return *c;
}

RECT UnitRect(int x, int y, int cx, int cy) {
  return RECT{static_cast<i16>(x * kDialogUnitX), static_cast<i16>(y * kDialogUnitY),
              static_cast<i16>((x + cx) * kDialogUnitX), static_cast<i16>((y + cy) * kDialogUnitY)};
}

RECT SwatchRect() { return UnitRect(kSwatchX, kSwatchY, kSwatchWidth, kSwatchHeight); }

RECT CustomRect(int i) { return UnitRect(kCustomX + i * kCustomSize, kCustomY, kCustomSize, kCustomSize); }

void FillFramed(HDC hdc, RECT r, COLORREF colour) {
  HBRUSH fill = CreateSolidBrush(colour);
  FillRect(hdc, &r, fill);
  DeleteObject(fill);
  FrameRect(hdc, &r, GetStockObject(BLACK_BRUSH));
}

void Paint(HWND hDlg) {
  PAINTSTRUCT ps;
  HDC hdc = BeginPaint(hDlg, &ps);
  const Chooser& c = Ch();
  FillFramed(hdc, SwatchRect(), c.colour);
  if (c.hasCustom)
    for (int i = 0; i < kCustomCount; ++i) FillFramed(hdc, CustomRect(i), c.custom[i]);
  EndPaint(hDlg, &ps);
}

void ShowValues(HWND hDlg) {
  Chooser& c = Ch();
  c.writing = true;
  SetDlgItemInt(hDlg, kRedEdit, GetRValue(c.colour), FALSE);
  SetDlgItemInt(hDlg, kGreenEdit, GetGValue(c.colour), FALSE);
  SetDlgItemInt(hDlg, kBlueEdit, GetBValue(c.colour), FALSE);
  c.writing = false;
  RECT r = SwatchRect();
  InvalidateRect(hDlg, &r, FALSE);
}

// The value of one edit; false when it is no number of 0..255.
bool Value(HWND hDlg, int id, int* value) {
  BOOL ok = FALSE;
  const UINT v = GetDlgItemInt(hDlg, id, &ok, FALSE);
  if (!ok || v > 255) return false;
  *value = static_cast<int>(v);
  return true;
}

// Takes the edits' values into the colour; the id of the first edit that holds none, else 0.
int TakeValues(HWND hDlg) {
  int rgb[3] = {};
  const int ids[3] = {kRedEdit, kGreenEdit, kBlueEdit};
  for (int k = 0; k < 3; ++k)
    if (!Value(hDlg, ids[k], &rgb[k])) return ids[k];
  Ch().colour = RGB(rgb[0], rgb[1], rgb[2]);
  RECT r = SwatchRect();
  InvalidateRect(hDlg, &r, FALSE);
  return 0;
}

void PickCustom(HWND hDlg, LPARAM lParam) {
  Chooser& c = Ch();
  if (!c.hasCustom) return;
  const int x = static_cast<i16>(LOWORD(lParam)), y = static_cast<i16>(HIWORD(lParam));
  for (int i = 0; i < kCustomCount; ++i) {
    const RECT r = CustomRect(i);
    if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) {
      c.colour = c.custom[i] & 0x00FFFFFFu;
      ShowValues(hDlg);
      return;
    }
  }
}

BOOL CALLBACK ChooserProc(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG: ShowValues(hDlg); return TRUE;
    case WM_PAINT: Paint(hDlg); return TRUE;
    case WM_LBUTTONDOWN: PickCustom(hDlg, lParam); return TRUE;
    case WM_COMMAND:
      if ((wParam == kRedEdit || wParam == kGreenEdit || wParam == kBlueEdit) &&
          HIWORD(lParam) == EN_CHANGE) {
        if (!Ch().writing) TakeValues(hDlg);
        return TRUE;
      }
      if (wParam == IDOK) {
        if (const int bad = TakeValues(hDlg)) {
          MessageBeep(0);
          HWND edit = GetDlgItem(hDlg, bad);
          SetFocus(edit);
          SendMessage(edit, EM_SETSEL, 0, MAKELONG(0, 0x7FFF));
          return TRUE;
        }
        EndDialog(hDlg, IDOK);
        return TRUE;
      }
      if (wParam == IDCANCEL) {
        EndDialog(hDlg, IDCANCEL);
        return TRUE;
      }
      return FALSE;
    default: return FALSE;
  }
}

BOOL ChooseOnScreen(CHOOSECOLOR FAR* cc) {
  Chooser& c = Ch();
  c = Chooser{};
  if (cc->Flags & CC_RGBINIT) c.colour = cc->rgbResult & 0x00FFFFFFu;
  if (cc->lpCustColors) {
    c.hasCustom = true;
    for (int i = 0; i < kCustomCount; ++i) c.custom[i] = cc->lpCustColors[i];
  }
  static const DialogTemplate* const t = new DialogTemplate(ChooserTemplate());
  if (RunDialogBox(0, t, cc->hwndOwner, ChooserProc, 0) != IDOK) return FALSE;
  cc->rgbResult = c.colour;
  return TRUE;
}

}  // namespace
}  // namespace w16::user

BOOL ChooseColor(CHOOSECOLOR FAR* cc) {
  if (!cc) return FALSE;
  if (w16::user::ScreenOpen()) return w16::user::ChooseOnScreen(cc);
  COLORREF colour = 0;
  bool chosen = false;
  if (!w16::user::TakeColourAnswer(&colour, &chosen) || !chosen) return FALSE;
  cc->rgbResult = colour;
  return TRUE;
}
