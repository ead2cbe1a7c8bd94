// The screen: the platform's top-level windows shown to a person in windows of the desktop
// (SDL2), and the person's mouse and keyboard turned into the messages that the 16-bit
// desktop queues.
//
// While the screen is open, every visible top-level window (the dialogs; the host's owner
// window is hidden) has a desktop window of its own, titled with the window's text, as large
// as its client area and placed at its client origin. It shows the client surface with the
// controls composed on top, as a saved picture does, and is brought up to date whenever an
// empty poll finds that picture changed. The clock follows real time, and an empty poll takes
// the person's input where the scripted user's next action would come from:
//   - mouse moves and the left button become WM_MOUSEMOVE, WM_LBUTTONDOWN and WM_LBUTTONUP of
//     the window under the point (after WM_SETCURSOR with the hit-test code), or of the window
//     that has captured the mouse, in its client coordinates; a run of moves with nothing
//     between them is taken as its last move;
//   - keys become WM_KEYDOWN and WM_KEYUP (a held key repeats WM_KEYDOWN) of the focus window,
//     or of the top-level window when the focus lies outside it; typed text becomes WM_CHAR
//     (characters of Latin-1 only), and Backspace a WM_CHAR 8 after its WM_KEYDOWN; keys held
//     with Alt are not taken (there are no menus);
//   - closing a desktop window sends WM_CLOSE to its window (the Cancel of a dialog);
//   - input to a disabled window (the owner of a nested modal dialog) is dropped, unless the
//     mouse is captured;
//   - an interrupt (SIGINT, SIGTERM) cancels the modal dialogs as a script that runs out does.
// A GetMessage that finds nothing waits for input or for the next due timer; a PeekMessage
// takes only the input that has come, so polling loops run on.
//
// The desktop's cursor takes the shape of the current cursor: the system cursors as the
// desktop's own, module cursors from their pixels.
#include "win16/screen.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "user_internal.h"
#include "win16/testing.h"

namespace w16::user {
namespace {

// The longest a GetMessage waits in one go when no timer comes due sooner.
constexpr DWORD kIdleWaitMs = 250;

constexpr LPARAM kKeyDownBits = 1;
constexpr LPARAM kKeyRepeatBits = static_cast<LPARAM>(0x40000001u);
constexpr LPARAM kKeyUpBits = static_cast<LPARAM>(0xC0000001u);

// A top-level window and the desktop window that shows it.
struct Shown {
  HWND hwnd = 0;
  SDL_Window* window = nullptr;
  std::string title;
  int width = 0;
  int height = 0;
  std::vector<u8> picture;  // as last shown
  bool stale = true;        // the desktop window needs the picture again (new, exposed)
};

struct PendingMove {
  bool pending = false;
  POINT screen{0, 0};
  HWND root = 0;
};

struct Screen {
  bool open = false;
  bool interrupted = false;
  std::vector<Shown> shown;
  PendingMove move;
  HCURSOR cursor = 0;  // the cursor the desktop shows
  std::map<HCURSOR, SDL_Cursor*> cursors;
};

Screen& Scr() {
  static Screen* s = new Screen;
  return *s;
}

// ---- the desktop windows ----

bool Showable(HWND hwnd) {
  Window* w = W(hwnd);
  return w && !w->parent && IsWindowVisible(hwnd) && ClientWidth(*w) > 0 && ClientHeight(*w) > 0;
}

Shown* ShownOf(HWND hwnd) {
  for (Shown& s : Scr().shown)
    if (s.hwnd == hwnd) return &s;
  return nullptr;
}

Shown* ShownById(Uint32 id) {
  for (Shown& s : Scr().shown)
    if (s.window && SDL_GetWindowID(s.window) == id) return &s;
  return nullptr;
}

void Show(HWND hwnd) {
  Window* w = W(hwnd);
  const POINT o = ClientOrigin(*w);
  Shown s;
  s.hwnd = hwnd;
  s.title = w->text;
  s.width = ClientWidth(*w);
  s.height = ClientHeight(*w);
  s.window = SDL_CreateWindow(s.title.c_str(), o.x, o.y, s.width, s.height, SDL_WINDOW_SHOWN);
  // A window the desktop refuses stays unshown (and is not asked for again).
  if (s.window)
    SDL_RaiseWindow(s.window);
  else
    std::fprintf(stderr, "screen: no window for \"%s\": %s\n", s.title.c_str(), SDL_GetError());
  Scr().shown.push_back(std::move(s));
}

// Desktop windows for the windows that came up, none any more for those gone or hidden.
void Reconcile() {
  auto& shown = Scr().shown;
  for (auto it = shown.begin(); it != shown.end();) {
    if (Showable(it->hwnd)) {
      ++it;
      continue;
    }
    if (it->window) SDL_DestroyWindow(it->window);
    it = shown.erase(it);
  }
  for (HWND h : S().order)
    if (Showable(h) && !ShownOf(h)) Show(h);
}

void Present(Shown& s) {
  if (!s.window) return;
  Window* w = W(s.hwnd);
  if (w->text != s.title) {
    s.title = w->text;
    SDL_SetWindowTitle(s.window, s.title.c_str());
  }
  if (ClientWidth(*w) != s.width || ClientHeight(*w) != s.height) {
    s.width = ClientWidth(*w);
    s.height = ClientHeight(*w);
    SDL_SetWindowSize(s.window, s.width, s.height);
    s.stale = true;
  }
  int width = 0, height = 0;
  std::vector<u8> picture;
  if (!ComposeWindow(s.hwnd, &width, &height, &picture) || width <= 0 || height <= 0) return;
  if (!s.stale && picture == s.picture) return;
  SDL_Surface* target = SDL_GetWindowSurface(s.window);
  SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(picture.data(), width, height, 24,
                                                           width * 3, SDL_PIXELFORMAT_BGR24);
  if (target && source) {
    SDL_BlitSurface(source, nullptr, target, nullptr);
    SDL_UpdateWindowSurface(s.window);
    s.picture = std::move(picture);
    s.stale = false;
  }
  if (source) SDL_FreeSurface(source);
}

// ---- the cursor ----

SDL_Cursor* MakeCursor(HCURSOR cursor) {
  const std::pair<HINSTANCE, int> origin = w16test::CursorOrigin(cursor);
  if (!origin.first) {
    SDL_SystemCursor id = SDL_SYSTEM_CURSOR_ARROW;
    if (cursor == w16test::SystemCursor(IDC_IBEAM)) id = SDL_SYSTEM_CURSOR_IBEAM;
    if (cursor == w16test::SystemCursor(IDC_WAIT)) id = SDL_SYSTEM_CURSOR_WAIT;
    if (cursor == w16test::SystemCursor(IDC_CROSS)) id = SDL_SYSTEM_CURSOR_CROSSHAIR;
    return SDL_CreateSystemCursor(id);
  }
  const CursorResource* r = FindCursorResource(origin.first, MAKEINTRESOURCE(origin.second));
  if (!r || r->width <= 0 || r->height <= 0 ||
      r->pixels.size() < static_cast<size_t>(r->width) * static_cast<size_t>(r->height))
    return SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW);
  SDL_Surface* image = SDL_CreateRGBSurfaceWithFormat(0, r->width, r->height, 32, SDL_PIXELFORMAT_ARGB8888);
  if (!image) return nullptr;
  // 0 transparent, 1 black, 2 white, 3 inverted (shown black: the desktop cannot invert).
  static constexpr Uint32 kColours[] = {0x00000000u, 0xFF000000u, 0xFFFFFFFFu, 0xFF000000u};
  for (int y = 0; y < r->height; ++y) {
    auto* row = reinterpret_cast<Uint32*>(static_cast<u8*>(image->pixels) + y * image->pitch);
    for (int x = 0; x < r->width; ++x)
      row[x] = kColours[r->pixels[static_cast<size_t>(y) * static_cast<size_t>(r->width) + static_cast<size_t>(x)] & 3];
  }
  SDL_Cursor* c = SDL_CreateColorCursor(image, r->hotX, r->hotY);
  SDL_FreeSurface(image);
  return c;
}

void FollowCursor() {
  Screen& sc = Scr();
  const HCURSOR current = w16test::CurrentCursor();
  if (current == sc.cursor) return;
  sc.cursor = current;
  SDL_Cursor*& c = sc.cursors[current];
  if (!c) c = MakeCursor(current);
  if (c) SDL_SetCursor(c);
}

// ---- input ----

// The screen point of a desktop window's pixel.
POINT ScreenPoint(const Shown& s, int x, int y) {
  const POINT o = ClientOrigin(*W(s.hwnd));
  return POINT{static_cast<i16>(std::clamp(o.x + x, -32768, 32767)),
               static_cast<i16>(std::clamp(o.y + y, -32768, 32767))};
}

bool TakesMouse(HWND root) { return IsWindow(S().capture) || IsWindowEnabled(root); }

void FlushMove() {
  PendingMove& m = Scr().move;
  if (!m.pending) return;
  m.pending = false;
  if (IsWindow(m.root) && TakesMouse(m.root)) MouseAt(m.screen, m.root, Button::Move);
}

void Motion(const SDL_MouseMotionEvent& e) {
  const Shown* s = ShownById(e.windowID);
  if (!s) return;
  Scr().move = PendingMove{true, ScreenPoint(*s, e.x, e.y), s->hwnd};
}

void Press(const SDL_MouseButtonEvent& e) {
  if (e.button != SDL_BUTTON_LEFT) return;
  const Shown* s = ShownById(e.windowID);
  if (!s) return;
  const bool down = e.type == SDL_MOUSEBUTTONDOWN;
  // A release matches a press the platform took, whichever window it comes from.
  if (!TakesMouse(s->hwnd) && !(!down && S().leftDown)) return;
  MouseAt(ScreenPoint(*s, e.x, e.y), s->hwnd, down ? Button::Down : Button::Up);
}

WPARAM VirtualKey(SDL_Keycode k) {
  if (k >= SDLK_a && k <= SDLK_z) return static_cast<WPARAM>('A' + (k - SDLK_a));
  if (k >= SDLK_0 && k <= SDLK_9) return static_cast<WPARAM>('0' + (k - SDLK_0));
  if (k >= SDLK_F1 && k <= SDLK_F12) return static_cast<WPARAM>(0x70 + (k - SDLK_F1));
  if (k >= SDLK_KP_1 && k <= SDLK_KP_9) return static_cast<WPARAM>(0x61 + (k - SDLK_KP_1));
  switch (k) {
    case SDLK_BACKSPACE: return VK_BACK;
    case SDLK_TAB: return VK_TAB;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return VK_RETURN;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT: return VK_SHIFT;
    case SDLK_LCTRL:
    case SDLK_RCTRL: return VK_CONTROL;
    case SDLK_ESCAPE: return VK_ESCAPE;
    case SDLK_SPACE: return VK_SPACE;
    case SDLK_PAGEUP: return 0x21;
    case SDLK_PAGEDOWN: return 0x22;
    case SDLK_END: return VK_END;
    case SDLK_HOME: return VK_HOME;
    case SDLK_LEFT: return VK_LEFT;
    case SDLK_UP: return VK_UP;
    case SDLK_RIGHT: return VK_RIGHT;
    case SDLK_DOWN: return VK_DOWN;
    case SDLK_INSERT: return 0x2D;
    case SDLK_DELETE: return VK_DELETE;
    case SDLK_KP_0: return 0x60;
    case SDLK_KP_MULTIPLY: return 0x6A;
    case SDLK_KP_PLUS: return 0x6B;
    case SDLK_KP_MINUS: return 0x6D;
    case SDLK_KP_PERIOD: return 0x6E;
    case SDLK_KP_DIVIDE: return 0x6F;
    case SDLK_COMMA: return 0xBC;
    case SDLK_MINUS: return 0xBD;
    case SDLK_PERIOD: return 0xBE;
    default: return 0;
  }
}

// The window that takes the keys typed into a desktop window (the active window when the
// desktop names none): the focus when it lies inside, else the top-level window itself; none
// while it is disabled.
HWND KeyTarget(Uint32 windowId) {
  const Shown* s = ShownById(windowId);
  if (!s) s = ShownOf(GetActiveWindow());
  if (!s || !IsWindowEnabled(s->hwnd)) return 0;
  const HWND focus = GetFocus();
  return IsWindow(focus) && IsDescendant(s->hwnd, focus) ? focus : s->hwnd;
}

void Key(const SDL_KeyboardEvent& e) {
  if (e.keysym.mod & KMOD_ALT) return;
  const WPARAM vk = VirtualKey(e.keysym.sym);
  const HWND target = KeyTarget(e.windowID);
  if (!vk || !target) return;
  if (e.type == SDL_KEYUP) {
    Post(target, WM_KEYUP, vk, kKeyUpBits);
    return;
  }
  const LPARAM bits = e.repeat ? kKeyRepeatBits : kKeyDownBits;
  Post(target, WM_KEYDOWN, vk, bits);
  if (vk == VK_BACK) Post(target, WM_CHAR, VK_BACK, bits);
}

// Typed text (UTF-8): one WM_CHAR per character of Latin-1; others are not typed.
void Text(const SDL_TextInputEvent& e) {
  const HWND target = KeyTarget(e.windowID);
  if (!target) return;
  const auto* p = reinterpret_cast<const unsigned char*>(e.text);
  while (*p) {
    unsigned code = *p;
    int more = code < 0x80 ? 0 : (code & 0xE0) == 0xC0 ? 1 : (code & 0xF0) == 0xE0 ? 2 : 3;
    if (more) code &= 0x3Fu >> more;
    ++p;
    for (; more > 0 && (*p & 0xC0) == 0x80; --more, ++p) code = (code << 6) | (*p & 0x3Fu);
    if (more == 0 && code >= 0x20 && code <= 0xFF && code != 0x7F)
      Post(target, WM_CHAR, static_cast<WPARAM>(code), kKeyDownBits);
  }
}

void WindowEvent(const SDL_WindowEvent& e) {
  Shown* s = ShownById(e.windowID);
  if (!s) return;
  switch (e.event) {
    case SDL_WINDOWEVENT_CLOSE:
      if (IsWindowEnabled(s->hwnd)) Post(s->hwnd, WM_CLOSE, 0, 0);
      break;
    case SDL_WINDOWEVENT_EXPOSED:
    case SDL_WINDOWEVENT_SIZE_CHANGED: s->stale = true; break;
    default: break;
  }
}

void Handle(const SDL_Event& e) {
  switch (e.type) {
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: Press(e.button); break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: Key(e.key); break;
    case SDL_TEXTINPUT: Text(e.text); break;
    case SDL_WINDOWEVENT: WindowEvent(e.window); break;
    case SDL_QUIT: Scr().interrupted = true; break;
    default: break;
  }
}

// Takes the person's next action from the desktop's events: true when it put messages into
// the queue. One action a poll, as the scripted user takes them, so that each is routed (to
// the capture, the focus) as the actions before it have left things; a run of mouse moves is
// taken as its last move.
bool TakeInput() {
  SDL_PumpEvents();
  const size_t queued = S().queue.size();
  SDL_Event e;
  while (SDL_PeepEvents(&e, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1) {
    if (e.type == SDL_MOUSEMOTION) {
      SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
      Motion(e.motion);
      continue;
    }
    if (Scr().move.pending) break;  // the moves first; this event at the next poll
    SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
    Handle(e);
    if (S().queue.size() != queued || Scr().interrupted) return true;
  }
  FlushMove();
  return S().queue.size() != queued;
}

// After an interrupt: a held button is released, then the modal dialogs are cancelled as a
// script that runs out cancels them.
bool CancelAfterInterrupt() {
  if (S().leftDown && InnermostModal()) {
    MouseAt(S().mouse, TopLevelOf(InnermostModal()), Button::Up);
    return true;
  }
  return RunOutPoll();
}

}  // namespace

bool ScreenOpen() { return Scr().open; }

bool ScreenPoll(bool wait) {
  Screen& sc = Scr();
  Reconcile();
  for (Shown& s : sc.shown) Present(s);
  FollowCursor();
  if (!TakeInput() && wait && !sc.interrupted &&
      SDL_WaitEventTimeout(nullptr, static_cast<int>(TimeToNextTimer(kIdleWaitMs))))
    TakeInput();
  if (sc.interrupted) return CancelAfterInterrupt();
  return InnermostModal() || !sc.shown.empty();
}

}  // namespace w16::user

namespace w16screen {

using namespace w16::user;

bool Open(std::string* why) {
  Screen& sc = Scr();
  if (sc.open) return true;
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((!x11 || !*x11) && (!wayland || !*wayland)) {
    if (why) *why = "no display (neither DISPLAY nor WAYLAND_DISPLAY is set)";
    return false;
  }
  // Closing the last window is a dialog's Cancel, not the end of the program.
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  // The pictures go to the desktop as they are (no OpenGL renderer behind the window surface).
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    if (why) *why = std::string("the display cannot be opened: ") + SDL_GetError();
    return false;
  }
  SDL_StartTextInput();
  sc.open = true;
  sc.interrupted = false;
  sc.cursor = 0;
  UseRealTime(true);
  return true;
}

void Close() {
  Screen& sc = Scr();
  if (!sc.open) return;
  for (Shown& s : sc.shown)
    if (s.window) SDL_DestroyWindow(s.window);
  sc.shown.clear();
  for (auto& [handle, cursor] : sc.cursors)
    if (cursor) SDL_FreeCursor(cursor);
  sc.cursors.clear();
  sc.move = PendingMove{};
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  SDL_Quit();
  sc.open = false;
  UseRealTime(false);
}

bool IsOpen() { return Scr().open; }

}  // namespace w16screen
