// Test support for the GDI tests: a memory device context on a surface of the test's own, and
// the surface as rows of characters, so that small drawings can be compared with a picture.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "internal.h"

namespace gditest {

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kGreen = RGB(0, 255, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kLightGrey = RGB(192, 192, 192);

class SurfaceDC {
 public:
  SurfaceDC(int width, int height, COLORREF fill = kWhite) {
    surface.Resize(width, height, fill);
    hdc = w16::CreateSurfaceDC(&surface);
  }
  ~SurfaceDC() { w16::DeleteSurfaceDC(hdc); }
  SurfaceDC(const SurfaceDC&) = delete;
  SurfaceDC& operator=(const SurfaceDC&) = delete;

  w16::Surface surface;
  HDC hdc = 0;
};

// '.' white, '#' black, 'r' red, 'g' green, 'b' blue, '-' light grey, '?' anything else.
inline char ColourChar(COLORREF c) {
  static const std::pair<COLORREF, char> kLegend[] = {{kWhite, '.'}, {kBlack, '#'}, {kRed, 'r'},
                                                      {kGreen, 'g'}, {kBlue, 'b'},
                                                      {kLightGrey, '-'}};
  for (const auto& [colour, ch] : kLegend)
    if (colour == c) return ch;
  return '?';
}

inline std::vector<std::string> Picture(const w16::Surface& s) {
  std::vector<std::string> rows;
  for (int y = 0; y < s.height; ++y) {
    std::string row;
    for (int x = 0; x < s.width; ++x) row += ColourChar(s.Get(x, y));
    rows.push_back(row);
  }
  return rows;
}

}  // namespace gditest
