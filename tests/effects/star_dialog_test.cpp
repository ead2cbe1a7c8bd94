// Star's dialog, driven by the scripted user: the star list (Add, Delete and their buttons),
// the shown star's values per key, the colour (chooser, eyedropper on the Original pane) and
// the Stationary flag in both keys, and picking up and dragging markers on the Original pane
// (160 x 118 pixels for the 160 x 120 clip, so a star at 400, 400 lies at 80, 59).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "effect_harness.h"
#include "host/bmp.h"
#include "host/picture.h"
#include "win16/testing.h"

namespace {

namespace fs = std::filesystem;

// Drives the star dialog by script and checks the bytes it leaves in the keys. A test takes
// default or hand-built keys, passes them with a script to Edit, which changes the vector in
// place, then decodes the result through the byte helpers; two tests also read saved screenshots.
// The Start block comes first and the End block follows it, so an offset is key * 164 plus the
// place in the block. A block is a 4-byte header (count, current index) and ten 16-byte records: 4
// + 10 * 16 = 164. Scripts that end in "click 1" expect the result 1.
constexpr int kBlockBytes = 164;

#pragma pack(push, 1)
// Must stay packed at 16 bytes (4 + 6 * 1 + 3 * 2), because StarAt and SetStar copy it whole to
// and from the key bytes. Field order is the stored order: the colour at bytes 0 to 3, then sun at
// 4, halo at 5, size at 6, width at 7, transparency at 8 and rays at 9.
struct StarRecord {
  u32 color;
  u8 sun, halo, size, width, transparency, rays;
  i16 stationary, x, y;
  bool operator==(const StarRecord&) const = default;
};
#pragma pack(pop)

const StarRecord kDefaultStar{0x00FAFAC8, 36, 38, 78, 2, 70, 8, 0, 400, 400};

// The low byte comes first, and the cast to i16 brings back the sign: the bytes FD FF read as -3,
// not 65533.
i16 Count(const std::vector<u8>& keys, int key) { return i16(keys[key * kBlockBytes] | keys[key * kBlockBytes + 1] << 8); }
i16 Current(const std::vector<u8>& keys, int key) {
  return i16(keys[key * kBlockBytes + 2] | keys[key * kBlockBytes + 3] << 8);
}
// Writes the values unchecked, so a test can store counts and indexes that the list could not
// hold.
void SetHeader(std::vector<u8>& keys, int key, i16 count, i16 current) {
  std::memcpy(&keys[key * kBlockBytes], &count, 2);
  std::memcpy(&keys[key * kBlockBytes + 2], &current, 2);
}
// Record k starts after the 4-byte header: star 2 of the End key lies at 164 + 4 + 32 = 200. There
// is no bounds check, so k must stay within 0..9.
StarRecord StarAt(const std::vector<u8>& keys, int key, int k) {
  StarRecord s;
  std::memcpy(&s, &keys[key * kBlockBytes + 4 + 16 * k], 16);
  return s;
}
void SetStar(std::vector<u8>& keys, int key, int k, const StarRecord& s) {
  std::memcpy(&keys[key * kBlockBytes + 4 + 16 * k], &s, 16);
}

// Three distinct stars in both keys, the End key's sizes different.
std::vector<u8> ThreeStars(i16 current) {
  // Zero-filled, so the seven records behind the three stars hold zeros.
  std::vector<u8> keys(2 * kBlockBytes, 0);
  for (int key = 0; key < 2; ++key) {
    SetHeader(keys, key, 3, current);
    for (int k = 0; k < 3; ++k) {
      StarRecord s = kDefaultStar;
      s.color = 0x00102030u + u32(k);
      // Sun sizes are 10, 11, 12 in the Start key and 60, 61, 62 in the End key, so a single value
      // tells both the star and the key it came from. Colours and positions are the same in both
      // keys.
      s.sun = u8(10 + k + 50 * key);
      s.x = i16(200 + 200 * k);
      SetStar(keys, key, k, s);
    }
  }
  return keys;
}

// The swatch 280 stands at 146, 160 (8 x 8 dialog units, 2 pixels a unit): its centre pixel.
constexpr int kSwatchX = 300, kSwatchY = 328;

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. After a failed
// read the caller still gets a picture, which is why ColourAt looks at its width.
fxhost::Picture ReadPicture(const std::string& path) {
  fxhost::Picture picture;
  std::string error;
  EXPECT_TRUE(fxhost::ReadBmpFile(path, picture, error)) << error;
  return picture;
}
COLORREF ColourAt(const std::string& path, int x, int y) {
  const fxhost::Picture p = ReadPicture(path);
  // CLR_INVALID has its high byte set and RGB() leaves that byte zero, so a missing screenshot
  // cannot match an expected colour by chance.
  if (p.width == 0) return CLR_INVALID;
  const RGBQUAD q = fxhost::PixelAt(p, x, y);
  // RGB puts red in the low byte, the same 0x00BBGGRR order as a record's colour, so the two
  // compare directly.
  return RGB(q.rgbRed, q.rgbGreen, q.rgbBlue);
}

std::string Repeat(const std::string& line, int times) {
  std::string out;
  for (int k = 0; k < times; ++k) out += line;
  return out;
}

class StarDialog : public testing::Test {
 protected:
  // Must be declared before keys_: members are initialised in declaration order, and keys_ is
  // filled by calling this host.
  fxtest::EffectHost host_{"star"};
  std::vector<u8> keys_ = host_.DefaultKeys();
};

TEST_F(StarDialog, AddStopsAtTenAndDeleteAtOneAndEachButtonComesBack) {
  struct Case {
    const char* what;
    std::string script;
    i16 count;
  };
  // The list starts with one star. "ten, delete, add" runs 1 + 9 = 10, then 9, then 10; "down to
  // one, add again" runs 3, 2, 1, has its third delete refused, and ends at 2.
  const Case cases[] = {
      // The eleventh and twelfth clicks land on a disabled button.
      {"add twelve times", Repeat("click 240\n", 12), 10},
      // Deleting one of ten enables Add again.
      {"ten, delete, add", Repeat("click 240\n", 9) + "click 241\nclick 240\n", 10},
      {"ten, delete, delete", Repeat("click 240\n", 9) + "click 241\nclick 241\n", 8},
      {"one star: delete refused", "click 241\n", 1},
      {"two, delete three times", "click 240\nclick 241\nclick 241\nclick 241\n", 1},
      {"down to one, add again", "click 240\nclick 240\n" + Repeat("click 241\n", 3) + "click 240\n", 2},
  };
  for (const Case& c : cases) {
    // A new host and new keys for each case, so the number of stars left by one script does not
    // carry into the next.
    fxtest::EffectHost host("star");
    std::vector<u8> keys = host.DefaultKeys();
    EXPECT_EQ(host.Edit(keys, c.script + "click 1\n"), 1) << c.what;
    EXPECT_EQ(Count(keys, 0), c.count) << c.what;
    EXPECT_EQ(Count(keys, 1), c.count) << c.what;
    // Checks the contents as well as the count: an added star must be a copy of the default one.
    for (int k = 0; k < c.count; ++k) EXPECT_EQ(StarAt(keys, 0, k), kDefaultStar) << c.what << " star " << k;
  }
}

TEST_F(StarDialog, DeletingTheCurrentStarMovesTheLaterOnesDown) {
  struct Case {
    i16 current;
    i16 expectedCurrent;
    int removed;
  };
  // The star before the deleted one becomes current, except that index 0 stays 0: 2 gives 1, 1
  // gives 0, 0 gives 0.
  for (const Case& c : {Case{0, 0, 0}, Case{2, 1, 2}, Case{1, 0, 1}}) {
    std::vector<u8> keys = ThreeStars(c.current);
    const std::vector<u8> before = keys;
    EXPECT_EQ(host_.Edit(keys, "click 241\nclick 1\n"), 1) << c.current;
    for (int key = 0; key < 2; ++key) {
      EXPECT_EQ(Count(keys, key), 2);
      EXPECT_EQ(Current(keys, key), c.expectedCurrent);
      int from = 0;
      for (int k = 0; k < 2; ++k, ++from) {
        // Steps over the deleted record. With star 1 removed, k = 0 compares with old star 0 and k
        // = 1 with old star 2.
        if (from == c.removed) ++from;
        EXPECT_EQ(StarAt(keys, key, k), StarAt(before, key, from)) << c.current << " key " << key;
      }
    }
  }
  // Deleting star 0 shows the former star 1: its sun size is in the edit.
  std::vector<u8> keys = ThreeStars(0);
  EXPECT_EQ(host_.Edit(keys, "click 241\ntype 210 1\nchar 7\nclick 1\n"), 1);
  // The typed 1 and the following 7 make 17 in the Start key only. The End key keeps its former
  // star 1, whose sun is 10 + 1 + 50 = 61.
  EXPECT_EQ(StarAt(keys, 0, 0).sun, 17);
  EXPECT_EQ(StarAt(keys, 1, 0).sun, 61);
}

TEST_F(StarDialog, AddingWhileTheEndKeyIsShownAddsToBothKeysAndStartKeepsItsCurrentStar) {
  std::vector<u8> keys = ThreeStars(1);
  // On Start, the edit shows star 1 of the Start key again.
  EXPECT_EQ(host_.Edit(keys, "click 9901\nclick 240\ntype 212 55\nclick 9900\ntype 210 44\nclick 1\n"), 1);
  EXPECT_EQ(Count(keys, 0), 4);
  EXPECT_EQ(Count(keys, 1), 4);
  // Each key has its own current index: the End key, shown during the add, moves to the new star
  // 3, while Start stays on star 1. That is why the 44 typed later lands in star 1.
  EXPECT_EQ(Current(keys, 0), 1);
  EXPECT_EQ(Current(keys, 1), 3);
  EXPECT_EQ(StarAt(keys, 0, 1).sun, 44);
  // The 55 typed while End was shown must not reach the new star's record in the Start key.
  EXPECT_EQ(StarAt(keys, 0, 3), kDefaultStar);
  StarRecord endStar = kDefaultStar;
  endStar.size = 55;
  EXPECT_EQ(StarAt(keys, 1, 3), endStar);
}

TEST_F(StarDialog, ValueEntriesAreStoredInTheShownStarOrRefused) {
  struct Case {
    const char* script;
    size_t field;  // byte within the record
    // Expected bytes in the two keys after the edit. The key that was not shown must keep its
    // default.
    u8 start, end;
    const char* message;
  };
  // Entries are judged character by character: for "101" the 10 is already stored when the last
  // digit is refused, so 10 remains. An emptied edit stores nothing and gives no message.
  const Case cases[] = {
      {"type 214 0\n", 8, 0, 70, nullptr},
      {"type 210 0\n", 4, 36, 36, "The sun size must be within the range (1..100)."},
      {"type 211 101\n", 5, 10, 38, "The halo size must be within the range (1..100)."},
      {"type 212 x\n", 6, 78, 78, "The star size must be within the range (1..100)."},
      {"type 213 9\n", 7, 2, 2, "The width must be within the range (1..8)."},
      {"type 213 8\n", 7, 8, 2, nullptr},
      // The minus sign is refused; the 5 after it replaces the restored, selected text.
      {"type 214 -5\n", 8, 5, 70, "The transparency must be within the range (0..100)."},
      {"click 9901\ntype 211 99\n", 5, 38, 99, nullptr},
      {"clear 210\n", 4, 36, 36, nullptr},
      // The slider's positions show in the edit; the field takes only the final one.
      {"drag 262 10 20 35\n", 6, 35, 78, nullptr},
      {"spin 273 up 3\n", 7, 5, 2, nullptr},
  };
  for (const Case& c : cases) {
    fxtest::EffectHost host("star");
    std::vector<u8> keys = host.DefaultKeys();
    EXPECT_EQ(host.Edit(keys, std::string(c.script) + "click 1\n"), 1) << c.script;
    EXPECT_EQ(keys[4 + c.field], c.start) << c.script;
    EXPECT_EQ(keys[kBlockBytes + 4 + c.field], c.end) << c.script;
    if (c.message == nullptr) {
      EXPECT_TRUE(host.messages().empty()) << c.script;
    } else {
      // Compares the whole list, so a refused entry must be announced exactly once.
      EXPECT_EQ(host.messages(), std::vector<std::string>{c.message}) << c.script;
    }
  }
}

TEST_F(StarDialog, ChosenColourGoesIntoBothKeysAndCancelKeepsIt) {
  struct Case {
    const char* answer;
    u32 color;
  };
  // The script gives the colour as red, green, blue, while the record holds 0x00BBGGRR: 102030 is
  // stored as 0x00302010.
  for (const Case& c : {Case{"color 102030", 0x00302010}, Case{"color cancel", 0x00FAFAC8}}) {
    fxtest::EffectHost host("star");
    std::vector<u8> keys = host.DefaultKeys();
    // The chooser is opened with the End key shown, which proves that the colour is also written
    // to the key out of view.
    EXPECT_EQ(host.Edit(keys, "click 9901\nclick 280\n" + std::string(c.answer) + "\nclick 1\n"), 1);
    EXPECT_EQ(StarAt(keys, 0, 0).color, c.color) << c.answer;
    EXPECT_EQ(StarAt(keys, 1, 0).color, c.color) << c.answer;
  }
}

TEST_F(StarDialog, ClickBesideTheMarkersPicksTheColourAndRepaintsTheSwatch) {
  const fs::path dir = fs::temp_directory_path() / "fx_star_dialog_pick";
  fs::create_directories(dir);
  const std::string before = (dir / "before.bmp").string(), after = (dir / "after.bmp").string();
  const std::string pane = (dir / "pane.bmp").string();
  std::vector<u8> keys = ThreeStars(2);
  // The pane is saved before the click, so the expected colour comes from the picture as it was
  // clicked. The two dialog shots stand on either side of the click to catch the swatch changing.
  const std::string script = "save " + before + " dialog\n"
                             "save " + pane + " ZRPREW#1\n"
                             "mousedown ZRPREW#1 40 30\nmouseup ZRPREW#1 40 30\n"
                             "save " + after + " dialog\nclick 1\n";
  EXPECT_EQ(host_.Edit(keys, script), 1);
  // The picture stands at 1, 1 in the pane window.
  const COLORREF picked = ColourAt(pane, 41, 31);
  EXPECT_EQ(StarAt(keys, 0, 2).color, picked);
  EXPECT_EQ(StarAt(keys, 1, 2).color, picked);
  // Only the current star, number 2, takes the picked colour; its neighbour keeps the one from
  // ThreeStars.
  EXPECT_EQ(StarAt(keys, 0, 1).color, 0x00102031u);
  EXPECT_EQ(ColourAt(before, kSwatchX, kSwatchY), COLORREF(0x00102032));
  EXPECT_EQ(ColourAt(after, kSwatchX, kSwatchY), picked);
  fs::remove_all(dir);
}

TEST_F(StarDialog, MarkersShowEveryStarTheCurrentOneInBlack) {
  const fs::path dir = fs::temp_directory_path() / "fx_star_dialog_markers";
  fs::create_directories(dir);
  const std::string shot = (dir / "pane.bmp").string();
  std::vector<u8> keys = ThreeStars(1);
  EXPECT_EQ(host_.Edit(keys, "save " + shot + " ZRPREW#1\nclick 1\n"), 1);
  // Stars at x = 200, 400, 600: columns 40, 80, 120, row 59; corner pixels of each marker.
  for (auto [column, colour] : {std::pair{40, RGB(192, 192, 192)}, {80, RGB(0, 0, 0)}, {120, RGB(192, 192, 192)}}) {
    EXPECT_EQ(ColourAt(shot, column + 1, 60), colour) << column;
    EXPECT_EQ(ColourAt(shot, column - 1, 58), colour) << column;
  }
  fs::remove_all(dir);
}

TEST_F(StarDialog, DraggingAMarkerMakesItsStarCurrentAndMovesItInTheShownKey) {
  std::vector<u8> keys = ThreeStars(0);
  // Star 2 at 120, 59; dropped at 40, 30: trunc(40 / 160 x 800), trunc(30 / 118 x 800).
  EXPECT_EQ(host_.Edit(keys, "mousedown ZRPREW#1 122 60\nmousemove ZRPREW#1 60 40\nmouseup ZRPREW#1 40 30\n"
                             "type 211 66\nclick 1\n"),
            1);
  EXPECT_EQ(Current(keys, 0), 2);
  // The marker is grabbed 2 pixels right of its centre, yet a drop at column 40 gives exactly 200:
  // the position follows the drop point, without the grab offset. The row gives 30 / 118 * 800 =
  // 203.4, cut to 203.
  EXPECT_EQ(StarAt(keys, 0, 2).x, 200);
  EXPECT_EQ(StarAt(keys, 0, 2).y, 203);
  // The halo typed after the drop goes to star 2, since grabbing its marker made it current.
  EXPECT_EQ(StarAt(keys, 0, 2).halo, 66);
  // The star is not stationary, so the End key keeps its position.
  EXPECT_EQ(StarAt(keys, 1, 2).x, 600);
  EXPECT_EQ(StarAt(keys, 1, 2).y, 400);
  EXPECT_EQ(StarAt(keys, 0, 0).x, 200);
}

TEST_F(StarDialog, StationaryStarsMoveInBothKeys) {
  // The check box copies the shown key's position into the other key at once.
  std::vector<u8> keys = ThreeStars(1);
  // Gives the End key a position of its own. With equal positions the test could not tell which
  // key was copied into which.
  StarRecord end = StarAt(keys, 1, 1);
  end.x = 100;
  end.y = 700;
  SetStar(keys, 1, 1, end);
  EXPECT_EQ(host_.Edit(keys, "click 9901\nclick 421\nclick 1\n"), 1);
  for (int key = 0; key < 2; ++key) {
    EXPECT_EQ(StarAt(keys, key, 1).stationary, 1);
    EXPECT_EQ(StarAt(keys, key, 1).x, 100);
    EXPECT_EQ(StarAt(keys, key, 1).y, 700);
    EXPECT_EQ(StarAt(keys, key, 0).stationary, 0);
  }
  // Dragged to the pane's corner: both keys.
  EXPECT_EQ(host_.Edit(keys, "mousedown ZRPREW#1 20 103\nmouseup ZRPREW#1 160 0\nclick 1\n"), 1);
  // The copied position 100, 700 puts the marker at 20, 103, where the drag takes hold. Column 160
  // equals the pane's width and is still accepted: 160 / 160 * 800 = 800, the top of the range.
  for (int key = 0; key < 2; ++key) {
    EXPECT_EQ(StarAt(keys, key, 1).x, 800);
    EXPECT_EQ(StarAt(keys, key, 1).y, 0);
  }
}

TEST_F(StarDialog, DropsOutsideThePaneLeaveThePosition) {
  // One column left of the pane, and row 119 against a height of 118. The grabbed star is already
  // the current one, so the keys must come back unchanged in every byte.
  for (const char* script : {"mousedown ZRPREW#1 80 59\nmouseup ZRPREW#1 -1 10\n",
                             "mousedown ZRPREW#1 80 59\nmouseup ZRPREW#1 50 119\n"}) {
    std::vector<u8> keys = host_.DefaultKeys();
    EXPECT_EQ(host_.Edit(keys, std::string(script) + "click 1\n"), 1) << script;
    EXPECT_EQ(keys, host_.DefaultKeys()) << script;
  }
}

TEST_F(StarDialog, CursorsOverTheSwatchAndThePane) {
  struct Case {
    std::string script;
    int cursor;
  };
  // The default marker is centred at 80, 59, so 84, 63 lies 4 pixels off in both directions and
  // still gets the marker's cursor; 20, 20 is plain picture.
  const Case cases[] = {
      {"mousemove 280 4 4\n", 411},
      {"mousemove ZRPREW#1 84 63\n", 411},
      {"mousemove ZRPREW#1 20 20\n", 412},
  };
  for (const Case& c : cases) {
    fxtest::EffectHost host("star");
    std::vector<u8> keys = host.DefaultKeys();
    host.Edit(keys, c.script + "stop\n");
    EXPECT_EQ(w16test::CursorOrigin(w16test::CurrentCursor()).second, c.cursor) << c.script;
  }
}

TEST_F(StarDialog, HelpOpensItsTopicAndCancelKeepsTheKeys) {
  // The list of help calls is not reset by this fixture, so the test counts from the number
  // already there.
  const size_t earlier = w16test::HelpCalls().size();
  // The added star and the new sun size are dropped on "click 2", which makes Edit return 2.
  EXPECT_EQ(host_.Edit(keys_, "click 240\ntype 210 9\nclick 293\nclick 2\n"), 2);
  EXPECT_EQ(keys_, host_.DefaultKeys());
  const auto& calls = w16test::HelpCalls();
  // ASSERT, because the lines below read calls.back(), which needs a non-empty list.
  ASSERT_EQ(calls.size(), earlier + 1);
  EXPECT_EQ(calls.back().file, "FXHELP.HLP >d");
  EXPECT_EQ(calls.back().command, HELP_CONTEXT);
  EXPECT_EQ(calls.back().data, 39u);
}

TEST_F(StarDialog, StoredKeysOutsideTheirRangesOpenSafely) {
  // A count beyond the list and an index beyond the count; a value out of range is shown
  // without a message and refused entries do not loop.
  std::vector<u8> keys = host_.DefaultKeys();
  SetHeader(keys, 0, 40, 25);
  SetHeader(keys, 1, -3, -7);
  // Byte 4 of the Start key's first record, its sun size, is set to 200, above the limit of 100.
  keys[4 + 4] = 200;
  EXPECT_EQ(host_.Edit(keys, "click 241\nclick 9901\nclick 9900\ntype 210 x\nclick 1\n"), 1);
  // The count of 40 is cut to 10 and the delete leaves 9. The End key ends with the same 9, so its
  // own -3 does not survive.
  EXPECT_EQ(Count(keys, 0), 9);
  EXPECT_EQ(Count(keys, 1), 9);
  // Only the typed x is announced; switching keys while 200 is shown adds no message.
  EXPECT_EQ(host_.messages(), std::vector<std::string>{"The sun size must be within the range (1..100)."});
}

}  // namespace
