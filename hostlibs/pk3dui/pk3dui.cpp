// PK3DUI: the host's 3-D look control library. Its control classes are registered as global
// classes when the library loads, so every module's dialogs can name them; the library has no
// module handle of its own here and registers them with instance 0.
//
// Pk3dDialogMessage (ordinal 4) is handed every message of an effect dialog first and returns
// 0 (its result is ignored). The controls keep their state in their own windows; what it does
// is draw the owner-drawn Start/End buttons and the group box with the "@..." texts
// (dialog.cpp).
#include "controls.h"

namespace {

struct ControlClass {
  const char* name;
  WNDPROC proc;
};

constexpr ControlClass kClasses[] = {
    {"Pk3dMover", pk3dui::MoverProc},
    {"Pk3dIconButton", pk3dui::IconButtonProc},
    {"Pk3dSlider2", pk3dui::Slider2Proc},
    {"PK3dSpinButton", pk3dui::SpinButton3dProc},
    {"PKSpinButton", pk3dui::SpinButtonProc},
    {"Pk_Check", pk3dui::CheckProc},
};

__attribute__((constructor)) void RegisterControlClasses() {
  for (const ControlClass& c : kClasses) {
    WNDCLASS wc{};
    wc.style = CS_GLOBALCLASS;
    wc.lpfnWndProc = c.proc;
    wc.hInstance = 0;
    wc.lpszClassName = c.name;
    RegisterClass(&wc);
  }
}

__attribute__((destructor)) void UnregisterControlClasses() {
  for (const ControlClass& c : kClasses) UnregisterClass(c.name, 0);
}

}  // namespace

LRESULT Pk3dDialogMessage(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  pk3dui::DialogMessage(hDlg, msg, wParam, lParam);
  return 0;
}
