// Window classes: registration, lookup and the built-in control classes.
//
// A class is either local to the instance that registered it or, with CS_GLOBALCLASS, visible
// to every instance (the host control library registers its classes so). Names compare without
// case. CreateWindow looks a name up among the caller's local classes first, then among the
// global classes, then among the built-in ones (static, edit, button, combobox and the dialog
// class "#32770"). A class whose procedure no longer lies in a loaded object (its module was
// unloaded) is forgotten when it is next looked at.
#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "user_internal.h"

namespace w16::user {

LRESULT CALLBACK DialogWndProc(HWND, UINT, WPARAM, LPARAM);  // user_dialog.cpp

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

namespace {

const void* ModuleBaseOf(WNDPROC proc) {
  Dl_info info{};
  if (!proc || !dladdr(reinterpret_cast<void*>(proc), &info)) return nullptr;
  return info.dli_fbase;
}

// A class of an unloaded module: its procedure no longer lies where it was registered.
bool IsStale(const WindowClass& c) {
  if (c.builtin) return false;
  return ModuleBaseOf(c.proc) != c.moduleBase;
}

void DropStaleClasses() {
  auto& v = S().classes;
  v.erase(std::remove_if(v.begin(), v.end(),
                         [](const std::shared_ptr<WindowClass>& c) { return IsStale(*c); }),
          v.end());
}

bool IsGlobal(const WindowClass& c) { return c.builtin || (c.style & CS_GLOBALCLASS) != 0; }

std::shared_ptr<WindowClass> FindLocal(HINSTANCE instance, const std::string& lower) {
  for (auto& c : S().classes)
    if (!IsGlobal(*c) && c->instance == instance && Lower(c->name) == lower) return c;
  return nullptr;
}

std::shared_ptr<WindowClass> FindGlobal(const std::string& lower, bool builtin) {
  for (auto& c : S().classes)
    if (IsGlobal(*c) && c->builtin == builtin && Lower(c->name) == lower) return c;
  return nullptr;
}

void AddBuiltin(const char* name, WNDPROC proc, i16 windowExtra, UINT style) {
  auto c = std::make_shared<WindowClass>();
  c->name = name;
  c->proc = proc;
  c->windowExtra = windowExtra;
  c->style = style;
  c->builtin = true;
  S().classes.push_back(c);
}

}  // namespace

void EnsureBuiltinClasses() {
  static bool done = false;
  if (done) return;
  done = true;
  AddBuiltin("static", StaticProc, 0, 0);
  AddBuiltin("edit", EditProc, 0, 0);
  AddBuiltin("button", ButtonProc, 0, 0);
  AddBuiltin("combobox", ComboBoxProc, 0, 0);
  AddBuiltin("#32770", DialogWndProc, 30, 0);  // 30 window bytes, as dialogs have
}

std::shared_ptr<WindowClass> LookupClass(HINSTANCE instance, const std::string& name) {
  EnsureBuiltinClasses();
  DropStaleClasses();
  const std::string lower = Lower(name);
  if (auto c = FindLocal(instance, lower)) return c;
  if (auto c = FindGlobal(lower, false)) return c;
  return FindGlobal(lower, true);
}

bool ClassIs(HWND hwnd, const char* name) {
  Window* w = W(hwnd);
  return w && Lower(w->cls->name) == Lower(name);
}

}  // namespace w16::user

using namespace w16::user;

ATOM RegisterClass(const WNDCLASS FAR* wc) {
  if (!wc || !wc->lpszClassName || IS_INTRESOURCE(wc->lpszClassName) || !wc->lpfnWndProc)
    return 0;
  EnsureBuiltinClasses();
  DropStaleClasses();
  const std::string lower = Lower(wc->lpszClassName);
  const bool global = (wc->style & CS_GLOBALCLASS) != 0;
  if (global ? FindGlobal(lower, false) != nullptr : FindLocal(wc->hInstance, lower) != nullptr)
    return 0;
  auto c = std::make_shared<WindowClass>();
  c->name = wc->lpszClassName;
  c->style = wc->style;
  c->proc = wc->lpfnWndProc;
  c->classExtra = std::max<i16>(wc->cbClsExtra, 0);
  c->windowExtra = std::max<i16>(wc->cbWndExtra, 0);
  c->instance = wc->hInstance;
  c->icon = wc->hIcon;
  c->cursor = wc->hCursor;
  c->background = wc->hbrBackground;
  c->moduleBase = ModuleBaseOf(wc->lpfnWndProc);
  S().classes.push_back(c);
  // An atom: any non-zero value that names the class; the position in the table will do.
  return static_cast<ATOM>(0xC000 + (S().classes.size() & 0x3FFF));
}

BOOL UnregisterClass(LPCSTR className, HINSTANCE instance) {
  if (!className || IS_INTRESOURCE(className)) return FALSE;
  DropStaleClasses();
  const std::string lower = Lower(className);
  auto& v = S().classes;
  for (auto it = v.begin(); it != v.end(); ++it) {
    const WindowClass& c = **it;
    if (c.builtin || c.instance != instance || Lower(c.name) != lower) continue;
    for (auto& [h, w] : S().windows)
      if (w->cls == *it) return FALSE;  // windows of the class still exist
    v.erase(it);
    return TRUE;
  }
  return FALSE;
}

BOOL GetClassInfo(HINSTANCE instance, LPCSTR className, WNDCLASS FAR* out) {
  if (!className || IS_INTRESOURCE(className)) return FALSE;
  auto c = LookupClass(instance, className);
  if (!c) return FALSE;
  if (out) {
    out->style = c->style;
    out->lpfnWndProc = c->proc;
    out->cbClsExtra = c->classExtra;
    out->cbWndExtra = c->windowExtra;
    out->hInstance = c->instance;
    out->hIcon = c->icon;
    out->hCursor = c->cursor;
    out->hbrBackground = c->background;
    out->lpszMenuName = nullptr;
    out->lpszClassName = className;
  }
  return TRUE;
}

int GetClassName(HWND hwnd, LPSTR out, int maxCount) {
  Window* w = W(hwnd);
  if (!w || !out || maxCount <= 0) return 0;
  const std::string& name = w->cls->name;
  const int n = std::min<int>(static_cast<int>(name.size()), maxCount - 1);
  std::memcpy(out, name.data(), static_cast<size_t>(n));
  out[n] = 0;
  return n;
}
