// The screen: the platform's windows shown to a person at a desktop, their mouse and keyboard
// taken as input, and the clock on real time. Closed by default: then the scripted user
// drives the dialogs on the virtual clock (SCRIPT.md).
#pragma once

#include <string>

#include "win16/windows.h"

namespace w16screen {

// Opens the desktop's display (X11 or Wayland). False, with the reason in *why, when there
// is none (no DISPLAY or WAYLAND_DISPLAY, or it cannot be opened).
W16API_CXX bool Open(std::string* why);
// Closes every desktop window of the screen and goes back to the virtual clock.
W16API_CXX void Close();
W16API_CXX bool IsOpen();

}  // namespace w16screen
