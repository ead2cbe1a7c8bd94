// Mirrorscope's dialog: the angle and radius edits refuse values outside their ranges, the
// sliders and spins follow the edited key, Stationary shares the centre, and on the Original
// pane (ZRPREW#1) the user drags the centre, which stops where the circle touches the picture's
// edge. The clips are 160 x 120, so the pane shows the picture at its own size.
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

struct Key {
  i16 angle, radius, stationary, x, y;
  bool operator==(const Key&) const = default;
};

std::vector<u8> Keys(const Key& start, const Key& end) {
  std::vector<u8> keys;
  for (const Key& k : {start, end})
    for (i16 v : {k.angle, k.radius, k.stationary, k.x, k.y}) {
      keys.push_back(u8(v & 0xFF));
      keys.push_back(u8(u16(v) >> 8));
    }
  return keys;
}

Key KeyAt(const std::vector<u8>& keys, int which) {
  auto word = [&](int k) { return i16(keys[10 * which + 2 * k] | (keys[10 * which + 2 * k + 1] << 8)); };
  return {word(0), word(1), word(2), word(3), word(4)};
}

void PrintTo(const Key& k, std::ostream* os) {
  *os << "{" << k.angle << ", " << k.radius << ", " << k.stationary << ", " << k.x << ", " << k.y << "}";
}

COLORREF ColourAt(const fxhost::Picture& p, int x, int y) {
  const RGBQUAD q = fxhost::PixelAt(p, x, y);
  return RGB(q.rgbRed, q.rgbGreen, q.rgbBlue);
}

constexpr char kAngleMessage[] = "The angle must be within the range (0..360).";
constexpr char kRadiusMessage[] = "The radius must be within the range (1..100).";

class MirrorscopeDialog : public testing::Test {
 protected:
  void TearDown() override { fs::remove_all(dir_); }

  std::string File(const std::string& name) const { return (dir_ / name).string(); }

  fxhost::Picture Read(const std::string& name) const {
    fxhost::Picture p;
    std::string error;
    EXPECT_TRUE(fxhost::ReadBmpFile(File(name), p, error)) << error;
    return p;
  }

  fxtest::EffectHost host_{"mirror"};
  fs::path dir_ = fxtest::ScratchDir();
};

TEST_F(MirrorscopeDialog, EntriesOutsideTheRangesAreRefusedWithTheirMessages) {
  struct Case {
    std::string script;
    Key start;
    std::vector<std::string> messages;
  };
  const Key defaults{0, 40, 0, 400, 400};
  const Case cases[] = {
      // Each typed character is checked: 3 and 36 are taken, 361 is refused and 36 restored.
      {"type 210 361\n", {36, 40, 0, 400, 400}, {kAngleMessage}},
      // The edit reads unsigned: the minus sign is refused, 0 restored and selected, and the 5
      // typed over it.
      {"type 210 -5\n", {5, 40, 0, 400, 400}, {kAngleMessage}},
      {"type 210 x\n", defaults, {kAngleMessage}},
      {"clear 210\n", defaults, {}},
      {"type 210 360\n", {360, 40, 0, 400, 400}, {}},
      // The restored radius is validated again and, as any radius change, has the pane
      // re-clamp the centre and store it back: 400 on the 160 x 118 pane is pixel 80, 59, which
      // stores as trunc(80 / 160 x 800) + 1 and trunc(59 / 118 x 800) + 1.
      {"type 211 0\n", {0, 40, 0, 401, 401}, {kRadiusMessage}},
      {"type 211 101\n", {0, 10, 0, 401, 401}, {kRadiusMessage}},
      {"clear 211\n", {0, 40, 0, 401, 401}, {}},
      {"type 211 100\n", {0, 100, 0, 401, 401}, {}},
      {"drag 261 30 70\n", {0, 70, 0, 401, 401}, {}},
  };
  for (const Case& c : cases) {
    std::vector<u8> keys = host_.DefaultKeys();
    const size_t before = host_.messages().size();
    EXPECT_EQ(host_.Edit(keys, c.script + "click 1\n"), 1) << c.script;
    EXPECT_EQ(KeyAt(keys, 0), c.start) << c.script;
    EXPECT_EQ(KeyAt(keys, 1), defaults) << c.script;
    const std::vector<std::string> shown(host_.messages().begin() + before, host_.messages().end());
    EXPECT_EQ(shown, c.messages) << c.script;
  }
}

// The host's keys may hold a radius out of range: a refused entry restores it, its own
// EN_CHANGE is refused in turn, and that refusal leaves the text alone instead of restoring it
// again and again (which once ran the stack out).
TEST_F(MirrorscopeDialog, AStoredRadiusOutOfRangeIsRestoredOnce) {
  const Key stored{0, 0, 0, 400, 400};
  std::vector<u8> keys = Keys(stored, stored);
  const size_t before = host_.messages().size();
  EXPECT_EQ(host_.Edit(keys, "type 211 0\nclick 1\n"), 1);
  EXPECT_EQ(KeyAt(keys, 0).radius, 0);
  const std::vector<std::string> shown(host_.messages().begin() + before, host_.messages().end());
  EXPECT_EQ(shown, std::vector<std::string>{kRadiusMessage});
}

// Start and End each bring their own values into the edits, spins and sliders: a spin steps
// from the shown key's value, and a slider's final position is stored in it.
TEST_F(MirrorscopeDialog, SwitchingKeysReloadsEditsSpinsAndSliders) {
  std::vector<u8> keys = Keys({10, 20, 0, 400, 400}, {300, 90, 0, 400, 400});
  const std::string script = "click 9901\n"
                             "spin 270 up\n"
                             "click 9900\n"
                             "spin 271 down 2\n"
                             "drag 260 100 200 250\n"
                             "click 9901\n"
                             "click 9901\n"
                             "spin 271 up\n"
                             "click 1\n";
  EXPECT_EQ(host_.Edit(keys, script), 1);
  // Each radius change also snaps that key's centre to the pane: 400 -> 401.
  EXPECT_EQ(KeyAt(keys, 0), (Key{250, 18, 0, 401, 401}));
  EXPECT_EQ(KeyAt(keys, 1), (Key{301, 91, 0, 401, 401}));
}

TEST_F(MirrorscopeDialog, StationarySharesTheEditedCentreOnlyWhenChecked) {
  struct Case {
    Key start, end;
    std::string script;
    Key wantStart, wantEnd;
  };
  const Case cases[] = {
      {{0, 40, 0, 100, 200}, {0, 40, 0, 700, 600}, "click 421\n", {0, 40, 1, 100, 200}, {0, 40, 1, 100, 200}},
      {{0, 40, 0, 100, 200}, {0, 40, 0, 700, 600}, "click 9901\nclick 421\n", {0, 40, 1, 700, 600},
       {0, 40, 1, 700, 600}},
      {{0, 40, 1, 100, 200}, {0, 40, 1, 700, 600}, "click 421\n", {0, 40, 0, 100, 200}, {0, 40, 0, 700, 600}},
  };
  for (const Case& c : cases) {
    std::vector<u8> keys = Keys(c.start, c.end);
    EXPECT_EQ(host_.Edit(keys, c.script + "click 1\n"), 1) << c.script;
    EXPECT_EQ(KeyAt(keys, 0), c.wantStart) << c.script;
    EXPECT_EQ(KeyAt(keys, 1), c.wantEnd) << c.script;
  }
}

// The pane and its picture are 160 x 118: the stored centre 400, 400 is pixel 80, 59, its hit
// rectangle 75..84 x 54..63, and the default radius 40 gives a circle of 23 pixels (40 per cent
// of 59).
TEST_F(MirrorscopeDialog, DraggingTheCentreStopsWhereTheCircleTouchesTheEdge) {
  struct Case {
    std::string drag;
    i16 stationary;
    Key wantStart, wantEnd;
  };
  const Key end{0, 40, 0, 700, 700};
  const Case cases[] = {
      // Released at the left edge: trunc(23 / 160 x 800) + 1, where 23 / 160 x 800 falls a hair
      // short of 115.
      {"mousedown ZRPREW#1 80 59\nmousemove ZRPREW#1 40 59\nmouseup ZRPREW#1 0 59\n", 0,
       {0, 40, 0, 115, 401}, end},
      // Down at the hit rectangle's corner, released beyond the bottom right corner, with the
      // other key sharing it: x 160 - 23 = 137 -> 686, y 23 -> 156.
      {"mousedown ZRPREW#1 75 54\nmouseup ZRPREW#1 500 -20\n", 1, {0, 40, 1, 686, 156}, {0, 40, 1, 686, 156}},
      {"mousedown ZRPREW#1 84 63\nmouseup ZRPREW#1 100 70\n", 0, {0, 40, 0, 501, 475}, end},
      // Outside the hit rectangle (its right and bottom edges excluded), and on the Preview.
      {"mousedown ZRPREW#1 85 59\nmouseup ZRPREW#1 10 10\n", 0, {0, 40, 0, 400, 400}, end},
      {"mousedown ZRPREW#1 80 64\nmouseup ZRPREW#1 10 10\n", 0, {0, 40, 0, 400, 400}, end},
      {"mousedown ZRPREW#0 80 60\nmouseup ZRPREW#0 10 10\n", 0, {0, 40, 0, 400, 400}, end},
  };
  for (const Case& c : cases) {
    Key start{0, 40, c.stationary, 400, 400};
    Key other = end;
    other.stationary = c.stationary;
    std::vector<u8> keys = Keys(start, other);
    EXPECT_EQ(host_.Edit(keys, c.drag + "click 1\n"), 1) << c.drag;
    EXPECT_EQ(KeyAt(keys, 0), c.wantStart) << c.drag;
    Key wantEnd = c.wantEnd;
    wantEnd.stationary = c.stationary;
    EXPECT_EQ(KeyAt(keys, 1), wantEnd) << c.drag;
  }
}

// The marker: white arms of three pixels round the centre, black diagonal neighbours and the
// circle, all one pixel on (the pane draws its picture from 1, 1); while dragging it follows the
// mouse, clamped, and the stored centre stays.
TEST_F(MirrorscopeDialog, MarkerShowsTheCentreAndFollowsTheDrag) {
  std::vector<u8> keys = Keys({0, 40, 0, 400, 400}, {0, 40, 0, 400, 400});
  const std::string script = "save " + File("plain.bmp") + " ZRPREW#1\n"
                             "mousedown ZRPREW#1 80 59\nmousemove ZRPREW#1 2 58\n"
                             "save " + File("dragging.bmp") + " ZRPREW#1\n"
                             "mouseup ZRPREW#1 2 58\nclick 2\n";
  // The action entry reports 1 also when the dialog is cancelled; the keys stay as they were.
  EXPECT_EQ(host_.Edit(keys, script), 1);
  struct Look {
    std::string file;
    int X, Y;  // the marker's centre in the pane window
  };
  for (const Look& look : {Look{"plain.bmp", 81, 60}, Look{"dragging.bmp", 24, 59}}) {
    SCOPED_TRACE(look.file);
    const fxhost::Picture p = Read(look.file);
    const COLORREF white = RGB(255, 255, 255), black = RGB(0, 0, 0);
    for (int d = 2; d <= 4; ++d) {
      EXPECT_EQ(ColourAt(p, look.X, look.Y - d), white) << d;
      EXPECT_EQ(ColourAt(p, look.X, look.Y + d), white) << d;
      EXPECT_EQ(ColourAt(p, look.X - d, look.Y), white) << d;
      EXPECT_EQ(ColourAt(p, look.X + d, look.Y), white) << d;
    }
    for (int dx : {-1, 1})
      for (int dy : {-1, 1}) EXPECT_EQ(ColourAt(p, look.X + dx, look.Y + dy), black);
    EXPECT_EQ(ColourAt(p, look.X, look.Y - 23), white);
    EXPECT_EQ(ColourAt(p, look.X - 23, look.Y), white);
  }
  // The plain picture is back where the marker stood before the drag.
  const fxhost::Picture plain = Read("plain.bmp"), dragging = Read("dragging.bmp");
  EXPECT_NE(ColourAt(dragging, 81, 57), ColourAt(plain, 81, 57));
  EXPECT_EQ(KeyAt(keys, 0), (Key{0, 40, 0, 400, 400}));
}

TEST_F(MirrorscopeDialog, CursorShowsTheHandOverTheCentreAndHelpOpensItsTopic) {
  struct Case {
    std::string moves;
    int cursorId;  // 0: the system arrow
  };
  const Case cases[] = {
      {"mousemove ZRPREW#1 80 59\n", 411},
      {"mousemove ZRPREW#1 75 54\n", 411},
      {"mousemove ZRPREW#1 85 59\n", 0},
      {"mousemove ZRPREW#1 80 64\n", 0},
      {"mousemove ZRPREW#1 20 20\n", 0},
  };
  for (const Case& c : cases) {
    std::vector<u8> keys = host_.DefaultKeys();
    EXPECT_EQ(host_.Edit(keys, c.moves), 1);
    const HCURSOR cursor = w16test::CurrentCursor();
    if (c.cursorId == 0) {
      EXPECT_EQ(cursor, w16test::SystemCursor(IDC_ARROW)) << c.moves;
    } else {
      EXPECT_EQ(w16test::CursorOrigin(cursor).second, c.cursorId) << c.moves;
    }
  }
  std::vector<u8> keys = host_.DefaultKeys();
  EXPECT_EQ(host_.Edit(keys, "click 293\nclick 2\n"), 1);
  const auto& calls = w16test::HelpCalls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back().file, "FXHELP.HLP >d");
  EXPECT_EQ(calls.back().command, HELP_CONTEXT);
  EXPECT_EQ(calls.back().data, 48u);
}

}  // namespace
