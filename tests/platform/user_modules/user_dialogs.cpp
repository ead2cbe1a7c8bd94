// A module that only carries the dialogs and cursors of the USER tests (user_dialogs.rc).
#include "win16/windows.h"

extern "C" __attribute__((visibility("default"))) i16 LibMain(HINSTANCE, u16, u16, LPSTR) {
  return 1;
}

extern "C" __attribute__((visibility("default"))) i16 WEP(i16) { return 1; }
