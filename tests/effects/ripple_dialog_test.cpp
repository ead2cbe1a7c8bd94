// Throw Stone's dialog: the range and level edits of the current stone refuse values outside
// 0..100 with their messages, Add and Delete keep the stone list of both keys in step, Start and
// End keep the same stone selected, Stationary shares a stone's position, and on the Original
// pane (ZRPREW#1) a press on a stone's marker selects it and a release moves it. The clips are
// 160 x 120, so the pane shows the picture at 160 x 118.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "effect_harness.h"
#include "host/bmp.h"
#include "host/picture.h"
#include "win16/testing.h"

namespace {

namespace fs = std::filesystem;

struct Stone {
  i16 range, level, stationary, x, y;
  bool operator==(const Stone&) const = default;
};

void PrintTo(const Stone& s, std::ostream* os) {
  *os << "{" << s.range << ", " << s.level << ", " << s.stationary << ", " << s.x << ", " << s.y << "}";
}

constexpr Stone kNew{80, 40, 0, 400, 400};
constexpr int kBlock = 104;

i16 Word(const std::vector<u8>& keys, int key, int word) {
  const size_t at = size_t(kBlock * key + 2 * word);
  return i16(keys[at] | (keys[at + 1] << 8));
}
void SetWord(std::vector<u8>& keys, int key, int word, i16 v) {
  const size_t at = size_t(kBlock * key + 2 * word);
  keys[at] = u8(v & 0xFF);
  keys[at + 1] = u8(u16(v) >> 8);
}

i16 Count(const std::vector<u8>& keys, int key) { return Word(keys, key, 0); }
i16 Current(const std::vector<u8>& keys, int key) { return Word(keys, key, 1); }
Stone StoneOf(const std::vector<u8>& keys, int key, int k) {
  auto w = [&](int f) { return Word(keys, key, 2 + 5 * k + f); };
  return {w(0), w(1), w(2), w(3), w(4)};
}
void SetStone(std::vector<u8>& keys, int key, int k, const Stone& s) {
  const i16 v[] = {s.range, s.level, s.stationary, s.x, s.y};
  for (int f = 0; f < 5; ++f) SetWord(keys, key, 2 + 5 * k + f, v[f]);
}

// Both keys with the same count and current stone; stone k of the Start key is start[k], of
// the End key end[k].
std::vector<u8> Keys(i16 count, i16 current, const std::vector<Stone>& start, const std::vector<Stone>& end) {
  std::vector<u8> keys(2 * kBlock, 0);
  for (int key : {0, 1}) {
    SetWord(keys, key, 0, count);
    SetWord(keys, key, 1, current);
    const std::vector<Stone>& stones = key == 0 ? start : end;
    for (size_t k = 0; k < stones.size(); ++k) SetStone(keys, key, int(k), stones[k]);
  }
  return keys;
}

constexpr char kRangeMessage[] = "The stone range must be within the range (0..100).";
constexpr char kLevelMessage[] = "The stone level must be within the range (0..100).";

class ThrowStoneDialog : public testing::Test {
 protected:
  fxtest::EffectHost host_{"ripple"};
};

TEST_F(ThrowStoneDialog, EntriesOutsideTheRangeAreRefusedWithTheirMessages) {
  struct Case {
    std::string script;
    Stone start;
    std::vector<std::string> messages;
  };
  const Case cases[] = {
      // Each typed character is checked: 1 and 10 are taken, 101 is refused and 10 restored.
      {"type 210 101\n", {10, 40, 0, 400, 400}, {kRangeMessage}},
      // Read signed, but below 0: the lone minus sign is refused, 40 restored and selected, and
      // the 1 typed over it.
      {"type 211 -1\n", {80, 1, 0, 400, 400}, {kLevelMessage}},
      {"type 210 x\n", kNew, {kRangeMessage}},
      {"clear 211\n", kNew, {}},
      {"type 210 0\n", {0, 40, 0, 400, 400}, {}},
      {"type 211 100\n", {80, 100, 0, 400, 400}, {}},
      {"drag 261 30 70\n", {80, 70, 0, 400, 400}, {}},
      {"spin 270 up\n", {81, 40, 0, 400, 400}, {}},
  };
  for (const Case& c : cases) {
    std::vector<u8> keys = host_.DefaultKeys();
    const size_t before = host_.messages().size();
    EXPECT_EQ(host_.Edit(keys, c.script + "click 1\n"), 1) << c.script;
    EXPECT_EQ(StoneOf(keys, 0, 0), c.start) << c.script;
    EXPECT_EQ(StoneOf(keys, 1, 0), kNew) << c.script;
    const std::vector<std::string> shown(host_.messages().begin() + before, host_.messages().end());
    EXPECT_EQ(shown, c.messages) << c.script;
  }
}

// A stored value outside 0..100 is shown and refused once; the dialog does not loop on it.
TEST_F(ThrowStoneDialog, AStoredValueOutsideTheRangeIsRefusedOnce) {
  std::vector<u8> keys = Keys(1, 0, {{150, 40, 0, 400, 400}}, {kNew});
  const size_t before = host_.messages().size();
  EXPECT_EQ(host_.Edit(keys, "type 211 7\nclick 1\n"), 1);
  EXPECT_EQ(StoneOf(keys, 0, 0), (Stone{150, 7, 0, 400, 400}));
  const std::vector<std::string> shown(host_.messages().begin() + before, host_.messages().end());
  EXPECT_EQ(shown, std::vector<std::string>{kRangeMessage});
}

TEST_F(ThrowStoneDialog, AddAppendsADefaultStoneToBothKeysUpToTen) {
  std::vector<Stone> nine(9, Stone{30, 20, 0, 100, 100});
  std::vector<u8> keys = Keys(9, 0, nine, nine);
  SetWord(keys, 1, 1, 4);  // the End key's current stone is left as it is
  EXPECT_EQ(host_.Edit(keys, "click 240\ntype 210 55\nclick 240\nclick 1\n"), 1);
  EXPECT_EQ(Count(keys, 0), 10);
  EXPECT_EQ(Count(keys, 1), 10);
  EXPECT_EQ(Current(keys, 0), 9);
  EXPECT_EQ(Current(keys, 1), 4);
  EXPECT_EQ(StoneOf(keys, 0, 9), (Stone{55, 40, 0, 400, 400}));
  EXPECT_EQ(StoneOf(keys, 1, 9), kNew);
  EXPECT_EQ(StoneOf(keys, 0, 8), nine[8]);

  // Deleting at ten stones enables Add again.
  keys = Keys(10, 9, std::vector<Stone>(10, kNew), std::vector<Stone>(10, kNew));
  EXPECT_EQ(host_.Edit(keys, "click 241\nclick 241\nclick 240\nclick 1\n"), 1);
  EXPECT_EQ(Count(keys, 0), 9);
  EXPECT_EQ(Current(keys, 0), 8);

  // One stone: Delete does nothing; Add enables it.
  keys = host_.DefaultKeys();
  EXPECT_EQ(host_.Edit(keys, "click 241\nclick 240\nclick 241\nclick 241\nclick 1\n"), 1);
  EXPECT_EQ(Count(keys, 0), 1);
  EXPECT_EQ(Count(keys, 1), 1);
  EXPECT_EQ(Current(keys, 0), 0);
}

// A stored count below 0 (a key never validated): Add appends at the first record rather than
// before the stones, and the count grows by one in both keys as it always does, so the third
// press from -2 brings the first stone into use; nothing else in either key changes.
TEST_F(ThrowStoneDialog, AddOnANegativeCountWritesOnlyTheFirstRecord) {
  const Stone old{30, 20, 0, 100, 100};
  std::vector<u8> keys = Keys(-2, 0, std::vector<Stone>(10, old), std::vector<Stone>(10, old));
  SetWord(keys, 1, 0, -5);
  std::vector<u8> expected = keys;
  SetWord(expected, 0, 0, -1);
  SetWord(expected, 1, 0, -4);
  SetStone(expected, 0, 0, kNew);
  SetStone(expected, 1, 0, kNew);
  EXPECT_EQ(host_.Edit(keys, "click 240\nclick 1\n"), 1);
  EXPECT_EQ(keys, expected);

  keys = Keys(-2, 0, std::vector<Stone>(10, old), std::vector<Stone>(10, old));
  EXPECT_EQ(host_.Edit(keys, "click 240\nclick 240\nclick 240\nclick 240\nclick 1\n"), 1);
  EXPECT_EQ(Count(keys, 0), 2);
  EXPECT_EQ(Current(keys, 0), 1);
  EXPECT_EQ(StoneOf(keys, 0, 0), kNew);
  EXPECT_EQ(StoneOf(keys, 0, 1), kNew);
  EXPECT_EQ(StoneOf(keys, 0, 2), old);
}

TEST_F(ThrowStoneDialog, DeleteRemovesTheCurrentStoneFromBothKeys) {
  std::vector<Stone> start, end;
  for (i16 k = 0; k < 5; ++k) {
    start.push_back({i16(10 + k), i16(20 + k), 0, i16(100 * k), 300});
    end.push_back({i16(50 + k), i16(60 + k), 0, 700, i16(100 * k)});
  }
  struct Case {
    i16 current;
    std::vector<int> left;  // the former stones now at 0..3
    i16 selected;
  };
  const Case cases[] = {{2, {0, 1, 3, 4}, 1}, {0, {1, 2, 3, 4}, 0}, {4, {0, 1, 2, 3}, 3}};
  for (const Case& c : cases) {
    std::vector<u8> keys = Keys(5, c.current, start, end);
    EXPECT_EQ(host_.Edit(keys, "click 241\nclick 1\n"), 1) << c.current;
    for (int key : {0, 1}) {
      EXPECT_EQ(Count(keys, key), 4) << c.current;
      EXPECT_EQ(Current(keys, key), c.selected) << c.current;
      for (int k = 0; k < 4; ++k)
        EXPECT_EQ(StoneOf(keys, key, k), (key == 0 ? start : end)[c.left[k]]) << c.current << " " << k;
      // The record beyond the count keeps what it held.
      EXPECT_EQ(StoneOf(keys, key, 4), (key == 0 ? start : end)[4]) << c.current;
    }
  }
}

// The End key shows the stone that was selected in the Start key; a click on the key already
// shown changes nothing.
TEST_F(ThrowStoneDialog, SwitchingKeysKeepsTheSelectedStone) {
  std::vector<u8> keys = Keys(2, 1, {{10, 20, 0, 100, 100}, {30, 40, 0, 200, 200}},
                              {{50, 60, 0, 300, 300}, {70, 80, 0, 400, 400}});
  SetWord(keys, 1, 1, 0);
  EXPECT_EQ(host_.Edit(keys, "click 9900\nclick 9901\nclick 9901\nspin 271 up\nclick 9900\nspin 270 down\nclick 1\n"), 1);
  EXPECT_EQ(Current(keys, 0), 1);
  EXPECT_EQ(Current(keys, 1), 1);
  EXPECT_EQ(StoneOf(keys, 0, 1), (Stone{29, 40, 0, 200, 200}));
  EXPECT_EQ(StoneOf(keys, 1, 1), (Stone{70, 81, 0, 400, 400}));
  EXPECT_EQ(StoneOf(keys, 0, 0), (Stone{10, 20, 0, 100, 100}));
  EXPECT_EQ(StoneOf(keys, 1, 0), (Stone{50, 60, 0, 300, 300}));
}

TEST_F(ThrowStoneDialog, StationarySharesTheCurrentStonesPosition) {
  struct Case {
    std::string script;
    Stone start, end;  // stone 1 of each key afterwards
  };
  const Case cases[] = {
      {"click 421\n", {80, 40, 1, 100, 200}, {80, 40, 1, 100, 200}},
      {"click 9901\nclick 421\n", {80, 40, 1, 700, 600}, {80, 40, 1, 700, 600}},
      {"click 421\nclick 421\n", {80, 40, 0, 100, 200}, {80, 40, 0, 100, 200}},
  };
  for (const Case& c : cases) {
    std::vector<u8> keys = Keys(2, 1, {kNew, {80, 40, 0, 100, 200}}, {kNew, {80, 40, 0, 700, 600}});
    EXPECT_EQ(host_.Edit(keys, c.script + "click 1\n"), 1) << c.script;
    EXPECT_EQ(StoneOf(keys, 0, 1), c.start) << c.script;
    EXPECT_EQ(StoneOf(keys, 1, 1), c.end) << c.script;
    EXPECT_EQ(StoneOf(keys, 0, 0), kNew) << c.script;
    EXPECT_EQ(StoneOf(keys, 1, 0), kNew) << c.script;
  }
}

// Stone 0 at 200, 200 is pixel 40, 29 of the 160 x 118 pane; stone 1 at 600, 600 is 120, 88,
// with the hit rectangle 115..124 x 83..92.
TEST_F(ThrowStoneDialog, APressSelectsAStoneAndTheReleaseMovesIt) {
  struct Case {
    std::string mouse;
    i16 stationary;
    i16 current;
    Stone start1, end1;
  };
  const Stone s1{30, 60, 0, 600, 600}, e1{90, 10, 0, 100, 700};
  auto with = [](Stone s, i16 stationary, i16 x, i16 y) {
    s.stationary = stationary, s.x = x, s.y = y;
    return s;
  };
  const Case cases[] = {
      // trunc(80 / 160 x 800), trunc(59 / 118 x 800).
      {"mousedown ZRPREW#1 120 88\nmouseup ZRPREW#1 80 59\n", 0, 1, with(s1, 0, 400, 400), e1},
      {"mousedown ZRPREW#1 115 83\nmouseup ZRPREW#1 160 118\n", 1, 1, with(s1, 1, 800, 800), with(e1, 1, 800, 800)},
      {"mousedown ZRPREW#1 124 92\nmouseup ZRPREW#1 0 20\n", 0, 1, with(s1, 0, 0, 135), e1},
      // Released off the pane: selected, not moved.
      {"mousedown ZRPREW#1 120 88\nmouseup ZRPREW#1 161 20\n", 0, 1, s1, e1},
      {"mousedown ZRPREW#1 120 88\nmouseup ZRPREW#1 20 -1\n", 0, 1, s1, e1},
      // Between the stones, outside the hit rectangle's right and bottom edges, on the Preview.
      {"mousedown ZRPREW#1 80 59\nmouseup ZRPREW#1 10 10\n", 0, 0, s1, e1},
      {"mousedown ZRPREW#1 125 88\nmouseup ZRPREW#1 10 10\n", 0, 0, s1, e1},
      {"mousedown ZRPREW#1 120 93\nmouseup ZRPREW#1 10 10\n", 0, 0, s1, e1},
      {"mousedown ZRPREW#0 120 88\nmouseup ZRPREW#0 10 10\n", 0, 0, s1, e1},
  };
  const Stone s0{80, 40, 0, 200, 200};
  for (const Case& c : cases) {
    std::vector<u8> keys =
        Keys(2, 0, {s0, with(s1, c.stationary, s1.x, s1.y)}, {s0, with(e1, c.stationary, e1.x, e1.y)});
    EXPECT_EQ(host_.Edit(keys, c.mouse + "click 1\n"), 1) << c.mouse;
    EXPECT_EQ(Current(keys, 0), c.current) << c.mouse;
    EXPECT_EQ(StoneOf(keys, 0, 1), c.start1) << c.mouse;
    EXPECT_EQ(StoneOf(keys, 1, 1), c.end1) << c.mouse;
    EXPECT_EQ(StoneOf(keys, 0, 0), s0) << c.mouse;
  }
}

// The press loads the stone into the controls, so that they edit it next; where hit
// rectangles overlap the lower stone wins.
TEST_F(ThrowStoneDialog, APickedStoneIsTheOneTheControlsEdit) {
  std::vector<u8> keys = Keys(3, 2, {{11, 12, 0, 400, 400}, {21, 22, 0, 420, 400}, {31, 32, 0, 700, 700}},
                              {kNew, kNew, kNew});
  EXPECT_EQ(host_.Edit(keys, "mousedown ZRPREW#1 83 59\nmouseup ZRPREW#1 83 59\nspin 270 up\nspin 271 down\nclick 1\n"), 1);
  EXPECT_EQ(Current(keys, 0), 0);
  EXPECT_EQ(StoneOf(keys, 0, 0), (Stone{12, 11, 0, 415, 400}));
  EXPECT_EQ(StoneOf(keys, 0, 1), (Stone{21, 22, 0, 420, 400}));
  EXPECT_EQ(StoneOf(keys, 0, 2), (Stone{31, 32, 0, 700, 700}));
}

COLORREF PaneColour(const std::string& path, int x, int y) {
  fxhost::Picture p;
  std::string error;
  EXPECT_TRUE(fxhost::ReadBmpFile(path, p, error)) << error;
  if (p.width == 0) return CLR_INVALID;
  const RGBQUAD q = fxhost::PixelAt(p, x, y);
  return RGB(q.rgbRed, q.rgbGreen, q.rgbBlue);
}

// Markers: the current stone's black, the others grey; while a stone is dragged it has none
// and every other marker is grey; Add draws the new stone's marker and Delete takes one away.
TEST_F(ThrowStoneDialog, MarkersShowTheStonesAndWhichIsCurrent) {
  const fs::path dir = fs::path(fxtest::ScratchDir()) / "ripple_markers";
  fs::create_directories(dir);
  auto file = [&](const char* name) { return (dir / name).string(); };
  std::vector<u8> keys = Keys(2, 0, {{80, 40, 0, 200, 200}, {80, 40, 0, 600, 600}}, {kNew, kNew});
  const std::string script = "save " + file("open.bmp") + " ZRPREW#1\n"
                             "mousedown ZRPREW#1 120 88\n"
                             "save " + file("dragging.bmp") + " ZRPREW#1\n"
                             "mouseup ZRPREW#1 120 88\n"
                             "save " + file("dropped.bmp") + " ZRPREW#1\n"
                             "click 240\n"
                             "save " + file("added.bmp") + " ZRPREW#1\n"
                             "click 241\n"
                             "save " + file("deleted.bmp") + " ZRPREW#1\n"
                             "click 1\n";
  EXPECT_EQ(host_.Edit(keys, script), 1);
  const COLORREF black = RGB(0, 0, 0), grey = RGB(192, 192, 192);
  struct Look {
    const char* file;
    int x, y;
    COLORREF colour;  // CLR_INVALID: no marker there
  };
  // The release at 120, 88 stores y = trunc(88 / 118 x 800) = 596, which is row 87.
  const Look looks[] = {
      {"open.bmp", 40, 29, black},     {"open.bmp", 120, 88, grey},
      {"dragging.bmp", 40, 29, grey},  {"dragging.bmp", 120, 88, CLR_INVALID},
      {"dropped.bmp", 40, 29, grey},   {"dropped.bmp", 120, 87, black},
      {"added.bmp", 80, 59, black},    {"added.bmp", 120, 87, grey},
      {"deleted.bmp", 80, 59, CLR_INVALID}, {"deleted.bmp", 120, 87, black},
  };
  const COLORREF white = RGB(255, 255, 255);
  for (const Look& l : looks) {
    SCOPED_TRACE(std::string(l.file) + " " + std::to_string(l.x) + "," + std::to_string(l.y));
    // A marker has white edges beside its upper arm; without one the picture shows there.
    const bool edges = PaneColour(file(l.file), l.x - 1, l.y - 4) == white &&
                       PaneColour(file(l.file), l.x + 1, l.y - 4) == white;
    EXPECT_EQ(edges, l.colour != CLR_INVALID);
    if (l.colour == CLR_INVALID) continue;
    for (auto [dx, dy] : {std::pair{-1, -1}, {1, -1}, {-1, 1}, {1, 1}})
      EXPECT_EQ(PaneColour(file(l.file), l.x + dx, l.y + dy), l.colour) << dx << "," << dy;
  }
  EXPECT_EQ(Count(keys, 0), 2);
  EXPECT_EQ(Current(keys, 0), 1);
  if (!HasFailure()) fs::remove_all(dir);
}

TEST_F(ThrowStoneDialog, CursorShowsTheHandOverAStoneAndHelpOpensItsTopic) {
  struct Case {
    std::string moves;
    int cursorId;  // 0: the system arrow
  };
  const Case cases[] = {
      {"mousemove ZRPREW#1 80 59\n", 411},
      {"mousemove ZRPREW#1 75 54\n", 411},
      {"mousemove ZRPREW#1 85 59\n", 0},
      {"mousemove ZRPREW#1 20 20\n", 0},
      {"mousedown ZRPREW#1 20 20\nmousemove ZRPREW#1 30 30\n", 0},
  };
  for (const Case& c : cases) {
    std::vector<u8> keys = host_.DefaultKeys();
    EXPECT_EQ(host_.Edit(keys, c.moves), 2);
    const HCURSOR cursor = w16test::CurrentCursor();
    if (c.cursorId == 0) {
      EXPECT_EQ(cursor, w16test::SystemCursor(IDC_ARROW)) << c.moves;
    } else {
      EXPECT_EQ(w16test::CursorOrigin(cursor).second, c.cursorId) << c.moves;
    }
  }
  std::vector<u8> keys = host_.DefaultKeys();
  EXPECT_EQ(host_.Edit(keys, "click 293\nclick 2\n"), 2);
  const auto& calls = w16test::HelpCalls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back().file, "FXHELP.HLP >d");
  EXPECT_EQ(calls.back().command, HELP_CONTEXT);
  EXPECT_EQ(calls.back().data, 41u);
}

}  // namespace
