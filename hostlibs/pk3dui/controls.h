// What the control classes of PK3DUI share: their window procedures, per-window state, the
// parent notification and the few drawing helpers their pictures are made of.
#pragma once

#include <algorithm>
#include <map>

#include "hostlibs/pk3dui.h"

namespace pk3dui {

// What Pk3dDialogMessage does with a dialog message (dialog.cpp).
void DialogMessage(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam);

// Window procedures of the classes (one file each).
LRESULT CALLBACK MoverProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK IconButtonProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK Slider2Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK SpinButton3dProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK SpinButtonProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK CheckProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// The state of every window of one class, made at WM_CREATE and dropped at WM_DESTROY.
// Handles are 16-bit values, so a map keyed by handle is all the window words we need.
// A pointer from Find stays valid until that window's own Drop.
template <typename State>
class WindowStates {
 public:
  State& Create(HWND hwnd) { return states_[hwnd] = State{}; }
  State* Find(HWND hwnd) {
    auto it = states_.find(hwnd);
    return it == states_.end() ? nullptr : &it->second;
  }
  void Drop(HWND hwnd) { states_.erase(hwnd); }

 private:
  std::map<HWND, State> states_;
};

// WM_COMMAND (the control's id, lParam) to the control's parent.
inline LRESULT NotifyParent(HWND hwnd, LPARAM lParam) {
  return SendMessage(GetParent(hwnd), WM_COMMAND, static_cast<WPARAM>(GetDlgCtrlID(hwnd)), lParam);
}

// BN_CLICKED in the form buttons use: lParam = MAKELONG(control window, code).
inline LRESULT NotifyClicked(HWND hwnd) { return NotifyParent(hwnd, MAKELONG(hwnd, BN_CLICKED)); }

// Mouse messages carry signed client coordinates (negative while captured outside).
inline POINT MousePoint(LPARAM lParam) {
  return POINT{static_cast<i16>(LOWORD(lParam)), static_cast<i16>(HIWORD(lParam))};
}

inline RECT ClientRect(HWND hwnd) {
  RECT rc{};
  GetClientRect(hwnd, &rc);
  return rc;
}

inline bool InsideClient(HWND hwnd, POINT pt) {
  RECT rc = ClientRect(hwnd);
  return pt.x >= rc.left && pt.x < rc.right && pt.y >= rc.top && pt.y < rc.bottom;
}

inline void Repaint(HWND hwnd) { InvalidateRect(hwnd, nullptr, FALSE); }

// The press and release of a button with the left mouse button. The button captures the
// mouse while it is held; a click is a release over the button after a press on it. The
// capture is gone before Release returns, so the click's notification may poll the mouse.
class ButtonPress {
 public:
  bool held() const { return held_; }
  void Press(HWND hwnd) {
    held_ = true;
    SetCapture(hwnd);
    Repaint(hwnd);
  }
  // True when this release completes a click.
  bool Release(HWND hwnd, LPARAM lParam) {
    if (!held_) return false;
    held_ = false;
    if (GetCapture() == hwnd) ReleaseCapture();
    Repaint(hwnd);
    return InsideClient(hwnd, MousePoint(lParam));
  }

 private:
  bool held_ = false;
};

template <typename T>
T ClampTo(T value, T low, T high) {
  return std::min(std::max(value, low), high);
}

// Along a track of `pixels` pixels, the pixel of value v of low..high, and back (rounded to the
// nearest value, clamped to the range).
int ValueToPixel(long v, long low, long high, int pixels);
long PixelToValue(int pixel, long low, long high, int pixels);

// ---- pictures ----
constexpr COLORREF kFace = RGB(192, 192, 192);
constexpr COLORREF kShadow = RGB(128, 128, 128);
constexpr COLORREF kHighlight = RGB(255, 255, 255);
constexpr COLORREF kDark = RGB(0, 0, 0);

// BeginPaint..EndPaint for the length of a scope.
class PaintScope {
 public:
  explicit PaintScope(HWND hwnd) : hwnd_(hwnd) { dc_ = BeginPaint(hwnd, &ps_); }
  ~PaintScope() { EndPaint(hwnd_, &ps_); }
  PaintScope(const PaintScope&) = delete;
  PaintScope& operator=(const PaintScope&) = delete;
  HDC dc() const { return dc_; }

 private:
  HWND hwnd_;
  PAINTSTRUCT ps_{};
  HDC dc_;
};

void FillColor(HDC dc, const RECT& rc, COLORREF colour);
void DrawLine(HDC dc, int x0, int y0, int x1, int y1, COLORREF colour);
// A one-pixel 3-D edge inside rc: light top-left and dark bottom-right when raised.
void DrawBevel(HDC dc, const RECT& rc, bool raised);
// A small solid triangle pointing up (or down) with its base centred at (cx, baseY).
void DrawArrow(HDC dc, int cx, int baseY, int halfWidth, bool up, COLORREF colour);
// A dotted frame inside rc, as the focused control shows.
void DrawFocusFrame(HDC dc, const RECT& rc);
// The dialog's font (WM_GETFONT of the control's parent), for the captions the controls draw.
HFONT DialogFontOf(HWND control);
// The picture both spin button classes share: two raised halves with an arrow each.
void PaintSpinPicture(HWND hwnd);
// Which half of a spin button a client point is in.
inline bool InUpperHalf(HWND hwnd, POINT pt) { return pt.y < ClientRect(hwnd).bottom / 2; }

}  // namespace pk3dui
