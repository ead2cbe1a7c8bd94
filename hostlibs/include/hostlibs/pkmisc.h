// The host's miscellaneous service library.
#pragma once

#include "win16/windows.h"

#define PKMISC_API W16_EXTERN_C __attribute__((visibility("default")))

// Ordinal 20: told (dialog, 1) when an effect dialog starts.
PKMISC_API LRESULT PkMiscInitDialog(HWND hDlg, UINT mode);
// Ordinal 22: fills count pixels of the row with the pixel value of bytesPerPixel bytes.
PKMISC_API void PkMiscFillRow(void FAR* row, const void FAR* pixel, UINT bytesPerPixel, UINT count);
