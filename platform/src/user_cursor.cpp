// Cursors, mouse capture and position, WinHelp (recorded), system colours, MessageBeep.
//
// LoadCursor with a NULL instance gives the system cursors IDC_ARROW, IDC_IBEAM, IDC_WAIT,
// IDC_CROSS and IDC_UPARROW; with a module instance, the module's CURSOR resource. The same
// cursor always gives the same handle. The current cursor starts as the arrow.
//
// System colours: the classic defaults of the 16-bit desktop (white windows and menus, dark
// blue active caption, light grey buttons and scroll bars).
#include <algorithm>
#include <cctype>

#include "user_internal.h"
#include "win16/testing.h"

namespace w16::user {
namespace {

struct CursorEntry {
  HINSTANCE instance = 0;
  int id = 0;            // resource id (or system id); 0 for a cursor named by text
  std::string name;      // upper case, for a cursor named by text
};

constexpr HCURSOR kFirstCursor = 0x5C00;
constexpr int kSystemIds[] = {32512, 32513, 32514, 32515, 32516};

std::vector<CursorEntry>& Cursors() {
  static std::vector<CursorEntry>* v = [] {
    auto* c = new std::vector<CursorEntry>;
    for (int id : kSystemIds) c->push_back(CursorEntry{0, id, {}});
    return c;
  }();
  return *v;
}

std::vector<w16test::HelpCall>& Help() {
  static std::vector<w16test::HelpCall>* v = new std::vector<w16test::HelpCall>;
  return *v;
}

HCURSOR HandleAt(size_t index) { return static_cast<HCURSOR>(kFirstCursor + index + 1); }

const CursorEntry* EntryOf(HCURSOR cursor) {
  const auto& v = Cursors();
  if (cursor <= kFirstCursor || cursor > kFirstCursor + v.size()) return nullptr;
  return &v[cursor - kFirstCursor - 1];
}

std::string Upper(const char* s) {
  std::string r(s);
  for (char& c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return r;
}

HCURSOR Intern(HINSTANCE instance, int id, const std::string& name) {
  auto& v = Cursors();
  for (size_t i = 0; i < v.size(); ++i)
    if (v[i].instance == instance && v[i].id == id && v[i].name == name) return HandleAt(i);
  v.push_back(CursorEntry{instance, id, name});
  return HandleAt(v.size() - 1);
}

constexpr COLORREF kSysColours[] = {
    RGB(192, 192, 192),  // scroll bar
    RGB(192, 192, 192),  // desktop
    RGB(0, 0, 128),      // active caption
    RGB(255, 255, 255),  // inactive caption
    RGB(255, 255, 255),  // menu
    RGB(255, 255, 255),  // window
    RGB(0, 0, 0),        // window frame
    RGB(0, 0, 0),        // menu text
    RGB(0, 0, 0),        // window text
    RGB(255, 255, 255),  // caption text
    RGB(192, 192, 192),  // active border
    RGB(192, 192, 192),  // inactive border
    RGB(255, 255, 255),  // application workspace
    RGB(0, 0, 128),      // highlight
    RGB(255, 255, 255),  // highlight text
    RGB(192, 192, 192),  // button face
    RGB(128, 128, 128),  // button shadow
    RGB(128, 128, 128),  // grey text
    RGB(0, 0, 0),        // button text
};

}  // namespace

HCURSOR ArrowCursor() { return HandleAt(0); }

void ResetCursors() {
  S().cursor = ArrowCursor();
  S().capture = 0;
  S().mouse = POINT{0, 0};
  S().leftDown = false;
  Help().clear();
}

}  // namespace w16::user

using namespace w16::user;

HCURSOR LoadCursor(HINSTANCE instance, LPCSTR name) {
  if (!name) return 0;
  if (!instance) {
    if (!IS_INTRESOURCE(name)) return 0;
    const int id = static_cast<int>(reinterpret_cast<uintptr_t>(name));
    if (std::find(std::begin(kSystemIds), std::end(kSystemIds), id) == std::end(kSystemIds))
      return 0;
    return Intern(0, id, {});
  }
  if (!w16::FindCursorResource(instance, name)) return 0;
  if (IS_INTRESOURCE(name)) return Intern(instance, static_cast<int>(reinterpret_cast<uintptr_t>(name)), {});
  return Intern(instance, 0, Upper(name));
}

HCURSOR SetCursor(HCURSOR cursor) {
  State& s = S();
  if (!s.cursor) s.cursor = ArrowCursor();
  HCURSOR old = s.cursor;
  s.cursor = cursor;
  return old;
}

HCURSOR GetCursor() {
  if (!S().cursor) S().cursor = ArrowCursor();
  return S().cursor;
}

HWND SetCapture(HWND hwnd) {
  HWND old = S().capture;
  S().capture = IsWindow(hwnd) ? hwnd : 0;
  return old;
}

void ReleaseCapture() { S().capture = 0; }

HWND GetCapture() { return S().capture; }

void GetCursorPos(POINT FAR* out) {
  if (out) *out = S().mouse;
}

BOOL WinHelp(HWND hwnd, LPCSTR helpFile, UINT command, DWORD data) {
  Help().push_back(w16test::HelpCall{hwnd, helpFile ? helpFile : "", command, data});
  return TRUE;
}

DWORD GetSysColor(int index) {
  constexpr int n = static_cast<int>(sizeof kSysColours / sizeof kSysColours[0]);
  return index >= 0 && index < n ? kSysColours[index] : 0;
}

void MessageBeep(UINT) {}

namespace w16test {

HCURSOR CurrentCursor() { return GetCursor(); }

HCURSOR SystemCursor(LPCSTR id) { return LoadCursor(0, id); }

std::pair<HINSTANCE, int> CursorOrigin(HCURSOR cursor) {
  const CursorEntry* e = EntryOf(cursor);
  if (!e || !e->instance) return {0, 0};
  return {e->instance, e->id};
}

const std::vector<HelpCall>& HelpCalls() { return Help(); }

}  // namespace w16test
