// The host's 3-D look control library: dialog message pre-processing, spin set-up and the
// control classes of the effect dialogs.
#pragma once

#include "win16/windows.h"

#define PK3DUI_API W16_EXTERN_C __attribute__((visibility("default")))

// Messages the control classes understand (16-bit values).
#define PKM_SLIDER_SETPOS (WM_USER + 110)    // Pk3dSlider2: wParam position, lParam 0
#define PKM_MOVER_SETRANGE (WM_USER + 115)   // Pk3dMover: wParam 1, lParam maximum (range 0..max)
#define PKM_MOVER_SETPOS (WM_USER + 116)     // Pk3dMover: wParam 1, lParam position
#define PKM_CHECK_SETSTATE (WM_USER + 1)     // Pk_Check: wParam state

// Bit 31 of a mover's notification lParam: the final position of a drag.
#define PK_MOVER_FINAL 0x80000000L
// Slider notification code of the final position (LOWORD of lParam).
#define PK_SLIDER_FINAL 4

// Ordinal 4.
PK3DUI_API LRESULT Pk3dDialogMessage(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam);
// Ordinal 31.
PK3DUI_API LRESULT Pk3dSetupSpin(HWND spin, i16 minimum, i16 maximum, UINT buddyId, i16 value);
