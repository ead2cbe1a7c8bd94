// PKMISC: the host's miscellaneous service library.
#include "hostlibs/pkmisc.h"

// Ordinal 20. The host keeps nothing for an effect dialog; it only confirms.
LRESULT PkMiscInitDialog(HWND, UINT) { return 1; }

// Ordinal 22: count copies of the pixel of bytesPerPixel bytes, one after the other.
void PkMiscFillRow(void FAR* row, const void FAR* pixel, UINT bytesPerPixel, UINT count) {
  if (!row || !pixel || bytesPerPixel == 0) return;
  BYTE FAR* out = static_cast<BYTE FAR*>(row);
  const BYTE FAR* value = static_cast<const BYTE FAR*>(pixel);
  for (UINT i = 0; i < count; ++i)
    for (UINT b = 0; b < bytesPerPixel; ++b) *out++ = value[b];
}
