// The built-in controls: static, edit, button (push, default push, check boxes, radio buttons,
// group box, owner-drawn) and combo box. Control messages are answered by each class's own
// procedure (WM_USER+1 is EM_SETSEL to an edit and BM_SETCHECK to a button).
//
// Controls paint simple pictures of themselves into their own surfaces: the background with
// the brush their parent gives for WM_CTLCOLOR, frames, and every text as a bar (4 pixels a
// character) in place of glyphs. Statics and group boxes are mouse-transparent (HTTRANSPARENT),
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

// Runs each built-in control as a window procedure that switches on the message and passes the
// work to small helpers. All lasting state sits in the Window: its text, style, ctl, surface and
// ink mask. A change of state mostly just invalidates the control, and the pixels are written
// later on WM_PAINT, between BeginPaint and EndPaint. Messages and notifications run other code
// that may remove the window, so a path that goes on using it often fetches it again with W. A
// combo box with an edit child passes text and focus on to that child.
constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kFace = RGB(192, 192, 192);
constexpr COLORREF kShadow = RGB(128, 128, 128);
constexpr COLORREF kSelection = RGB(0, 0, 128);
// Painting, the caret, the selection box and the mouse position in an edit all count with this
// width, so they must keep using the same value.
constexpr int kCharWidth = 4;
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

// A text drawn as a bar: kCharWidth pixels per character ('&' marks a mnemonic and takes none),
// 4 pixels high; returns its width.
int TextWidth(const std::string& text) {
  // "&Open" counts four characters and is 16 pixels wide.
  return kCharWidth * static_cast<int>(std::count_if(text.begin(), text.end(),
                                                     [](char c) { return c != '&'; }));
}

void TextBar(Window& w, int x, int yCentre, const std::string& text, COLORREF c, int right,
             bool ink = false) {
  const int width = TextWidth(text);
  if (width == 0) return;
  // The bar ends at right at the latest, which keeps long text off the frame or the button beside
  // it.
  FillBox(w, x, yCentre - 2, std::min(x + width, right), yCentre + 2, c, ink);
}

int Width(const Window& w) { return w.surface.width; }
int Height(const Window& w) { return w.surface.height; }

COLORREF TextColour(HWND hwnd) { return IsWindowEnabled(hwnd) ? kBlack : kShadow; }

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
        // The inside is filled without ink; the frame is then drawn again in the same colour just
        // to mark its pixels as ink.
        FillBox(*w, 0, 0, wd, ht, c);
        FrameBox(*w, 0, 0, wd, ht, c, true);
        break;
      }
      case SS_BLACKFRAME:
        PaintBackground(hwnd, hdc, CTLCOLOR_STATIC);
        // PaintBackground has sent a message to the parent, so the window is looked up again
        // before it is drawn on.
        if ((w = W(hwnd))) FrameBox(*w, 0, 0, wd, ht, kBlack, true);
        break;
      default: {
        PaintBackground(hwnd, hdc, CTLCOLOR_STATIC);
        if (!(w = W(hwnd))) break;
        const int tw = TextWidth(w->text);
        // In a control 100 pixels wide, a text of four characters (16 pixels) starts at 42 when
        // centred and at 84 when right-aligned. Text wider than the control gives a negative
        // start, which Put clips.
        const int x = kind == SS_CENTER ? (wd - tw) / 2 : kind == SS_RIGHT ? wd - tw : 0;
        // The cap of 5 keeps the text at the top of a tall static, where a first line would stand,
        // instead of in its middle.
        TextBar(*w, x, std::min(ht / 2, 5), w->text, TextColour(hwnd), wd);
        break;
      }
    }
  }
  // Runs even if the window has gone in the meantime, so that each BeginPaint has its EndPaint.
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
    const int wd = Width(*w), ht = Height(*w), mid = ht / 2;
    StartInk(*w, false);
    FrameBox(*w, 0, 0, wd, ht, kBlack);
    TextBar(*w, 3, mid, w->text, TextColour(hwnd), wd - 2);
    const bool focused = GetFocus() == hwnd;
    const ControlState& c = w->ctl;
    // The box is drawn over the text bar and is 6 pixels high against its 4. A selection from 2 to
    // 5 covers x from 11 to 22. With nothing selected the caret is a line one pixel wide at
    // selEnd.
    if (focused && SelLow(c) != SelHigh(c))
      FillBox(*w, 3 + SelLow(c) * kCharWidth, mid - 3, 3 + SelHigh(c) * kCharWidth, mid + 3,
              kSelection);
    else if (focused)
      FillBox(*w, 3 + c.selEnd * kCharWidth, 2, 4 + c.selEnd * kCharWidth, ht - 2, kBlack);
  }
  EndPaint(hwnd, &ps);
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

void PaintCheckLike(HWND hwnd, Window& w) {
  // The box is 12 pixels square, or less in a lower control. At a height of 20 it covers y from 4
  // to 15, and the check mark is inset by 3 on each side.
  const int ht = Height(w), mid = ht / 2, box = std::min(12, ht);
  const int top = mid - box / 2;
  FillBox(w, 0, top, box, top + box, kWhite);
  FrameBox(w, 0, top, box, top + box, kBlack);
  if (w.ctl.check == 1) FillBox(w, 3, top + 3, box - 3, top + box - 3, kBlack);
  if (w.ctl.check == 2) FillBox(w, 3, top + 3, box - 3, top + box - 3, kShadow);
  TextBar(w, box + 4, mid, w.text, TextColour(hwnd), Width(w));
}

void PaintPush(HWND hwnd, Window& w) {
  const int wd = Width(w), ht = Height(w);
  FillBox(w, 0, 0, wd, ht, w.ctl.pushed ? kShadow : kFace);
  FrameBox(w, 0, 0, wd, ht, kBlack);
  // A second frame just inside the first marks the default button.
  if (ButtonKind(w) == BS_DEFPUSHBUTTON) FrameBox(w, 1, 1, wd - 1, ht - 1, kBlack);
  TextBar(w, (wd - TextWidth(w.text)) / 2, ht / 2, w.text, TextColour(hwnd), wd - 2);
}

void PaintGroupBox(HWND hwnd, Window& w) {
  const int wd = Width(w), ht = Height(w);
  StartInk(w, true);
  // The top line lies at y = 4, so the title bar, which covers y from 2 to 5, sits on it. The
  // title comes second in order to cover the line.
  FrameBox(w, 0, 4, wd, ht, kShadow, true);
  TextBar(w, 8, 4, w.text, TextColour(hwnd), wd - 8, true);
}

void PaintButton(HWND hwnd) {
  PAINTSTRUCT ps;
  HDC hdc = BeginPaint(hwnd, &ps);
  Window* w = W(hwnd);
  const int kind = w ? ButtonKind(*w) : 0;
  if (w && kind == BS_OWNERDRAW) {
    PaintOwnerDrawn(hwnd, hdc);
  } else if (w) {
    // Push buttons fill their whole surface themselves, so the parent is not asked for a brush.
    if (kind != BS_PUSHBUTTON && kind != BS_DEFPUSHBUTTON && kind != BS_USERBUTTON)
      PaintBackground(hwnd, hdc, CTLCOLOR_BTN);
    if ((w = W(hwnd))) {
      if (kind == BS_GROUPBOX) {
        PaintGroupBox(hwnd, *w);
      } else {
        StartInk(*w, false);
        if (kind == BS_PUSHBUTTON || kind == BS_DEFPUSHBUTTON || kind == BS_USERBUTTON)
          PaintPush(hwnd, *w);
        else
          PaintCheckLike(hwnd, *w);
      }
    }
  }
  EndPaint(hwnd, &ps);
}

// ---- combo box ----

bool IsDropDownList(const Window& w) { return (w.style & 3) == CBS_DROPDOWNLIST; }

void PaintCombo(HWND hwnd) {
  PAINTSTRUCT ps;
  HDC hdc = BeginPaint(hwnd, &ps);
  PaintBackground(hwnd, hdc, CTLCOLOR_EDIT);
  if (Window* w = W(hwnd)) {
    // The button at the right end is a square as high as the box, limited by the box's width.
    const int wd = Width(*w), ht = Height(*w), button = std::min(ht, wd);
    StartInk(*w, false);
    FrameBox(*w, 0, 0, wd, ht, kBlack);
    FillBox(*w, wd - button, 0, wd, ht, w->ctl.dropped ? kShadow : kFace);
    FrameBox(*w, wd - button, 0, wd, ht, kBlack);
    const ControlState& c = w->ctl;
    // Only a drop-down list draws its item here; in the other styles the edit child shows the
    // text. current is -1 when nothing is chosen.
    if (IsDropDownList(*w) && c.current >= 0 && c.current < static_cast<int>(c.items.size())) {
      if (GetFocus() == hwnd) FillBox(*w, 2, 2, wd - button - 1, ht - 2, kSelection);
      TextBar(*w, 3, ht / 2, c.items[static_cast<size_t>(c.current)],
              GetFocus() == hwnd ? kWhite : TextColour(hwnd), wd - button - 2);
    }
  }
  EndPaint(hwnd, &ps);
}

void ShowDropDown(HWND hwnd, bool open) {
  Window* w = W(hwnd);
  // A request for the state the list is already in does nothing, so it sends no second
  // notification.
  if (!w || w->ctl.dropped == open) return;
  if (open) {
    // Goes out before the flag is set, so CB_GETDROPPEDSTATE still answers FALSE in the parent's
    // handler. The parent may use this moment to fill the list.
    Notify(hwnd, CBN_DROPDOWN);
    if ((w = W(hwnd))) w->ctl.dropped = true;
  } else {
    w->ctl.dropped = false;
    Notify(hwnd, CBN_CLOSEUP);
  }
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

}  // namespace

bool IsGroupBox(const Window& w) {
  // The builtin test keeps out a class of the same name that a program has registered itself.
  return w.cls->builtin && Lower(w.cls->name) == "button" && ButtonKind(w) == BS_GROUPBOX;
}

bool IsTransparentControl(const Window& w) {
  if (IsGroupBox(w)) return true;
  return w.cls->builtin && Lower(w.cls->name) == "static" && IsRectStatic(StaticKind(w));
}

LRESULT CALLBACK StaticProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_NCHITTEST: return HTTRANSPARENT;
    case WM_SETTEXT: {
      LRESULT r = DefWindowProc(hwnd, msg, wParam, lParam);
      Repaint(hwnd);
      return r;
    }
    case WM_ENABLE: Repaint(hwnd); return 0;
    // Answers that the erasing is done, since WM_PAINT paints the background itself.
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: PaintStatic(hwnd); return 0;
    default: return DefWindowProc(hwnd, msg, wParam, lParam);
  }
}

LRESULT CALLBACK EditProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  Window* w = W(hwnd);
  if (!w) return 0;
  // c points into the Window and is valid only as long as the window exists, so later uses after a
  // notification go through a new lookup.
  ControlState& c = w->ctl;
  switch (msg) {
    case WM_SETTEXT:
      w->text = TextOf(lParam);
      c.selStart = c.selEnd = 0;
      EditChanged(hwnd);
      // EditChanged has set the flag, but text set by the program does not count as an edit by the
      // user. It is cleared only after EN_CHANGE, so the parent's handler still sees it set.
      if ((w = W(hwnd))) w->ctl.modified = false;
      return TRUE;
    case EM_GETSEL: return MAKELONG(SelLow(c), SelHigh(c));
    case EM_SETSEL: EditSetSel(*w, lParam); Repaint(hwnd); return 0;
    case EM_REPLACESEL:
      if (ReplaceSelection(*w, TextOf(lParam))) EditChanged(hwnd);
      return 0;
    // 0 asks for the default limit. Text already longer than a new limit stays as it is.
    case EM_LIMITTEXT: c.limit = wParam ? wParam : 30000; return 0;
    case EM_GETMODIFY: return c.modified ? TRUE : FALSE;
    case EM_SETMODIFY: c.modified = wParam != 0; return 0;
    case EM_GETLINECOUNT: return 1;
    case WM_CHAR: EditChar(hwnd, *w, wParam); return 0;
    case WM_KEYDOWN: EditKey(hwnd, *w, wParam); return 0;
    case WM_LBUTTONDOWN: {
      SetFocus(hwnd);
      if (!(w = W(hwnd))) return 0;
      // Adding half a character rounds to the nearest gap between characters: x = 8 gives position
      // 1, x = 9 gives 2.
      const int at = (static_cast<i16>(LOWORD(lParam)) - 3 + kCharWidth / 2) / kCharWidth;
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
  Window* w = W(hwnd);
  if (!w) return 0;
  ControlState& c = w->ctl;
  const bool group = ButtonKind(*w) == BS_GROUPBOX;
  switch (msg) {
    case WM_NCHITTEST:
      return group ? HTTRANSPARENT : DefWindowProc(hwnd, msg, wParam, lParam);
    case BM_GETCHECK: return c.check;
    case BM_SETCHECK:
      // Repaints only on a real change and notifies nobody, so setting a whole radio group sends
      // the parent no BN_CLICKED.
      if (c.check != static_cast<int>(wParam)) {
        c.check = static_cast<int>(wParam);
        Repaint(hwnd);
      }
      return 0;
    // The check state takes the low two bits, 4 means pressed and 8 focused, so a checked button
    // with the focus gives 9.
    case BM_GETSTATE: return c.check | (c.pushed ? 4 : 0) | (GetFocus() == hwnd ? 8 : 0);
    case BM_SETSTATE:
      c.pushed = wParam != 0;
      Repaint(hwnd);
      return 0;
    case BM_SETSTYLE:
      // Only the kind is replaced; the other style bits stay.
      w->style = (w->style & ~0x0FUL) | (wParam & 0x0F);
      Repaint(hwnd);
      return 0;
    case WM_LBUTTONDOWN:
      if (group) return 0;
      SetFocus(hwnd);
      if (!(w = W(hwnd))) return 0;
      w->ctl.pushed = true;
      // With the capture, the button also gets the release when the mouse has left it, so it
      // cannot stay pressed.
      SetCapture(hwnd);
      Repaint(hwnd);
      return 0;
    case WM_MOUSEMOVE:
      // While the mouse is held, the button rises when the pointer leaves it and sinks when it
      // returns.
      if (GetCapture() == hwnd && c.pushed != Inside(hwnd, lParam)) {
        c.pushed = Inside(hwnd, lParam);
        Repaint(hwnd);
      }
      return 0;
    case WM_LBUTTONUP: {
      // A release without a press that began on this button is ignored.
      if (GetCapture() != hwnd) return 0;
      ReleaseCapture();
      const bool inside = Inside(hwnd, lParam);
      c.pushed = false;
      Repaint(hwnd);
      // Letting go outside cancels the click. Clicked comes last, as the parent's handler may
      // destroy the button.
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
      // The click happens on release, and only if the button is still pressed.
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
  Window* w = W(hwnd);
  if (!w) return 0;
  ControlState& c = w->ctl;
  switch (msg) {
    case WM_CREATE:
      if (!IsDropDownList(*w)) {
        // The edit child takes the client area left of the square button.
        const int button = std::min(ClientHeight(*w), ClientWidth(*w));
        const HINSTANCE instance = w->instance;
        const int width = ClientWidth(*w) - button, height = ClientHeight(*w);
        HWND edit = CreateWindow("edit", "", WS_CHILD | WS_VISIBLE, 0, 0, width, height, hwnd,
                                 kComboEditId, instance, nullptr);
        // Until this is set, ctl.edit is empty, so notifications the edit sends while it is being
        // created are not passed on.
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
      // Deleting the chosen item leaves nothing chosen; deleting an earlier one moves the index
      // down so that it still names the same item.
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
      // Copies the whole item and its NUL without a limit, so the caller's buffer needs
      // CB_GETLBTEXTLEN + 1 bytes.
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
      // Without a match the current choice stays as it was.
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
      // Without an edit child, a text equal to an item, ignoring case, also selects it. Any other
      // text leaves the choice alone, and WM_GETTEXT goes on giving the chosen item.
      if (LRESULT i = ComboFind(*w, -1, w->text, true); i != CB_ERR)
        ComboSetCurrent(hwnd, static_cast<int>(i));
      return TRUE;
    case WM_GETTEXT: return ComboGetText(*w, wParam, lParam);
    case WM_GETTEXTLENGTH: return ComboTextLength(*w);
    case WM_SCRIPT_CHOOSE: ComboChoose(hwnd, static_cast<i16>(wParam)); return 0;
    case WM_LBUTTONDOWN:
      if (GetFocus() != hwnd && GetFocus() != c.edit) SetFocus(hwnd);
      // The flag is read after SetFocus, as the focus handlers may have changed it.
      if ((w = W(hwnd))) ShowDropDown(hwnd, !w->ctl.dropped);
      return 0;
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
        // The edit's own EN_SETFOCUS then leads to CBN_SETFOCUS, so it is not sent here too.
        SetFocus(c.edit);
        return 0;
      }
      Repaint(hwnd);
      Notify(hwnd, CBN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      // wParam is the window that receives the focus; a move into the box's own edit is not a loss
      // for the box.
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
