// Dialogs: windows built from a module's DIALOG resources, the modal loop, the dialog
// manager's defaults, and the dialog-item helpers (texts, integers, check states).
//
// Dialog units: 2 pixels per unit in both directions (GetDialogBaseUnits gives 8 x 16 pixels
// per 4 x 8 units), whatever the template's font; a placeholder of 80 x 59 units is 160 x 118
// pixels. The template's size is the client area; a dialog with WS_CAPTION gets the fixed
// frame of user_window.cpp around it. The position is relative to the owner's client origin
// (the screen with DS_ABSALIGN or without an owner).
//
// Fonts: a template with a FONT statement gets that font (its point size at 96 dots per inch,
// normal weight), which every control receives with WM_SETFONT as it is made and the dialog
// answers to WM_GETFONT; without one the controls keep the system font and WM_GETFONT gives 0.
// The dialog's font is deleted when the dialog is destroyed.
//
// DialogBox: creates the dialog (hidden) and its controls in template order (WS_CHILD and
// WS_VISIBLE added), sends WM_INITDIALOG (wParam the first WS_TABSTOP control, lParam the init
// parameter; a non-zero result moves the focus to that control), then, unless the dialog ended
// already, shows and activates it and runs the modal loop: the owner is disabled while the loop
// runs, messages are taken with GetMessage and dispatched, with the minimal keyboard handling
// of a dialog (Enter: the default push button, or IDOK; Escape: IDCANCEL; Tab: the next tab
// stop). EndDialog ends the loop; the dialog is destroyed, the owner enabled and activated
// again, and the result returned. A template or control class that cannot be found gives -1.
//
// The dialog window's procedure calls the dialog procedure first: for WM_INITDIALOG its result
// is returned as it is, for WM_CTLCOLOR a non-zero result is the brush; for every other message
// a non-zero result is returned and 0 lets the defaults (DefDlgProc) run. DefDlgProc holds only
// those defaults (it does not call the dialog procedure): the background filled with the
// WM_CTLCOLOR(CTLCOLOR_DLG) brush, WM_CLOSE posted as IDCANCEL, the focus kept across
// activation, everything else as DefWindowProc.
//
// GetDlgItemInt reads as on 16-bit Windows: leading blanks skipped, a minus sign only when
// signed, at least one digit, the value within 0..65535 (unsigned) or -32768..32767 (signed);
// trailing blanks are accepted and any other trailing character refuses the text. A refused
// text gives 0 and a FALSE translated flag.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "user_internal.h"

namespace w16::user {
namespace {

// Empty polls after the run-out's Cancel before the dialog is ended by force.
constexpr int kForcedEndPolls = 1000;

std::shared_ptr<DialogData> DialogOf(HWND hwnd) {
  Window* w = W(hwnd);
  return w ? w->dialog : nullptr;
}

bool IsEditWindow(HWND hwnd) { return ClassIs(hwnd, "edit"); }

void FocusControl(HWND control) {
  SetFocus(control);
  if (IsEditWindow(control)) SendMessage(control, EM_SETSEL, 0, MAKELONG(0, 0x7FFF));
}

WORD DefaultButtonId(HWND hDlg) {
  Window* d = W(hDlg);
  if (d)
    for (HWND c : d->children)
      if (Window* k = W(c); k && ClassIs(c, "button") && (k->style & 0x0F) == BS_DEFPUSHBUTTON)
        return k->id;
  return IDOK;
}

// The dialog's keyboard: true when the message was consumed.
bool DialogKeys(HWND hDlg, const MSG& m) {
  if (m.message != WM_KEYDOWN || !IsDescendant(hDlg, m.hwnd)) return false;
  switch (m.wParam) {
    case VK_RETURN: {
      const WORD id = DefaultButtonId(hDlg);
      HWND button = GetDlgItem(hDlg, id);
      if (button && !IsWindowEnabled(button)) return true;
      SendMessage(hDlg, WM_COMMAND, id, MAKELONG(button, BN_CLICKED));
      return true;
    }
    case VK_ESCAPE:
      SendMessage(hDlg, WM_COMMAND, IDCANCEL, MAKELONG(GetDlgItem(hDlg, IDCANCEL), BN_CLICKED));
      return true;
    case VK_TAB:
      if (HWND next = GetNextDlgTabItem(hDlg, GetFocus(), FALSE)) FocusControl(next);
      return true;
    default: return false;
  }
}

POINT DialogOrigin(const DialogTemplate& t, HWND owner) {
  if (!owner || (t.style & DS_ABSALIGN)) return POINT{0, 0};
  return WindowClientOrigin(owner);
}

HFONT TemplateFont(const DialogTemplate& t) {
  if (t.fontName.empty()) return 0;
  const int pixels = (t.fontSize * 96 + 36) / 72;
  return CreateFont(-pixels, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0,
                    VARIABLE_PITCH | FF_SWISS, t.fontName.c_str());
}

bool CreateControls(HWND hDlg, HINSTANCE instance, const DialogTemplate& t, HFONT font) {
  for (const DialogItem& item : t.items) {
    HWND c = CreateWindow(item.className.c_str(), item.text.c_str(),
                          item.style | WS_CHILD | WS_VISIBLE, item.x * kDialogUnitX,
                          item.y * kDialogUnitY, item.cx * kDialogUnitX, item.cy * kDialogUnitY,
                          hDlg, static_cast<HMENU>(static_cast<WORD>(item.id)), instance, nullptr);
    if (!c) {
      std::fprintf(stderr, "dialog: no window of class \"%s\" for control %d\n",
                   item.className.c_str(), item.id);
      return false;
    }
    if (font) SendMessage(c, WM_SETFONT, font, 0);
  }
  return true;
}

HWND BuildDialog(HINSTANCE instance, const DialogTemplate* t, HWND owner, DLGPROC proc, LPARAM init,
                 bool modal) {
  if (!t) return 0;
  const DWORD style = t->style & ~static_cast<DWORD>(WS_VISIBLE);
  const RECT f = FrameOf(style, false);
  const POINT o = DialogOrigin(*t, owner);
  const int cw = t->cx * kDialogUnitX, ch = t->cy * kDialogUnitY;
  HWND hDlg = CreateWindow("#32770", t->caption.c_str(), style, o.x + t->x * kDialogUnitX,
                           o.y + t->y * kDialogUnitY, cw + f.left + f.right,
                           ch + f.top + f.bottom, owner, 0, instance, nullptr);
  if (!hDlg) return 0;
  auto data = std::make_shared<DialogData>();
  data->proc = proc;
  data->modal = modal;
  data->owner = owner;
  data->font = TemplateFont(*t);
  W(hDlg)->dialog = data;
  if (!CreateControls(hDlg, instance, *t, data->font)) {
    DestroyWindow(hDlg);
    return 0;
  }
  if (modal) S().modal.push_back(hDlg);
  HWND first = GetNextDlgTabItem(hDlg, 0, FALSE);
  if (first && !(W(first)->style & WS_TABSTOP)) first = 0;
  const LRESULT r = SendMessage(hDlg, WM_INITDIALOG, first, init);
  if (!IsWindow(hDlg)) return 0;
  if (r && first && IsWindow(first)) FocusControl(first);
  return hDlg;
}

void PopModal(HWND hDlg) {
  auto& m = S().modal;
  m.erase(std::remove(m.begin(), m.end(), hDlg), m.end());
}

int RunModalLoop(HWND hDlg, const std::shared_ptr<DialogData>& data) {
  while (IsWindow(hDlg) && !data->ended) {
    MSG m{};
    if (!GetMessage(&m, 0, 0, 0)) {
      PostQuitMessage(static_cast<int>(m.wParam));
      return data->ended ? data->result : IDCANCEL;
    }
    if (m.message == WM_NULL && m.hwnd == 0) continue;
    if (!DialogKeys(hDlg, m)) DispatchMessage(&m);
  }
  return data->ended ? data->result : IDCANCEL;
}

bool ParseDialogInt(const std::string& text, bool isSigned, long* value) {
  size_t i = 0;
  auto blank = [&](size_t k) { return k < text.size() && (text[k] == ' ' || text[k] == '\t'); };
  while (blank(i)) ++i;
  bool negative = false;
  if (isSigned && i < text.size() && text[i] == '-') {
    negative = true;
    ++i;
  }
  long v = 0;
  size_t digits = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
    v = v * 10 + (text[i] - '0');
    if (v > 65535) return false;
  }
  while (blank(i)) ++i;
  if (digits == 0 || i != text.size()) return false;
  if (isSigned ? v > (negative ? 32768 : 32767) : v > 65535) return false;
  *value = negative ? -v : v;
  return true;
}

}  // namespace

LRESULT CALLBACK DialogWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  std::shared_ptr<DialogData> data = DialogOf(hwnd);
  if (msg == WM_NCDESTROY && data && data->font) {  // the controls are gone already
    DeleteObject(data->font);
    data->font = 0;
  }
  if (data && data->proc) {
    const BOOL r = data->proc(hwnd, msg, wParam, lParam);
    if (msg == WM_INITDIALOG) return r;
    if (msg == WM_CTLCOLOR && r) return static_cast<LRESULT>(static_cast<u16>(r));
    if (r) return r;
  }
  if (!IsWindow(hwnd)) return 0;
  if (msg == WM_INITDIALOG) return TRUE;
  return DefDlgProc(hwnd, msg, wParam, lParam);
}

HWND InnermostModal() {
  auto& m = S().modal;
  while (!m.empty() && !IsWindow(m.back())) m.pop_back();
  return m.empty() ? 0 : m.back();
}

bool RunOutPoll() {
  HWND d = InnermostModal();
  std::shared_ptr<DialogData> data = DialogOf(d);
  if (!data) return false;
  if (data->ended) return true;
  if (!data->cancelPosted) {
    data->cancelPosted = true;
    Post(d, WM_COMMAND, IDCANCEL, MAKELONG(GetDlgItem(d, IDCANCEL), BN_CLICKED));
    return true;
  }
  if (++data->pollsAfterCancel >= kForcedEndPolls) EndDialog(d, IDCANCEL);
  return true;
}

void ResetDialogs() { S().modal.clear(); }

}  // namespace w16::user

using namespace w16::user;

int DialogBox(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC dialogProc) {
  return DialogBoxParam(instance, templateName, owner, dialogProc, 0);
}

int DialogBoxParam(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC dialogProc,
                   LPARAM initParam) {
  return RunDialogBox(instance, w16::FindDialogTemplate(instance, templateName), owner, dialogProc,
                      initParam);
}

int w16::user::RunDialogBox(HINSTANCE instance, const w16::DialogTemplate* t, HWND owner,
                            DLGPROC dialogProc, LPARAM initParam) {
  owner = TopLevelOf(owner);
  const bool disableOwner = owner && IsWindowEnabled(owner);
  if (disableOwner) EnableWindow(owner, FALSE);
  HWND hDlg = BuildDialog(instance, t, owner, dialogProc, initParam, true);
  std::shared_ptr<DialogData> data = DialogOf(hDlg);
  int result = -1;
  if (data) {
    if (!data->ended) {
      ShowWindow(hDlg, SW_SHOW);
      SetActiveWindow(hDlg);
    }
    result = RunModalLoop(hDlg, data);
  }
  PopModal(hDlg);
  if (disableOwner && IsWindow(owner)) EnableWindow(owner, TRUE);
  if (IsWindow(hDlg)) DestroyWindow(hDlg);
  if (IsWindow(owner)) SetActiveWindow(owner);
  return result;
}

HWND CreateDialog(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC dialogProc) {
  owner = TopLevelOf(owner);
  HWND hDlg = BuildDialog(instance, w16::FindDialogTemplate(instance, templateName), owner, dialogProc,
                          0, false);
  if (!hDlg) return 0;
  const w16::DialogTemplate* t = w16::FindDialogTemplate(instance, templateName);
  if (t && (t->style & WS_VISIBLE)) {
    ShowWindow(hDlg, SW_SHOW);
    SetActiveWindow(hDlg);
  }
  return hDlg;
}

void EndDialog(HWND hDlg, int result) {
  std::shared_ptr<DialogData> data = DialogOf(hDlg);
  if (!data) return;
  data->ended = true;
  data->result = result;
  if (!data->modal) ShowWindow(hDlg, SW_HIDE);
}

LRESULT DefDlgProc(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  std::shared_ptr<DialogData> data = DialogOf(hDlg);
  switch (msg) {
    case WM_ERASEBKGND: {
      HBRUSH brush = static_cast<HBRUSH>(
          SendMessage(hDlg, WM_CTLCOLOR, wParam, MAKELONG(hDlg, CTLCOLOR_DLG)));
      if (!brush) brush = GetStockObject(WHITE_BRUSH);
      RECT r;
      GetClientRect(hDlg, &r);
      FillRect(static_cast<HDC>(wParam), &r, brush);
      return 1;
    }
    case WM_GETFONT: return data ? data->font : 0;
    case WM_CLOSE:
      PostMessage(hDlg, WM_COMMAND, IDCANCEL, MAKELONG(GetDlgItem(hDlg, IDCANCEL), BN_CLICKED));
      return 0;
    case WM_ACTIVATE:
      if (!data) break;
      if (wParam == WA_INACTIVE) {
        if (IsDescendant(hDlg, GetFocus()) && GetFocus() != hDlg) data->savedFocus = GetFocus();
      } else if (!IsDescendant(hDlg, GetFocus())) {
        HWND target = IsDescendant(hDlg, data->savedFocus) ? data->savedFocus
                                                            : GetNextDlgTabItem(hDlg, 0, FALSE);
        if (target) FocusControl(target);
      }
      return 0;
    default: break;
  }
  return DefWindowProc(hDlg, msg, wParam, lParam);
}

void MapDialogRect(HWND, RECT FAR* rect) {
  if (!rect) return;
  rect->left = static_cast<i16>(rect->left * kDialogUnitX);
  rect->right = static_cast<i16>(rect->right * kDialogUnitX);
  rect->top = static_cast<i16>(rect->top * kDialogUnitY);
  rect->bottom = static_cast<i16>(rect->bottom * kDialogUnitY);
}

DWORD GetDialogBaseUnits() {
  return static_cast<DWORD>(MAKELONG(4 * kDialogUnitX, 8 * kDialogUnitY));
}

void SetDlgItemText(HWND hDlg, int id, LPCSTR text) {
  if (HWND c = GetDlgItem(hDlg, id)) SetWindowText(c, text);
}

int GetDlgItemText(HWND hDlg, int id, LPSTR out, int maxCount) {
  if (out && maxCount > 0) out[0] = 0;
  HWND c = GetDlgItem(hDlg, id);
  return c ? GetWindowText(c, out, maxCount) : 0;
}

void SetDlgItemInt(HWND hDlg, int id, UINT value, BOOL isSigned) {
  char text[8];
  if (isSigned)
    std::snprintf(text, sizeof text, "%d", static_cast<int>(static_cast<i16>(value)));
  else
    std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(static_cast<u16>(value)));
  SetDlgItemText(hDlg, id, text);
}

UINT GetDlgItemInt(HWND hDlg, int id, BOOL FAR* translated, BOOL isSigned) {
  if (translated) *translated = FALSE;
  HWND c = GetDlgItem(hDlg, id);
  if (!c) return 0;
  std::string text(static_cast<size_t>(std::max(GetWindowTextLength(c), 0)) + 1, '\0');
  const int n = GetWindowText(c, text.data(), static_cast<int>(text.size()));
  text.resize(static_cast<size_t>(std::max(n, 0)));
  long v = 0;
  if (!ParseDialogInt(text, isSigned != 0, &v)) return 0;
  if (translated) *translated = TRUE;
  return static_cast<UINT>(static_cast<u16>(v));
}

BOOL CheckDlgButton(HWND hDlg, int id, UINT check) {
  HWND c = GetDlgItem(hDlg, id);
  if (!c) return FALSE;
  SendMessage(c, BM_SETCHECK, static_cast<WPARAM>(check), 0);
  return TRUE;
}

UINT IsDlgButtonChecked(HWND hDlg, int id) {
  HWND c = GetDlgItem(hDlg, id);
  return c ? static_cast<UINT>(SendMessage(c, BM_GETCHECK, 0, 0)) : 0;
}

BOOL CheckRadioButton(HWND hDlg, int firstId, int lastId, int checkId) {
  Window* d = W(hDlg);
  if (!d) return FALSE;
  const std::vector<HWND> children = d->children;
  for (HWND c : children) {
    Window* k = W(c);
    if (!k) continue;
    const int id = k->id;
    if (id >= firstId && id <= lastId) SendMessage(c, BM_SETCHECK, id == checkId ? 1 : 0, 0);
  }
  return TRUE;
}

LRESULT SendDlgItemMessage(HWND hDlg, int id, UINT msg, WPARAM wParam, LPARAM lParam) {
  HWND c = GetDlgItem(hDlg, id);
  return c ? SendMessage(c, msg, wParam, lParam) : 0;
}

HWND GetNextDlgTabItem(HWND hDlg, HWND control, BOOL previous) {
  Window* d = W(hDlg);
  if (!d) return 0;
  std::vector<HWND> order = d->children;
  if (previous) std::reverse(order.begin(), order.end());
  auto eligible = [](HWND h) {
    Window* w = W(h);
    return w && (w->style & WS_TABSTOP) && (w->style & WS_VISIBLE) && !(w->style & WS_DISABLED);
  };
  auto at = std::find(order.begin(), order.end(), control);
  const size_t n = order.size();
  const size_t start = at == order.end() ? n - 1 : static_cast<size_t>(at - order.begin());
  for (size_t k = 1; k <= n; ++k) {
    HWND h = order[(start + k) % n];
    if (eligible(h)) return h;
  }
  // No tab stop: the first visible, enabled control, so that a dialog always has a focus.
  if (control) return control;
  for (HWND h : order)
    if (Window* w = W(h); w && (w->style & WS_VISIBLE) && !(w->style & WS_DISABLED)) return h;
  return 0;
}
