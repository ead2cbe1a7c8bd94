// What Pk3dDialogMessage does with the dialog messages it sees first: it draws the dialog's
// owner-drawn key buttons and its framing group boxes from their window texts.
//
//   Owner-drawn buttons whose text starts with '@' ("@&Start@3,4@8,BA_Y+6"): the first field is
//     the caption, drawn with its mnemonic in the dialog's font on a raised face; the further
//     fields place the caption in the original look, and this library centres it instead. The
//     buttons of one dialog are a set of which one is selected (the first at WM_INITDIALOG, then
//     the one last clicked); the selected button is drawn pressed in, as is one held down.
//   Group boxes whose text starts with '@' ("@2@2"): a frame without a caption. They are
//     subclassed at WM_INITDIALOG and painted as a group box with no text; their window text
//     stays as it is.
#include <cstring>
#include <string>

#include "controls.h"

namespace pk3dui {
namespace {

constexpr int kTextSize = 128;

std::string TextOf(HWND hwnd) {
  char text[kTextSize] = {};
  GetWindowText(hwnd, text, sizeof text);
  return text;
}

bool IsAtText(HWND hwnd) { return TextOf(hwnd).rfind('@', 0) == 0; }

// The built-in button style of a control (the low four style bits), or -1 for other classes.
int ButtonStyle(HWND hwnd) {
  char name[16] = {};
  GetClassName(hwnd, name, sizeof name);
  if (lstrcmpi(name, "button") != 0) return -1;
  return static_cast<int>(GetWindowLong(hwnd, GWL_STYLE) & 0x0F);
}

bool IsKeyButton(HWND hwnd) { return ButtonStyle(hwnd) == BS_OWNERDRAW && IsAtText(hwnd); }

// The caption of a key button's text: its first field.
std::string Caption(const std::string& text) {
  const size_t start = text.empty() || text[0] != '@' ? 0 : 1;
  const size_t end = text.find('@', start);
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// ---- the selected key button of each dialog ----

std::map<HWND, HWND>& Selected() {
  static std::map<HWND, HWND> selected;
  return selected;
}

void Select(HWND hDlg, HWND button) {
  HWND& current = Selected()[hDlg];
  if (current == button) return;
  if (IsWindow(current)) Repaint(current);
  current = button;
  Repaint(button);
}

void SelectFirstKeyButton(HWND hDlg) {
  for (HWND c = GetWindow(hDlg, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
    if (IsKeyButton(c)) {
      Selected()[hDlg] = c;
      return;
    }
}

// ---- the framing group boxes ----

std::map<HWND, WNDPROC>& Subclassed() {
  static std::map<HWND, WNDPROC> procs;
  return procs;
}

LRESULT CALLBACK FrameProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto it = Subclassed().find(hwnd);
  if (it == Subclassed().end()) return DefWindowProc(hwnd, msg, wParam, lParam);
  const WNDPROC original = it->second;
  if (msg == WM_NCDESTROY) Subclassed().erase(it);
  if (msg != WM_PAINT) return CallWindowProc(original, hwnd, msg, wParam, lParam);
  // The button class paints the frame; without the text it paints no caption.
  const std::string text = TextOf(hwnd);
  DefWindowProc(hwnd, WM_SETTEXT, 0, PointerToLParam(""));
  const LRESULT r = CallWindowProc(original, hwnd, msg, wParam, lParam);
  if (IsWindow(hwnd)) DefWindowProc(hwnd, WM_SETTEXT, 0, PointerToLParam(text.c_str()));
  return r;
}

void SubclassFrames(HWND hDlg) {
  for (HWND c = GetWindow(hDlg, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    if (ButtonStyle(c) != BS_GROUPBOX || !IsAtText(c) || Subclassed().count(c)) continue;
    const LPARAM original = GetWindowLong(c, GWL_WNDPROC);
    Subclassed()[c] = reinterpret_cast<WNDPROC>(LParamToPointer(original));
    SetWindowLong(c, GWL_WNDPROC, PointerToLParam(reinterpret_cast<const void*>(&FrameProc)));
    Repaint(c);
  }
}

// ---- drawing a key button ----

void DrawKeyButton(HWND hDlg, const DRAWITEMSTRUCT& dis) {
  const HDC dc = dis.hDC;
  const RECT rc = dis.rcItem;
  const bool down = (dis.itemState & ODS_SELECTED) || Selected()[hDlg] == dis.hwndItem;
  const bool disabled = (dis.itemState & ODS_DISABLED) != 0;
  FillColor(dc, rc, kFace);
  HBRUSH outline = CreateSolidBrush(kDark);
  FrameRect(dc, &rc, outline);
  DeleteObject(outline);
  RECT face{static_cast<i16>(rc.left + 1), static_cast<i16>(rc.top + 1),
            static_cast<i16>(rc.right - 1), static_cast<i16>(rc.bottom - 1)};
  DrawBevel(dc, face, !down);
  if (!down) {
    RECT inner{static_cast<i16>(face.left + 1), static_cast<i16>(face.top + 1),
               static_cast<i16>(face.right - 1), static_cast<i16>(face.bottom - 1)};
    DrawLine(dc, inner.right - 1, inner.top, inner.right - 1, inner.bottom, kShadow);
    DrawLine(dc, inner.left, inner.bottom - 1, inner.right, inner.bottom - 1, kShadow);
  }
  const int shift = down ? 1 : 0;
  RECT text{static_cast<i16>(face.left + shift), static_cast<i16>(face.top + shift),
            static_cast<i16>(face.right + shift), static_cast<i16>(face.bottom + shift)};
  const std::string caption = Caption(TextOf(dis.hwndItem));
  const HGDIOBJ oldFont = SelectObject(dc, static_cast<HFONT>(SendMessage(hDlg, WM_GETFONT, 0, 0)));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, disabled ? kShadow : kDark);
  DrawText(dc, caption.c_str(), -1, &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  if (oldFont) SelectObject(dc, oldFont);
  if (dis.itemState & ODS_FOCUS) {
    RECT focus{static_cast<i16>(face.left + 3), static_cast<i16>(face.top + 3),
               static_cast<i16>(face.right - 3), static_cast<i16>(face.bottom - 3)};
    DrawFocusFrame(dc, focus);
  }
}

}  // namespace

void DialogMessage(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG:
      SelectFirstKeyButton(hDlg);
      SubclassFrames(hDlg);
      break;
    case WM_DRAWITEM: {
      const auto* dis = static_cast<const DRAWITEMSTRUCT*>(LParamToPointer(lParam));
      if (dis && dis->CtlType == ODT_BUTTON && IsKeyButton(dis->hwndItem)) DrawKeyButton(hDlg, *dis);
      break;
    }
    case WM_COMMAND: {
      HWND from = static_cast<HWND>(LOWORD(lParam));
      if (HIWORD(lParam) == BN_CLICKED && IsWindow(from) && GetParent(from) == hDlg &&
          GetDlgCtrlID(from) == static_cast<int>(wParam) && IsKeyButton(from))
        Select(hDlg, from);
      break;
    }
    case WM_DESTROY: Selected().erase(hDlg); break;
    default: break;
  }
}

}  // namespace pk3dui
