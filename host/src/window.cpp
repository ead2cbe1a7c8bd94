// The host's owner window (hidden, top-level) and its DrawDib handle.
#include "host/session.h"
#include "win16/drawdib.h"

namespace fxhost {
namespace {

// Opens and closes the hidden window and the DrawDib handle that go with each call to a plug-in.
// OpenHostWindow delivers both or fails with neither, and CloseHostWindow releases whatever is
// there.
constexpr char kOwnerClass[] = "FxHostOwner";

LRESULT CALLBACK OwnerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

}  // namespace

bool OpenHostWindow(HostWindow& window, std::string& error) {
  window = HostWindow{};
  WNDCLASS wc{};
  wc.lpfnWndProc = OwnerProc;
  wc.lpszClassName = kOwnerClass;
  WNDCLASS existing;
  // The class stays registered after CloseHostWindow, so a second open finds it here; registering
  // the same name again would fail.
  if (!GetClassInfo(0, kOwnerClass, &existing) && !RegisterClass(&wc)) {
    error = "cannot register the owner window's class";
    return false;
  }
  // Hidden: a top-level window that owns the plug-in's dialogs.
  window.owner = CreateWindow(kOwnerClass, "fxhost", WS_OVERLAPPED, 0, 0, 640, 480, 0, 0, 0, nullptr);
  if (!window.owner) {
    error = "cannot create the owner window";
    return false;
  }
  window.drawDib = DrawDibOpen();
  if (!window.drawDib) {
    // Undoes the window, so a failed open leaves nothing for the caller to close.
    DestroyWindow(window.owner);
    window.owner = 0;
    error = "cannot open a DrawDib handle";
    return false;
  }
  return true;
}

void CloseHostWindow(HostWindow& window) {
  if (window.drawDib) DrawDibClose(window.drawDib);
  if (window.owner) DestroyWindow(window.owner);
  // Zeroed handles make a second close do nothing.
  window = HostWindow{};
}

}  // namespace fxhost
