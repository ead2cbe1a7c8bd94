// Stagger's dialog: the radio buttons show the Start key's direction and write a new one into
// both keys; the focus starts on "To Left"; Cancel keeps the keys; Help opens the topic.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "effect_harness.h"
#include "host/bmp.h"
#include "host/picture.h"
#include "win16/testing.h"

namespace {

namespace fs = std::filesystem;

using Keys = std::vector<u8>;

class StaggerDialog : public testing::Test {
 protected:
  void SetUp() override { fs::create_directories(dir_); }
  void TearDown() override {
    w16test::UseRealCalendar();
    fs::remove_all(dir_);
  }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  fxhost::Picture Saved(const std::string& name) const {
    fxhost::Picture p;
    std::string error;
    EXPECT_TRUE(fxhost::ReadBmpFile(Path(name), p, error)) << name << ": " << error;
    return p;
  }

  fxtest::EffectHost host_{"stagger"};
  fs::path dir_ = fxtest::ScratchDir();
};

TEST_F(StaggerDialog, RadioButtonsWriteTheDirectionIntoBothKeys) {
  struct Case {
    const char* what;
    Keys keys;
    const char* script;
    Keys expected;
  };
  const Case cases[] = {
      {"OK keeps the keys", {1, 0, 2, 0}, "click 1\n", {1, 0, 2, 0}},
      {"To Left", {2, 0, 2, 0}, "click 250\nclick 1\n", {1, 0, 1, 0}},
      {"To Left, then To Right", {2, 0, 1, 0}, "click 250\nclick 251\nclick 1\n", {2, 0, 2, 0}},
      {"To Right over a stored 7", {7, 0, 0, 0}, "click 251\nclick 1\n", {2, 0, 2, 0}},
      // The focus starts on To Left: the space bar presses it.
      {"space at the first focus", {2, 0, 2, 0}, "key SPACE\nclick 1\n", {1, 0, 1, 0}},
  };
  for (const Case& c : cases) {
    Keys keys = c.keys;
    EXPECT_EQ(host_.Edit(keys, c.script), IDOK) << c.what;
    EXPECT_EQ(keys, c.expected) << c.what;
  }
}

TEST_F(StaggerDialog, CancelKeepsTheKeysAndHelpOpensItsTopic) {
  Keys keys = {2, 0, 2, 0};
  const size_t before = w16test::HelpCalls().size();  // the program's earlier dialogs' calls
  EXPECT_EQ(host_.Edit(keys, "click 250\nclick 293\nclick 2\n"), IDCANCEL);
  EXPECT_EQ(keys, (Keys{2, 0, 2, 0}));
  const auto& calls = w16test::HelpCalls();
  ASSERT_EQ(calls.size(), before + 1);
  EXPECT_EQ(calls.back().file, "FXHELP.HLP >d");
  EXPECT_EQ(calls.back().command, HELP_CONTEXT);
  EXPECT_EQ(calls.back().data, 50u);
  EXPECT_TRUE(host_.messages().empty());
}

// The buttons' pictures tell checked from unchecked: the stored direction checks its button,
// and a value other than 1 or 2 checks neither.
TEST_F(StaggerDialog, OpeningChecksTheStoredDirection) {
  const std::string script = "save " + Path("left.bmp") + " 250\n" + "save " + Path("right.bmp") +
                             " 251\n" + "click 250\nsave " + Path("left_on.bmp") + " 250\n" +
                             "save " + Path("right_off.bmp") + " 251\n" + "click 2\n";
  Keys keys = {2, 0, 2, 0};
  ASSERT_EQ(host_.Edit(keys, script), IDCANCEL);
  const auto leftOff = Saved("left.bmp").bits, rightOn = Saved("right.bmp").bits;
  const auto leftOn = Saved("left_on.bmp").bits, rightOff = Saved("right_off.bmp").bits;
  ASSERT_NE(leftOn, leftOff);
  ASSERT_NE(rightOn, rightOff);

  keys = {1, 0, 2, 0};
  ASSERT_EQ(host_.Edit(keys, script), IDCANCEL);
  EXPECT_EQ(Saved("left.bmp").bits, leftOn) << "direction 1 checks To Left";
  EXPECT_EQ(Saved("right.bmp").bits, rightOff);

  for (u8 odd : {0, 3}) {
    keys = {odd, 0, 1, 0};
    ASSERT_EQ(host_.Edit(keys, script), IDCANCEL);
    EXPECT_EQ(Saved("left.bmp").bits, leftOff) << "stored " << int(odd);
    EXPECT_EQ(Saved("right.bmp").bits, rightOff) << "stored " << int(odd);
    EXPECT_EQ(keys, (Keys{odd, 0, 1, 0}));
  }
}

// The Preview pane shows the staggered frame after the first timer tick.
TEST_F(StaggerDialog, PreviewShowsTheStaggeredFrame) {
  w16test::SetCalendarSeconds(321);
  const std::string script = "wait 800\nsave " + Path("preview.bmp") + " ZRPREW#0\nsave " +
                             Path("original.bmp") + " ZRPREW#1\nclick 1\n";
  Keys keys = {2, 0, 2, 0};
  EXPECT_EQ(host_.Edit(keys, script), IDOK);
  const fxhost::Picture preview = Saved("preview.bmp"), original = Saved("original.bmp");
  ASSERT_EQ(preview.bits.size(), original.bits.size());
  EXPECT_NE(preview.bits, original.bits);
}

}  // namespace
