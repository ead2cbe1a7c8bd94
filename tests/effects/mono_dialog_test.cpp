// Monochrome's dialog: the swatch shows the edited key's tint; the tint comes from the colour
// chooser (a click on the swatch) or from a click on the Original pane; the cursors tell where
// a click does something.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "effect_harness.h"
#include "host/bmp.h"
#include "host/picture.h"
#include "win16/testing.h"

namespace {

namespace fs = std::filesystem;

// The swatch's inner area in dialog client pixels (the control at 84, 141, 8 x 8 units, two
// pixels a unit, less its one-pixel frame), and a point inside it.
constexpr int kSwatchLeft = 169, kSwatchTop = 283, kSwatchRight = 183, kSwatchBottom = 297;
constexpr int kSwatchX = 176, kSwatchY = 290;

std::vector<u8> Keys(COLORREF start, COLORREF end) {
  std::vector<u8> keys;
  for (const COLORREF c : {start, end})
    for (int k = 0; k < 4; ++k) keys.push_back(u8(c >> (8 * k)));
  return keys;
}

COLORREF ColourAt(const fxhost::Picture& p, int x, int y) {
  const RGBQUAD q = fxhost::PixelAt(p, x, y);
  return RGB(q.rgbRed, q.rgbGreen, q.rgbBlue);
}

class MonochromeDialog : public testing::Test {
 protected:
  // Each test starts from a clean window system and leaves none of its windows, help calls
  // or cursors behind for the tests after it.
  void SetUp() override {
    w16test::ResetUser();
    fs::create_directories(dir_);
    host_.emplace("mono");
  }
  void TearDown() override {
    host_.reset();
    w16test::ResetUser();
    fs::remove_all(dir_);
  }

  std::string File(const std::string& name) const { return (dir_ / name).string(); }

  fxhost::Picture Read(const std::string& name) const {
    fxhost::Picture p;
    std::string error;
    EXPECT_TRUE(fxhost::ReadBmpFile(File(name), p, error)) << error;
    return p;
  }

  // Every pixel inside the swatch's frame has the colour, and the frame is black.
  void ExpectSwatch(const std::string& name, COLORREF colour) const {
    const fxhost::Picture d = Read(name);
    for (int y = kSwatchTop; y < kSwatchBottom; ++y)
      for (int x = kSwatchLeft; x < kSwatchRight; ++x)
        ASSERT_EQ(ColourAt(d, x, y), colour) << name << " at " << x << ", " << y;
    EXPECT_EQ(ColourAt(d, kSwatchLeft - 1, kSwatchTop - 1), RGB(0, 0, 0)) << name;
    EXPECT_EQ(ColourAt(d, kSwatchRight, kSwatchBottom), RGB(0, 0, 0)) << name;
  }

  std::optional<fxtest::EffectHost> host_;
  fs::path dir_ = fxtest::ScratchDir();
};

// The Original pane is the second pane window (ZRPREW#1), the Preview pane the first.
TEST_F(MonochromeDialog, ClickOnTheOriginalPanePicksItsPixelAndTheSwatchShowsIt) {
  const COLORREF end = RGB(9, 8, 7) | 0x44000000u;
  std::vector<u8> keys = Keys(0x7F7F7F7F, end);
  const std::string script = "save " + File("original.bmp") + " ZRPREW#1\n"
                             "save " + File("before.bmp") + "\n"
                             "mousedown ZRPREW#1 30 20\nmouseup ZRPREW#1 30 20\n"
                             "save " + File("picked.bmp") + "\n"
                             "mousedown ZRPREW#0 50 40\nmouseup ZRPREW#0 50 40\n"
                             "save " + File("after_preview_click.bmp") + "\n"
                             "click 1\n";
  EXPECT_EQ(host_->Edit(keys, script), 1);
  // The pane's client coordinates are the picture's; the picture stands at 1, 1 in the pane.
  const COLORREF picked = ColourAt(Read("original.bmp"), 31, 21);
  ASSERT_NE(picked, RGB(0x7F, 0x7F, 0x7F));
  EXPECT_EQ(keys, Keys(picked, end)) << "the picked colour, its byte 3 zero; End untouched";
  ExpectSwatch("before.bmp", RGB(0x7F, 0x7F, 0x7F));
  ExpectSwatch("picked.bmp", picked);
  ExpectSwatch("after_preview_click.bmp", picked);
  EXPECT_TRUE(host_->messages().empty());
}

TEST_F(MonochromeDialog, SwatchClickChoosesTheEditedKeysColourAndKeySwitchesRepaintIt) {
  const COLORREF start = RGB(1, 2, 3) | 0x7F000000u, end = RGB(200, 100, 50) | 0x11000000u;
  std::vector<u8> keys = Keys(start, end);
  const std::string script = "click 9901\n"
                             "save " + File("end.bmp") + "\n"
                             "click 281\ncolor 123456\n"
                             "save " + File("chosen.bmp") + "\n"
                             "click 9900\n"
                             "save " + File("start.bmp") + "\n"
                             "click 281\ncolor cancel\n"
                             "save " + File("cancelled.bmp") + "\n"
                             "click 1\n";
  EXPECT_EQ(host_->Edit(keys, script), 1);
  // OK with Start shown: the chosen colour went into the End key, byte 3 zero.
  EXPECT_EQ(keys, Keys(start, RGB(0x12, 0x34, 0x56)));
  ExpectSwatch("end.bmp", RGB(200, 100, 50));
  ExpectSwatch("chosen.bmp", RGB(0x12, 0x34, 0x56));
  ExpectSwatch("start.bmp", RGB(1, 2, 3));
  ExpectSwatch("cancelled.bmp", RGB(1, 2, 3));
}

TEST_F(MonochromeDialog, CursorsShowTheEyedropperOnTheOriginalAndTheHandOverTheSwatch) {
  struct Case {
    std::string moves;
    int cursorId;  // 0: the system arrow
  };
  const Case cases[] = {
      {"mousemove ZRPREW#1 20 20\n", 412},
      {"mousemove dialog " + std::to_string(kSwatchX) + " " + std::to_string(kSwatchY) + "\n", 411},
      {"mousemove dialog " + std::to_string(kSwatchX) + " " + std::to_string(kSwatchY) + "\n" +
           "mousemove dialog " + std::to_string(kSwatchRight) + " " + std::to_string(kSwatchY) + "\n",
       0},
  };
  for (const Case& c : cases) {
    std::vector<u8> keys = host_->DefaultKeys();
    // The script runs out after the moves: the dialog is cancelled without another move.
    EXPECT_EQ(host_->Edit(keys, c.moves), 2);
    const HCURSOR cursor = w16test::CurrentCursor();
    if (c.cursorId == 0) {
      EXPECT_EQ(cursor, w16test::SystemCursor(IDC_ARROW)) << c.moves;
    } else {
      EXPECT_EQ(w16test::CursorOrigin(cursor).second, c.cursorId) << c.moves;
      EXPECT_NE(w16test::CursorOrigin(cursor).first, 0) << c.moves;
    }
    EXPECT_EQ(keys, host_->DefaultKeys());
  }
}

TEST_F(MonochromeDialog, PreviewShowsTheGreyOfTheOriginalAndHelpOpensItsTopic) {
  const size_t helpCallsBefore = w16test::HelpCalls().size();
  std::vector<u8> keys = host_->DefaultKeys();
  const std::string script = "wait 800\n"
                             "save " + File("original.bmp") + " ZRPREW#1\n"
                             "save " + File("preview.bmp") + " ZRPREW#0\n"
                             "click 293\nclick 2\n";
  EXPECT_EQ(host_->Edit(keys, script), 2);
  const fxhost::Picture original = Read("original.bmp"), preview = Read("preview.bmp");
  for (int y = 1; y <= 118; y += 7) {
    for (int x = 1; x <= 160; x += 9) {
      const COLORREF o = ColourAt(original, x, y);
      const int grey = (38 * GetRValue(o) + 75 * GetGValue(o) + 15 * GetBValue(o)) / 128;
      EXPECT_EQ(ColourAt(preview, x, y), RGB(grey, grey, grey)) << x << ", " << y;
    }
  }
  const auto& calls = w16test::HelpCalls();
  ASSERT_EQ(calls.size(), helpCallsBefore + 1);
  EXPECT_EQ(calls.back().file, "FXHELP.HLP >d");
  EXPECT_EQ(calls.back().command, HELP_CONTEXT);
  EXPECT_EQ(calls.back().data, 28u);
}

}  // namespace
