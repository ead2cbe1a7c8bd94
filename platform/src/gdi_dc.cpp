// Device contexts: on a window's client surface (GetDC, ReleaseDC) or on a surface of the
// caller's (memory DCs of the platform and its tests), the device capabilities with the
// display depth setting, and the colours and modes a device context keeps.
//
// Every window draws into a 24-bit surface of its own, so drawing clips at the window's edge.
// The display depth only changes what the device reports (and how palettes realize): the
// surfaces stay 24-bit at every depth.
#include "gdi_internal.h"
#include "win16/testing.h"

namespace w16::gdi {
namespace {

constexpr int kDefaultDepth = 24;
constexpr int kScreenWidth = 1024;
constexpr int kScreenHeight = 768;

int& Depth() {
  static int depth = kDefaultDepth;
  return depth;
}

// ResetUser destroys every window: their device contexts go too, and the display is 24-bit
// again. Surface DCs and memory DCs belong to their callers and stay.
[[maybe_unused]] const bool kResetRegistered = [] {
  RegisterResetHook([] {
    for (HDC hdc : AllDCs()) {
      const DeviceContext* dc = FindDC(hdc);
      if (dc && !dc->ownSurface && !dc->memory) RemoveDC(hdc);
    }
    Depth() = kDefaultDepth;
  });
  return true;
}();

}  // namespace

int DisplayDepth() { return Depth(); }

Surface* TargetOf(const DeviceContext& dc) {
  if (dc.ownSurface) return dc.ownSurface;
  if (dc.memory) {
    GdiObject* b = FindObject(dc.bitmap, ObjectKind::Bitmap);
    return b ? &b->bitmap.pixels : nullptr;
  }
  return dc.hwnd ? WindowSurface(dc.hwnd) : nullptr;
}

}  // namespace w16::gdi

namespace w16 {

HDC CreateSurfaceDC(Surface* surface) {
  if (!surface) return 0;
  gdi::DeviceContext dc;
  dc.ownSurface = surface;
  return gdi::AddDC(dc);
}

bool DeleteSurfaceDC(HDC hdc) {
  const gdi::DeviceContext* dc = gdi::FindDC(hdc);
  if (!dc || !dc->ownSurface) return false;
  gdi::RemoveDC(hdc);
  return true;
}

}  // namespace w16

using namespace w16::gdi;

// GetDC(0) gives a device context of the screen, which reports the device's capabilities and
// draws nowhere.
HDC GetDC(HWND hwnd) {
  if (hwnd != 0 && !w16::WindowSurface(hwnd)) return 0;
  DeviceContext dc;
  dc.hwnd = hwnd;
  return AddDC(dc);
}

int ReleaseDC(HWND hwnd, HDC hdc) {
  const DeviceContext* dc = FindDC(hdc);
  if (!dc || dc->ownSurface || dc->memory || dc->hwnd != hwnd) return 0;
  RemoveDC(hdc);
  return 1;
}

// A memory device context: it draws on the bitmap selected into it (a 1 x 1 pixel one at
// first), and BitBlt copies from it.
HDC CreateCompatibleDC(HDC) {
  DeviceContext dc;
  dc.memory = true;
  const HDC hdc = AddDC(dc);
  if (DeviceContext* made = FindDC(hdc)) made->bitmap = DefaultBitmap();
  return hdc;
}

BOOL DeleteDC(HDC hdc) {
  const DeviceContext* dc = FindDC(hdc);
  if (!dc || !dc->memory) return FALSE;
  RemoveDC(hdc);
  return TRUE;
}

int GetDeviceCaps(HDC hdc, int index) {
  if (!FindDC(hdc)) return 0;
  const int depth = DisplayDepth();
  const bool palette = depth <= 8;
  switch (index) {
    case HORZRES: return kScreenWidth;
    case VERTRES: return kScreenHeight;
    case BITSPIXEL: return depth;
    case PLANES: return 1;
    case NUMCOLORS: return palette ? 20 : -1;
    case RASTERCAPS: return palette ? RC_PALETTE : 0;
    case SIZEPALETTE: return palette ? 1 << depth : 0;
    default: return 0;
  }
}

COLORREF SetBkColor(HDC hdc, COLORREF colour) {
  DeviceContext* dc = FindDC(hdc);
  if (!dc) return CLR_INVALID;
  const COLORREF previous = dc->bkColour;
  dc->bkColour = colour;
  return previous;
}

COLORREF GetBkColor(HDC hdc) {
  const DeviceContext* dc = FindDC(hdc);
  return dc ? dc->bkColour : CLR_INVALID;
}

int SetBkMode(HDC hdc, int mode) {
  DeviceContext* dc = FindDC(hdc);
  if (!dc || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
  const int previous = dc->bkMode;
  dc->bkMode = mode;
  return previous;
}

COLORREF SetTextColor(HDC hdc, COLORREF colour) {
  DeviceContext* dc = FindDC(hdc);
  if (!dc) return CLR_INVALID;
  const COLORREF previous = dc->textColour;
  dc->textColour = colour;
  return previous;
}

namespace w16test {

// 1, 4, 8, 16, 24 and 32 bits; any other value leaves the setting as it is.
void SetDisplayDepth(int bitsPerPixel) {
  switch (bitsPerPixel) {
    case 1: case 4: case 8: case 16: case 24: case 32: Depth() = bitsPerPixel; break;
    default: break;
  }
}

}  // namespace w16test
