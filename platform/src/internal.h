// What the parts of the platform library (kernel, user, gdi) expose to one another.
// Not installed for modules; only the platform's own sources include it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "win16/windows.h"

namespace w16 {

// ---- resources (kernel) ----
struct DialogItem {
  i16 id;  // -1 for none
  std::string className;  // lower case for the built-in classes: button, edit, static, combobox
  std::string text;
  DWORD style;  // WS_CHILD | WS_VISIBLE are added by the dialog manager
  i16 x, y, cx, cy;  // dialog units
};

struct DialogTemplate {
  DWORD style;
  i16 x, y, cx, cy;  // dialog units
  std::string caption;
  std::string fontName;
  u16 fontSize;
  std::vector<DialogItem> items;
};

struct CursorResource {
  i16 width, height;
  i16 hotX, hotY;
  // One byte per pixel, rows top first: 0 transparent, 1 black, 2 white, 3 inverted.
  std::vector<u8> pixels;
};

// Lookups in the resources of the module an instance handle names; null when missing.
const DialogTemplate* FindDialogTemplate(HINSTANCE instance, LPCSTR name);
// A packed DIB: BITMAPINFOHEADER, colour table, bits.
const std::vector<u8>* FindBitmapResource(HINSTANCE instance, LPCSTR name);
const CursorResource* FindCursorResource(HINSTANCE instance, LPCSTR name);
bool IsModuleInstance(HINSTANCE instance);

// ---- surfaces (gdi) ----
// A 24-bit picture, rows top first, 3 bytes a pixel (blue, green, red), no padding.
struct Surface {
  int width = 0;
  int height = 0;
  std::vector<u8> bgr;
  void Resize(int w, int h, COLORREF fill);
  COLORREF Get(int x, int y) const;  // CLR_INVALID outside
  void Set(int x, int y, COLORREF c);  // clipped
};

// A device context drawing on a surface that the caller owns (a memory DC); the surface must
// outlive it. DeleteSurfaceDC returns false for a handle that names no surface DC.
HDC CreateSurfaceDC(Surface* surface);
bool DeleteSurfaceDC(HDC hdc);

// ---- windows (user) ----
// The client surface of a window, or null when there is no such window.
Surface* WindowSurface(HWND hwnd);
// The window's client origin in screen coordinates (for composing pictures of a dialog).
POINT WindowClientOrigin(HWND hwnd);
std::vector<HWND> ChildWindows(HWND parent);  // in creation order

// ---- reset hooks ----
// Each part registers what ResetUser must clear.
void RegisterResetHook(std::function<void()> hook);
void RunResetHooks();

}  // namespace w16
