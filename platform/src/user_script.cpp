// The scripted user: the one way tests and the host drive modal dialogs.
//
// When a modal loop's GetMessage or any PeekMessage finds no message that passes its filter
// (after WM_PAINT and due timers), the platform asks the installed script for the next action
// and performs it as a person would: the action becomes the messages Windows would queue (mouse
// and keyboard input is posted; the dialog's loop dispatches it). A PeekMessage takes one
// action and looks again; GetMessage takes actions until a message comes.
//
// Text form: one action a line; blank lines and lines whose first non-blank character is '#'
// are comments, and so is the rest of a line from a word that starts with '#' (except in
// `type`, whose text is the rest of the line). Numbers are decimal or 0x hex. TARGET is a
// control id of the active dialog, `dialog` for the dialog window itself, or `CLASS#N` for the
// N-th (0-based) child window of that class of the dialog (e.g. `ZRPREW#1`). The active dialog
// is the innermost modal dialog running, else the active window.
//
//   type ID TEXT          focus control ID and select all its text (as tabbing into it
//                         does), then type TEXT character by character (WM_CHAR), each
//                         replacing the selection; TEXT is the rest of the line, or a
//                         "quoted" text with \" \\ \n \t. To type at the caret without
//                         selecting, use `char`.
//   clear ID              focus ID, select all, press Delete
//   click TARGET          press and release the left button at the centre of TARGET
//   drag ID P1 ... PN     drag a host slider or mover: WM_SCRIPT_DRAG (wParam position) with
//                         lParam 0 for every position but the last, lParam 1 for the last
//   spin ID up|down [N]   press a spin button N times (default 1): WM_SCRIPT_SPIN
//   choose ID INDEX       choose item INDEX of combo box ID: it opens (CBN_DROPDOWN), selects,
//                         sends CBN_SELCHANGE, then closes (CBN_CLOSEUP)
//   mousedown TARGET X Y  press the left button at X, Y in TARGET's client coordinates
//   mousemove TARGET X Y  move the mouse there
//   mouseup TARGET X Y    release the left button there
//                         The message goes to the window under the point (statics and group
//                         boxes are passed over, disabled windows too), WM_SETCURSOR first
//                         (hit-test code, mouse message); while a window has the capture it
//                         gets the message instead, in its client coordinates (possibly
//                         negative), without WM_SETCURSOR.
//   key VK [TARGET]       WM_KEYDOWN and WM_KEYUP of virtual key VK (a number or RETURN,
//                         ESCAPE, TAB, SPACE, BACK, DELETE, LEFT, RIGHT, UP, DOWN, HOME, END) to
//                         the focus window (or the active dialog when nothing has the focus),
//                         or to TARGET. No WM_CHAR follows: type characters with `char`.
//   keydown VK [TARGET], keyup VK [TARGET]
//   char C [TARGET]       WM_CHAR of character C (one character, or a 0x code)
//   color RRGGBB          the colour chooser's answer: that colour (hex, red first)
//   color cancel          the colour chooser's answer: Cancel
//   wait MS               let MS milliseconds of virtual time pass; due timers fire, one
//                         WM_TIMER per period (the wait stops at every due time)
//   polls N               the next N times a poll finds no message, do nothing
//   save PATH [TARGET]    write a picture of the active dialog (or TARGET) to PATH (24-bit BMP)
//   stop                  cancel: as if the script ran out
//
// Only ChooseColor takes a `color` answer; met anywhere else it is dropped with a warning.
// An action whose control cannot be found is dropped with a warning on stderr. With
// W16_SCRIPT_TRACE set in the environment, every action and where its mouse input goes is
// written to stderr.
//
// A script that runs out cancels the active modal dialog: a left button still held is
// released, then WM_COMMAND IDCANCEL (lParam: the Cancel button, BN_CLICKED) is posted to the
// dialog; if the dialog has not ended after a bounded number of further empty polls,
// EndDialog(IDCANCEL) is forced, so no test can hang. With no modal dialog running, an empty
// poll does nothing (and GetMessage returns FALSE, as for WM_QUIT).
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "user_internal.h"
#include "win16/testing.h"

namespace w16::user {
namespace {

enum class Kind {
  Type, Clear, Click, Drag, Spin, Choose, MouseDown, MouseMove, MouseUp, Key, KeyDown, KeyUp,
  Char, Colour, Wait, Polls, Save, Stop
};

struct Target {
  enum class How { None, Control, Dialog, ClassIndex } how = How::None;
  int id = 0;
  std::string className;
  int index = 0;
};

struct Action {
  Kind kind = Kind::Stop;
  int line = 0;
  Target target;
  std::string text;         // type: the text; save: the path
  std::vector<long> values;  // drag positions; spin: direction, times; choose: index; mouse: x, y
  long count = 0;           // wait: milliseconds left; polls: polls left; key/char: the code
  COLORREF colour = 0;
  bool cancel = false;
};

std::deque<Action>& Actions() {
  static std::deque<Action>* a = new std::deque<Action>;
  return *a;
}

// ---- parsing ----

struct ParseError {
  std::string message;
};

bool ParseNumber(const std::string& word, long* out) {
  if (word.empty()) return false;
  char* end = nullptr;
  const bool hex = word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X');
  const long v = std::strtol(word.c_str(), &end, hex ? 16 : 10);
  if (!end || *end != 0) return false;
  *out = v;
  return true;
}

long Number(const std::string& word, const char* what) {
  long v = 0;
  if (!ParseNumber(word, &v)) throw ParseError{std::string("bad ") + what + " \"" + word + "\""};
  return v;
}

Target ParseTarget(const std::string& word) {
  Target t;
  if (Lower(word) == "dialog") {
    t.how = Target::How::Dialog;
    return t;
  }
  const size_t hash = word.find('#');
  if (hash != std::string::npos && hash > 0) {
    t.how = Target::How::ClassIndex;
    t.className = word.substr(0, hash);
    t.index = static_cast<int>(Number(word.substr(hash + 1), "window index"));
    return t;
  }
  t.how = Target::How::Control;
  t.id = static_cast<int>(Number(word, "control id"));
  return t;
}

long VirtualKey(const std::string& word) {
  static const std::pair<const char*, long> names[] = {
      {"return", VK_RETURN}, {"enter", VK_RETURN}, {"escape", VK_ESCAPE}, {"esc", VK_ESCAPE},
      {"tab", VK_TAB},       {"space", VK_SPACE},  {"back", VK_BACK},     {"backspace", VK_BACK},
      {"delete", VK_DELETE}, {"left", VK_LEFT},    {"right", VK_RIGHT},   {"up", VK_UP},
      {"down", VK_DOWN},     {"home", VK_HOME},    {"end", VK_END}};
  const std::string lower = Lower(word);
  for (const auto& [name, vk] : names)
    if (lower == name) return vk;
  return Number(word, "virtual key");
}

long CharCode(const std::string& word) {
  if (word.size() == 1) return static_cast<unsigned char>(word[0]);
  return Number(word, "character");
}

std::string Unquote(const std::string& text) {
  if (text.size() < 2 || text.front() != '"') return text;
  std::string out;
  size_t i = 1;
  for (; i < text.size() && text[i] != '"'; ++i) {
    char c = text[i];
    if (c == '\\' && i + 1 < text.size()) {
      c = text[++i];
      if (c == 'n') c = '\n';
      if (c == 't') c = '\t';
    }
    out += c;
  }
  if (i >= text.size()) throw ParseError{"unterminated text"};
  return out;
}

std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string w; in >> w;) {
    if (w[0] == '#') break;
    words.push_back(w);
  }
  return words;
}

void Expect(const std::vector<std::string>& w, size_t least, size_t most) {
  if (w.size() < least || w.size() > most)
    throw ParseError{"wrong number of arguments to " + w[0]};
}

// The text of `type ID TEXT`: everything after the id.
std::string TypedText(const std::string& line) {
  std::istringstream in(line);
  std::string verb, id;
  in >> verb >> id;
  std::string rest;
  std::getline(in, rest);
  const size_t start = rest.find_first_not_of(" \t");
  if (start == std::string::npos) return "";
  rest = rest.substr(start);
  if (rest.front() == '"') return Unquote(rest);
  while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t' || rest.back() == '\r'))
    rest.pop_back();
  return rest;
}

Action ParseMouse(const std::vector<std::string>& w, Kind kind) {
  Expect(w, 4, 4);
  Action a;
  a.kind = kind;
  a.target = ParseTarget(w[1]);
  a.values = {Number(w[2], "x"), Number(w[3], "y")};
  return a;
}

Action ParseKey(const std::vector<std::string>& w, Kind kind) {
  Expect(w, 2, 3);
  Action a;
  a.kind = kind;
  a.count = kind == Kind::Char ? CharCode(w[1]) : VirtualKey(w[1]);
  if (w.size() == 3) a.target = ParseTarget(w[2]);
  return a;
}

Action ParseLine(const std::string& line) {
  const std::vector<std::string> w = Words(line);
  const std::string verb = Lower(w[0]);
  Action a;
  if (verb == "type") {
    if (w.size() < 2) throw ParseError{"type needs a control id"};
    a.kind = Kind::Type;
    a.target = ParseTarget(w[1]);
    a.text = TypedText(line);
  } else if (verb == "clear" || verb == "click") {
    Expect(w, 2, 2);
    a.kind = verb == "clear" ? Kind::Clear : Kind::Click;
    a.target = ParseTarget(w[1]);
  } else if (verb == "drag") {
    if (w.size() < 3) throw ParseError{"drag needs a control id and at least one position"};
    a.kind = Kind::Drag;
    a.target = ParseTarget(w[1]);
    for (size_t i = 2; i < w.size(); ++i) a.values.push_back(Number(w[i], "position"));
  } else if (verb == "spin") {
    Expect(w, 3, 4);
    a.kind = Kind::Spin;
    a.target = ParseTarget(w[1]);
    const std::string dir = Lower(w[2]);
    if (dir != "up" && dir != "down") throw ParseError{"spin direction must be up or down"};
    const long times = w.size() == 4 ? Number(w[3], "count") : 1;
    if (times < 0) throw ParseError{"negative count"};
    a.values = {dir == "up" ? 1 : 0, times};
  } else if (verb == "choose") {
    Expect(w, 3, 3);
    a.kind = Kind::Choose;
    a.target = ParseTarget(w[1]);
    a.values = {Number(w[2], "index")};
  } else if (verb == "mousedown") {
    a = ParseMouse(w, Kind::MouseDown);
  } else if (verb == "mousemove") {
    a = ParseMouse(w, Kind::MouseMove);
  } else if (verb == "mouseup") {
    a = ParseMouse(w, Kind::MouseUp);
  } else if (verb == "key") {
    a = ParseKey(w, Kind::Key);
  } else if (verb == "keydown") {
    a = ParseKey(w, Kind::KeyDown);
  } else if (verb == "keyup") {
    a = ParseKey(w, Kind::KeyUp);
  } else if (verb == "char") {
    a = ParseKey(w, Kind::Char);
  } else if (verb == "color" || verb == "colour") {
    Expect(w, 2, 2);
    a.kind = Kind::Colour;
    if (Lower(w[1]) == "cancel") {
      a.cancel = true;
    } else {
      long rgb = 0;
      char* end = nullptr;
      rgb = std::strtol(w[1].c_str(), &end, 16);
      if (w[1].size() != 6 || !end || *end) throw ParseError{"colour must be RRGGBB or cancel"};
      a.colour = RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
    }
  } else if (verb == "wait" || verb == "polls") {
    Expect(w, 2, 2);
    a.kind = verb == "wait" ? Kind::Wait : Kind::Polls;
    a.count = Number(w[1], "count");
    if (a.count < 0) throw ParseError{"negative count"};
  } else if (verb == "save") {
    Expect(w, 2, 3);
    a.kind = Kind::Save;
    a.text = Unquote(w[1]);
    if (w.size() == 3) a.target = ParseTarget(w[2]);
  } else if (verb == "stop") {
    Expect(w, 1, 1);
    a.kind = Kind::Stop;
  } else {
    throw ParseError{"unknown action \"" + w[0] + "\""};
  }
  return a;
}

std::string Parse(const std::string& text, std::deque<Action>* out) {
  std::istringstream in(text);
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    const size_t start = line.find_first_not_of(" \t\r");
    if (start == std::string::npos || line[start] == '#') continue;
    try {
      Action a = ParseLine(line.substr(start));
      a.line = number;
      out->push_back(std::move(a));
    } catch (const ParseError& e) {
      return "line " + std::to_string(number) + ": " + e.message;
    }
  }
  return "";
}

// ---- performing ----

void Warn(const Action& a, const std::string& what) {
  std::fprintf(stderr, "script line %d: %s\n", a.line, what.c_str());
}

// With W16_SCRIPT_TRACE set in the environment, every action and where its input goes is
// written to stderr.
bool Tracing() {
  static const bool on = std::getenv("W16_SCRIPT_TRACE") != nullptr;
  return on;
}

void Trace(const char* format, unsigned a, unsigned b = 0, unsigned c = 0, unsigned d = 0) {
  if (!Tracing()) return;
  std::fprintf(stderr, "script: ");
  std::fprintf(stderr, format, a, b, c, d);
  std::fputc('\n', stderr);
}

HWND Root() {
  if (HWND d = InnermostModal()) return d;
  if (IsWindow(GetActiveWindow())) return GetActiveWindow();
  const auto& order = S().order;
  for (auto it = order.rbegin(); it != order.rend(); ++it)
    if (Window* w = W(*it); w && !w->parent && (w->style & WS_VISIBLE)) return *it;
  return 0;
}

HWND FindById(HWND parent, int id) {
  if (HWND h = GetDlgItem(parent, id)) return h;
  Window* p = W(parent);
  if (!p) return 0;
  for (HWND c : p->children)
    if (HWND h = FindById(c, id)) return h;
  return 0;
}

HWND Resolve(const Action& a, const Target& t) {
  HWND root = Root();
  HWND h = 0;
  switch (t.how) {
    case Target::How::None: return 0;
    case Target::How::Dialog: h = root; break;
    case Target::How::Control: h = root ? FindById(root, t.id) : 0; break;
    case Target::How::ClassIndex:
      h = root ? w16test::FindChild(root, t.className.c_str(), t.index) : 0;
      break;
  }
  if (!h) Warn(a, "no such window in the active dialog; action dropped");
  return h;
}

// The window that takes typed text: an edit child (the edit part of a combo box) if any.
HWND TypingWindow(HWND control) {
  if (HWND e = w16test::FindChild(control, "edit", 0)) return e;
  return control;
}

void MouseOn(HWND target, int x, int y, Button b) {
  POINT p{static_cast<i16>(x), static_cast<i16>(y)};
  ClientToScreen(target, &p);
  MouseAt(p, TopLevelOf(target), b);
}

HWND KeyTarget(const Action& a) {
  if (a.target.how != Target::How::None) return Resolve(a, a.target);
  if (IsWindow(GetFocus())) return GetFocus();
  return Root();
}

constexpr LPARAM kKeyDownBits = 1;
constexpr LPARAM kKeyUpBits = static_cast<LPARAM>(0xC0000001u);

void Perform(const Action& a) {
  switch (a.kind) {
    case Kind::Type:
      if (HWND h = Resolve(a, a.target)) {
        HWND t = TypingWindow(h);
        Post(t, WM_SCRIPT_FOCUS, 0, 0);
        for (char c : a.text) Post(t, WM_CHAR, static_cast<unsigned char>(c), kKeyDownBits);
      }
      break;
    case Kind::Clear:
      if (HWND h = Resolve(a, a.target)) {
        HWND t = TypingWindow(h);
        Post(t, WM_SCRIPT_FOCUS, 0, 0);
        Post(t, WM_KEYDOWN, VK_DELETE, kKeyDownBits);
        Post(t, WM_KEYUP, VK_DELETE, kKeyUpBits);
      }
      break;
    case Kind::Click:
      if (HWND h = Resolve(a, a.target)) {
        RECT r;
        GetClientRect(h, &r);
        MouseOn(h, r.right / 2, r.bottom / 2, Button::Down);
        MouseOn(h, r.right / 2, r.bottom / 2, Button::Up);
      }
      break;
    case Kind::Drag:
      if (HWND h = Resolve(a, a.target))
        for (size_t i = 0; i < a.values.size(); ++i)
          Post(h, WM_SCRIPT_DRAG, static_cast<WPARAM>(a.values[i]), i + 1 == a.values.size() ? 1 : 0);
      break;
    case Kind::Spin:
      if (HWND h = Resolve(a, a.target))
        for (long i = 0; i < a.values[1]; ++i) Post(h, WM_SCRIPT_SPIN, static_cast<WPARAM>(a.values[0]), 0);
      break;
    case Kind::Choose:
      if (HWND h = Resolve(a, a.target)) Post(h, WM_SCRIPT_CHOOSE, static_cast<WPARAM>(a.values[0]), 0);
      break;
    case Kind::MouseDown:
    case Kind::MouseMove:
    case Kind::MouseUp:
      if (HWND h = Resolve(a, a.target))
        MouseOn(h, static_cast<int>(a.values[0]), static_cast<int>(a.values[1]),
                a.kind == Kind::MouseDown ? Button::Down
                                          : a.kind == Kind::MouseUp ? Button::Up : Button::Move);
      break;
    case Kind::Key:
    case Kind::KeyDown:
    case Kind::KeyUp:
      if (HWND h = KeyTarget(a)) {
        const WPARAM vk = static_cast<WPARAM>(a.count);
        if (a.kind != Kind::KeyUp) Post(h, WM_KEYDOWN, vk, kKeyDownBits);
        if (a.kind != Kind::KeyDown) Post(h, WM_KEYUP, vk, kKeyUpBits);
      }
      break;
    case Kind::Char:
      if (HWND h = KeyTarget(a)) Post(h, WM_CHAR, static_cast<WPARAM>(a.count), kKeyDownBits);
      break;
    case Kind::Save: {
      HWND h = a.target.how == Target::How::None ? Root() : Resolve(a, a.target);
      if (!h || !w16test::SaveWindowPicture(h, a.text)) Warn(a, "could not save " + a.text);
      break;
    }
    default: break;
  }
}

bool RunOut() {
  State& s = S();
  if (s.leftDown && InnermostModal()) {
    MouseAt(s.mouse, TopLevelOf(InnermostModal()), Button::Up);
    return true;
  }
  return RunOutPoll();
}

}  // namespace

void MouseAt(POINT screen, HWND root, Button b) {
  State& s = S();
  s.mouse = screen;
  if (b == Button::Down) s.leftDown = true;
  if (b == Button::Up) s.leftDown = false;
  const WPARAM keys = s.leftDown ? MK_LBUTTON : 0;
  const UINT msg = b == Button::Down ? WM_LBUTTONDOWN : b == Button::Up ? WM_LBUTTONUP : WM_MOUSEMOVE;
  if (IsWindow(s.capture)) {
    POINT p = screen;
    ScreenToClient(s.capture, &p);
    Trace("mouse 0x%x to capturing window %u at %d, %d", msg, s.capture, p.x, p.y);
    Post(s.capture, msg, keys, MAKELONG(p.x, p.y));
    return;
  }
  i16 hit = HTNOWHERE;
  HWND h = HitTest(root, screen, &hit);
  Trace("mouse 0x%x at screen %d, %d reaches control %d", msg, screen.x, screen.y,
        h ? (h == root ? 0xFFFFu : static_cast<unsigned>(GetDlgCtrlID(h))) : 0u);
  if (!h) return;
  if (hit == HTCLIENT) {
    POINT p = screen;
    ScreenToClient(h, &p);
    Post(h, msg, keys, MAKELONG(p.x, p.y), true, hit);
  } else {
    Post(h, msg - WM_MOUSEMOVE + WM_NCMOUSEMOVE, static_cast<WPARAM>(hit),
         MAKELONG(screen.x, screen.y), true, hit);
  }
}

bool ScriptPoll() {
  auto& actions = Actions();
  for (;;) {
    if (actions.empty()) return RunOut();
    Action& a = actions.front();
    switch (a.kind) {
      case Kind::Polls:
        if (a.count-- <= 0) {
          actions.pop_front();
          continue;
        }
        if (a.count == 0) actions.pop_front();
        return true;
      case Kind::Wait: {
        if (a.count <= 0) {
          actions.pop_front();
          continue;
        }
        a.count -= static_cast<long>(AdvanceClockStep(static_cast<DWORD>(a.count)));
        if (a.count <= 0) actions.pop_front();
        return true;
      }
      case Kind::Stop:
        actions.clear();
        return RunOut();
      case Kind::Colour:
        Warn(a, "a colour answer with no colour chooser open; dropped");
        actions.pop_front();
        continue;
      default: {
        const Action copy = a;
        actions.pop_front();
        Trace("line %u", static_cast<unsigned>(copy.line));
        Perform(copy);
        return true;
      }
    }
  }
}

bool TakeColourAnswer(COLORREF* colour, bool* chosen) {
  auto& actions = Actions();
  if (actions.empty() || actions.front().kind != Kind::Colour) return false;
  *chosen = !actions.front().cancel;
  *colour = actions.front().colour;
  actions.pop_front();
  return true;
}

}  // namespace w16::user

namespace w16test {

using namespace w16::user;

std::string SetScript(const std::string& text) {
  std::deque<Action> parsed;
  std::string error = Parse(text, &parsed);
  if (error.empty()) Actions() = std::move(parsed);
  return error;
}

std::string AppendScript(const std::string& text) {
  std::deque<Action> parsed;
  std::string error = Parse(text, &parsed);
  if (error.empty())
    for (Action& a : parsed) Actions().push_back(std::move(a));
  return error;
}

bool ScriptFinished() { return Actions().empty(); }

void ClearScript() { Actions().clear(); }

}  // namespace w16test
