// Messages and painting: sending, posting, the queue and its retrieval, dispatching, the
// default window procedure, and update regions with BeginPaint/EndPaint.
//
// Retrieval order (PeekMessage, GetMessage): posted messages first (oldest first), then
// WM_PAINT for a visible window with a non-empty update region (in creation order, so parents
// before their children), then a due timer's WM_TIMER. Only when none of these passes the
// caller's filter is the scripted user asked for its next action; a PeekMessage asks once and
// then looks again, GetMessage keeps asking until a message comes. While the screen is open,
// the person at it takes the scripted user's place: a PeekMessage takes the input that has
// come, a GetMessage waits for input or the next due timer. A window filter names that window
// only (not its children).
//
// Mouse input that the scripted user queues carries the hit-test code: when such a message is
// removed from the queue, WM_SETCURSOR (the window under the mouse, MAKELONG(hit-test code,
// mouse message)) is sent to its window first, as Windows does while the mouse is not captured.
//
// The update region is a rectangle: the union of everything invalidated since the last
// BeginPaint.
#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "user_internal.h"

namespace w16::user {
namespace {

struct PointerTokens {
  std::vector<const void*> pointers;
  std::unordered_map<const void*, u32> index;
};

PointerTokens& Tokens() {
  static PointerTokens* t = new PointerTokens;
  return *t;
}

constexpr u32 kTokenTag = 0x40000000u;
constexpr u32 kTokenMask = 0x3FFFFFFFu;
// Tokens are short-lived in practice (a message's lParam); past this many distinct pointers the
// table starts over.
constexpr size_t kMaxTokens = size_t{1} << 22;

bool Passes(HWND filter, UINT first, UINT last, HWND hwnd, UINT msg) {
  if (filter && hwnd != filter) return false;
  if (first == 0 && last == 0) return true;
  return msg >= first && msg <= last;
}

void Stamp(MSG* msg) {
  msg->time = GetTickCount();
  msg->pt = S().mouse;
}

bool TakePosted(MSG* out, HWND filter, UINT first, UINT last, bool remove) {
  auto& q = S().queue;
  for (auto it = q.begin(); it != q.end(); ++it) {
    if (!Passes(filter, first, last, it->msg.hwnd, it->msg.message)) continue;
    const Queued item = *it;
    if (remove) q.erase(it);
    *out = item.msg;
    if (remove && item.mouse && IsWindow(item.msg.hwnd))
      SendMessage(item.msg.hwnd, WM_SETCURSOR, item.msg.hwnd,
                  MAKELONG(static_cast<WORD>(item.hit), item.msg.message));
    return true;
  }
  return false;
}

bool TakePaint(MSG* out, HWND filter, UINT first, UINT last) {
  for (HWND h : S().order) {
    Window* w = W(h);
    if (!w || !w->needsPaint || !IsWindowVisible(h)) continue;
    if (!Passes(filter, first, last, h, WM_PAINT)) continue;
    *out = MSG{h, WM_PAINT, 0, 0, 0, POINT{0, 0}};
    return true;
  }
  return false;
}

bool TakeQuit(MSG* out, UINT first, UINT last, bool remove) {
  State& s = S();
  if (!s.quitPosted || !Passes(0, first, last, 0, WM_QUIT)) return false;
  if (remove) s.quitPosted = false;
  *out = MSG{0, WM_QUIT, static_cast<WPARAM>(s.quitCode), 0, 0, POINT{0, 0}};
  return true;
}

// A poll that found no message: the person's input while the screen is open, else the
// scripted user's next action.
bool EmptyPoll(bool wait) { return ScreenOpen() ? ScreenPoll(wait) : ScriptPoll(); }

bool Scan(MSG* out, HWND filter, UINT first, UINT last, bool remove) {
  MSG m{};
  if (TakePosted(&m, filter, first, last, remove) || TakePaint(&m, filter, first, last) ||
      TakeTimer(filter, first, last, remove, &m) || TakeQuit(&m, first, last, remove)) {
    Stamp(&m);
    if (out) *out = m;
    return true;
  }
  return false;
}

RECT ClientRectOf(const Window& w) {
  return RECT{0, 0, static_cast<i16>(ClientWidth(w)), static_cast<i16>(ClientHeight(w))};
}

// RECT is packed: its fields are copied out before they are compared.
i16 Min(i16 a, i16 b) { return a < b ? a : b; }
i16 Max(i16 a, i16 b) { return a > b ? a : b; }

RECT Intersect(RECT a, RECT b) {
  return RECT{Max(a.left, b.left), Max(a.top, b.top), Min(a.right, b.right), Min(a.bottom, b.bottom)};
}

bool IsEmpty(const RECT& r) { return r.left >= r.right || r.top >= r.bottom; }

RECT Union(RECT a, RECT b) {
  return RECT{Min(a.left, b.left), Min(a.top, b.top), Max(a.right, b.right), Max(a.bottom, b.bottom)};
}

void Invalidate(Window& w, const RECT* rect, bool erase) {
  RECT r = ClientRectOf(w);
  if (rect) r = Intersect(r, *rect);
  if (IsEmpty(r)) return;
  w.update = w.needsPaint ? Union(w.update, r) : r;
  w.needsPaint = true;
  w.erase = w.erase || erase;
}

void FocusFromScript(HWND hwnd) {
  if (!IsWindow(hwnd) || !IsWindowEnabled(hwnd)) return;
  if (GetFocus() != hwnd) SetFocus(hwnd);
  if (ClassIs(hwnd, "edit")) SendMessage(hwnd, EM_SETSEL, 0, MAKELONG(0, 0x7FFF));
}

LRESULT DefSetCursor(HWND hwnd, WPARAM wParam, LPARAM lParam) {
  Window* w = W(hwnd);
  if (!w) return FALSE;
  if (w->parent && SendMessage(w->parent, WM_SETCURSOR, wParam, lParam)) return TRUE;
  if (static_cast<HWND>(wParam) != hwnd) return FALSE;
  w = W(hwnd);
  if (!w) return FALSE;
  const i16 hit = static_cast<i16>(LOWORD(lParam));
  HCURSOR c = (hit == HTCLIENT && w->cls->cursor) ? w->cls->cursor : ArrowCursor();
  SetCursor(c);
  return TRUE;
}

LRESULT DefHitTest(HWND hwnd, LPARAM lParam) {
  Window* w = W(hwnd);
  if (!w) return HTNOWHERE;
  const POINT p{static_cast<i16>(LOWORD(lParam)), static_cast<i16>(HIWORD(lParam))};
  const RECT r = ScreenRect(*w);
  if (p.x < r.left || p.y < r.top || p.x >= r.right || p.y >= r.bottom) return HTNOWHERE;
  const POINT o = ClientOrigin(*w);
  if (p.x >= o.x && p.y >= o.y && p.x < o.x + ClientWidth(*w) && p.y < o.y + ClientHeight(*w))
    return HTCLIENT;
  if (p.y >= r.top + kBorder && p.y < o.y && p.x >= o.x && p.x < o.x + ClientWidth(*w))
    return HTCAPTION;
  return HTBORDER_CODE;
}

LRESULT DefEraseBackground(HWND hwnd, HDC hdc) {
  Window* w = W(hwnd);
  if (!w || !w->cls->background) return 0;
  RECT r = ClientRectOf(*w);
  FillRect(hdc, &r, w->cls->background);
  return 1;
}

LRESULT DefControlColour(WPARAM hdc) {
  SetBkColor(static_cast<HDC>(hdc), GetSysColor(COLOR_WINDOW));
  SetTextColor(static_cast<HDC>(hdc), GetSysColor(COLOR_WINDOWTEXT));
  return GetStockObject(WHITE_BRUSH);
}

LRESULT CopyText(const std::string& text, WPARAM maxCount, LPARAM buffer) {
  char* out = static_cast<char*>(LParamToPointer(buffer));
  if (!out || maxCount == 0) return 0;
  const size_t n = std::min<size_t>(text.size(), maxCount - 1u);
  std::memcpy(out, text.data(), n);
  out[n] = 0;
  return static_cast<LRESULT>(n);
}

}  // namespace

void Post(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, bool mouse, i16 hit) {
  Queued q;
  q.msg = MSG{hwnd, msg, wParam, lParam, GetTickCount(), S().mouse};
  q.mouse = mouse;
  q.hit = hit;
  S().queue.push_back(q);
}

void DropMessagesOf(HWND hwnd) {
  auto& q = S().queue;
  q.erase(std::remove_if(q.begin(), q.end(), [hwnd](const Queued& m) { return m.msg.hwnd == hwnd; }),
          q.end());
}

void ClearQueue() {
  S().queue.clear();
  S().quitPosted = false;
}

void Notify(HWND control, WORD code) {
  Window* w = W(control);
  if (!w || !w->parent) return;
  SendMessage(w->parent, WM_COMMAND, w->id, MAKELONG(control, code));
}

std::string TextOf(LPARAM token) {
  const char* p = static_cast<const char*>(LParamToPointer(token));
  return p ? std::string(p) : std::string();
}

}  // namespace w16::user

using namespace w16::user;

LPARAM PointerToLParam(const void FAR* pointer) {
  if (!pointer) return 0;
  PointerTokens& t = Tokens();
  auto it = t.index.find(pointer);
  if (it != t.index.end()) return static_cast<LPARAM>(kTokenTag | (it->second + 1));
  if (t.pointers.size() >= kMaxTokens) {
    t.pointers.clear();
    t.index.clear();
  }
  const u32 i = static_cast<u32>(t.pointers.size());
  t.pointers.push_back(pointer);
  t.index[pointer] = i;
  return static_cast<LPARAM>(kTokenTag | (i + 1));
}

void FAR* LParamToPointer(LPARAM token) {
  const u32 v = static_cast<u32>(token);
  if ((v & ~kTokenMask) != kTokenTag) return nullptr;
  const u32 i = (v & kTokenMask) - 1;
  PointerTokens& t = Tokens();
  if (i >= t.pointers.size()) return nullptr;
  return const_cast<void*>(t.pointers[i]);
}

LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto w = Find(hwnd);  // kept alive while its procedure runs
  if (!w || !w->proc) return 0;
  return w->proc(hwnd, msg, wParam, lParam);
}

BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (hwnd && !IsWindow(hwnd)) return FALSE;
  Post(hwnd, msg, wParam, lParam);
  return TRUE;
}

BOOL PeekMessage(MSG FAR* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT flags) {
  const bool remove = (flags & PM_REMOVE) != 0;
  if (Scan(msg, hwnd, filterMin, filterMax, remove)) return TRUE;
  EmptyPoll(false);
  return Scan(msg, hwnd, filterMin, filterMax, remove) ? TRUE : FALSE;
}

BOOL GetMessage(MSG FAR* msg, HWND hwnd, UINT filterMin, UINT filterMax) {
  MSG m{};
  for (;;) {
    if (Scan(&m, hwnd, filterMin, filterMax, true)) break;
    const HWND modal = InnermostModal();
    const bool more = EmptyPoll(true);
    // A modal dialog ended by the script's run-out: hand back a null message so that the
    // loop looks at its dialog again.
    if (modal) {
      Window* d = W(modal);
      if (!d || (d->dialog && d->dialog->ended)) {
        m = MSG{0, WM_NULL, 0, 0, GetTickCount(), S().mouse};
        break;
      }
    }
    if (!more) {
      // Nothing can come any more: no script and no modal dialog to cancel.
      m = MSG{0, WM_QUIT, 0, 0, GetTickCount(), S().mouse};
      break;
    }
  }
  if (msg) *msg = m;
  return m.message == WM_QUIT ? FALSE : TRUE;
}

BOOL TranslateMessage(const MSG FAR*) { return FALSE; }

LONG DispatchMessage(const MSG FAR* msg) {
  if (!msg) return 0;
  if (msg->message == WM_TIMER && DispatchTimerProc(*msg)) return 0;
  if (!IsWindow(msg->hwnd)) return 0;
  if (msg->message == WM_SCRIPT_FOCUS) {
    FocusFromScript(msg->hwnd);
    return 0;
  }
  LRESULT r = SendMessage(msg->hwnd, msg->message, msg->wParam, msg->lParam);
  // A window that answered WM_PAINT without painting is validated, so that WM_PAINT does not
  // come back for ever.
  if (msg->message == WM_PAINT)
    if (Window* w = W(msg->hwnd)) w->needsPaint = w->erase = false;
  return r;
}

void PostQuitMessage(int exitCode) {
  S().quitPosted = true;
  S().quitCode = exitCode;
}

LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  Window* w = W(hwnd);
  if (!w) return 0;
  switch (msg) {
    case WM_NCCREATE: return TRUE;
    case WM_NCHITTEST: return DefHitTest(hwnd, lParam);
    case WM_SETCURSOR: return DefSetCursor(hwnd, wParam, lParam);
    case WM_ERASEBKGND: return DefEraseBackground(hwnd, static_cast<HDC>(wParam));
    case WM_CTLCOLOR: return DefControlColour(wParam);
    case WM_SETTEXT:
      w->text = TextOf(lParam);
      return TRUE;
    case WM_GETTEXT: return CopyText(w->text, wParam, lParam);
    case WM_GETTEXTLENGTH: return static_cast<LRESULT>(w->text.size());
    case WM_CLOSE: DestroyWindow(hwnd); return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      BeginPaint(hwnd, &ps);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_ACTIVATE:
      if (wParam != WA_INACTIVE && !IsDescendant(hwnd, GetFocus())) SetFocus(hwnd);
      return 0;
    case WM_MOUSEACTIVATE: return 1;  // MA_ACTIVATE
    default: return 0;
  }
}

LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return proc ? proc(hwnd, msg, wParam, lParam) : 0;
}

void InvalidateRect(HWND hwnd, const RECT FAR* rect, BOOL erase) {
  if (!hwnd) {
    for (auto& [h, w] : S().windows) Invalidate(*w, nullptr, erase != 0);
    return;
  }
  if (Window* w = W(hwnd)) Invalidate(*w, rect, erase != 0);
}

void ValidateRect(HWND hwnd, const RECT FAR* rect) {
  Window* w = W(hwnd);
  if (!w || !w->needsPaint) return;
  // A rectangle region: validated only when the rectangle covers all of it.
  if (rect && !(rect->left <= w->update.left && rect->top <= w->update.top &&
                rect->right >= w->update.right && rect->bottom >= w->update.bottom))
    return;
  w->needsPaint = false;
  w->erase = false;
  w->update = RECT{0, 0, 0, 0};
}

void UpdateWindow(HWND hwnd) {
  Window* w = W(hwnd);
  if (w && w->needsPaint && IsWindowVisible(hwnd)) SendMessage(hwnd, WM_PAINT, 0, 0);
}

HDC BeginPaint(HWND hwnd, PAINTSTRUCT FAR* ps) {
  Window* w = W(hwnd);
  if (!w || !ps) return 0;
  std::memset(ps, 0, sizeof *ps);
  const bool erase = w->erase;
  ps->rcPaint = w->needsPaint ? w->update : RECT{0, 0, 0, 0};
  w->needsPaint = false;
  w->erase = false;
  w->update = RECT{0, 0, 0, 0};
  ps->hdc = GetDC(hwnd);
  if (erase) ps->fErase = SendMessage(hwnd, WM_ERASEBKGND, ps->hdc, 0) ? FALSE : TRUE;
  return ps->hdc;
}

void EndPaint(HWND hwnd, const PAINTSTRUCT FAR* ps) {
  if (ps && ps->hdc) ReleaseDC(hwnd, ps->hdc);
}
