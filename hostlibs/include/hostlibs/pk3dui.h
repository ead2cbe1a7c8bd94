// The host's 3-D look control library: dialog message pre-processing, spin set-up and the
// control classes of the effect dialogs.
#pragma once

#include "win16/windows.h"

#define PK3DUI_API W16_EXTERN_C __attribute__((visibility("default")))

// Messages the control classes understand (16-bit values).
#define PKM_SLIDER_SETPOS (WM_USER + 110)    // Pk3dSlider2: wParam position, lParam 0
#define PKM_MOVER_SETRANGE (WM_USER + 115)   // Pk3dMover: wParam 1, lParam maximum (range 0..max)
#define PKM_MOVER_SETPOS (WM_USER + 116)     // Pk3dMover: wParam 1, lParam position
#define PKM_CHECK_SETSTATE (WM_USER + 1)     // Pk_Check: wParam state (BM_SETCHECK)

// Read-back messages of this library (nothing in the plug-ins sends them; tests and the host
// look at the controls with them).
#define PKM_SLIDER_GETPOS (WM_USER + 111)    // Pk3dSlider2: the position (signed)
#define PKM_SLIDER_GETRANGE (WM_USER + 112)  // Pk3dSlider2: MAKELONG(minimum, maximum)
#define PKM_MOVER_GETPOS (WM_USER + 117)     // Pk3dMover: the position
#define PKM_MOVER_GETRANGE (WM_USER + 118)   // Pk3dMover: the maximum
#define PKM_SPIN_GETRANGE (WM_USER + 120)    // PK3dSpinButton: MAKELONG(minimum, maximum)
#define PKM_SPIN_GETBUDDY (WM_USER + 121)    // PK3dSpinButton: the buddy edit id, 0 unbound
#define PKM_SPIN_GETVALUE (WM_USER + 122)    // PK3dSpinButton: the value it last set or stepped

// Bit 31 of a mover's notification lParam: the final position of a drag.
#define PK_MOVER_FINAL 0x80000000L
// Slider notification codes (LOWORD of lParam): the final position, and the positions a drag
// passes through before it.
#define PK_SLIDER_FINAL 4
#define PK_SLIDER_TRACKING 5
// PKSpinButton notification (HIWORD of lParam): 1 up, 0 down.
#define PK_SPIN_UP 1
#define PK_SPIN_DOWN 0

// Ordinal 4: sees every dialog message first and returns 0; it draws the owner-drawn key
// buttons and the framing group boxes whose texts start with '@'.
PK3DUI_API LRESULT Pk3dDialogMessage(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam);
// Ordinal 31: binds a PK3dSpinButton to the edit buddyId of the same parent with the range
// minimum..maximum and the value. It does not write the edit (the caller does). 1 when spin is
// a PK3dSpinButton, else 0.
PK3DUI_API LRESULT Pk3dSetupSpin(HWND spin, i16 minimum, i16 maximum, UINT buddyId, i16 value);
