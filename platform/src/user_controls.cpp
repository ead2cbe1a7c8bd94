// The built-in controls: static, edit, button (push, default push, check boxes, radio buttons,
// group box, owner-drawn) and combo box. Control messages are answered by each class's own
// procedure (WM_USER+1 is EM_SETSEL to an edit and BM_SETCHECK to a button).
//
// Controls paint pictures of themselves into their own surfaces: the background with the brush
// their parent gives for WM_CTLCOLOR, frames and faces, and their texts in the font WM_SETFONT
// gave them (the system font until then) with the text and background colours the parent set
// at WM_CTLCOLOR; a disabled control's text is grey. Statics take SS_LEFT, SS_CENTER, SS_RIGHT
// (all three breaking words), SS_SIMPLE and SS_NOPREFIX; '&' underlines a mnemonic elsewhere.
// Push buttons have a raised face (sunken while held, the caption moved down one pixel) in a
// black outline, doubled for the default button; the focused control shows a dotted rectangle
// round its caption. Statics and group boxes are mouse-transparent (HTTRANSPARENT),
// so clicks on them reach the window below. The rectangle statics (SS_BLACKRECT, SS_GRAYRECT,
// SS_WHITERECT, SS_BLACKFRAME) and group boxes mark only their outer frame (and a group box its
// title) as ink: pictures of the parent compose only those pixels, so that what the parent
// paints inside them (a colour swatch, the controls in a group) shows.
//
// Edit: EN_CHANGE goes to the parent synchronously on every change of the text, from typing
// and from WM_SETTEXT (SetWindowText, SetDlgItemText, SetDlgItemInt), also when the new text
// equals the old; WM_SETTEXT leaves the caret at 0 with nothing selected. EM_SETSEL takes
// MAKELONG(start, end): the end is clamped to the text (a negative end means the end of the
// text), a negative start removes the selection. Typing a character replaces the selection;
// Backspace and Delete remove the selection or one character. EN_SETFOCUS and EN_KILLFOCUS
// report the focus.
//
// Combo box: CBS_DROPDOWNLIST keeps a list and a current item (no sorting); CB_SETCURSEL sends
// no notification; CB_SHOWDROPDOWN opens (CBN_DROPDOWN) and closes (CBN_CLOSEUP) the list, and
// CB_GETDROPPEDSTATE reads it. A person's choice (the scripted user's `choose`) opens the list,
// selects the item and sends CBN_SELCHANGE then CBN_CLOSEUP. CBS_DROPDOWN and CBS_SIMPLE boxes
// have an edit child of class "edit" (id 1001) that holds the text.
#include <algorithm>
#include <cstring>

#include "user_internal.h"

namespace w16::user {
namespace {

constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kFace = RGB(192, 192, 192);
constexpr COLORREF kShadow = RGB(128, 128, 128);
constexpr COLORREF kSelection = RGB(0, 0, 128);
constexpr int kEditMargin = 3;  // pixels between an edit's frame and its text
constexpr WORD kComboEditId = 1001;

// ---- painting into a window's own surface ----

void Put(Window& w, int x, int y, COLORREF c, bool ink) {
  // Points outside the surface are dropped here, so the callers may pass boxes that stick out or
  // have negative coordinates.
  Surface& s = w.surface;
  if (x < 0 || y < 0 || x >= s.width || y >= s.height) return;
  // Rows follow each other without padding, three bytes a pixel in the order blue, green, red.
  // With width 10 the point (3, 2) is pixel 23 and starts at byte 69.
  const size_t i = static_cast<size_t>(y) * static_cast<size_t>(s.width) + static_cast<size_t>(x);
  s.bgr[i * 3] = GetBValue(c);
  s.bgr[i * 3 + 1] = GetGValue(c);
  s.bgr[i * 3 + 2] = GetRValue(c);
  // The mask is empty for controls that do not use it, and the size check then makes the ink flag
  // do nothing.
  if (ink && i < w.ink.size()) w.ink[i] = 1;
}

// right and bottom lie just outside the box, so a box with right <= left or bottom <= top paints
// nothing.
void FillBox(Window& w, int left, int top, int right, int bottom, COLORREF c, bool ink = false) {
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x) Put(w, x, y, c, ink);
}

void FrameBox(Window& w, int left, int top, int right, int bottom, COLORREF c, bool ink = false) {
  // The frame is one pixel thick and lies inside the box, hence the - 1 on the right and bottom
  // sides.
  for (int x = left; x < right; ++x) {
    Put(w, x, top, c, ink);
    Put(w, x, bottom - 1, c, ink);
  }
  for (int y = top; y < bottom; ++y) {
    Put(w, left, y, c, ink);
    Put(w, right - 1, y, c, ink);
  }
}

// Marks pixels as ink without changing them (what text drawn through a device context covered).
void MarkInk(Window& w, const RECT& r) {
  const int width = w.surface.width, height = w.surface.height;
  for (int y = std::max<int>(r.top, 0); y < std::min<int>(r.bottom, height); ++y)
    for (int x = std::max<int>(r.left, 0); x < std::min<int>(r.right, width); ++x)
      if (const size_t i = static_cast<size_t>(y * width + x); i < w.ink.size()) w.ink[i] = 1;
}

// The focus rectangle: every other pixel of the frame.
void FocusBox(Window& w, const RECT& r) {
  for (int x = r.left; x < r.right; ++x) {
    if ((x - r.left) % 2 == 0) Put(w, x, r.top, kBlack, false);
    if ((x - r.left) % 2 == 0) Put(w, x, r.bottom - 1, kBlack, false);
  }
  for (int y = r.top; y < r.bottom; ++y) {
    if ((y - r.top) % 2 == 0) Put(w, r.left, y, kBlack, false);
    if ((y - r.top) % 2 == 0) Put(w, r.right - 1, y, kBlack, false);
  }
}

RECT Inflated(RECT r, int by) {
  r.left = static_cast<i16>(r.left - by);
  r.top = static_cast<i16>(r.top - by);
  r.right = static_cast<i16>(r.right + by);
  r.bottom = static_cast<i16>(r.bottom + by);
  return r;
}

RECT Box(int left, int top, int right, int bottom) {
  return RECT{static_cast<i16>(left), static_cast<i16>(top), static_cast<i16>(right),
              static_cast<i16>(bottom)};
}

int Width(const Window& w) { return w.surface.width; }
int Height(const Window& w) { return w.surface.height; }

bool Disabled(HWND hwnd) { return !IsWindowEnabled(hwnd); }

// The font a control draws with: the one WM_SETFONT gave it, else the system font.
HFONT FontOf(const Window& w) {
  return w.font ? w.font : static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
}

// Text through the control's device context in its font. A colour of CLR_INVALID keeps the
// text colour the parent set at WM_CTLCOLOR; in OPAQUE mode the text's cells take the
// background colour it set. Returns the rectangle the text covers.
RECT DrawControlText(HWND hwnd, HDC hdc, const std::string& text, RECT box, UINT format,
                     COLORREF colour, int bkMode) {
  Window* w = W(hwnd);
  if (!w || text.empty()) return Box(box.left, box.top, box.left, box.top);
  const HGDIOBJ oldFont = SelectObject(hdc, FontOf(*w));
  const COLORREF oldColour = colour == CLR_INVALID ? 0 : SetTextColor(hdc, colour);
  const int oldMode = SetBkMode(hdc, bkMode);
  RECT measured = box;
  DrawText(hdc, text.c_str(), -1, &measured, format | DT_CALCRECT);
  const int width = measured.right - measured.left, height = measured.bottom - measured.top;
  DrawText(hdc, text.c_str(), -1, &box, format);
  SetBkMode(hdc, oldMode);
  if (colour != CLR_INVALID) SetTextColor(hdc, oldColour);
  SelectObject(hdc, oldFont);
  // Where the text went inside the box, as DrawText placed it.
  int left = box.left, top = box.top;
  if (format & DT_CENTER) left = box.left + (box.right - box.left - width) / 2;
  else if (format & DT_RIGHT) left = box.right - width;
  if ((format & DT_SINGLELINE) && (format & DT_VCENTER))
    top = box.top + (box.bottom - box.top - height) / 2;
  return Box(left, top, left + width, top + height);
}

// The font's cell height and the advance of each character of a text, for the edit's caret.
struct TextMeasure {
  int height = 0;
  std::vector<int> offsets;  // offsets[i]: x of the i-th caret position from the text's start
};

TextMeasure Measure(HWND hwnd, const std::string& text) {
  TextMeasure m;
  Window* w = W(hwnd);
  HDC hdc = GetDC(hwnd);
  if (!w || !hdc) return m;
  const HGDIOBJ old = SelectObject(hdc, FontOf(*w));
  TEXTMETRIC tm{};
  GetTextMetrics(hdc, &tm);
  m.height = tm.tmHeight;
  for (size_t i = 0; i <= text.size(); ++i)
    m.offsets.push_back(LOWORD(GetTextExtent(hdc, text.c_str(), static_cast<int>(i))));
  SelectObject(hdc, old);
  ReleaseDC(hwnd, hdc);
  return m;
}

// The background: the brush the parent gives for WM_CTLCOLOR (the default one without a
// parent), painted through a device context of the control.
void PaintBackground(HWND hwnd, HDC hdc, int type) {
  HWND parent = GetParent(hwnd);
  // The window goes in the low word and the kind of control in the high word, the 16-bit layout of
  // WM_CTLCOLOR.
  const LPARAM lp = MAKELONG(hwnd, type);
  HBRUSH brush = static_cast<HBRUSH>(parent ? SendMessage(parent, WM_CTLCOLOR, hdc, lp) : 0);
  // A parent that answers 0 gets the default brush as well. The parent's code has run by now, so
  // callers look their window up again after this function.
  if (!brush) brush = static_cast<HBRUSH>(DefWindowProc(hwnd, WM_CTLCOLOR, hdc, lp));
  RECT r;
  GetClientRect(hwnd, &r);
  FillRect(hdc, &r, brush);
}

// Has to run before anything is painted with the ink flag, since it sizes the mask to the surface
// and clears the marks of the last painting.
void StartInk(Window& w, bool transparent) {
  if (transparent)
    w.ink.assign(static_cast<size_t>(Width(w)) * static_cast<size_t>(Height(w)), 0);
  else
    w.ink.clear();
}

void Repaint(HWND hwnd) { InvalidateRect(hwnd, nullptr, TRUE); }

// The low four style bits hold the kind; the bits above them are separate flags.
int StaticKind(const Window& w) { return static_cast<int>(w.style & 0x0F); }
int ButtonKind(const Window& w) { return static_cast<int>(w.style & 0x0F); }
// The range test relies on the four styles having consecutive values, from SS_BLACKRECT to
// SS_BLACKFRAME.
bool IsRectStatic(int kind) { return kind >= SS_BLACKRECT && kind <= SS_BLACKFRAME; }

// ---- static ----

constexpr int kStaticLeftNoWordWrap = 0x0C;

UINT StaticFormat(const Window& w) {
  const int kind = StaticKind(w);
  UINT format = DT_EXPANDTABS | DT_WORDBREAK;
  if (kind == SS_CENTER) format |= DT_CENTER;
  if (kind == SS_RIGHT) format |= DT_RIGHT;
  if (kind == SS_SIMPLE) format = DT_SINGLELINE;
  if (kind == kStaticLeftNoWordWrap) format = DT_EXPANDTABS;
  if (w.style & SS_NOPREFIX) format |= DT_NOPREFIX;
  return format;
}

void PaintStatic(HWND hwnd) {
  PAINTSTRUCT ps;
  HDC hdc = BeginPaint(hwnd, &ps);
  if (Window* w = W(hwnd)) {
    const int kind = StaticKind(*w);
    StartInk(*w, IsRectStatic(kind));
    const int wd = Width(*w), ht = Height(*w);
    switch (kind) {
      case SS_BLACKRECT:
      case SS_GRAYRECT:
      case SS_WHITERECT: {
        const COLORREF c = kind == SS_BLACKRECT ? kBlack : kind == SS_GRAYRECT ? kShadow : kWhite;
        FillBox(*w, 0, 0, wd, ht, c);
        FrameBox(*w, 0, 0, wd, ht, c, true);
        break;
      }
      case SS_BLACKFRAME:
        PaintBackground(hwnd, hdc, CTLCOLOR_STATIC);
        if ((w = W(hwnd))) FrameBox(*w, 0, 0, wd, ht, kBlack, true);
        break;
      default: {
        PaintBackground(hwnd, hdc, CTLCOLOR_STATIC);
        if (!(w = W(hwnd))) break;
        const std::string text = w->text;
        DrawControlText(hwnd, hdc, text, Box(0, 0, wd, ht), StaticFormat(*w),
                        Disabled(hwnd) ? kShadow : CLR_INVALID, OPAQUE);
        break;
      }
    }
  }
  EndPaint(hwnd, &ps);
}

// ---- edit ----

int SelLow(const ControlState& c) { return std::min(c.selStart, c.selEnd); }
// selEnd is where the caret stands, and selStart may lie on either side of it, so code that needs
// an ordered range goes through these two.
int SelHigh(const ControlState& c) { return std::max(c.selStart, c.selEnd); }

void PaintEdit(HWND hwnd) {
  PAINTSTRUCT ps;
  HDC hdc = BeginPaint(hwnd, &ps);
  PaintBackground(hwnd, hdc, CTLCOLOR_EDIT);
  if (Window* w = W(hwnd)) {
    const int wd = Width(*w), ht = Height(*w);
    StartInk(*w, false);
    FrameBox(*w, 0, 0, wd, ht, kBlack);
    const std::string text = w->text;
    const ControlState c = w->ctl;
    const TextMeasure m = Measure(hwnd, text);
    const int top = std::max((ht - m.height) / 2, 1);
    const RECT line = Box(kEditMargin, top, wd - 1, std::min(top + m.height, ht - 1));
    const UINT format = DT_SINGLELINE | DT_NOPREFIX;
    DrawControlText(hwnd, hdc, text, line, format, Disabled(hwnd) ? kShadow : CLR_INVALID, OPAQUE);
    const bool focused = GetFocus() == hwnd;
    const int lo = std::clamp(SelLow(c), 0, static_cast<int>(text.size()));
    const int hi = std::clamp(SelHigh(c), lo, static_cast<int>(text.size()));
    if (focused && lo != hi && !m.offsets.empty()) {
      // The selection: its characters again, white on the highlight.
      const int x0 = kEditMargin + m.offsets[static_cast<size_t>(lo)];
      const int x1 = kEditMargin + m.offsets[static_cast<size_t>(hi)];
      if ((w = W(hwnd))) FillBox(*w, x0, line.top, std::min<int>(x1, line.right), line.bottom, kSelection);
      DrawControlText(hwnd, hdc, text.substr(static_cast<size_t>(lo), static_cast<size_t>(hi - lo)),
                      Box(x0, line.top, line.right, line.bottom), format, kWhite, TRANSPARENT);
    } else if (focused && !m.offsets.empty()) {
      const int caret = std::clamp(c.selEnd, 0, static_cast<int>(text.size()));
      const int x = kEditMargin - 1 + m.offsets[static_cast<size_t>(caret)];  // before the glyph
      if ((w = W(hwnd)) && x < line.right) FillBox(*w, x, line.top, x + 1, line.bottom, kBlack);
    }
  }
  EndPaint(hwnd, &ps);
}

// The caret position nearest to a client x.
int CaretAt(HWND hwnd, const std::string& text, int x) {
  const TextMeasure m = Measure(hwnd, text);
  int best = 0;
  for (size_t i = 0; i < m.offsets.size(); ++i)
    if (std::abs(kEditMargin + m.offsets[i] - x) <
        std::abs(kEditMargin + m.offsets[static_cast<size_t>(best)] - x))
      best = static_cast<int>(i);
  return best;
}

void EditChanged(HWND hwnd) {
  if (Window* w = W(hwnd)) w->ctl.modified = true;
  Repaint(hwnd);
  // Comes last because the parent may do anything in reply, even change the text again. Callers
  // must not rely on their Window pointer after this function.
  Notify(hwnd, EN_CHANGE);
}

// Replaces the selection; false when the text would grow past the limit.
bool ReplaceSelection(Window& w, const std::string& with) {
  ControlState& c = w.ctl;
  // Both ends are clamped so that substr stays within the text. With 2..4 selected in "abcdef",
  // inserting "X" gives "abXef" and puts the caret at 3.
  const int lo = std::clamp(SelLow(c), 0, static_cast<int>(w.text.size()));
  const int hi = std::clamp(SelHigh(c), lo, static_cast<int>(w.text.size()));
  const size_t newLength = w.text.size() - static_cast<size_t>(hi - lo) + with.size();
  // Removing text is allowed even above the limit, as WM_SETTEXT does not check it and
  // EM_LIMITTEXT can set it below the present length.
  if (newLength > static_cast<size_t>(c.limit) && !with.empty()) return false;
  w.text = w.text.substr(0, static_cast<size_t>(lo)) + with + w.text.substr(static_cast<size_t>(hi));
  c.selStart = c.selEnd = lo + static_cast<int>(with.size());
  return true;
}

void EditSetSel(Window& w, LPARAM lParam) {
  const int length = static_cast<int>(w.text.size());
  // The cast to 16 signed bits turns 0xFFFF into -1, which the tests below depend on.
  int start = static_cast<i16>(LOWORD(lParam));
  int end = static_cast<i16>(HIWORD(lParam));
  ControlState& c = w.ctl;
  if (start < 0) {
    // The selection collapses to the caret, which stays where it is.
    c.selStart = c.selEnd;
    return;
  }
  // MAKELONG(0, -1) therefore selects the whole text. Ends given the wrong way round are swapped
  // below, so the caret lands at the higher one.
  if (end < 0 || end > length) end = length;
  start = std::min(start, length);
  c.selStart = std::min(start, end);
  c.selEnd = std::max(start, end);
}

void EditChar(HWND hwnd, Window& w, WPARAM ch) {
  ControlState& c = w.ctl;
  if (ch == VK_BACK) {
    // With nothing selected, the character before the caret is selected first, and the common
    // removal below then deletes it. At position 0 nothing changes and no EN_CHANGE is sent.
    if (SelLow(c) == SelHigh(c)) {
      if (c.selEnd == 0) return;
      c.selStart = c.selEnd - 1;
    }
    ReplaceSelection(w, "");
    EditChanged(hwnd);
    return;
  }
  // Control characters such as Tab and Enter add no text.
  if (ch < 32 || ch == 127 || ch > 255) return;
  // The digit filter covers typing only; WM_SETTEXT and EM_REPLACESEL do not pass through here.
  if ((w.style & ES_NUMBER) && (ch < '0' || ch > '9')) return;
  if (!ReplaceSelection(w, std::string(1, static_cast<char>(ch)))) {
    // The text and selection are unchanged at this point, so the parent gets EN_MAXTEXT and no
    // EN_CHANGE.
    Notify(hwnd, EN_MAXTEXT);
    return;
  }
  EditChanged(hwnd);
}

void EditKey(HWND hwnd, Window& w, WPARAM vk) {
  ControlState& c = w.ctl;
  const int length = static_cast<int>(w.text.size());
  switch (vk) {
    case VK_DELETE:
      // Delete selects the character after the caret in the same way: in "abc" with the caret at
      // 1, the range 1..2 goes and "ac" remains.
      if (SelLow(c) == SelHigh(c)) {
        if (c.selEnd >= length) return;
        c.selStart = c.selEnd + 1;
      }
      ReplaceSelection(w, "");
      EditChanged(hwnd);
      return;
    // With a selection the arrow keys only collapse it to its left or right edge; without one they
    // move the caret by a character and stop at the ends of the text.
    case VK_LEFT: c.selStart = c.selEnd = SelLow(c) != SelHigh(c) ? SelLow(c) : std::max(c.selEnd - 1, 0); break;
    case VK_RIGHT: c.selStart = c.selEnd = SelLow(c) != SelHigh(c) ? SelHigh(c) : std::min(c.selEnd + 1, length); break;
    case VK_HOME: c.selStart = c.selEnd = 0; break;
    case VK_END: c.selStart = c.selEnd = length; break;
    default: return;
  }
  Repaint(hwnd);
}

// ---- button ----

bool Inside(HWND hwnd, LPARAM lParam) {
  RECT r;
  GetClientRect(hwnd, &r);
  // While the mouse is captured it may be left of or above the control, so the coordinates are
  // read as signed values.
  const int x = static_cast<i16>(LOWORD(lParam)), y = static_cast<i16>(HIWORD(lParam));
  return x >= r.left && y >= r.top && x < r.right && y < r.bottom;
}

void CheckAutoRadioGroup(HWND hwnd) {
  Window* self = W(hwnd);
  Window* parent = self ? W(self->parent) : nullptr;
  if (!parent) return;
  // A copy, because the messages sent below can run code that changes the parent's list. Each
  // entry is looked up again before use for the same reason.
  const std::vector<HWND> siblings = parent->children;
  auto at = std::find(siblings.begin(), siblings.end(), hwnd);
  if (at == siblings.end()) return;
  // The group starts at the nearest WS_GROUP sibling at or before this button and ends before the
  // next one. With A (WS_GROUP), B, C, D (WS_GROUP), a click on B covers A to C.
  auto first = at;
  while (first != siblings.begin() && !(W(*first) && (W(*first)->style & WS_GROUP))) --first;
  auto last = at + 1;
  while (last != siblings.end() && !(W(*last) && (W(*last)->style & WS_GROUP))) ++last;
  // Other controls between the radio buttons are passed over. The clicked button gets 1 and the
  // rest of the group 0.
  for (auto it = first; it != last; ++it)
    if (Window* k = W(*it); k && ClassIs(*it, "button") && ButtonKind(*k) == BS_AUTORADIOBUTTON)
      SendMessage(*it, BM_SETCHECK, *it == hwnd ? 1 : 0, 0);
}

void Clicked(HWND hwnd) {
  Window* w = W(hwnd);
  if (!w) return;
  // The new state is set before BN_CLICKED goes out, so a parent that asks for it in its handler
  // reads the new value. Kinds without AUTO keep their state, and the parent has to change it.
  switch (ButtonKind(*w)) {
    case BS_AUTOCHECKBOX: SendMessage(hwnd, BM_SETCHECK, w->ctl.check ? 0 : 1, 0); break;
    // Cycles 0, 1, 2 and back to 0.
    case BS_AUTO3STATE: SendMessage(hwnd, BM_SETCHECK, (w->ctl.check + 1) % 3, 0); break;
    case BS_AUTORADIOBUTTON: CheckAutoRadioGroup(hwnd); break;
    default: break;
  }
  Notify(hwnd, BN_CLICKED);
}

void PaintOwnerDrawn(HWND hwnd, HDC hdc) {
  Window* w = W(hwnd);
  if (!w || !w->parent) return;
  DRAWITEMSTRUCT dis{};
  dis.CtlType = ODT_BUTTON;
  dis.CtlID = w->id;
  dis.itemAction = ODA_DRAWENTIRE;
  // The state bits are gathered anew for each painting, so a change of focus, press or enabling
  // shows once the button is repainted.
  dis.itemState = static_cast<UINT>((w->ctl.pushed ? ODS_SELECTED : 0) |
                                    (IsWindowEnabled(hwnd) ? 0 : ODS_DISABLED) |
                                    (GetFocus() == hwnd ? ODS_FOCUS : 0));
  dis.hwndItem = hwnd;
  dis.hDC = hdc;
  GetClientRect(hwnd, &dis.rcItem);
  // dis lives on this stack frame, so the parent may use the pointer only while it handles the
  // message.
  SendMessage(w->parent, WM_DRAWITEM, w->id, PointerToLParam(&dis));
}

constexpr int kCheckBoxSize = 13;

bool IsRadio(int kind) { return kind == BS_RADIOBUTTON || kind == BS_AUTORADIOBUTTON; }

// A check box (a cross while checked, grey while indeterminate) or a radio button (a dot while
// checked), the text to the right of it, and the focus rectangle around the text.
void PaintCheckLike(HWND hwnd, HDC hdc, Window& w) {
  const int ht = Height(w), box = std::min(kCheckBoxSize, ht);
  const int top = (ht - box) / 2, check = w.ctl.check;
  const COLORREF mark = Disabled(hwnd) ? kShadow : kBlack;
  if (IsRadio(ButtonKind(w))) {
    const HGDIOBJ oldPen = SelectObject(hdc, GetStockObject(BLACK_PEN));
    const HGDIOBJ oldBrush = SelectObject(hdc, GetStockObject(WHITE_BRUSH));
    Ellipse(hdc, 0, top, box, top + box);
    if (check) {
      SelectObject(hdc, GetStockObject(mark == kBlack ? BLACK_BRUSH : GRAY_BRUSH));
      SelectObject(hdc, GetStockObject(NULL_PEN));
      Ellipse(hdc, 3, top + 3, box - 3, top + box - 3);
    }
    SelectObject(hdc, oldBrush);
    SelectObject(hdc, oldPen);
  } else {
    FillBox(w, 0, top, box, top + box, kWhite);
    FrameBox(w, 0, top, box, top + box, kBlack);
    if (check == 1)
      for (int i = 2; i < box - 2; ++i) {
        Put(w, i, top + i, mark, false);
        Put(w, box - 1 - i, top + i, mark, false);
      }
    if (check == 2) FillBox(w, 2, top + 2, box - 2, top + box - 2, kShadow);
  }
  const RECT text = DrawControlText(hwnd, hdc, w.text, Box(box + 4, 0, Width(w), ht),
                                    DT_LEFT | DT_VCENTER | DT_SINGLELINE,
                                    Disabled(hwnd) ? kShadow : CLR_INVALID, OPAQUE);
  Window* again = W(hwnd);
  if (again && GetFocus() == hwnd && text.right > text.left) FocusBox(*again, Inflated(text, 1));
}

// The raised face of a push button in its black outline (doubled for the default button);
// held down, the face is sunken and the caption moves one pixel down and right.
void PaintPush(HWND hwnd, HDC hdc, Window& w) {
  const int wd = Width(w), ht = Height(w);
  const bool down = w.ctl.pushed;
  const int edge = ButtonKind(w) == BS_DEFPUSHBUTTON ? 2 : 1;
  FillBox(w, 0, 0, wd, ht, kFace);
  FrameBox(w, 0, 0, wd, ht, kBlack);
  if (edge == 2) FrameBox(w, 1, 1, wd - 1, ht - 1, kBlack);
  const int l = edge, t = edge, r = wd - edge, b = ht - edge;
  if (down) {
    FillBox(w, l, t, r, t + 1, kShadow);
    FillBox(w, l, t, l + 1, b, kShadow);
  } else {
    FillBox(w, l, t, r - 1, t + 1, kWhite);
    FillBox(w, l, t, l + 1, b - 1, kWhite);
    FillBox(w, l + 1, b - 2, r, b, kShadow);
    FillBox(w, r - 2, t + 1, r, b, kShadow);
  }
  const int shift = down ? 1 : 0;
  const RECT text = DrawControlText(hwnd, hdc, w.text, Box(l + shift, t + shift, r + shift, b + shift),
                                    DT_CENTER | DT_VCENTER | DT_SINGLELINE,
                                    Disabled(hwnd) ? kShadow : kBlack, TRANSPARENT);
  Window* again = W(hwnd);
  if (again && GetFocus() == hwnd && text.right > text.left) {
    const RECT inner = Box(l + 2, t + 2, r - 2, b - 2);
    RECT f = Inflated(text, 2);
    f = Box(std::max(f.left, inner.left), std::max(f.top, inner.top), std::min(f.right, inner.right),
            std::min(f.bottom, inner.bottom));
    FocusBox(*again, f);
  }
}

// An etched frame with its caption over the top line, the caption's cells in the background
// colour; the frame and the caption are the only ink.
void PaintGroupBox(HWND hwnd, HDC hdc, Window& w) {
  const int wd = Width(w), ht = Height(w);
  StartInk(w, true);
  const int top = Measure(hwnd, "").height / 2;
  FrameBox(w, 1, top + 1, wd, ht, kWhite, true);
  FrameBox(w, 0, top, wd - 1, ht - 1, kShadow, true);
  const RECT text = DrawControlText(hwnd, hdc, w.text, Box(8, 0, wd - 8, ht),
                                    DT_LEFT | DT_SINGLELINE, Disabled(hwnd) ? kShadow : CLR_INVALID,
                                    OPAQUE);
  if (Window* again = W(hwnd)) MarkInk(*again, text);
}

void PaintButton(HWND hwnd) {
  PAINTSTRUCT ps;
  HDC hdc = BeginPaint(hwnd, &ps);
  Window* w = W(hwnd);
  const int kind = w ? ButtonKind(*w) : 0;
  if (w && kind == BS_OWNERDRAW) {
    PaintOwnerDrawn(hwnd, hdc);
  } else if (w) {
    if (kind != BS_PUSHBUTTON && kind != BS_DEFPUSHBUTTON && kind != BS_USERBUTTON)
      PaintBackground(hwnd, hdc, CTLCOLOR_BTN);
    if ((w = W(hwnd))) {
      if (kind == BS_GROUPBOX) {
        PaintGroupBox(hwnd, hdc, *w);
      } else {
        StartInk(*w, false);
        if (kind == BS_PUSHBUTTON || kind == BS_DEFPUSHBUTTON || kind == BS_USERBUTTON)
          PaintPush(hwnd, hdc, *w);
        else
          PaintCheckLike(hwnd, hdc, *w);
      }
    }
  }
  EndPaint(hwnd, &ps);
}

// ---- combo box ----

bool IsDropDownList(const Window& w) { return (w.style & 3) == CBS_DROPDOWNLIST; }

// The closed box: a white field in a black frame with the current item (highlighted while a
// drop-down list has the focus) and the drop button; while the list is open the window reaches
// down to the template's height and shows the items under the field, the current one
// highlighted.
int ComboItemHeight(HWND hwnd) { return Measure(hwnd, "").height; }

void PaintComboButton(Window& w, int left, int right, int bottom, bool down, bool enabled) {
  FillBox(w, left, 0, right, bottom, kFace);
  FrameBox(w, left, 0, right, bottom, kBlack);
  if (!down) {
    FillBox(w, left + 1, 1, right - 1, 2, kWhite);
    FillBox(w, left + 1, 1, left + 2, bottom - 1, kWhite);
    FillBox(w, left + 1, bottom - 2, right - 1, bottom - 1, kShadow);
    FillBox(w, right - 2, 1, right - 1, bottom - 1, kShadow);
  }
  const int cx = (left + right) / 2 + (down ? 1 : 0), cy = bottom / 2 - 1 + (down ? 1 : 0);
  const COLORREF arrow = enabled ? kBlack : kShadow;
  for (int i = 0; i < 4; ++i) FillBox(w, cx - 3 + i, cy + i, cx + 4 - i, cy + i + 1, arrow);
}

void PaintCombo(HWND hwnd) {
  PAINTSTRUCT ps;
  HDC hdc = BeginPaint(hwnd, &ps);
  PaintBackground(hwnd, hdc, CTLCOLOR_EDIT);
  if (Window* w = W(hwnd)) {
    const int wd = Width(*w), ht = Height(*w);
    const int field = std::min(ht, kComboClosedHeight), button = std::min(field, wd);
    StartInk(*w, false);
    FrameBox(*w, 0, 0, wd, field, kBlack);
    PaintComboButton(*w, wd - button, wd, field, w->ctl.dropped, !Disabled(hwnd));
    const ControlState c = w->ctl;
    const UINT format = DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX;
    if (IsDropDownList(*w) && c.current >= 0 && c.current < static_cast<int>(c.items.size())) {
      const bool focused = GetFocus() == hwnd;
      if (focused) FillBox(*w, 2, 2, wd - button - 1, field - 2, kSelection);
      DrawControlText(hwnd, hdc, c.items[static_cast<size_t>(c.current)],
                      Box(kEditMargin, 2, wd - button - 2, field - 2), format,
                      focused ? kWhite : Disabled(hwnd) ? kShadow : CLR_INVALID,
                      focused ? TRANSPARENT : OPAQUE);
    }
    if (c.dropped && ht > field && (w = W(hwnd))) {
      FrameBox(*w, 0, field - 1, wd, ht, kBlack);
      const int itemHeight = std::max(ComboItemHeight(hwnd), 1);
      for (size_t i = 0; i < c.items.size(); ++i) {
        const int top = field + static_cast<int>(i) * itemHeight;
        if (top >= ht - 1) break;
        const bool current = static_cast<int>(i) == c.current;
        if (current && (w = W(hwnd))) FillBox(*w, 1, top, wd - 1, std::min(top + itemHeight, ht - 1), kSelection);
        DrawControlText(hwnd, hdc, c.items[i], Box(kEditMargin, top, wd - 1, std::min(top + itemHeight, ht - 1)),
                        format, current ? kWhite : kBlack, TRANSPARENT);
      }
    }
  }
  EndPaint(hwnd, &ps);
}

// Opens the list over the template's height below the field, or closes it back to the field.
void SizeForList(HWND hwnd, bool open) {
  Window* w = W(hwnd);
  if (!w) return;
  const int height = open ? std::max(w->ctl.droppedHeight, kComboClosedHeight)
                          : std::min(w->ctl.droppedHeight, kComboClosedHeight);
  if (w->rect.bottom - w->rect.top != height)
    MoveWindow(hwnd, w->rect.left, w->rect.top, w->rect.right - w->rect.left, height, TRUE);
}

// The item of the open list under a client point; -1 for the field and outside the items.
int ListItemAt(HWND hwnd, POINT pt) {
  Window* w = W(hwnd);
  if (!w || !w->ctl.dropped || pt.y < kComboClosedHeight) return -1;
  const int i = (pt.y - kComboClosedHeight) / std::max(ComboItemHeight(hwnd), 1);
  return i < static_cast<int>(w->ctl.items.size()) ? i : -1;
}

void ShowDropDown(HWND hwnd, bool open) {
  Window* w = W(hwnd);
  if (!w || w->ctl.dropped == open) return;
  if (open) {
    Notify(hwnd, CBN_DROPDOWN);
    if ((w = W(hwnd))) w->ctl.dropped = true;
  } else {
    w->ctl.dropped = false;
    Notify(hwnd, CBN_CLOSEUP);
  }
  SizeForList(hwnd, open);
  Repaint(hwnd);
}

// Shows the current item in the edit child of a CBS_DROPDOWN box.
void SyncComboEdit(Window& w) {
  if (!w.ctl.edit) return;
  const ControlState& c = w.ctl;
  const bool valid = c.current >= 0 && c.current < static_cast<int>(c.items.size());
  // The edit answers a new text with EN_CHANGE, which comes back through ComboCommandFromEdit and
  // reaches the parent as CBN_EDITCHANGE.
  SetWindowText(c.edit, valid ? c.items[static_cast<size_t>(c.current)].c_str() : "");
}

LRESULT ComboSetCurrent(HWND hwnd, int index) {
  Window* w = W(hwnd);
  if (!w) return CB_ERR;
  ControlState& c = w->ctl;
  const bool valid = index >= 0 && index < static_cast<int>(c.items.size());
  // An index outside the list clears the choice and gives CB_ERR, so passing -1 is the way to
  // select nothing.
  c.current = valid ? index : -1;
  Repaint(hwnd);
  SyncComboEdit(*w);
  return valid ? index : CB_ERR;
}

LRESULT ComboInsert(Window& w, int index, const std::string& text) {
  ControlState& c = w.ctl;
  // An index outside the list appends; CB_ADDSTRING uses this by passing -1.
  if (index < 0 || index > static_cast<int>(c.items.size())) index = static_cast<int>(c.items.size());
  c.items.insert(c.items.begin() + index, text);
  // items and itemData run in parallel, so every insertion or removal has to touch both at the
  // same index.
  c.itemData.insert(c.itemData.begin() + index, 0);
  // The choice stays on the same item: with current 2, an insertion at 1 makes it 3.
  if (c.current >= index) ++c.current;
  Repaint(w.hwnd);
  return index;
}

LRESULT ComboFind(const Window& w, int after, const std::string& prefix, bool exact) {
  const ControlState& c = w.ctl;
  const int n = static_cast<int>(c.items.size());
  const std::string p = Lower(prefix);
  for (int k = 1; k <= n; ++k) {
    // The search starts behind after, wraps round and tries after itself last: with 4 items and
    // after = 2 the order is 3, 0, 1, 2. An empty list skips the loop, so n is never 0 in the
    // remainder.
    const int i = ((after < 0 ? -1 : after) + k) % n;
    const std::string item = Lower(c.items[static_cast<size_t>(i)]);
    // An empty prefix matches the first item tried.
    if (exact ? item == p : item.compare(0, p.size(), p) == 0) return i;
  }
  return CB_ERR;
}

LRESULT ComboGetText(const Window& w, WPARAM maxCount, LPARAM buffer) {
  if (w.ctl.edit) return SendMessage(w.ctl.edit, WM_GETTEXT, maxCount, buffer);
  const ControlState& c = w.ctl;
  const bool valid = c.current >= 0 && c.current < static_cast<int>(c.items.size());
  const std::string text = valid ? c.items[static_cast<size_t>(c.current)] : "";
  char* out = static_cast<char*>(LParamToPointer(buffer));
  if (!out || maxCount == 0) return 0;
  // maxCount includes the NUL, hence one character less.
  const size_t n = std::min<size_t>(text.size(), maxCount - 1u);
  std::memcpy(out, text.data(), n);
  out[n] = 0;
  return static_cast<LRESULT>(n);
}

LRESULT ComboTextLength(const Window& w) {
  if (w.ctl.edit) return SendMessage(w.ctl.edit, WM_GETTEXTLENGTH, 0, 0);
  const ControlState& c = w.ctl;
  const bool valid = c.current >= 0 && c.current < static_cast<int>(c.items.size());
  return valid ? static_cast<LRESULT>(c.items[static_cast<size_t>(c.current)].size()) : 0;
}

void ComboChoose(HWND hwnd, int index) {
  if (!IsWindowEnabled(hwnd)) return;
  Window* w = W(hwnd);
  if (!w) return;
  // Focus in the edit child counts as focus in the box, so it is not moved then.
  if (GetFocus() != hwnd && GetFocus() != w->ctl.edit) SetFocus(hwnd);
  ShowDropDown(hwnd, true);
  if (!(w = W(hwnd))) return;
  // Checked only after the list has opened, as the parent may have filled it on CBN_DROPDOWN. An
  // index outside it closes the list again without CBN_SELCHANGE.
  if (index >= 0 && index < static_cast<int>(w->ctl.items.size())) {
    ComboSetCurrent(hwnd, index);
    Notify(hwnd, CBN_SELCHANGE);
  }
  ShowDropDown(hwnd, false);
}

void ComboStep(HWND hwnd, int step) {
  Window* w = W(hwnd);
  if (!w || w->ctl.items.empty()) return;
  const int n = static_cast<int>(w->ctl.items.size());
  // With nothing chosen (-1) both directions end at item 0. At either end of the list next equals
  // current, and no notification goes out.
  const int next = std::clamp(w->ctl.current + step, 0, n - 1);
  if (next == w->ctl.current) return;
  ComboSetCurrent(hwnd, next);
  Notify(hwnd, CBN_SELCHANGE);
}

LRESULT ComboCommandFromEdit(HWND hwnd, LPARAM lParam) {
  switch (HIWORD(lParam)) {
    case EN_CHANGE: Notify(hwnd, CBN_EDITCHANGE); break;
    case EN_SETFOCUS: Notify(hwnd, CBN_SETFOCUS); break;
    case EN_KILLFOCUS:
      // Focus that went from the edit to the box itself has not left the control, so the list
      // stays open and the parent hears nothing.
      if (GetFocus() != hwnd) {
        ShowDropDown(hwnd, false);
        Notify(hwnd, CBN_KILLFOCUS);
      }
      break;
    default: break;
  }
  return 0;
}

// WM_SETFONT (wParam the font, 0 for the system font; LOWORD(lParam) non-zero repaints) and
// WM_GETFONT, which every control answers alike; true when the message was one of them.
bool FontMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  Window* w = W(hwnd);
  if (!w || (msg != WM_SETFONT && msg != WM_GETFONT)) return false;
  *result = 0;
  if (msg == WM_GETFONT) {
    *result = w->font;
    return true;
  }
  w->font = static_cast<HFONT>(wParam);
  if (w->ctl.edit) SendMessage(w->ctl.edit, WM_SETFONT, wParam, lParam);
  if (LOWORD(lParam)) Repaint(hwnd);
  return true;
}

}  // namespace

bool IsGroupBox(const Window& w) {
  // The builtin test keeps out a class of the same name that a program has registered itself.
  return w.cls->builtin && Lower(w.cls->name) == "button" && ButtonKind(w) == BS_GROUPBOX;
}

bool IsOpenDropDown(const Window& w) {
  return w.cls->builtin && Lower(w.cls->name) == "combobox" && w.ctl.dropped;
}

bool IsTransparentControl(const Window& w) {
  if (IsGroupBox(w)) return true;
  return w.cls->builtin && Lower(w.cls->name) == "static" && IsRectStatic(StaticKind(w));
}

LRESULT CALLBACK StaticProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (LRESULT r = 0; FontMessage(hwnd, msg, wParam, lParam, &r)) return r;
  switch (msg) {
    case WM_NCHITTEST: return HTTRANSPARENT;
    case WM_SETTEXT: {
      LRESULT r = DefWindowProc(hwnd, msg, wParam, lParam);
      Repaint(hwnd);
      return r;
    }
    case WM_ENABLE: Repaint(hwnd); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: PaintStatic(hwnd); return 0;
    default: return DefWindowProc(hwnd, msg, wParam, lParam);
  }
}

LRESULT CALLBACK EditProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (LRESULT r = 0; FontMessage(hwnd, msg, wParam, lParam, &r)) return r;
  Window* w = W(hwnd);
  if (!w) return 0;
  ControlState& c = w->ctl;
  switch (msg) {
    case WM_SETTEXT:
      w->text = TextOf(lParam);
      c.selStart = c.selEnd = 0;
      EditChanged(hwnd);
      if ((w = W(hwnd))) w->ctl.modified = false;
      return TRUE;
    case EM_GETSEL: return MAKELONG(SelLow(c), SelHigh(c));
    case EM_SETSEL: EditSetSel(*w, lParam); Repaint(hwnd); return 0;
    case EM_REPLACESEL:
      if (ReplaceSelection(*w, TextOf(lParam))) EditChanged(hwnd);
      return 0;
    case EM_LIMITTEXT: c.limit = wParam ? wParam : 30000; return 0;
    case EM_GETMODIFY: return c.modified ? TRUE : FALSE;
    case EM_SETMODIFY: c.modified = wParam != 0; return 0;
    case EM_GETLINECOUNT: return 1;
    case WM_CHAR: EditChar(hwnd, *w, wParam); return 0;
    case WM_KEYDOWN: EditKey(hwnd, *w, wParam); return 0;
    case WM_LBUTTONDOWN: {
      SetFocus(hwnd);
      if (!(w = W(hwnd))) return 0;
      const int at = CaretAt(hwnd, w->text, static_cast<i16>(LOWORD(lParam)));
      if (!(w = W(hwnd))) return 0;
      w->ctl.selStart = w->ctl.selEnd = std::clamp(at, 0, static_cast<int>(w->text.size()));
      Repaint(hwnd);
      return 0;
    }
    case WM_SETFOCUS: Repaint(hwnd); Notify(hwnd, EN_SETFOCUS); return 0;
    case WM_KILLFOCUS: Repaint(hwnd); Notify(hwnd, EN_KILLFOCUS); return 0;
    case WM_ENABLE: Repaint(hwnd); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: PaintEdit(hwnd); return 0;
    default: return DefWindowProc(hwnd, msg, wParam, lParam);
  }
}

LRESULT CALLBACK ButtonProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (LRESULT r = 0; FontMessage(hwnd, msg, wParam, lParam, &r)) return r;
  Window* w = W(hwnd);
  if (!w) return 0;
  ControlState& c = w->ctl;
  const bool group = ButtonKind(*w) == BS_GROUPBOX;
  switch (msg) {
    case WM_NCHITTEST:
      return group ? HTTRANSPARENT : DefWindowProc(hwnd, msg, wParam, lParam);
    case BM_GETCHECK: return c.check;
    case BM_SETCHECK:
      if (c.check != static_cast<int>(wParam)) {
        c.check = static_cast<int>(wParam);
        Repaint(hwnd);
      }
      return 0;
    case BM_GETSTATE: return c.check | (c.pushed ? 4 : 0) | (GetFocus() == hwnd ? 8 : 0);
    case BM_SETSTATE:
      c.pushed = wParam != 0;
      Repaint(hwnd);
      return 0;
    case BM_SETSTYLE:
      w->style = (w->style & ~0x0FUL) | (wParam & 0x0F);
      Repaint(hwnd);
      return 0;
    case WM_LBUTTONDOWN:
      if (group) return 0;
      SetFocus(hwnd);
      if (!(w = W(hwnd))) return 0;
      w->ctl.pushed = true;
      SetCapture(hwnd);
      Repaint(hwnd);
      return 0;
    case WM_MOUSEMOVE:
      if (GetCapture() == hwnd && c.pushed != Inside(hwnd, lParam)) {
        c.pushed = Inside(hwnd, lParam);
        Repaint(hwnd);
      }
      return 0;
    case WM_LBUTTONUP: {
      if (GetCapture() != hwnd) return 0;
      ReleaseCapture();
      const bool inside = Inside(hwnd, lParam);
      c.pushed = false;
      Repaint(hwnd);
      if (inside) Clicked(hwnd);
      return 0;
    }
    case WM_KEYDOWN:
      if (wParam == VK_SPACE && !group) {
        c.pushed = true;
        Repaint(hwnd);
      }
      return 0;
    case WM_KEYUP:
      if (wParam == VK_SPACE && c.pushed) {
        c.pushed = false;
        Repaint(hwnd);
        Clicked(hwnd);
      }
      return 0;
    case WM_SETTEXT: {
      LRESULT r = DefWindowProc(hwnd, msg, wParam, lParam);
      Repaint(hwnd);
      return r;
    }
    case WM_ENABLE:
    case WM_SETFOCUS:
    case WM_KILLFOCUS: Repaint(hwnd); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: PaintButton(hwnd); return 0;
    default: return DefWindowProc(hwnd, msg, wParam, lParam);
  }
}

LRESULT CALLBACK ComboBoxProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (LRESULT r = 0; FontMessage(hwnd, msg, wParam, lParam, &r)) return r;
  Window* w = W(hwnd);
  if (!w) return 0;
  ControlState& c = w->ctl;
  switch (msg) {
    case WM_CREATE:
      if (!IsDropDownList(*w)) {
        const int button = std::min(ClientHeight(*w), ClientWidth(*w));
        const HINSTANCE instance = w->instance;
        const int width = ClientWidth(*w) - button, height = ClientHeight(*w);
        HWND edit = CreateWindow("edit", "", WS_CHILD | WS_VISIBLE, 0, 0, width, height, hwnd,
                                 kComboEditId, instance, nullptr);
        if ((w = W(hwnd))) w->ctl.edit = edit;
      }
      return 0;
    case CB_ADDSTRING: return ComboInsert(*w, -1, TextOf(lParam));
    case CB_INSERTSTRING: return ComboInsert(*w, static_cast<i16>(wParam), TextOf(lParam));
    case CB_DELETESTRING: {
      const int i = static_cast<i16>(wParam);
      if (i < 0 || i >= static_cast<int>(c.items.size())) return CB_ERR;
      c.items.erase(c.items.begin() + i);
      c.itemData.erase(c.itemData.begin() + i);
      if (c.current == i) c.current = -1;
      else if (c.current > i) --c.current;
      Repaint(hwnd);
      return static_cast<LRESULT>(c.items.size());
    }
    case CB_RESETCONTENT:
      c.items.clear();
      c.itemData.clear();
      c.current = -1;
      Repaint(hwnd);
      SyncComboEdit(*w);
      return CB_OKAY;
    case CB_GETCOUNT: return static_cast<LRESULT>(c.items.size());
    case CB_GETCURSEL: return c.current;
    case CB_SETCURSEL: return ComboSetCurrent(hwnd, static_cast<i16>(wParam));
    case CB_GETLBTEXT: {
      const int i = static_cast<i16>(wParam);
      char* out = static_cast<char*>(LParamToPointer(lParam));
      if (i < 0 || i >= static_cast<int>(c.items.size()) || !out) return CB_ERR;
      const std::string& item = c.items[static_cast<size_t>(i)];
      std::memcpy(out, item.c_str(), item.size() + 1);
      return static_cast<LRESULT>(item.size());
    }
    case CB_GETLBTEXTLEN: {
      const int i = static_cast<i16>(wParam);
      if (i < 0 || i >= static_cast<int>(c.items.size())) return CB_ERR;
      return static_cast<LRESULT>(c.items[static_cast<size_t>(i)].size());
    }
    case CB_FINDSTRING: return ComboFind(*w, static_cast<i16>(wParam), TextOf(lParam), false);
    case CB_SELECTSTRING: {
      const LRESULT i = ComboFind(*w, static_cast<i16>(wParam), TextOf(lParam), false);
      if (i != CB_ERR) ComboSetCurrent(hwnd, static_cast<int>(i));
      return i;
    }
    case CB_GETITEMDATA: {
      const int i = static_cast<i16>(wParam);
      if (i < 0 || i >= static_cast<int>(c.items.size())) return CB_ERR;
      return static_cast<LRESULT>(c.itemData[static_cast<size_t>(i)]);
    }
    case CB_SETITEMDATA: {
      const int i = static_cast<i16>(wParam);
      if (i < 0 || i >= static_cast<int>(c.items.size())) return CB_ERR;
      c.itemData[static_cast<size_t>(i)] = static_cast<DWORD>(lParam);
      return CB_OKAY;
    }
    case CB_SHOWDROPDOWN: ShowDropDown(hwnd, wParam != 0); return TRUE;
    case CB_GETDROPPEDSTATE: return c.dropped ? TRUE : FALSE;
    case WM_SETTEXT:
      if (c.edit) return SendMessage(c.edit, WM_SETTEXT, wParam, lParam);
      w->text = TextOf(lParam);
      if (LRESULT i = ComboFind(*w, -1, w->text, true); i != CB_ERR)
        ComboSetCurrent(hwnd, static_cast<int>(i));
      return TRUE;
    case WM_GETTEXT: return ComboGetText(*w, wParam, lParam);
    case WM_GETTEXTLENGTH: return ComboTextLength(*w);
    case WM_SCRIPT_CHOOSE: ComboChoose(hwnd, static_cast<i16>(wParam)); return 0;
    case WM_LBUTTONDOWN: {
      const int item = ListItemAt(hwnd, POINT{static_cast<i16>(LOWORD(lParam)),
                                              static_cast<i16>(HIWORD(lParam))});
      if (item >= 0) {
        ComboSetCurrent(hwnd, item);
        Notify(hwnd, CBN_SELCHANGE);
        ShowDropDown(hwnd, false);
        return 0;
      }
      if (GetFocus() != hwnd && GetFocus() != c.edit) SetFocus(hwnd);
      if ((w = W(hwnd))) ShowDropDown(hwnd, !w->ctl.dropped);
      return 0;
    }
    case WM_KEYDOWN:
      if (wParam == VK_DOWN) ComboStep(hwnd, 1);
      if (wParam == VK_UP) ComboStep(hwnd, -1);
      return 0;
    case WM_COMMAND:
      if (c.edit && static_cast<HWND>(LOWORD(lParam)) == c.edit)
        return ComboCommandFromEdit(hwnd, lParam);
      return 0;
    case WM_SETFOCUS:
      if (c.edit) {
        SetFocus(c.edit);
        return 0;
      }
      Repaint(hwnd);
      Notify(hwnd, CBN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      if (c.edit && static_cast<HWND>(wParam) == c.edit) return 0;
      ShowDropDown(hwnd, false);
      Repaint(hwnd);
      Notify(hwnd, CBN_KILLFOCUS);
      return 0;
    case WM_ENABLE: Repaint(hwnd); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: PaintCombo(hwnd); return 0;
    default: return DefWindowProc(hwnd, msg, wParam, lParam);
  }
}

}  // namespace w16::user
