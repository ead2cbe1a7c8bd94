// Windows: creation and destruction, geometry, window words, text, enabling and showing, the
// focus and the active window, and finding the window under a point.
//
// Geometry: a child window's rect is kept in its parent's client coordinates, every other
// window's on the screen. Only windows with a caption (WS_CAPTION) have a non-client frame: a
// 1-pixel border on every side and an 18-pixel caption under the top border; for every other
// window the client area is the window rect. Each window has a 24-bit client surface of its
// own, sized to its client area at creation and by MoveWindow; it paints only into that.
#include <dlfcn.h>

#include <algorithm>
#include <cstring>

#include "user_internal.h"

namespace w16::user {

// Built on the first call, so it can also be used while other static objects are still being
// constructed.
State& S() {
  static State* state = new State;  // never destroyed: modules may call in at exit
  return *state;
}

// Gives a shared owner: a caller that keeps it, as DestroyWindow does, can go on using the Window
// after Unlink has taken it out of the map. Null for 0 or an unknown handle.
std::shared_ptr<Window> Find(HWND hwnd) {
  if (!hwnd) return nullptr;
  auto& m = S().windows;
  auto it = m.find(hwnd);
  return it == m.end() ? nullptr : it->second;
}

// The pointer owns nothing and is good only while the map holds the window. SendMessage may run a
// procedure that destroys it, so look the handle up again after sending.
Window* W(HWND hwnd) { return Find(hwnd).get(); }

// The result holds the thickness of each edge, not a rectangle: 1, 19, 1, 1 with a caption.
// WS_CAPTION is made of two style bits and both must be set, so a window with just a border gets
// no frame.
RECT FrameOf(DWORD style, bool) {
  if ((style & WS_CAPTION) == WS_CAPTION)
    return RECT{kBorder, static_cast<i16>(kBorder + kCaption), kBorder, kBorder};
  return RECT{0, 0, 0, 0};
}

// A captioned window 100 wide has 98 inside; one narrower than its frame gives 0, not a negative
// width.
int ClientWidth(const Window& w) {
  RECT f = FrameOf(w.style, w.parent != 0);
  return std::max(0, w.rect.right - w.rect.left - f.left - f.right);
}

// A captioned window 100 high has 100 - 19 - 1 = 80 inside.
int ClientHeight(const Window& w) {
  RECT f = FrameOf(w.style, w.parent != 0);
  return std::max(0, w.rect.bottom - w.rect.top - f.top - f.bottom);
}

// Works with ClientOrigin, each calling the other one level further up, until a window without a
// parent ends the climb. A captioned window at (100, 50) has its client origin at (101, 69), so
// its child at (10, 10) lies at (111, 79) on the screen.
RECT ScreenRect(const Window& w) {
  RECT r = w.rect;
  if (Window* p = W(w.parent)) {
    POINT o = ClientOrigin(*p);
    r.left = static_cast<i16>(r.left + o.x);
    r.right = static_cast<i16>(r.right + o.x);
    r.top = static_cast<i16>(r.top + o.y);
    r.bottom = static_cast<i16>(r.bottom + o.y);
  }
  return r;
}

POINT ClientOrigin(const Window& w) {
  RECT r = ScreenRect(w);
  RECT f = FrameOf(w.style, w.parent != 0);
  return POINT{static_cast<i16>(r.left + f.left), static_cast<i16>(r.top + f.top)};
}

// Climbs by parent and not by owner, so an owned window is its own top level. Gives 0 for an
// unknown handle.
HWND TopLevelOf(HWND hwnd) {
  Window* w = W(hwnd);
  while (w && w->parent) {
    hwnd = w->parent;
    w = W(hwnd);
  }
  return w ? hwnd : 0;
}

// A window counts as its own descendant; DestroyWindow and EnableWindow rely on this to cover the
// window itself and everything inside it with one test.
bool IsDescendant(HWND ancestor, HWND hwnd) {
  if (!ancestor) return false;
  for (Window* w = W(hwnd); w; w = W(w->parent))
    if (w->hwnd == ancestor) return true;
  return false;
}

namespace {

// Right and bottom edges lie outside, so two windows side by side never share a point and an empty
// rect contains none.
bool Contains(const RECT& r, POINT p) {
  return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

bool ClientContains(const Window& w, POINT screen) {
  POINT o = ClientOrigin(w);
  return screen.x >= o.x && screen.y >= o.y && screen.x < o.x + ClientWidth(w) &&
         screen.y < o.y + ClientHeight(w);
}

// Counts up to 0xFFF0, then starts again at 0x2000, skipping handles in use. A freed handle
// therefore comes back only after the count has gone round, and until then looking it up fails.
HWND NewHandle() {
  State& s = S();
  for (;;) {
    HWND h = s.nextHandle;
    s.nextHandle = static_cast<HWND>(h >= 0xFFF0 ? 0x2000 : h + 1);
    if (!s.windows.count(h)) return h;
  }
}

// Takes the window out of every list without sending a message. The map entry goes last, because
// the parent is found through it and erasing it may free the Window.
void Unlink(HWND hwnd) {
  State& s = S();
  if (Window* w = W(hwnd))
    if (Window* p = W(w->parent)) {
      auto& c = p->children;
      c.erase(std::remove(c.begin(), c.end(), hwnd), c.end());
    }
  s.order.erase(std::remove(s.order.begin(), s.order.end(), hwnd), s.order.end());
  s.windows.erase(hwnd);
}

// Only marks the client area as needing erasing and painting; nothing is painted here.
void InvalidateWhole(Window& w) {
  w.needsPaint = true;
  w.erase = true;
  w.update = RECT{0, 0, static_cast<i16>(ClientWidth(w)), static_cast<i16>(ClientHeight(w))};
}

// A window whose procedure lies in no loaded object any more (its module was unloaded) gets
// the default procedure, so that destroying it calls nothing that is gone.
void DisarmIfUnloaded(Window& w) {
  Dl_info info{};
  // dladdr returns 0 when no loaded object holds the address; what it writes to info is not
  // needed.
  if (w.proc && !dladdr(reinterpret_cast<void*>(w.proc), &info)) w.proc = DefWindowProc;
  if (w.dialog && w.dialog->proc && !dladdr(reinterpret_cast<void*>(w.dialog->proc), &info))
    w.dialog->proc = nullptr;
}

}  // namespace

// Goes down from root to the innermost window that accepts the point, and leaves that window's
// WM_NCHITTEST answer in hit. A root that is hidden, disabled or elsewhere gives 0 and HTNOWHERE.
HWND HitTest(HWND root, POINT screen, i16* hit) {
  Window* r = W(root);
  *hit = HTNOWHERE;
  if (!r || !(r->style & WS_VISIBLE) || (r->style & WS_DISABLED)) return 0;
  if (!Contains(ScreenRect(*r), screen)) return 0;
  const LPARAM where = MAKELONG(screen.x, screen.y);
  HWND current = root;
  i16 code = static_cast<i16>(SendMessage(root, WM_NCHITTEST, 0, where));
  for (;;) {
    // Looked up afresh each round, since the hit-test message may have destroyed the window. A
    // point on the frame stops the search here, because children lie in the client area.
    Window* w = W(current);
    if (!w || !ClientContains(*w, screen)) break;
    HWND next = 0;
    // A copy, because the messages sent below may add or remove children.
    std::vector<HWND> children = w->children;
    // Moves open drop-down lists to the end. The loop below runs backwards, so they are asked
    // first, just as Compose draws them last, on top of their siblings.
    std::stable_partition(children.begin(), children.end(), [](HWND c) {
      const Window* k = W(c);
      return !k || !IsOpenDropDown(*k);
    });
    for (auto it = children.rbegin(); it != children.rend() && !next; ++it) {
      Window* c = W(*it);
      // A hidden or disabled child is passed over, and the point goes to a sibling beneath it or
      // to the parent.
      if (!c || !(c->style & WS_VISIBLE) || (c->style & WS_DISABLED)) continue;
      if (!Contains(ScreenRect(*c), screen)) continue;
      i16 h = static_cast<i16>(SendMessage(*it, WM_NCHITTEST, 0, where));
      if (h == HTTRANSPARENT) continue;
      next = *it;
      code = h;
    }
    if (!next) break;
    current = next;
  }
  *hit = code;
  return current;
}

void DestroyAll() {
  // Done for all windows before the first is destroyed, as destroying one also calls the
  // procedures of its children.
  for (auto& [h, w] : S().windows) DisarmIfUnloaded(*w);
  // Each round searches again from the newest window without a parent, because a destroy may
  // remove or create others.
  while (!S().order.empty()) {
    HWND top = 0;
    for (auto it = S().order.rbegin(); it != S().order.rend(); ++it)
      if (Window* w = W(*it); w && !w->parent) {
        top = *it;
        break;
      }
    if (!top) top = S().order.back();
    if (!DestroyWindow(top)) Unlink(top);  // a window already being destroyed: drop it
  }
}

}  // namespace w16::user

using namespace w16::user;

namespace w16 {

Surface* WindowSurface(HWND hwnd) {
  Window* w = W(hwnd);
  return w ? &w->surface : nullptr;
}

POINT WindowClientOrigin(HWND hwnd) {
  Window* w = W(hwnd);
  return w ? ClientOrigin(*w) : POINT{0, 0};
}

// A copy, so the caller may create or destroy windows while going through it.
std::vector<HWND> ChildWindows(HWND parent) {
  Window* w = W(parent);
  return w ? w->children : std::vector<HWND>{};
}

}  // namespace w16

// The window is entered in the map, the order and its parent's list before any message goes out,
// so its procedure can already use the handle. Both creation messages carry lParam 0; the last
// argument is not used.
HWND CreateWindow(LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                  int height, HWND parent, HMENU menuOrId, HINSTANCE instance, void FAR*) {
  if (!className || IS_INTRESOURCE(className)) return 0;
  auto cls = LookupClass(instance, className);
  if (!cls) return 0;
  const bool child = (style & WS_CHILD) != 0;
  if (child && !W(parent)) return 0;
  auto w = std::make_shared<Window>();
  w->hwnd = NewHandle();
  w->cls = cls;
  w->proc = cls->proc;
  w->style = style;
  w->instance = instance;
  if (child) {
    w->parent = parent;
    w->id = menuOrId;
  } else {
    // For a window that is not a child, the parent argument names an owner, and a child given here
    // is replaced by its top-level window.
    w->owner = TopLevelOf(parent);
  }
  width = std::max(width, 0);
  height = std::max(height, 0);
  // A combo box is created with the height it has when dropped down. That is kept in
  // droppedHeight, and the rect gets at most the closed height.
  if (cls->builtin && Lower(cls->name) == "combobox") {
    w->ctl.droppedHeight = height;
    height = std::min(height, kComboClosedHeight);
  }
  w->rect = RECT{static_cast<i16>(x), static_cast<i16>(y), static_cast<i16>(x + width),
                 static_cast<i16>(y + height)};
  w->extra.assign(static_cast<size_t>(cls->windowExtra), 0);
  w->text = windowName ? windowName : "";
  w->surface.Resize(ClientWidth(*w), ClientHeight(*w), RGB(255, 255, 255));
  if (style & WS_VISIBLE) InvalidateWhole(*w);
  const HWND h = w->hwnd;
  S().windows[h] = w;
  S().order.push_back(h);
  if (Window* p = W(parent); p && child) p->children.push_back(h);
  // A refusal here just unlinks the window, with no WM_DESTROY; after a failed WM_CREATE it goes
  // through the full DestroyWindow.
  if (!SendMessage(h, WM_NCCREATE, 0, 0)) {
    Unlink(h);
    return 0;
  }
  if (SendMessage(h, WM_CREATE, 0, 0) == -1) {
    DestroyWindow(h);
    return 0;
  }
  // The procedure may have destroyed its own window during WM_CREATE.
  return IsWindow(h) ? h : 0;
}

// The window hears WM_DESTROY while its children still exist and WM_NCDESTROY after they are gone;
// only then does its handle stop working.
BOOL DestroyWindow(HWND hwnd) {
  auto w = Find(hwnd);
  // A procedure that calls DestroyWindow again from WM_DESTROY gets FALSE here instead of
  // recursing.
  if (!w || w->destroying) return FALSE;
  w->destroying = true;
  State& s = S();
  // The focus, the capture and the activation leave the window quietly.
  if (IsDescendant(hwnd, s.focus)) s.focus = 0;
  if (IsDescendant(hwnd, s.capture)) s.capture = 0;
  if (IsDescendant(hwnd, s.active)) s.active = 0;
  SendMessage(hwnd, WM_DESTROY, 0, 0);
  // Copied after WM_DESTROY, so it reflects what the handler did, and copied at all because each
  // child unlinks itself from the parent's list.
  const std::vector<HWND> children = w->children;
  for (HWND c : children) DestroyWindow(c);
  SendMessage(hwnd, WM_NCDESTROY, 0, 0);
  // Timers and queued messages go before the handle is released, so a later window with the same
  // handle does not inherit them.
  KillTimersOf(hwnd);
  DropMessagesOf(hwnd);
  Unlink(hwnd);
  return TRUE;
}

BOOL IsWindow(HWND hwnd) { return W(hwnd) != nullptr; }

HWND GetParent(HWND hwnd) {
  Window* w = W(hwnd);
  if (!w) return 0;
  return w->parent ? w->parent : w->owner;
}

// Answers GW_CHILD and GW_HWNDNEXT, and gives 0 for other relations. Siblings follow creation
// order; a window without a parent has no next one.
HWND GetWindow(HWND hwnd, UINT relation) {
  Window* w = W(hwnd);
  if (!w) return 0;
  if (relation == GW_CHILD) return w->children.empty() ? 0 : w->children.front();
  Window* parent = relation == GW_HWNDNEXT ? W(w->parent) : nullptr;
  if (!parent) return 0;
  auto at = std::find(parent->children.begin(), parent->children.end(), hwnd);
  return at == parent->children.end() || at + 1 == parent->children.end() ? 0 : *(at + 1);
}

// Searches direct children only; of two with the same id the older wins. The id is cut to 16 bits,
// so -1 finds 0xFFFF.
HWND GetDlgItem(HWND hDlg, int id) {
  Window* w = W(hDlg);
  if (!w) return 0;
  for (HWND c : w->children)
    if (Window* k = W(c); k && k->id == static_cast<WORD>(id)) return c;
  return 0;
}

int GetDlgCtrlID(HWND hwnd) {
  Window* w = W(hwnd);
  return w ? w->id : 0;
}

// Returns whether the window was disabled before, not whether the call worked. WM_ENABLE is sent
// only on a real change.
BOOL EnableWindow(HWND hwnd, BOOL enable) {
  Window* w = W(hwnd);
  if (!w) return FALSE;
  const bool wasDisabled = (w->style & WS_DISABLED) != 0;
  if (wasDisabled == !enable) return wasDisabled;
  if (enable) {
    w->style &= ~static_cast<DWORD>(WS_DISABLED);
  } else {
    w->style |= WS_DISABLED;
    if (IsDescendant(hwnd, S().focus)) SetFocus(0);
    if (IsDescendant(hwnd, S().capture)) S().capture = 0;
  }
  SendMessage(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
  return wasDisabled;
}

BOOL IsWindowEnabled(HWND hwnd) {
  Window* w = W(hwnd);
  return w && !(w->style & WS_DISABLED);
}

// True only if the window and all its ancestors have WS_VISIBLE.
BOOL IsWindowVisible(HWND hwnd) {
  Window* w = W(hwnd);
  if (!w) return FALSE;
  for (; w; w = W(w->parent))
    if (!(w->style & WS_VISIBLE)) return FALSE;
  return TRUE;
}

// Every command but SW_HIDE counts as showing. The result is the earlier state, and no change
// means no message.
BOOL ShowWindow(HWND hwnd, int cmd) {
  Window* w = W(hwnd);
  if (!w) return FALSE;
  const bool was = (w->style & WS_VISIBLE) != 0;
  const bool show = cmd != SW_HIDE;
  if (was == show) return was;
  if (show)
    w->style |= WS_VISIBLE;
  else
    w->style &= ~static_cast<DWORD>(WS_VISIBLE);
  SendMessage(hwnd, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
  if (Window* again = W(hwnd); again && show) InvalidateWhole(*again);
  return was;
}

BOOL IsIconic(HWND hwnd) {
  Window* w = W(hwnd);
  return w && (w->style & WS_MINIMIZE) != 0;
}

HWND GetActiveWindow() { return S().active; }

// A child stands for its top-level window. The state changes before the messages, so handlers that
// ask already see the new active window.
HWND SetActiveWindow(HWND hwnd) {
  State& s = S();
  HWND top = TopLevelOf(hwnd);
  if (hwnd && !top) return 0;
  HWND old = s.active;
  if (top == old) return old;
  s.active = top;
  if (IsWindow(old)) SendMessage(old, WM_ACTIVATE, WA_INACTIVE, MAKELONG(top, 0));
  // Skipped if the old window's handler activated something else in the meantime.
  if (top && s.active == top)
    SendMessage(top, WM_ACTIVATE, WA_ACTIVE, MAKELONG(old, IsIconic(top) ? 1 : 0));
  return old;
}

HWND SetFocus(HWND hwnd) {
  State& s = S();
  if (hwnd && !IsWindow(hwnd)) return 0;
  HWND old = s.focus;
  if (hwnd == old) return old;
  s.focus = hwnd;
  if (IsWindow(old)) SendMessage(old, WM_KILLFOCUS, hwnd, 0);
  // The WM_KILLFOCUS handler may have moved the focus on; then this window is not told it has it.
  if (hwnd && s.focus == hwnd) SendMessage(hwnd, WM_SETFOCUS, old, 0);
  return IsWindow(old) ? old : 0;
}

HWND GetFocus() { return S().focus; }

namespace {

// With 4 extra bytes a word fits at index 2 but not at 3. Negative indexes fail, so an unhandled
// special index never reaches the bytes.
bool ExtraRange(const Window& w, int index, int bytes) {
  return index >= 0 && static_cast<size_t>(index) + static_cast<size_t>(bytes) <= w.extra.size();
}

}  // namespace

WORD GetWindowWord(HWND hwnd, int index) {
  Window* w = W(hwnd);
  if (!w) return 0;
  switch (index) {
    case GWW_ID: return w->id;
    case GWW_HWNDPARENT: return w->parent ? w->parent : w->owner;
    case GWW_HINSTANCE: return w->instance;
    default: break;
  }
  if (!ExtraRange(*w, index, 2)) return 0;
  // Low byte first: 0x34, 0x12 reads as 0x1234.
  return static_cast<WORD>(w->extra[index] | (w->extra[index + 1] << 8));
}

WORD SetWindowWord(HWND hwnd, int index, WORD value) {
  Window* w = W(hwnd);
  if (!w) return 0;
  WORD old = GetWindowWord(hwnd, index);
  switch (index) {
    case GWW_ID: w->id = value; return old;
    case GWW_HWNDPARENT:
      // A child keeps its parent, whose list of children would otherwise no longer match; only an
      // owner can be replaced.
      if (!w->parent) w->owner = value;
      return old;
    case GWW_HINSTANCE: w->instance = value; return old;
    default: break;
  }
  if (!ExtraRange(*w, index, 2)) return 0;
  w->extra[index] = static_cast<u8>(value & 0xFF);
  w->extra[index + 1] = static_cast<u8>(value >> 8);
  return old;
}

LONG GetWindowLong(HWND hwnd, int index) {
  Window* w = W(hwnd);
  if (!w) return 0;
  if (index == GWL_STYLE) return static_cast<LONG>(w->style);
  if (index == GWL_WNDPROC) return PointerToLParam(reinterpret_cast<const void*>(w->proc));
  if (!ExtraRange(*w, index, 4)) return 0;
  u32 v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | w->extra[index + i];
  return static_cast<LONG>(v);
}

LONG SetWindowLong(HWND hwnd, int index, LONG value) {
  Window* w = W(hwnd);
  if (!w) return 0;
  LONG old = GetWindowLong(hwnd, index);
  if (index == GWL_STYLE) {
    w->style = static_cast<DWORD>(value);
    return old;
  }
  if (index == GWL_WNDPROC) {
    // A value that maps to no pointer leaves the procedure as it was. The old value is returned,
    // so a replacement can pass messages on to it.
    if (void* p = LParamToPointer(value)) w->proc = reinterpret_cast<WNDPROC>(p);
    return old;
  }
  if (!ExtraRange(*w, index, 4)) return 0;
  for (int i = 0; i < 4; ++i) w->extra[index + i] = static_cast<u8>((static_cast<u32>(value) >> (8 * i)) & 0xFF);
  return old;
}

void GetWindowRect(HWND hwnd, RECT FAR* out) {
  Window* w = W(hwnd);
  if (!out) return;
  *out = w ? ScreenRect(*w) : RECT{0, 0, 0, 0};
}

void GetClientRect(HWND hwnd, RECT FAR* out) {
  Window* w = W(hwnd);
  if (!out) return;
  *out = w ? RECT{0, 0, static_cast<i16>(ClientWidth(*w)), static_cast<i16>(ClientHeight(*w))}
           : RECT{0, 0, 0, 0};
}

void ScreenToClient(HWND hwnd, POINT FAR* pt) {
  Window* w = W(hwnd);
  if (!w || !pt) return;
  POINT o = ClientOrigin(*w);
  pt->x = static_cast<i16>(pt->x - o.x);
  pt->y = static_cast<i16>(pt->y - o.y);
}

void ClientToScreen(HWND hwnd, POINT FAR* pt) {
  Window* w = W(hwnd);
  if (!w || !pt) return;
  POINT o = ClientOrigin(*w);
  pt->x = static_cast<i16>(pt->x + o.x);
  pt->y = static_cast<i16>(pt->y + o.y);
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
  Window* w = W(hwnd);
  if (!w) return FALSE;
  width = std::max(width, 0);
  height = std::max(height, 0);
  const int oldW = ClientWidth(*w), oldH = ClientHeight(*w);
  const bool moved = w->rect.left != x || w->rect.top != y;
  w->rect = RECT{static_cast<i16>(x), static_cast<i16>(y), static_cast<i16>(x + width),
                 static_cast<i16>(y + height)};
  const int cw = ClientWidth(*w), ch = ClientHeight(*w);
  const bool resized = cw != oldW || ch != oldH;
  // Resized before WM_SIZE goes out, so a handler that paints at once has a surface of the new
  // size.
  if (resized) w->surface.Resize(cw, ch, RGB(255, 255, 255));
  if (moved) SendMessage(hwnd, WM_MOVE, 0, MAKELONG(x, y));
  if (resized && IsWindow(hwnd)) SendMessage(hwnd, WM_SIZE, 0, MAKELONG(cw, ch));
  // A change of size marks the window for painting even when repaint is FALSE.
  if (Window* again = W(hwnd); again && (repaint || resized)) InvalidateWhole(*again);
  return TRUE;
}

void SetWindowText(HWND hwnd, LPCSTR text) {
  SendMessage(hwnd, WM_SETTEXT, 0, PointerToLParam(text ? text : ""));
}

int GetWindowText(HWND hwnd, LPSTR out, int maxCount) {
  if (!out || maxCount <= 0) return 0;
  // Leaves an empty string if the procedure writes nothing.
  out[0] = 0;
  return static_cast<int>(
      SendMessage(hwnd, WM_GETTEXT, static_cast<WPARAM>(std::min(maxCount, 0xFFFF)),
                  PointerToLParam(out)));
}

int GetWindowTextLength(HWND hwnd) {
  return static_cast<int>(SendMessage(hwnd, WM_GETTEXTLENGTH, 0, 0));
}

HWND WindowFromPoint(POINT screenPoint) {
  // A copy, since HitTest sends messages that may change the order. The newest window is tried
  // first.
  const std::vector<HWND> order = S().order;
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    Window* w = W(*it);
    if (!w || w->parent) continue;
    i16 hit = 0;
    if (HWND h = HitTest(*it, screenPoint, &hit)) return h;
  }
  return 0;
}

// Sends no messages and, unlike HitTest, also finds hidden and disabled children, one level deep.
// Gives the parent itself where no child lies, and 0 outside its client area.
HWND ChildWindowFromPoint(HWND parent, POINT clientPoint) {
  Window* p = W(parent);
  if (!p) return 0;
  if (clientPoint.x < 0 || clientPoint.y < 0 || clientPoint.x >= ClientWidth(*p) ||
      clientPoint.y >= ClientHeight(*p))
    return 0;
  for (auto it = p->children.rbegin(); it != p->children.rend(); ++it) {
    Window* c = W(*it);
    if (!c) continue;
    const RECT& r = c->rect;
    if (clientPoint.x >= r.left && clientPoint.x < r.right && clientPoint.y >= r.top &&
        clientPoint.y < r.bottom)
      return *it;
  }
  return parent;
}
