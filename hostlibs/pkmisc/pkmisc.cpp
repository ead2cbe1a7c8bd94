// PKMISC: the host's miscellaneous service library.
#include <cstring>

#include "hostlibs/pkmisc.h"

// Ordinal 20. The host keeps nothing for an effect dialog; it only confirms.
LRESULT PkMiscInitDialog(HWND, UINT) { return 1; }

// Ordinal 22: count copies of the pixel of bytesPerPixel bytes, one after the other. The first
// pixel is written byte by byte; after that the filled part is copied onto the part after it,
// doubling each time, which repeats the pixel as the byte-by-byte loop would.
void PkMiscFillRow(void FAR* row, const void FAR* pixel, UINT bytesPerPixel, UINT count) {
  if (!row || !pixel || bytesPerPixel == 0 || count == 0) return;
  BYTE FAR* out = static_cast<BYTE FAR*>(row);
  const BYTE FAR* value = static_cast<const BYTE FAR*>(pixel);
  const size_t total = static_cast<size_t>(bytesPerPixel) * count;
  std::memmove(out, value, bytesPerPixel);
  size_t filled = bytesPerPixel;
  while (filled < total) {
    const size_t step = filled < total - filled ? filled : total - filled;
    std::memcpy(out + filled, out, step);
    filled += step;
  }
}
