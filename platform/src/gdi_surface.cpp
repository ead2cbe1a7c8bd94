// The 24-bit pictures that windows and memory device contexts draw on.
#include <algorithm>

#include "internal.h"

namespace w16 {

// Pixel (x, y) starts at byte (y * width + x) * 3, so in a surface 10 wide pixel (2, 1) starts at
// byte 36. Resizing repaints everything with the fill colour, keeping nothing of the old picture,
// and a negative side becomes 0, leaving Get and Set no pixel inside.
void Surface::Resize(int w, int h, COLORREF fill) {
  width = std::max(w, 0);
  height = std::max(h, 0);
  bgr.resize(static_cast<size_t>(width) * height * 3);
  for (size_t i = 0; i < bgr.size(); i += 3) {
    bgr[i] = GetBValue(fill);
    bgr[i + 1] = GetGValue(fill);
    bgr[i + 2] = GetRValue(fill);
  }
}

COLORREF Surface::Get(int x, int y) const {
  if (x < 0 || y < 0 || x >= width || y >= height) return CLR_INVALID;
  const size_t i = (static_cast<size_t>(y) * width + x) * 3;
  return RGB(bgr[i + 2], bgr[i + 1], bgr[i]);
}

void Surface::Set(int x, int y, COLORREF c) {
  if (x < 0 || y < 0 || x >= width || y >= height) return;
  const size_t i = (static_cast<size_t>(y) * width + x) * 3;
  bgr[i] = GetBValue(c);
  bgr[i + 1] = GetGValue(c);
  bgr[i + 2] = GetRValue(c);
}

}  // namespace w16
