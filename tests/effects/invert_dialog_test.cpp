// Invert's dialog: the Preview shows the inverted frame on the first timer tick, OK gives the
// keys back unchanged, Help opens the effect's topic.
#include <gtest/gtest.h>

#include <filesystem>

#include "effect_harness.h"
#include "host/bmp.h"
#include "host/picture.h"
#include "win16/testing.h"

namespace {

namespace fs = std::filesystem;

// The pixel at x, y counted from the top, as a colour reference.
COLORREF ColourAt(const fxhost::Picture& p, int x, int y) {
  const RGBQUAD q = fxhost::PixelAt(p, x, y);
  return RGB(q.rgbRed, q.rgbGreen, q.rgbBlue);
}

TEST(InvertDialog, PreviewShowsTheInvertedFrameOnTheFirstTickAndOkKeepsTheKeys) {
  fxtest::EffectHost host("invert");
  const fs::path dir = fxtest::ScratchDir();
  fs::create_directories(dir);
  const std::string preview = (dir / "preview.bmp").string();
  const std::string original = (dir / "original.bmp").string();
  // The Preview pane window is created first, then the Original pane.
  const std::string script = "save " + preview + " ZRPREW#0\n"
                             "wait 800\n"
                             "save " + original + " ZRPREW#1\n"
                             "save " + preview + ".after ZRPREW#0\n"
                             "click 1\n";
  std::vector<u8> keys = {0x34, 0x12, 0xCD, 0xAB};
  EXPECT_EQ(host.Edit(keys, script), 1);
  EXPECT_EQ(keys, (std::vector<u8>{0x34, 0x12, 0xCD, 0xAB}));

  fxhost::Picture before, after, orig;
  std::string error;
  ASSERT_TRUE(fxhost::ReadBmpFile(preview, before, error)) << error;
  ASSERT_TRUE(fxhost::ReadBmpFile(preview + ".after", after, error)) << error;
  ASSERT_TRUE(fxhost::ReadBmpFile(original, orig, error)) << error;
  // The picture stands at 1, 1 inside each pane window, inside a one-pixel border.
  int inverted = 0;
  for (int y = 1; y <= 118; y += 7) {
    for (int x = 1; x <= 160; x += 9) {
      EXPECT_EQ(ColourAt(before, x, y), RGB(0, 0, 0)) << "black before the first tick";
      const COLORREF o = ColourAt(orig, x, y), p = ColourAt(after, x, y);
      EXPECT_EQ(p, RGB(255 - GetRValue(o), 255 - GetGValue(o), 255 - GetBValue(o))) << x << "," << y;
      ++inverted;
    }
  }
  EXPECT_GT(inverted, 100);
  fs::remove_all(dir);
}

TEST(InvertDialog, CancelLeavesTheKeysAndHelpOpensItsTopic) {
  fxtest::EffectHost host("invert");
  std::vector<u8> keys = {1, 2, 3, 4};
  const size_t before = w16test::HelpCalls().size();  // other tests' calls stay recorded
  EXPECT_EQ(host.Edit(keys, "click 293\nclick 2\n"), 2);
  EXPECT_EQ(keys, (std::vector<u8>{1, 2, 3, 4}));
  const auto& calls = w16test::HelpCalls();
  ASSERT_EQ(calls.size(), before + 1);
  EXPECT_EQ(calls.back().file, "FXHELP.HLP >d");
  EXPECT_EQ(calls.back().command, HELP_CONTEXT);
  EXPECT_EQ(calls.back().data, 21u);
}

}  // namespace
