// The dialog helpers on real windows and surfaces: position markers, colour swatches, pixel
// picking, the colour chooser, closing a combo box list and the eyedropper pane hook.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <tuple>
#include <vector>

#include "shell/shell.h"
#include "win16/testing.h"

namespace {

constexpr COLORREF kGrey = RGB(0x40, 0x40, 0x40);
constexpr COLORREF kWhite = RGB(0xFF, 0xFF, 0xFF);

// A window procedure that keeps the WM_COMMANDs its window receives.
std::vector<std::pair<WPARAM, LPARAM>> commands;
LRESULT CALLBACK RecordingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_COMMAND) commands.emplace_back(wParam, lParam);
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

const char* TestWindowClass() {
  static const char* name = [] {
    WNDCLASS wc{};
    wc.lpfnWndProc = RecordingProc;
    wc.cbWndExtra = 2;  // word 0, as the preview panes have it
    wc.lpszClassName = "KitTestWindow";
    RegisterClass(&wc);
    return "KitTestWindow";
  }();
  return name;
}

class Windows : public ::testing::Test {
 protected:
  void SetUp() override {
    commands.clear();
    gdiObjects = w16test::LiveGdiObjects();
  }
  void TearDown() override {
    w16test::ResetUser();
    EXPECT_EQ(w16test::LiveGdiObjects(), gdiObjects) << "a pen or brush was not deleted";
  }

  static HWND TopWindow(int width, int height) {
    return CreateWindow(TestWindowClass(), "", WS_POPUP | WS_VISIBLE, 0, 0, width, height, 0, 0,
                        0, nullptr);
  }
  static HWND Child(const char* className, DWORD style, int x, int y, int width, int height,
                    HWND parent, int id) {
    return CreateWindow(className, "", WS_CHILD | WS_VISIBLE | style, x, y, width, height, parent,
                        static_cast<HMENU>(id), 0, nullptr);
  }
  // Fills the whole client surface with one colour.
  static void Fill(HWND hwnd, COLORREF colour) {
    const HDC hdc = GetDC(hwnd);
    RECT all{0, 0, static_cast<i16>(w16test::WindowSurfaceWidth(hwnd)),
             static_cast<i16>(w16test::WindowSurfaceHeight(hwnd))};
    const HBRUSH brush = CreateSolidBrush(colour);
    FillRect(hdc, &all, brush);
    DeleteObject(brush);
    ReleaseDC(hwnd, hdc);
  }
  // Every pixel of the surface that is not `background`, with its colour.
  static std::vector<std::tuple<int, int, COLORREF>> Changed(HWND hwnd, COLORREF background) {
    std::vector<std::tuple<int, int, COLORREF>> changed;
    for (int y = 0; y < w16test::WindowSurfaceHeight(hwnd); ++y)
      for (int x = 0; x < w16test::WindowSurfaceWidth(hwnd); ++x)
        if (w16test::WindowPixel(hwnd, x, y) != background)
          changed.emplace_back(x, y, w16test::WindowPixel(hwnd, x, y));
    return changed;
  }

  long gdiObjects = 0;
};

// ---- the position marker ----

// What the marker draws around its centre: the arms in the colour from 2 to 9 away, the four
// diagonal neighbours in the colour, and a white line along each side of every arm.
COLORREF MarkerPixel(int dx, int dy, COLORREF colour) {
  const auto onArm = [](int along, int across) {
    return across == 0 && std::abs(along) >= 2 && std::abs(along) <= 9;
  };
  const auto besideArm = [](int along, int across) {
    return std::abs(across) == 1 && std::abs(along) >= 2 && std::abs(along) <= 9;
  };
  if (onArm(dy, dx) || onArm(dx, dy)) return colour;
  if (std::abs(dx) == 1 && std::abs(dy) == 1) return colour;
  if (besideArm(dy, dx) || besideArm(dx, dy)) return kWhite;
  return CLR_INVALID;
}

std::vector<std::tuple<int, int, COLORREF>> ExpectedMarker(int px, int py, int width, int height,
                                                           COLORREF colour) {
  std::vector<std::tuple<int, int, COLORREF>> expected;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (const COLORREF c = MarkerPixel(x - px, y - py, colour); c != CLR_INVALID)
        expected.emplace_back(x, y, c);
  return expected;
}

TEST_F(Windows, PositionMarkerIsCentredAndClipped) {
  struct Case {
    i16 x, y;    // stored position, 1/800 of the pane
    int px, py;  // the pixel it stands for on a 160 x 120 pane
  };
  const Case cases[] = {
      {400, 400, 80, 60},  // the centre
      {0, 400, 0, 60},     // the left edge: left arm and its edges fall outside and are clipped
      {799, 0, 159, 0},    // 159.84 truncates to the last column; top row
  };
  constexpr COLORREF kRed = RGB(0xFF, 0, 0);
  for (const Case& c : cases) {
    const HWND pane = TopWindow(160, 120);
    ASSERT_EQ(w16test::WindowSurfaceWidth(pane), 160);
    ASSERT_EQ(w16test::WindowSurfaceHeight(pane), 120);
    Fill(pane, kGrey);
    PaneImage image{};
    image.width = 160;
    image.height = 120;
    const HDC hdc = GetDC(pane);
    DrawPositionMarker(hdc, c.y, c.x, &image, kRed);
    ReleaseDC(pane, hdc);
    EXPECT_EQ(Changed(pane, kGrey), ExpectedMarker(c.px, c.py, 160, 120, kRed))
        << "marker at " << c.x << ", " << c.y;
    DestroyWindow(pane);
  }
}

// ---- the colour swatch ----

TEST_F(Windows, SwatchFillsInsideItsFrameSolidOrHatched) {
  constexpr COLORREF kBlue = RGB(0x10, 0x20, 0xF0);
  const HWND dialog = TopWindow(200, 100);
  const HWND swatch = Child("static", SS_BLACKRECT, 30, 20, 16, 16, dialog, 420);
  ASSERT_NE(swatch, 0);
  for (const bool enabled : {true, false}) {
    EnableWindow(swatch, enabled);
    Fill(dialog, kGrey);
    const HDC hdc = GetDC(dialog);
    PaintColorSwatch(hdc, dialog, 420, kBlue, 1);
    ReleaseDC(dialog, hdc);

    // Only the inner 14 x 14 pixels are painted; the one-pixel frame keeps its black.
    int coloured = 0;
    for (const auto& [x, y, c] : Changed(dialog, kGrey)) {
      EXPECT_TRUE(x >= 31 && x < 45 && y >= 21 && y < 35) << x << ", " << y;
      if (c != kBlue) continue;
      ++coloured;
      // Hatching runs from the top left to the bottom right.
      if (!enabled && x + 1 < 45 && y + 1 < 35) {
        EXPECT_EQ(w16test::WindowPixel(dialog, x + 1, y + 1), kBlue) << x << ", " << y;
      }
    }
    if (enabled) {
      EXPECT_EQ(coloured, 14 * 14);
    } else {
      EXPECT_GT(coloured, 0);
      EXPECT_LT(coloured, 14 * 14 / 2) << "a disabled swatch shows hatching, not a solid fill";
    }
  }
}

TEST_F(Windows, InnerRectIsTheControlLessItsFrame) {
  const HWND dialog = TopWindow(200, 100);
  Child("static", SS_BLACKRECT, 30, 20, 16, 12, dialog, 420);
  RECT inner{};
  GetDlgItemInnerRect(dialog, 420, &inner);
  EXPECT_EQ(inner.left, 31);
  EXPECT_EQ(inner.top, 21);
  EXPECT_EQ(inner.right, 45);
  EXPECT_EQ(inner.bottom, 31);
}

// ---- picking a pixel ----

// A packed bottom-up 24-bit DIB, 3 x 2, pixel (x, y) from the top = (blue, green, red)
// = (x, y, 0x80 + x + 3 y); each 9-byte row is padded to 12.
std::vector<u8> SmallPicture() {
  std::vector<u8> block(sizeof(BITMAPINFOHEADER) + 2 * 12, 0xEE);
  BITMAPINFOHEADER header{};
  header.biSize = sizeof header;
  header.biWidth = 3;
  header.biHeight = 2;
  header.biPlanes = 1;
  header.biBitCount = 24;
  std::memcpy(block.data(), &header, sizeof header);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      u8* p = block.data() + sizeof header + (1 - y) * 12 + 3 * x;
      p[0] = static_cast<u8>(x);
      p[1] = static_cast<u8>(y);
      p[2] = static_cast<u8>(0x80 + x + 3 * y);
    }
  return block;
}

TEST(PickPreviewPixel, ReadsInsideAndRefusesOutside) {
  const std::vector<u8> picture = SmallPicture();
  const auto* header = reinterpret_cast<const BITMAPINFOHEADER*>(picture.data());
  for (i16 y = 0; y < 2; ++y)
    for (i16 x = 0; x < 3; ++x) {
      u16 red = 0xFFFF, green = 0xFFFF, blue = 0xFFFF;
      ASSERT_EQ(PickPreviewPixel(&red, &green, &blue, x, y, header), 1);
      EXPECT_EQ(blue, x);
      EXPECT_EQ(green, y) << "row " << y << " from the top";
      EXPECT_EQ(red, 0x80 + x + 3 * y);
    }
  const std::pair<i16, i16> outside[] = {{3, 0}, {0, 2}, {-1, 0}, {0, -1}, {-32768, 1}};
  for (const auto& [x, y] : outside) {
    u16 red = 7, green = 8, blue = 9;
    EXPECT_EQ(PickPreviewPixel(&red, &green, &blue, x, y, header), 0) << x << ", " << y;
    EXPECT_EQ(red, 7);
    EXPECT_EQ(green, 8);
    EXPECT_EQ(blue, 9);
  }
}

// ---- the colour chooser ----

TEST_F(Windows, ColourChooserChosenOrCancelled) {
  const HWND owner = TopWindow(100, 100);
  COLORREF out = 0x00ABCDEF;
  ASSERT_EQ(w16test::SetScript("color 123456\n"), "");
  EXPECT_EQ(ChooseEffectColor(owner, RGB(1, 2, 3), &out), 1);
  EXPECT_EQ(out, RGB(0x12, 0x34, 0x56));

  ASSERT_EQ(w16test::SetScript("color cancel\n"), "");
  out = 0x00ABCDEF;
  EXPECT_EQ(ChooseEffectColor(owner, RGB(1, 2, 3), &out), 0);
  EXPECT_EQ(out, 0x00ABCDEFu) << "a cancelled choice leaves the colour alone";
}

// ---- closing a combo box list ----

TEST_F(Windows, DropDownClosesFromTheComboBoxEditOnly) {
  const HWND dialog = TopWindow(300, 200);
  const HWND combo = Child("combobox", CBS_DROPDOWN, 10, 10, 100, 80, dialog, 400);
  const HWND edit = Child("edit", 0, 10, 120, 50, 14, dialog, 210);
  SendMessage(combo, CB_ADDSTRING, 0, 0);
  const HWND comboEdit = w16test::FindChild(combo, "edit", 0);
  ASSERT_NE(comboEdit, 0) << "a drop-down combo box has an edit of its own";

  SendMessage(combo, CB_SHOWDROPDOWN, TRUE, 0);
  ASSERT_NE(SendMessage(combo, CB_GETDROPPEDSTATE, 0, 0), 0);
  SetFocus(edit);
  CloseOpenDropDown();
  EXPECT_NE(SendMessage(combo, CB_GETDROPPEDSTATE, 0, 0), 0) << "an ordinary edit has no list";

  SetFocus(comboEdit);
  CloseOpenDropDown();
  EXPECT_EQ(SendMessage(combo, CB_GETDROPPEDSTATE, 0, 0), 0);
}

// ---- focusing an edit and showing a slider position ----

TEST_F(Windows, FocusAndSelectAllNeedsTheWindowAndTheControl) {
  const HWND dialog = TopWindow(200, 100);
  const HWND edit = Child("edit", 0, 10, 10, 50, 14, dialog, 210);
  SetWindowText(edit, "1234");
  EXPECT_EQ(FocusAndSelectAll(dialog, 211), 0);
  EXPECT_EQ(FocusAndSelectAll(0x7777, 210), 0);
  EXPECT_EQ(FocusAndSelectAll(dialog, 210), 1);
  EXPECT_EQ(GetFocus(), edit);
  EXPECT_EQ(w16test::EditSelection(edit), std::make_pair(0, 4));
}

TEST_F(Windows, SliderPositionIsStoredOnlyWhenFinal) {
  const HWND dialog = TopWindow(200, 100);
  Child("edit", 0, 10, 10, 50, 14, dialog, 210);
  i16 field = 5;
  SyncSliderToEdit(dialog, 1, -17, 210, &field);
  EXPECT_EQ(w16test::ControlText(dialog, 210), "-17");
  EXPECT_EQ(field, 5);
  SyncSliderToEdit(dialog, 4, 33, 210, &field);
  EXPECT_EQ(w16test::ControlText(dialog, 210), "33");
  EXPECT_EQ(field, 33);
}

// ---- the eyedropper pane hook ----

TEST_F(Windows, EyedropperPicksFromThePaintedPaneOnly) {
  // Pane windows run the shell's pane procedure, which hands the Original pane's messages
  // (window word 0 = 0) to the registered pane hook.
  static const char* paneClass = [] {
    WNDCLASS wc{};
    wc.lpfnWndProc = ZRPREWPROC;
    wc.cbWndExtra = 2;
    wc.lpszClassName = "KitTestPane";
    RegisterClass(&wc);
    return "KitTestPane";
  }();
  // The context outlives the windows: the pane procedure reads it until they are destroyed.
  static ShellContext context{};
  context.paneHook = EyedropperPaneHook;
  SetShellContext(&context);
  const HWND dialog = TopWindow(300, 200);
  const HWND pane = Child(paneClass, 0, 10, 10, 50, 40, dialog, 0);
  const HWND preview = Child(paneClass, 0, 100, 10, 50, 40, dialog, 0);
  SetWindowWord(preview, 0, 1);
  std::vector<u8> picture = SmallPicture();
  const auto click = [](HWND hwnd, int x, int y) {
    SendMessage(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELONG(x, y));
  };

  // Painted while it has no picture (a failed fetch): a click picks nothing.
  originalPane.header = nullptr;
  InvalidateRect(pane, nullptr, FALSE);
  UpdateWindow(pane);
  click(pane, 1, 1);
  EXPECT_TRUE(commands.empty());

  // With a picture, a click inside sends its colour to the pane's parent; outside nothing.
  originalPane.header = reinterpret_cast<BITMAPINFOHEADER*>(picture.data());
  click(pane, 2, 1);
  click(pane, 3, 1);
  click(pane, -1, 0);
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].first, CMD_COLOR_PICKED);
  EXPECT_EQ(static_cast<COLORREF>(commands[0].second), RGB(0x80 + 2 + 3, 1, 2));

  // The Preview pane's messages never reach the hook; others the hook leaves alone.
  click(preview, 2, 1);
  EXPECT_EQ(EyedropperPaneHook(preview, WM_SETCURSOR, preview, MAKELONG(HTCLIENT, 0)), -1);
  EXPECT_EQ(EyedropperPaneHook(pane, WM_MOUSEMOVE, 0, MAKELONG(2, 1)), -1);
  EXPECT_EQ(commands.size(), 1u);
  originalPane.header = nullptr;
}

}  // namespace
