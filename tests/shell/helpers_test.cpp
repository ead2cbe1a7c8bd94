// The dialog helpers on real windows and surfaces: position markers, colour swatches, pixel
// picking, the colour chooser, closing a combo box list, the eyedropper pane hook, and item
// lists with their markers on the Original pane.
#include <gtest/gtest.h>

#include <cstddef>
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

// ---- dragging a marker ----

TEST(MarkerDrag, HitBoxAndReleasePoint) {
  PaneImage pane{};
  pane.width = 160;
  pane.height = 120;
  // The marker of 400, 400 stands at pixel 80, 60; its box is 75..84 by 55..64.
  const struct {
    int px, py;
    bool holds;
  } hits[] = {{75, 55, true}, {84, 64, true}, {74, 60, false}, {85, 60, false}, {80, 54, false}, {80, 65, false}};
  for (const auto& h : hits) EXPECT_EQ(MarkerHolds(&pane, 400, 400, h.px, h.py), h.holds) << h.px << ", " << h.py;

  // Releases: trunc(800 x p / size), the right and bottom edges on the pane.
  const struct {
    i16 px, py;
    bool inside;
    i16 x, y;
  } releases[] = {{0, 0, true, 0, 0}, {160, 120, true, 800, 800}, {1, 119, true, 5, 793},
                  {161, 10, false, 0, 0}, {10, -1, false, 0, 0}};
  for (const auto& r : releases) {
    i16 x = -7, y = -7;
    EXPECT_EQ(PanePointToPosition(&pane, r.px, r.py, &x, &y), r.inside) << r.px << ", " << r.py;
    EXPECT_EQ(x, r.inside ? r.x : -7);
    EXPECT_EQ(y, r.inside ? r.y : -7);
  }
  // A pane without a picture size, or none at all, places nothing.
  i16 x = -7, y = -7;
  pane.height = 0;
  EXPECT_FALSE(PanePointToPosition(&pane, 0, 0, &x, &y));
  EXPECT_FALSE(PanePointToPosition(nullptr, 0, 0, &x, &y));
  EXPECT_EQ(x, -7);
}

// ---- item lists and their markers ----

#pragma pack(push, 1)
struct TestItem {
  i16 tag;
  i16 stationary;
  i16 x, y;
};
struct TestList {
  i16 count;
  i16 current;
  TestItem items[3];
  u16 sides[3];
};
#pragma pack(pop)

constexpr TestItem kNewItem{99, 0, 400, 400};
constexpr u16 kNewSide = 0xBEEF;
constexpr u16 kStationaryBox = 421;

constexpr ItemList kTestList{
    .countOffset = offsetof(TestList, count),
    .currentOffset = offsetof(TestList, current),
    .recordsOffset = offsetof(TestList, items),
    .recordSize = sizeof(TestItem),
    .limit = 3,
    .stationaryOffset = offsetof(TestItem, stationary),
    .xOffset = offsetof(TestItem, x),
    .yOffset = offsetof(TestItem, y),
    .newRecord = &kNewItem,
    .sideOffset = offsetof(TestList, sides),
    .sideSize = sizeof(u16),
    .newSide = &kNewSide,
};

TestList& EditedList() { return *reinterpret_cast<TestList*>(editedParams); }
TestList& OtherList() { return *reinterpret_cast<TestList*>(otherParams); }

// The tags (and sides) of the items a key holds in use.
std::vector<int> Tags(const TestList& l) {
  std::vector<int> tags;
  for (int k = 0; k < l.count; ++k) tags.push_back(l.items[k].tag);
  return tags;
}
std::vector<int> Sides(const TestList& l) {
  std::vector<int> sides;
  for (int k = 0; k < l.count; ++k) sides.push_back(l.sides[k]);
  return sides;
}

std::vector<int> shownItems;
void RecordShownItem(HWND, int k) { shownItems.push_back(k); }

// A dialog with Add, Delete and the Stationary box, a recording window as the Original pane the
// list tells of its changes, and both keys holding a list.
class ItemLists : public Windows {
 protected:
  void SetUp() override {
    Windows::SetUp();
    std::memset(editedParams, 0, sizeof editedParams);
    std::memset(otherParams, 0, sizeof otherParams);
    shownItems.clear();
    dialog = TopWindow(300, 200);
    Child("BUTTON", BS_PUSHBUTTON, 0, 0, 20, 10, dialog, IDC_ADD_ITEM);
    Child("BUTTON", BS_PUSHBUTTON, 0, 20, 20, 10, dialog, IDC_DELETE_ITEM);
    Child("BUTTON", BS_CHECKBOX, 0, 40, 20, 10, dialog, kStationaryBox);
    told = TopWindow(10, 10);
    context = ShellContext{};
    context.hwndOriginal = told;
    SetShellContext(&context);
  }
  void TearDown() override {
    context.hwndOriginal = 0;
    Windows::TearDown();
  }
  void Hold(std::initializer_list<i16> editedTags, std::initializer_list<i16> otherTags, i16 current) {
    for (auto [list, tags] : {std::pair{&EditedList(), editedTags}, std::pair{&OtherList(), otherTags}}) {
      list->count = static_cast<i16>(tags.size());
      list->current = current;
      int k = 0;
      for (i16 tag : tags) {
        list->items[k] = TestItem{tag, 0, static_cast<i16>(10 * tag), static_cast<i16>(20 * tag)};
        list->sides[k++] = static_cast<u16>(tag);
      }
    }
  }
  bool Enabled(u16 id) const { return IsWindowEnabled(GetDlgItem(dialog, id)) != 0; }
  std::vector<WPARAM> Told() const {
    std::vector<WPARAM> ids;
    for (const auto& [id, lParam] : commands) ids.push_back(id);
    return ids;
  }

  static inline ShellContext context{};
  HWND dialog = 0;
  HWND told = 0;
};

TEST_F(ItemLists, AddPutsTheNewItemInBothKeysUpToTheLimit) {
  Hold({1}, {11}, 0);
  EnableWindow(GetDlgItem(dialog, IDC_DELETE_ITEM), FALSE);
  ASSERT_EQ(AddListItem(dialog, kTestList), 1);
  EXPECT_EQ(Tags(EditedList()), (std::vector<int>{1, 99}));
  EXPECT_EQ(Tags(OtherList()), (std::vector<int>{11, 99}));
  EXPECT_EQ(Sides(OtherList()), (std::vector<int>{11, kNewSide}));
  // The new item is current in the edited key only.
  EXPECT_EQ(EditedList().current, 1);
  EXPECT_EQ(OtherList().current, 0);
  EXPECT_TRUE(Enabled(IDC_DELETE_ITEM));
  EXPECT_TRUE(Enabled(IDC_ADD_ITEM));

  ASSERT_EQ(AddListItem(dialog, kTestList), 1);
  EXPECT_FALSE(Enabled(IDC_ADD_ITEM));
  EXPECT_EQ(Told(), (std::vector<WPARAM>{CMD_ITEM_ADDED, CMD_ITEM_ADDED}));

  // Full, or a stored count that is no list's: nothing changes and nobody is told.
  for (i16 count : {i16(3), i16(-1)}) {
    EditedList().count = count;
    const std::vector<u8> before(editedParams, editedParams + sizeof(TestList));
    EXPECT_EQ(AddListItem(dialog, kTestList), 0) << count;
    EXPECT_EQ(std::vector<u8>(editedParams, editedParams + sizeof(TestList)), before);
  }
  EXPECT_EQ(commands.size(), 2u);
}

TEST_F(ItemLists, DeleteMovesTheLaterItemsDownInBothKeys) {
  Hold({1, 2, 3}, {11, 12, 13}, 1);
  OtherList().current = 2;  // the edited key's current item is the one deleted from both
  EnableWindow(GetDlgItem(dialog, IDC_ADD_ITEM), FALSE);
  ASSERT_EQ(DeleteListItem(dialog, kTestList), 1);
  EXPECT_EQ(Tags(EditedList()), (std::vector<int>{1, 3}));
  EXPECT_EQ(Sides(EditedList()), (std::vector<int>{1, 3}));
  EXPECT_EQ(Tags(OtherList()), (std::vector<int>{11, 13}));
  EXPECT_EQ(Sides(OtherList()), (std::vector<int>{11, 13}));
  EXPECT_EQ(EditedList().current, 0);
  EXPECT_EQ(OtherList().current, 0);
  EXPECT_TRUE(Enabled(IDC_ADD_ITEM));
  EXPECT_TRUE(Enabled(IDC_DELETE_ITEM));

  // Deleting the first item keeps the first current; one item is the least.
  ASSERT_EQ(DeleteListItem(dialog, kTestList), 1);
  EXPECT_EQ(Tags(EditedList()), (std::vector<int>{3}));
  EXPECT_EQ(EditedList().current, 0);
  EXPECT_FALSE(Enabled(IDC_DELETE_ITEM));
  EXPECT_EQ(DeleteListItem(dialog, kTestList), 0);
  EXPECT_EQ(Tags(OtherList()), (std::vector<int>{13}));
  EXPECT_EQ(Told(), (std::vector<WPARAM>{CMD_ITEM_DELETED, CMD_ITEM_DELETED}));
}

TEST_F(ItemLists, StationaryGivesTheOtherKeyTheEditedPosition) {
  Hold({1, 2}, {11, 12}, 1);
  CheckDlgButton(dialog, kStationaryBox, 1);
  EXPECT_EQ(ToggleListStationary(dialog, kTestList, kStationaryBox), 1);
  EXPECT_EQ(EditedList().items[1].stationary, 1);
  EXPECT_EQ(OtherList().items[1].stationary, 1);
  EXPECT_EQ(OtherList().items[1].x, 20);
  EXPECT_EQ(OtherList().items[1].y, 40);
  EXPECT_EQ(OtherList().items[0].x, 110);  // only the current item

  // Cleared, each key keeps its own position again.
  OtherList().items[1].x = 7;
  CheckDlgButton(dialog, kStationaryBox, 0);
  ToggleListStationary(dialog, kTestList, kStationaryBox);
  EXPECT_EQ(EditedList().items[1].stationary, 0);
  EXPECT_EQ(OtherList().items[1].stationary, 0);
  EXPECT_EQ(OtherList().items[1].x, 7);
}

// Markers on a 160 x 120 pane: a press within 5 pixels (left and top inclusive) picks up the
// first item there, the release stores where it fell, in 1/800 of the pane; beside the markers
// an eyedropper pane picks a colour.
TEST_F(ItemLists, MarkersArePickedUpAndDroppedInPositionUnits) {
  Hold({1, 2, 3}, {11, 12, 13}, 2);
  for (TestList* l : {&EditedList(), &OtherList()}) {
    l->items[0].x = l->items[1].x = 400;  // both at pixel 80, 60
    l->items[0].y = l->items[1].y = 400;
  }
  const HWND pane = Child(TestWindowClass(), 0, 10, 10, 160, 120, dialog, 0);
  PaneImage image{};
  image.width = 160;
  image.height = 120;
  ItemMarkers markers{&kTestList, RecordShownItem, 0, 1, &image, 0};
  const auto send = [&](UINT msg, int x, int y) {
    return ItemMarkersPaneHook(&markers, pane, msg, msg == WM_LBUTTONUP ? 0 : MK_LBUTTON, MAKELONG(x, y));
  };

  EXPECT_EQ(send(WM_LBUTTONUP, 40, 90), -1);  // nothing held
  send(WM_LBUTTONDOWN, 75, 55);
  EXPECT_EQ(shownItems, std::vector<int>{0});
  EXPECT_EQ(EditedList().current, 0);
  EXPECT_EQ(markers.dragging, 1);
  send(WM_LBUTTONUP, 40, 90);
  EXPECT_EQ(markers.dragging, 0);
  EXPECT_EQ(EditedList().items[0].x, 200);
  EXPECT_EQ(EditedList().items[0].y, 600);
  EXPECT_EQ(OtherList().items[0].x, 400);  // not stationary

  // The right and bottom edges of the hit box are outside it.
  send(WM_LBUTTONDOWN, 85, 60);
  EXPECT_EQ(shownItems.size(), 1u);
  // A stationary item moves in both keys; a release outside the pane leaves it where it was,
  // one on the pane's edge takes the edge.
  EditedList().items[1].stationary = 1;
  send(WM_LBUTTONDOWN, 84, 64);
  EXPECT_EQ(shownItems, (std::vector<int>{0, 1}));
  send(WM_LBUTTONUP, 161, 10);
  EXPECT_EQ(EditedList().items[1].x, 400);
  send(WM_LBUTTONDOWN, 84, 64);
  send(WM_LBUTTONUP, 160, 120);
  EXPECT_EQ(EditedList().items[1].x, 800);
  EXPECT_EQ(EditedList().items[1].y, 800);
  EXPECT_EQ(OtherList().items[1].x, 800);
  EXPECT_EQ(OtherList().items[1].y, 800);

  // Beside every marker a press picks the picture's colour for the dialog.
  std::vector<u8> picture = SmallPicture();
  image.header = reinterpret_cast<BITMAPINFOHEADER*>(picture.data());
  commands.clear();
  send(WM_LBUTTONDOWN, 2, 1);
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].first, CMD_COLOR_PICKED);
  EXPECT_EQ(static_cast<COLORREF>(commands[0].second), RGB(0x80 + 2 + 3, 1, 2));
  EXPECT_EQ(shownItems.size(), 3u);
  EXPECT_EQ(markers.dragging, 0);

  // A pane that is no eyedropper picks nothing and leaves its cursor to the window.
  markers.eyedropper = 0;
  send(WM_LBUTTONDOWN, 2, 1);
  EXPECT_EQ(commands.size(), 1u);
  EXPECT_EQ(ItemMarkersPaneHook(&markers, pane, WM_SETCURSOR, pane, MAKELONG(HTCLIENT, 0)), -1);
}

// Two markers on one spot: drawn in index order the later one covers the current one; drawn
// with the current one on top, it stays black.
TEST_F(ItemLists, TheCurrentMarkerIsBlackAndOptionallyOnTop) {
  constexpr COLORREF kBlack = RGB(0, 0, 0);
  constexpr COLORREF kLightGrey = RGB(0xC0, 0xC0, 0xC0);
  Hold({1, 2}, {11, 12}, 0);
  EditedList().items[0].x = EditedList().items[1].x = 400;
  EditedList().items[0].y = EditedList().items[1].y = 400;
  const HWND pane = Child(TestWindowClass(), 0, 10, 10, 160, 120, dialog, 0);
  PaneImage image{};
  image.width = 160;
  image.height = 120;
  for (u16 onTop : {u16(0), u16(1)}) {
    Fill(pane, kGrey);
    ItemMarkers markers{&kTestList, RecordShownItem, onTop, 1, &image, 0};
    EXPECT_EQ(ItemMarkersPaneHook(&markers, pane, WM_COMMAND, CMD_ITEM_ADDED, 0), 0);
    EXPECT_EQ(w16test::WindowPixel(pane, 80, 58), onTop != 0 ? kBlack : kLightGrey) << onTop;
  }
}

}  // namespace
