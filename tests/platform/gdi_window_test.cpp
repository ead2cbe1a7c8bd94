// Device contexts on windows: each window draws on its own client surface and clips at its
// edge, a device context outlives its window harmlessly, and ResetUser releases them all.
#include <gtest/gtest.h>

#include "gdi_picture.h"
#include "win16/testing.h"

namespace {

using gditest::kBlack;
using gditest::kRed;
using gditest::kWhite;

// Each test starts from a reset user state with a 20 x 10 popup and a 6 x 4 child inside it at (3,
// 2). The expected pixel positions and surface sizes follow from these numbers.
class GdiWindows : public testing::Test {
 protected:
  void SetUp() override {
    w16test::ResetUser();
    WNDCLASS wc{};
    wc.lpfnWndProc = DefWindowProc;
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    wc.lpszClassName = "GdiTestWindow";
    RegisterClass(&wc);
    parent = CreateWindow("GdiTestWindow", "", WS_POPUP, 0, 0, 20, 10, 0, 0, 0, nullptr);
    child = CreateWindow("GdiTestWindow", "", WS_CHILD, 3, 2, 6, 4, parent, 0, 0, nullptr);
    ASSERT_TRUE(parent && child);
  }
  void TearDown() override {
    // The reset precedes the unregistering because a window class cannot be unregistered while
    // windows of it exist.
    w16test::ResetUser();
    UnregisterClass("GdiTestWindow", 0);
  }
  HWND parent = 0;
  HWND child = 0;
};

TEST_F(GdiWindows, DrawingClipsAtTheWindowsEdge) {
  const long before = w16test::LiveDCs();
  const HDC hdc = GetDC(child);
  ASSERT_NE(hdc, 0);
  EXPECT_EQ(w16test::LiveDCs(), before + 1);
  const HBRUSH red = CreateSolidBrush(kRed);
  // Reaches far beyond the child on every side, so only clipping keeps the fill within 6 x 4
  // pixels.
  const RECT huge{-100, -100, 100, 100};
  FillRect(hdc, &huge, red);
  MoveTo(hdc, -50, 1);
  LineTo(hdc, 50, 1);
  // FillRect takes the brush as an argument and never selects it, so it can be deleted while the
  // device context is in use.
  DeleteObject(red);
  EXPECT_EQ(GetPixel(hdc, 5, 3), kRed) << "the child's last pixel";
  EXPECT_EQ(GetPixel(hdc, 0, 1), kBlack);
  EXPECT_EQ(GetPixel(hdc, 6, 0), CLR_INVALID) << "outside the child";
  EXPECT_EQ(ReleaseDC(parent, hdc), 0) << "not the parent's device context";
  EXPECT_EQ(ReleaseDC(child, hdc), 1);
  EXPECT_EQ(ReleaseDC(child, hdc), 0) << "already released";
  EXPECT_EQ(w16test::LiveDCs(), before);

  const w16::Surface* parentSurface = w16::WindowSurface(parent);
  ASSERT_NE(parentSurface, nullptr);
  // This includes the area the child covers, columns 3 to 8 and rows 2 to 5: the child's red must
  // not reach the parent's surface.
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 20; ++x)
      EXPECT_EQ(parentSurface->Get(x, y), kWhite) << "the parent's own pixels, " << x << "," << y;
  const w16::Surface* childSurface = w16::WindowSurface(child);
  EXPECT_EQ(childSurface->width, 6);
  EXPECT_EQ(childSurface->height, 4);
}

TEST_F(GdiWindows, ADeviceContextOutlivingItsWindowDrawsNothing) {
  EXPECT_EQ(GetDC(0x7FFF), 0) << "no such window";
  const HDC hdc = GetDC(child);
  ASSERT_NE(hdc, 0);
  DestroyWindow(child);
  // The handle is still valid here but has no surface behind it. Pixel calls return CLR_INVALID
  // while LineTo reports success, and the context must still be released with the old window
  // handle.
  EXPECT_EQ(SetPixel(hdc, 1, 1, kRed), CLR_INVALID);
  EXPECT_TRUE(LineTo(hdc, 5, 5));
  EXPECT_EQ(GetPixel(hdc, 1, 1), CLR_INVALID);
  EXPECT_EQ(ReleaseDC(child, hdc), 1);

  const HDC screen = GetDC(0);  // the screen: capabilities, no pixels
  ASSERT_NE(screen, 0);
  EXPECT_EQ(GetDeviceCaps(screen, BITSPIXEL), 24);
  EXPECT_EQ(SetPixel(screen, 0, 0, kRed), CLR_INVALID);
  EXPECT_EQ(ReleaseDC(0, screen), 1);
}

TEST_F(GdiWindows, ResetUserReleasesWindowDeviceContextsAndTheDisplayDepth) {
  const long before = w16test::LiveDCs();
  GetDC(parent);
  GetDC(child);
  gditest::SurfaceDC memory(2, 2);  // the test's own: kept
  w16test::SetDisplayDepth(8);
  // Two window contexts and the memory one. After the reset only the memory one remains, hence the
  // 1.
  EXPECT_EQ(w16test::LiveDCs(), before + 3);
  w16test::ResetUser();
  EXPECT_EQ(w16test::LiveDCs(), before + 1);
  EXPECT_EQ(GetDeviceCaps(memory.hdc, BITSPIXEL), 24);
}

}  // namespace
