// Diffraction's dialog, driven by the scripted user: the typing aids of the branches and angle
// edits, refused entries, the fields written into both keys, the Stationary check box, the
// sliders, and dragging the centre marker on the Original pane (160 x 118 pixels for the
// 160 x 120 clip, so the default centre 400, 400 lies at 80, 59).
#include <gtest/gtest.h>

#include <filesystem>

#include "effect_harness.h"
#include "host/bmp.h"
#include "host/picture.h"
#include "win16/testing.h"

namespace {

namespace fs = std::filesystem;

enum Field { kBranches, kAngle, kRadius, kWidth, kLength, kTransparency, kStationary, kX, kY };
constexpr int kBlockBytes = 18;

i16 Word(const std::vector<u8>& keys, int key, Field field) {
  const size_t at = size_t(key) * kBlockBytes + 2 * field;
  return i16(u16(keys[at] | keys[at + 1] << 8));
}
i16 Start(const std::vector<u8>& keys, Field f) { return Word(keys, 0, f); }
i16 End(const std::vector<u8>& keys, Field f) { return Word(keys, 1, f); }
void SetWord(std::vector<u8>& keys, int key, Field field, i16 v) {
  const size_t at = size_t(key) * kBlockBytes + 2 * field;
  keys[at] = u8(u16(v) & 0xFF);
  keys[at + 1] = u8(u16(v) >> 8);
}

class DiffractionDialog : public testing::Test {
 protected:
  fxtest::EffectHost host_{"diffraction"};
  std::vector<u8> keys_ = host_.DefaultKeys();
};

TEST_F(DiffractionDialog, OneInBranchesBecomesTenWithTheZeroSelected) {
  // The next digit replaces the 0: 15, in both keys.
  EXPECT_EQ(host_.Edit(keys_, "type 210 1\nchar 5\nclick 1\n"), 1);
  EXPECT_EQ(Start(keys_, kBranches), 15);
  EXPECT_EQ(End(keys_, kBranches), 15);
  EXPECT_TRUE(host_.messages().empty());
}

TEST_F(DiffractionDialog, MinusInAngleBecomesMinusOneWithTheOneSelected) {
  EXPECT_EQ(host_.Edit(keys_, "type 211 -\nchar 9\nchar 0\nclick 1\n"), 1);
  EXPECT_EQ(Start(keys_, kAngle), -90);
  EXPECT_EQ(End(keys_, kAngle), 0);
  EXPECT_TRUE(host_.messages().empty());
}

TEST_F(DiffractionDialog, RefusedEntriesShowTheirMessageAndRestoreTheStoredValue) {
  struct Case {
    const char* script;
    Field field;
    i16 kept;  // the value stored before the refused character
    const char* message;
  };
  const Case cases[] = {
      // "2" is taken, "21" refused.
      {"type 210 21\n", kBranches, 2, "The branch number must be within the range (2..20)."},
      {"type 211 5-\n", kAngle, 5, "The angle must be within the range (-7200..7200)."},
      {"type 211 7201\n", kAngle, 720, "The angle must be within the range (-7200..7200)."},
      {"type 212 x\n", kRadius, 40, "The radius must be within the range (0..100)."},
      {"type 213 0\n", kLength, 30, "The length must be within the range (1..100)."},
      {"type 214 101\n", kWidth, 10, "The width must be within the range (1..100)."},
      {"type 215 -\n", kTransparency, 70, "The transparency must be within the range (0..100)."},
      // "1" alone in the angle edit is a number, not a typing aid.
      {"type 211 1\n", kAngle, 1, nullptr},
  };
  for (const Case& c : cases) {
    fxtest::EffectHost host("diffraction");
    std::vector<u8> keys = host.DefaultKeys();
    EXPECT_EQ(host.Edit(keys, std::string(c.script) + "click 1\n"), 1) << c.script;
    EXPECT_EQ(Start(keys, c.field), c.kept) << c.script;
    if (c.message == nullptr) {
      EXPECT_TRUE(host.messages().empty()) << c.script;
    } else {
      EXPECT_EQ(host.messages(), std::vector<std::string>{c.message}) << c.script;
    }
  }
}

TEST_F(DiffractionDialog, AnEmptiedEditIsRestoredSilently) {
  EXPECT_EQ(host_.Edit(keys_, "clear 212\nclear 210\nclick 1\n"), 1);
  EXPECT_EQ(keys_, host_.DefaultKeys());
  EXPECT_TRUE(host_.messages().empty());
}

TEST_F(DiffractionDialog, BranchesChangeInBothKeysTheAngleOnlyInTheEditedOne) {
  SetWord(keys_, 1, kAngle, 100);
  EXPECT_EQ(host_.Edit(keys_, "click 9901\ntype 210 8\ntype 211 45\nclick 9900\ntype 212 12\nclick 1\n"), 1);
  EXPECT_EQ(Start(keys_, kBranches), 8);
  EXPECT_EQ(End(keys_, kBranches), 8);
  EXPECT_EQ(Start(keys_, kAngle), 0);
  EXPECT_EQ(End(keys_, kAngle), 45);
  EXPECT_EQ(Start(keys_, kRadius), 12);
  EXPECT_EQ(End(keys_, kRadius), 40);
}

TEST_F(DiffractionDialog, SpinsAndSlidersChangeTheirFields) {
  // The slider's positions show in the edit; the field takes the final one.
  EXPECT_EQ(host_.Edit(keys_, "spin 270 up 2\nspin 271 down\ndrag 260 10 20 35\ndrag 263 5 90\nclick 1\n"), 1);
  EXPECT_EQ(Start(keys_, kBranches), 8);
  EXPECT_EQ(End(keys_, kBranches), 8);
  EXPECT_EQ(Start(keys_, kAngle), -1);
  EXPECT_EQ(Start(keys_, kRadius), 35);
  EXPECT_EQ(Start(keys_, kTransparency), 90);
  EXPECT_EQ(End(keys_, kRadius), 40);
}

TEST_F(DiffractionDialog, StationaryCopiesTheEditedCentreIntoTheOtherKey) {
  SetWord(keys_, 1, kX, 100);
  SetWord(keys_, 1, kY, 700);
  EXPECT_EQ(host_.Edit(keys_, "click 9901\nclick 421\nclick 1\n"), 1);
  for (int key : {0, 1}) {
    EXPECT_EQ(Word(keys_, key, kStationary), 1);
    EXPECT_EQ(Word(keys_, key, kX), 100);
    EXPECT_EQ(Word(keys_, key, kY), 700);
  }
  // Clearing it again leaves the centres where they are.
  EXPECT_EQ(host_.Edit(keys_, "click 421\nclick 1\n"), 1);
  EXPECT_EQ(Start(keys_, kStationary), 0);
  EXPECT_EQ(End(keys_, kStationary), 0);
  EXPECT_EQ(Start(keys_, kX), 100);
}

// The pixel of a saved pane picture (client coordinates).
COLORREF PaneColour(const std::string& path, int x, int y) {
  fxhost::Picture p;
  std::string error;
  EXPECT_TRUE(fxhost::ReadBmpFile(path, p, error)) << error;
  if (p.width == 0) return CLR_INVALID;
  const RGBQUAD q = fxhost::PixelAt(p, x, y);
  return RGB(q.rgbRed, q.rgbGreen, q.rgbBlue);
}

TEST_F(DiffractionDialog, DraggingTheMarkerMovesTheCentreAndItsMarker) {
  const fs::path dir = fxtest::ScratchDir();
  fs::create_directories(dir);
  const std::string before = (dir / "before.bmp").string(), after = (dir / "after.bmp").string();
  const std::string script = "save " + before + " ZRPREW#1\n"
                             "mousedown ZRPREW#1 76 55\n"
                             "mousemove ZRPREW#1 60 40\n"
                             "mouseup ZRPREW#1 40 30\n"
                             "save " + after + " ZRPREW#1\n"
                             "click 1\n";
  EXPECT_EQ(host_.Edit(keys_, script), 1);
  // trunc(40 / 160 x 800), trunc(30 / 118 x 800); only the edited key moves.
  EXPECT_EQ(Start(keys_, kX), 200);
  EXPECT_EQ(Start(keys_, kY), 203);
  EXPECT_EQ(End(keys_, kX), 400);
  EXPECT_EQ(End(keys_, kY), 400);
  // The marker's black corner pixels, at the old centre, then at the new one: 203 puts it on
  // row trunc(118 x 203 x 0.00125) = 29, one above the drop.
  for (auto [dx, dy] : {std::pair{-1, -1}, {1, -1}, {-1, 1}, {1, 1}}) {
    EXPECT_EQ(PaneColour(before, 80 + dx, 59 + dy), RGB(0, 0, 0));
    EXPECT_EQ(PaneColour(after, 40 + dx, 29 + dy), RGB(0, 0, 0));
  }
  fs::remove_all(dir);
}

TEST_F(DiffractionDialog, DraggingAStationaryCentreMovesItInBothKeys) {
  SetWord(keys_, 0, kStationary, 1);
  SetWord(keys_, 1, kStationary, 1);
  EXPECT_EQ(host_.Edit(keys_, "click 9901\nmousedown ZRPREW#1 84 63\nmouseup ZRPREW#1 160 0\nclick 1\n"), 1);
  for (int key : {0, 1}) {
    EXPECT_EQ(Word(keys_, key, kX), 800);
    EXPECT_EQ(Word(keys_, key, kY), 0);
  }
}

TEST_F(DiffractionDialog, PressesOffTheMarkerAndDropsOffThePaneLeaveTheCentre) {
  const char* scripts[] = {
      // The hit box ends before mx + 5 and my + 5.
      "mousedown ZRPREW#1 85 59\nmouseup ZRPREW#1 10 10\n",
      "mousedown ZRPREW#1 80 64\nmouseup ZRPREW#1 10 10\n",
      "mousedown ZRPREW#1 20 20\nmouseup ZRPREW#1 10 10\n",
      // Dropped outside the pane (the pane keeps the capture).
      "mousedown ZRPREW#1 80 59\nmouseup ZRPREW#1 -1 10\n",
      "mousedown ZRPREW#1 80 59\nmouseup ZRPREW#1 50 119\n",
  };
  for (const char* script : scripts) {
    std::vector<u8> keys = host_.DefaultKeys();
    EXPECT_EQ(host_.Edit(keys, std::string(script) + "click 1\n"), 1) << script;
    EXPECT_EQ(keys, host_.DefaultKeys()) << script;
  }
}

TEST_F(DiffractionDialog, HoveringOverTheMarkerShowsThePointingHand) {
  // The script runs out over the pane: the dialog is cancelled without another mouse move.
  EXPECT_EQ(host_.Edit(keys_, "mousemove ZRPREW#1 84 63\n"), 2);
  const auto origin = w16test::CursorOrigin(w16test::CurrentCursor());
  EXPECT_EQ(origin.second, 411);
}

TEST_F(DiffractionDialog, HelpOpensItsTopicAndCancelKeepsTheKeys) {
  EXPECT_EQ(host_.Edit(keys_, "type 210 9\nclick 293\nclick 2\n"), 2);
  EXPECT_EQ(keys_, host_.DefaultKeys());
  const auto& calls = w16test::HelpCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].file, "FXHELP.HLP >d");
  EXPECT_EQ(calls[0].command, HELP_CONTEXT);
  EXPECT_EQ(calls[0].data, 11u);
}

TEST_F(DiffractionDialog, StoredValuesOutOfRangeAreShownWithoutMessageOrEndlessRefusal) {
  SetWord(keys_, 0, kBranches, 1);
  SetWord(keys_, 1, kBranches, 1);
  SetWord(keys_, 0, kRadius, 200);
  SetWord(keys_, 1, kAngle, -9000);
  SetWord(keys_, 1, kLength, -3);
  const std::vector<u8> stored = keys_;
  EXPECT_EQ(host_.Edit(keys_, "click 9901\nclick 9900\nclick 1\n"), 1);
  EXPECT_EQ(keys_, stored);
  EXPECT_TRUE(host_.messages().empty());
  // A bad entry is refused as ever and brings the stored value back; a valid one replaces it.
  EXPECT_EQ(host_.Edit(keys_, "type 212 x\nclick 1\n"), 1);
  EXPECT_EQ(keys_, stored);
  EXPECT_EQ(host_.messages(), std::vector<std::string>{"The radius must be within the range (0..100)."});
  EXPECT_EQ(host_.Edit(keys_, "type 212 50\ntype 210 1\nchar 2\nclick 1\n"), 1);
  EXPECT_EQ(Start(keys_, kRadius), 50);
  EXPECT_EQ(Start(keys_, kBranches), 12);
  EXPECT_EQ(End(keys_, kBranches), 12);
}

}  // namespace
