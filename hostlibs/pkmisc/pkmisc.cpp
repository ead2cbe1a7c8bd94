// PKMISC: the host's miscellaneous service library.
#include <cstring>

#include "hostlibs/pkmisc.h"

// Ordinal 20. The host keeps nothing for an effect dialog; it only confirms.
LRESULT PkMiscInitDialog(HWND, UINT) { return 1; }

// Ordinal 22: count copies of the pixel of bytesPerPixel bytes, one after the other. A block of
// whole pixels (48 bytes for pixels of 1, 2, 3 or 4 bytes) is made from the pixel first, so that
// the pixel may lie in the row itself, and then stored along the row; pixels over 48 bytes are
// written once and then doubled, the filled part copied onto the part after it.
constexpr size_t kFillBlock = 48;

void PkMiscFillRow(void FAR* row, const void FAR* pixel, UINT bytesPerPixel, UINT count) {
  if (!row || !pixel || bytesPerPixel == 0 || count == 0) return;
  BYTE FAR* out = static_cast<BYTE FAR*>(row);
  const BYTE FAR* value = static_cast<const BYTE FAR*>(pixel);
  const size_t total = static_cast<size_t>(bytesPerPixel) * count;
  if (bytesPerPixel > kFillBlock) {
    std::memmove(out, value, bytesPerPixel);
    size_t filled = bytesPerPixel;
    while (filled < total) {
      const size_t step = filled < total - filled ? filled : total - filled;
      std::memcpy(out + filled, out, step);
      filled += step;
    }
    return;
  }
  BYTE block[kFillBlock];
  const size_t blockBytes = kFillBlock / bytesPerPixel * bytesPerPixel;
  for (size_t at = 0; at < blockBytes; at += bytesPerPixel) std::memcpy(block + at, value, bytesPerPixel);
  size_t filled = 0;
  if (blockBytes == kFillBlock) {
    for (; filled + kFillBlock <= total; filled += kFillBlock) std::memcpy(out + filled, block, kFillBlock);
  } else {
    for (; filled + blockBytes <= total; filled += blockBytes) std::memcpy(out + filled, block, blockBytes);
  }
  std::memcpy(out + filled, block, total - filled);
}
