// Vignette's dialog: the softness edit, slider and spin per key, the shape list and the matte
// colour (chooser and eyedropper) written into both keys, the swatch, the cursors over it, and
// keys that come in with a softness out of range.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "effect_harness.h"
#include "host/bmp.h"
#include "host/picture.h"
#include "win16/testing.h"

namespace {

namespace fs = std::filesystem;

constexpr char kRangeMessage[] = "The softness value must be within the range (1..100).";

struct Key {
  i16 softness;
  i16 shape;
  u32 matte;
};

std::vector<u8> Keys(const Key& start, const Key& end) {
  std::vector<u8> bytes(16);
  const Key keys[2] = {start, end};
  for (int k = 0; k < 2; ++k) {
    std::memcpy(bytes.data() + 8 * k, &keys[k].softness, 2);
    std::memcpy(bytes.data() + 8 * k + 2, &keys[k].shape, 2);
    std::memcpy(bytes.data() + 8 * k + 4, &keys[k].matte, 4);
  }
  return bytes;
}

Key KeyAt(const std::vector<u8>& bytes, int k) {
  Key key;
  std::memcpy(&key.softness, bytes.data() + 8 * k, 2);
  std::memcpy(&key.shape, bytes.data() + 8 * k + 2, 2);
  std::memcpy(&key.matte, bytes.data() + 8 * k + 4, 4);
  return key;
}

const Key kStart{20, 0, 0x00C06432};
const Key kEnd{80, 0, 0x00C06432};

// The swatch 281 stands at 60, 154 (8 x 8 dialog units, 2 pixels a unit): its centre pixel.
constexpr int kSwatchX = 128, kSwatchY = 316;

COLORREF ColourAt(const fxhost::Picture& p, int x, int y) {
  const RGBQUAD q = fxhost::PixelAt(p, x, y);
  return RGB(q.rgbRed, q.rgbGreen, q.rgbBlue);
}

fxhost::Picture ReadPicture(const std::string& path) {
  fxhost::Picture picture;
  std::string error;
  EXPECT_TRUE(fxhost::ReadBmpFile(path, picture, error)) << error;
  return picture;
}

TEST(VignetteDialog, SoftnessEntriesAreStoredInTheShownKeyOrRefusedAndRestored) {
  struct Case {
    const char* script;
    i16 start, end;
    size_t messages;
  };
  const Case cases[] = {
      {"type 210 75\n", 75, 80, 0},
      {"click 9901\ntype 210 35\n", 20, 35, 0},
      // Each typed character is validated: "0" is refused and 20 comes back.
      {"type 210 0\n", 20, 80, 1},
      // "1" and "10" are taken; "101" is refused and the stored 10 comes back.
      {"type 210 101\n", 10, 80, 1},
      // A minus sign is refused (the edit is read unsigned); the "1" after it replaces the
      // restored, selected text.
      {"type 210 -1\n", 1, 80, 1},
      {"type 210 abc\n", 20, 80, 3},
      // An empty edit is restored without a message.
      {"clear 210\n", 20, 80, 0},
      // Only the final position of a drag is stored.
      {"drag 260 30 60 90\n", 90, 80, 0},
      {"click 9901\ndrag 260 5 1\n", 20, 1, 0},
      // Switching keys reloads the edit with the other key's softness.
      {"click 9901\nclick 9900\ntype 210 44\nclick 9901\nclick 9901\n", 44, 80, 0},
  };
  for (const Case& c : cases) {
    fxtest::EffectHost host("vignette");
    std::vector<u8> keys = Keys(kStart, kEnd);
    EXPECT_EQ(host.Edit(keys, std::string(c.script) + "click 1\n"), 1) << c.script;
    EXPECT_EQ(KeyAt(keys, 0).softness, c.start) << c.script;
    EXPECT_EQ(KeyAt(keys, 1).softness, c.end) << c.script;
    ASSERT_EQ(host.messages().size(), c.messages) << c.script;
    for (const std::string& m : host.messages()) EXPECT_EQ(m, kRangeMessage) << c.script;
  }
}

TEST(VignetteDialog, ShapeChosenWhileEditingTheEndKeyGoesIntoBothKeys) {
  fxtest::EffectHost host("vignette");
  std::vector<u8> keys = Keys(kStart, kEnd);
  EXPECT_EQ(host.Edit(keys, "click 9901\nchoose 200 2\nclick 9900\nclick 1\n"), 1);
  EXPECT_EQ(KeyAt(keys, 0).shape, 2);
  EXPECT_EQ(KeyAt(keys, 1).shape, 2);
  EXPECT_EQ(KeyAt(keys, 0).softness, 20);
  EXPECT_EQ(KeyAt(keys, 1).softness, 80);
}

TEST(VignetteDialog, StoredShapeIsKeptUntilTheListChanges) {
  // A shape the list does not have (7 draws the square) stays in the keys while the user
  // changes nothing else.
  fxtest::EffectHost host("vignette");
  std::vector<u8> keys = Keys(Key{20, 7, 0}, Key{80, 7, 0});
  EXPECT_EQ(host.Edit(keys, "type 210 30\nclick 1\n"), 1);
  EXPECT_EQ(KeyAt(keys, 0).shape, 7);
  EXPECT_EQ(KeyAt(keys, 1).shape, 7);
}

TEST(VignetteDialog, ChosenColourBecomesTheMatteOfBothKeysAndCancelKeepsIt) {
  struct Case {
    const char* answer;
    u32 matte;
  };
  const Case cases[] = {{"color 102030", 0x00302010}, {"color cancel", 0x00C06432}};
  for (const Case& c : cases) {
    fxtest::EffectHost host("vignette");
    std::vector<u8> keys = Keys(kStart, kEnd);
    EXPECT_EQ(host.Edit(keys, "click 9901\nclick 281\n" + std::string(c.answer) + "\nclick 1\n"), 1);
    EXPECT_EQ(KeyAt(keys, 0).matte, c.matte) << c.answer;
    EXPECT_EQ(KeyAt(keys, 1).matte, c.matte) << c.answer;
  }
}

TEST(VignetteDialog, ClickOnTheOriginalPanePicksTheMatteAndRepaintsTheSwatch) {
  fxtest::EffectHost host("vignette");
  const fs::path dir = fxtest::ScratchDir();
  fs::create_directories(dir);
  const std::string before = (dir / "before.bmp").string();
  const std::string after = (dir / "after.bmp").string();
  const std::string pane = (dir / "original.bmp").string();
  // The Preview pane window is created first, then the Original pane.
  const std::string script = "save " + before + " dialog\n"
                             "save " + pane + " ZRPREW#1\n"
                             "mousedown ZRPREW#1 40 30\n"
                             "mouseup ZRPREW#1 40 30\n"
                             "save " + after + " dialog\n"
                             "click 1\n";
  std::vector<u8> keys = Keys(kStart, kEnd);
  EXPECT_EQ(host.Edit(keys, script), 1);

  // The click's coordinates are the picture's, which stands at 1, 1 in the pane window.
  const COLORREF picked = ColourAt(ReadPicture(pane), 41, 31);
  EXPECT_EQ(KeyAt(keys, 0).matte, picked);
  EXPECT_EQ(KeyAt(keys, 1).matte, picked);
  EXPECT_EQ(ColourAt(ReadPicture(before), kSwatchX, kSwatchY), COLORREF(0x00C06432));
  EXPECT_EQ(ColourAt(ReadPicture(after), kSwatchX, kSwatchY), picked);
  fs::remove_all(dir);
}

TEST(VignetteDialog, PointingHandOverTheSwatchArrowElsewhere) {
  {
    fxtest::EffectHost host("vignette");
    std::vector<u8> keys = Keys(kStart, kEnd);
    host.Edit(keys, "mousemove 281 4 4\nstop\n");
    EXPECT_EQ(w16test::CursorOrigin(w16test::CurrentCursor()).second, 411);
  }
  {
    fxtest::EffectHost host("vignette");
    std::vector<u8> keys = Keys(kStart, kEnd);
    host.Edit(keys, "mousemove 281 4 4\nmousemove dialog 300 300\nstop\n");
    EXPECT_EQ(w16test::CurrentCursor(), w16test::SystemCursor(IDC_ARROW));
  }
}

TEST(VignetteDialog, StoredSoftnessOutOfRangeIsShownAndRefusedEntriesDoNotLoop) {
  // Keys written elsewhere: the preview fails with the range message, and a refused entry
  // writes the stored 500 back without validating it again.
  fxtest::EffectHost host("vignette");
  std::vector<u8> keys = Keys(Key{500, 0, 0}, Key{500, 0, 0});
  EXPECT_EQ(host.Edit(keys, "wait 800\ntype 210 x\nclick 1\n"), 1);
  EXPECT_EQ(KeyAt(keys, 0).softness, 500);
  EXPECT_EQ(KeyAt(keys, 1).softness, 500);
  ASSERT_EQ(host.messages().size(), 2u);
  for (const std::string& m : host.messages()) EXPECT_EQ(m, kRangeMessage);
}

TEST(VignetteDialog, HelpOpensItsTopicAndCancelLeavesTheKeys) {
  fxtest::EffectHost host("vignette");
  std::vector<u8> keys = Keys(kStart, kEnd);
  // The platform keeps the help calls of the whole test program: only the new one is looked at.
  const size_t earlier = w16test::HelpCalls().size();
  EXPECT_EQ(host.Edit(keys, "type 210 99\nchoose 200 3\nclick 293\nclick 2\n"), 2);
  EXPECT_EQ(keys, Keys(kStart, kEnd));
  const auto& calls = w16test::HelpCalls();
  ASSERT_EQ(calls.size(), earlier + 1);
  EXPECT_EQ(calls.back().file, "FXHELP.HLP >d");
  EXPECT_EQ(calls.back().command, HELP_CONTEXT);
  EXPECT_EQ(calls.back().data, 43u);
}

}  // namespace
