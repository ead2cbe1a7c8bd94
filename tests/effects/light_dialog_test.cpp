// Light's dialog, driven by the scripted user: adding and deleting lights, the fields edited
// per key and those written into both, refused entries, the colour swatches, the Stationary
// check box, and the aim-point markers on the Original pane (160 x 118 pixels for the 160 x 120
// clip, so an aim point at 400, 400 lies at 80, 59).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "effect_harness.h"
#include "host/bmp.h"
#include "host/picture.h"
#include "win16/testing.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kBlockBytes = 190;
enum Field { kElevation, kSkew, kSpread, kDistance, kStationary, kX, kY };

i16 WordAt(const std::vector<u8>& keys, size_t at) { return i16(u16(keys[at] | keys[at + 1] << 8)); }
void SetWordAt(std::vector<u8>& keys, size_t at, i16 v) {
  keys[at] = u8(u16(v) & 0xFF);
  keys[at + 1] = u8(u16(v) >> 8);
}
u32 LongAt(const std::vector<u8>& keys, size_t at) {
  u32 v;
  std::memcpy(&v, &keys[at], 4);
  return v;
}
void SetLongAt(std::vector<u8>& keys, size_t at, u32 v) { std::memcpy(&keys[at], &v, 4); }

size_t CountAt(int key) { return key * kBlockBytes; }
size_t CurrentAt(int key) { return key * kBlockBytes + 2; }
size_t ExposureAt(int key) { return key * kBlockBytes + 4; }
size_t AmbientAt(int key) { return key * kBlockBytes + 6; }
size_t ColourAt(int key, int light) { return key * kBlockBytes + 10 + 4 * light; }
size_t FieldAt(int key, int light, Field f) { return key * kBlockBytes + 50 + 14 * light + 2 * f; }

i16 Count(const std::vector<u8>& k, int key) { return WordAt(k, CountAt(key)); }
i16 Current(const std::vector<u8>& k, int key) { return WordAt(k, CurrentAt(key)); }
i16 Value(const std::vector<u8>& k, int key, int light, Field f) { return WordAt(k, FieldAt(key, light, f)); }
u32 Colour(const std::vector<u8>& k, int key, int light) { return LongAt(k, ColourAt(key, light)); }

// The record of light `light` of key `key`, for whole-record comparisons.
std::vector<u8> Record(const std::vector<u8>& k, int key, int light) {
  const size_t at = FieldAt(key, light, kElevation);
  return {k.begin() + long(at), k.begin() + long(at) + 14};
}
const std::vector<u8> kNewRecord = {25, 0, 220, 0, 15, 0, 2, 0, 0, 0, 0x90, 1, 0x90, 1};

// Keys with `count` lights, light i at elevation 10 + i, skew 100 + i, spread 20 + i, colour i,
// aim point (100 + 100 i, 200) in the Start key and (100 + 100 i, 600) in the End key.
std::vector<u8> NumberedKeys(const fxtest::EffectHost& host, int count, int current) {
  std::vector<u8> keys = host.DefaultKeys();
  for (int key : {0, 1}) {
    SetWordAt(keys, CountAt(key), i16(count));
    SetWordAt(keys, CurrentAt(key), i16(current));
    for (int i = 0; i < count; ++i) {
      SetLongAt(keys, ColourAt(key, i), u32(i + 1));
      SetWordAt(keys, FieldAt(key, i, kElevation), i16(10 + i));
      SetWordAt(keys, FieldAt(key, i, kSkew), i16(100 + i));
      SetWordAt(keys, FieldAt(key, i, kSpread), i16(20 + i));
      SetWordAt(keys, FieldAt(key, i, kDistance), i16(i % 5));
      SetWordAt(keys, FieldAt(key, i, kX), i16(100 + 100 * i));
      SetWordAt(keys, FieldAt(key, i, kY), i16(key == 0 ? 200 : 600));
    }
  }
  return keys;
}

fxhost::Picture ReadPicture(const std::string& path) {
  fxhost::Picture picture;
  std::string error;
  EXPECT_TRUE(fxhost::ReadBmpFile(path, picture, error)) << error;
  return picture;
}
COLORREF PixelColour(const fxhost::Picture& p, int x, int y) {
  const RGBQUAD q = fxhost::PixelAt(p, x, y);
  return RGB(q.rgbRed, q.rgbGreen, q.rgbBlue);
}
// A marker's four diagonal neighbours of its centre, all in the one colour.
void ExpectMarker(const fxhost::Picture& p, int x, int y, COLORREF colour, const char* what) {
  for (auto [dx, dy] : {std::pair{-1, -1}, {1, -1}, {-1, 1}, {1, 1}}) {
    EXPECT_EQ(PixelColour(p, x + dx, y + dy), colour) << what << " at " << x << "," << y;
  }
}

class LightDialog : public testing::Test {
 protected:
  void TearDown() override { fs::remove_all(fxtest::ScratchDir()); }
  std::string Scratch(const char* name) {
    fs::create_directories(fxtest::ScratchDir());
    return (fs::path(fxtest::ScratchDir()) / name).string();
  }
  fxtest::EffectHost host_{"light"};
  std::vector<u8> keys_ = host_.DefaultKeys();
};

TEST_F(LightDialog, AddingFourLightsGivesFiveWithTheNewestCurrentAndBlack) {
  const std::string pane = Scratch("pane.bmp");
  EXPECT_EQ(host_.Edit(keys_, "click 240\nclick 240\nclick 240\nclick 240\nsave " + pane + " ZRPREW#1\nclick 1\n"), 1);
  for (int key : {0, 1}) {
    EXPECT_EQ(Count(keys_, key), 5);
    for (int i = 1; i <= 4; ++i) {
      EXPECT_EQ(Colour(keys_, key, i), 0x00C8C8FFu);
      EXPECT_EQ(Record(keys_, key, i), kNewRecord);
    }
  }
  EXPECT_EQ(Current(keys_, 0), 4);
  // All five stand at 80, 59; the current one is drawn in black over the grey ones.
  ExpectMarker(ReadPicture(pane), 80, 59, RGB(0, 0, 0), "current");
}

TEST_F(LightDialog, TheEleventhLightIsRefused) {
  std::string script;
  for (int i = 0; i < 11; ++i) script += "click 240\n";
  EXPECT_EQ(host_.Edit(keys_, script + "click 1\n"), 1);
  EXPECT_EQ(Count(keys_, 0), 10);
  EXPECT_EQ(Count(keys_, 1), 10);
  EXPECT_EQ(Current(keys_, 0), 9);
  // Deleting one enables Add again.
  EXPECT_EQ(host_.Edit(keys_, "click 241\nclick 240\nclick 1\n"), 1);
  EXPECT_EQ(Count(keys_, 0), 10);
}

TEST_F(LightDialog, DeleteMovesTheLaterLightsDownInBothKeys) {
  std::vector<u8> keys = NumberedKeys(host_, 5, 2);
  const std::vector<u8> before = keys;
  EXPECT_EQ(host_.Edit(keys, "click 241\nclick 1\n"), 1);
  for (int key : {0, 1}) {
    EXPECT_EQ(Count(keys, key), 4) << key;
    EXPECT_EQ(Current(keys, key), 1) << key;
    EXPECT_EQ(Record(keys, key, 0), Record(before, key, 0));
    EXPECT_EQ(Record(keys, key, 1), Record(before, key, 1));
    EXPECT_EQ(Record(keys, key, 2), Record(before, key, 3));
    EXPECT_EQ(Record(keys, key, 3), Record(before, key, 4));
    EXPECT_EQ(Colour(keys, key, 2), 4u);
    EXPECT_EQ(Colour(keys, key, 3), 5u);
  }
}

TEST_F(LightDialog, DeleteOfTheFirstOrLastLightAndOfTheOnlyOne) {
  struct Case {
    int count, current;
    i16 countAfter, currentAfter;
  };
  // Current 0 stays 0; the last light goes without moving the others; one light is kept.
  const Case cases[] = {{3, 0, 2, 0}, {3, 2, 2, 1}, {1, 0, 1, 0}};
  for (const Case& c : cases) {
    fxtest::EffectHost host("light");
    std::vector<u8> keys = NumberedKeys(host, c.count, c.current);
    const std::vector<u8> before = keys;
    EXPECT_EQ(host.Edit(keys, "click 241\nclick 1\n"), 1);
    for (int key : {0, 1}) {
      EXPECT_EQ(Count(keys, key), c.countAfter) << c.count << " " << c.current;
      EXPECT_EQ(Current(keys, key), c.currentAfter) << c.count << " " << c.current;
    }
    if (c.current == 0 && c.count > 1) {
      EXPECT_EQ(Record(keys, 0, 0), Record(before, 0, 1));
    }
    if (c.count == 1) {
      EXPECT_EQ(keys, before);
    }
  }
}

TEST_F(LightDialog, AnglesAreEditedPerKeyTheChoicesInBoth) {
  EXPECT_EQ(host_.Edit(keys_, "click 9901\ntype 210 60\ntype 211 359\nchoose 200 1\nchoose 201 4\n"
                              "click 9900\ntype 212 0\nclick 1\n"),
            1);
  EXPECT_EQ(Value(keys_, 0, 0, kElevation), 25);
  EXPECT_EQ(Value(keys_, 1, 0, kElevation), 60);
  EXPECT_EQ(Value(keys_, 0, 0, kSkew), 220);
  EXPECT_EQ(Value(keys_, 1, 0, kSkew), 359);
  EXPECT_EQ(Value(keys_, 0, 0, kSpread), 0);
  EXPECT_EQ(Value(keys_, 1, 0, kSpread), 15);
  for (int key : {0, 1}) {
    EXPECT_EQ(WordAt(keys_, ExposureAt(key)), 1);
    EXPECT_EQ(Value(keys_, key, 0, kDistance), 4);
  }
  EXPECT_TRUE(host_.messages().empty());
}

TEST_F(LightDialog, AStoredShorterExposureStaysUntilTheListChanges) {
  SetWordAt(keys_, ExposureAt(0), 4);
  SetWordAt(keys_, ExposureAt(1), 4);
  EXPECT_EQ(host_.Edit(keys_, "type 210 30\nclick 1\n"), 1);
  EXPECT_EQ(WordAt(keys_, ExposureAt(0)), 4);
  EXPECT_EQ(host_.Edit(keys_, "click 9901\nchoose 200 1\nclick 1\n"), 1);
  EXPECT_EQ(WordAt(keys_, ExposureAt(0)), 1);
  EXPECT_EQ(WordAt(keys_, ExposureAt(1)), 1);
}

TEST_F(LightDialog, RefusedEntriesShowTheirMessageAndRestoreTheStoredValue) {
  struct Case {
    const char* script;
    Field field;
    i16 kept;
    const char* message;
  };
  const Case cases[] = {
      // Each typed character is validated: "-" is refused (25 comes back, selected), and the
      // "1" typed over it is taken.
      {"type 210 -1\n", kElevation, 1, "The elevation must be within the range (0..90)."},
      {"type 210 4-\n", kElevation, 4, "The elevation must be within the range (0..90)."},
      {"type 210 91\n", kElevation, 9, "The elevation must be within the range (0..90)."},
      {"type 211 360\n", kSkew, 36, "The skew must be within the range (0..359)."},
      {"type 212 x\n", kSpread, 15, "The spread must be within the range (0..90)."},
      {"clear 211\n", kSkew, 220, nullptr},
  };
  for (const Case& c : cases) {
    fxtest::EffectHost host("light");
    std::vector<u8> keys = host.DefaultKeys();
    EXPECT_EQ(host.Edit(keys, std::string(c.script) + "click 1\n"), 1) << c.script;
    EXPECT_EQ(Value(keys, 0, 0, c.field), c.kept) << c.script;
    if (c.message == nullptr) {
      EXPECT_TRUE(host.messages().empty()) << c.script;
    } else {
      EXPECT_EQ(host.messages(), std::vector<std::string>{c.message}) << c.script;
    }
  }
}

TEST_F(LightDialog, SlidersAndSpinsChangeTheCurrentLight) {
  EXPECT_EQ(host_.Edit(keys_, "click 240\ndrag 260 10 20 70\nspin 271 up 3\nspin 272 down\nclick 1\n"), 1);
  EXPECT_EQ(Value(keys_, 0, 1, kElevation), 70);
  EXPECT_EQ(Value(keys_, 0, 1, kSkew), 223);
  EXPECT_EQ(Value(keys_, 0, 1, kSpread), 14);
  EXPECT_EQ(Record(keys_, 0, 0), kNewRecord);
  EXPECT_EQ(Record(keys_, 1, 1), kNewRecord);
}

TEST_F(LightDialog, TheSameLightStaysCurrentAcrossStartAndEnd) {
  std::vector<u8> keys = NumberedKeys(host_, 3, 0);
  // Light 2 is picked up on the Start key's pane, then End is shown and its elevation typed.
  EXPECT_EQ(host_.Edit(keys, "mousedown ZRPREW#1 60 29\nmouseup ZRPREW#1 60 29\nclick 9901\ntype 210 77\nclick 1\n"), 1);
  EXPECT_EQ(Value(keys, 1, 2, kElevation), 77);
  EXPECT_EQ(Value(keys, 0, 2, kElevation), 12);
  EXPECT_EQ(Current(keys, 0), 2);
  EXPECT_EQ(Current(keys, 1), 2);
}

TEST_F(LightDialog, ChosenColoursGoIntoBothKeysAndCancelKeepsThem) {
  EXPECT_EQ(host_.Edit(keys_, "click 9901\nclick 280\ncolor 102030\nclick 281\ncolor 405060\nclick 1\n"), 1);
  for (int key : {0, 1}) {
    EXPECT_EQ(LongAt(keys_, AmbientAt(key)), 0x00302010u);
    EXPECT_EQ(Colour(keys_, key, 0), 0x00605040u);
  }
  EXPECT_EQ(host_.Edit(keys_, "click 281\ncolor cancel\nclick 1\n"), 1);
  EXPECT_EQ(Colour(keys_, 0, 0), 0x00605040u);
}

TEST_F(LightDialog, AClickBesideTheMarkersPicksTheCurrentLightsColour) {
  const std::string pane = Scratch("pane.bmp");
  EXPECT_EQ(host_.Edit(keys_, "click 240\nsave " + pane + " ZRPREW#1\nmousedown ZRPREW#1 30 20\n"
                              "mouseup ZRPREW#1 30 20\nclick 1\n"),
            1);
  // The click's coordinates are the picture's, which stands at 1, 1 in the pane window.
  const COLORREF picked = PixelColour(ReadPicture(pane), 31, 21);
  EXPECT_EQ(Colour(keys_, 0, 1), picked);
  EXPECT_EQ(Colour(keys_, 1, 1), picked);
  EXPECT_EQ(Colour(keys_, 0, 0), 0x00C8C8FFu);
}

TEST_F(LightDialog, DraggingAMarkerMovesItsAimPointAndMakesItCurrent) {
  const std::string after = Scratch("after.bmp");
  std::vector<u8> keys = NumberedKeys(host_, 2, 1);
  // Light 0's marker stands at trunc(160 x 100 x 0.00125) = 20, trunc(118 x 200 x 0.00125) = 29,
  // light 1's at 40, 29.
  EXPECT_EQ(host_.Edit(keys, "mousedown ZRPREW#1 22 31\nmousemove ZRPREW#1 60 40\nmouseup ZRPREW#1 100 80\n"
                             "save " + after + " ZRPREW#1\ntype 211 5\nclick 1\n"),
            1);
  // trunc(800 x (100 / 160)), trunc(800 x (80 / 118)); only the edited key moves.
  EXPECT_EQ(Value(keys, 0, 0, kX), 500);
  EXPECT_EQ(Value(keys, 0, 0, kY), 542);
  EXPECT_EQ(Value(keys, 1, 0, kX), 100);
  EXPECT_EQ(Value(keys, 1, 0, kY), 600);
  EXPECT_EQ(Current(keys, 0), 0);
  // The picked-up light's values were loaded: the skew typed goes to light 0.
  EXPECT_EQ(Value(keys, 0, 0, kSkew), 5);
  EXPECT_EQ(Value(keys, 0, 1, kSkew), 101);
  // Light 0 now black at trunc(118 x 542 x 0.00125) = 79, light 1 grey where it was.
  const fxhost::Picture p = ReadPicture(after);
  ExpectMarker(p, 100, 79, RGB(0, 0, 0), "dragged, now current");
  ExpectMarker(p, 40, 29, RGB(0xC0, 0xC0, 0xC0), "the other light");
  EXPECT_NE(PixelColour(p, 19, 28), RGB(0, 0, 0));
}

TEST_F(LightDialog, ThePaneShowsTheMarkersOfTheEditedKeyAndLosesADeletedOne) {
  // Light 0 at 20, 29 and light 1 (current) at 40, 29 in the Start key; at 20, 88 and 40, 88 in
  // the End key (trunc(118 x 600 x 0.00125) = 88).
  const std::string start = Scratch("start.bmp"), end = Scratch("end.bmp"), deleted = Scratch("deleted.bmp");
  std::vector<u8> keys = NumberedKeys(host_, 2, 1);
  EXPECT_EQ(host_.Edit(keys, "save " + start + " ZRPREW#1\nclick 9901\nsave " + end + " ZRPREW#1\n"
                             "click 241\nsave " + deleted + " ZRPREW#1\nclick 1\n"),
            1);
  const fxhost::Picture s = ReadPicture(start), e = ReadPicture(end), d = ReadPicture(deleted);
  ExpectMarker(s, 20, 29, RGB(0xC0, 0xC0, 0xC0), "start, light 0");
  ExpectMarker(s, 40, 29, RGB(0, 0, 0), "start, light 1");
  ExpectMarker(e, 20, 88, RGB(0xC0, 0xC0, 0xC0), "end, light 0");
  ExpectMarker(e, 40, 88, RGB(0, 0, 0), "end, light 1");
  EXPECT_NE(PixelColour(e, 41, 30), RGB(0, 0, 0));
  // Light 1 deleted: light 0 is current (black), and the picture is back where light 1 stood.
  ExpectMarker(d, 20, 88, RGB(0, 0, 0), "after delete, light 0");
  EXPECT_EQ(PixelColour(d, 41, 89), PixelColour(s, 41, 89));
  EXPECT_EQ(Count(keys, 0), 1);
}

TEST_F(LightDialog, StationaryCopiesTheAimPointAndADragMovesBothKeys) {
  EXPECT_EQ(host_.Edit(keys_, "click 9901\nmousedown ZRPREW#1 80 59\nmouseup ZRPREW#1 20 20\nclick 421\n"
                              "mousedown ZRPREW#1 20 20\nmouseup ZRPREW#1 160 0\nclick 1\n"),
            1);
  for (int key : {0, 1}) {
    EXPECT_EQ(Value(keys_, key, 0, kStationary), 1);
    // Dropped exactly on the pane's right edge: x = 800.
    EXPECT_EQ(Value(keys_, key, 0, kX), 800);
    EXPECT_EQ(Value(keys_, key, 0, kY), 0);
  }
}

TEST_F(LightDialog, PressesOffEveryMarkerAndDropsOffThePaneLeaveTheAimPoint) {
  const char* scripts[] = {
      "mousedown ZRPREW#1 80 59\nmouseup ZRPREW#1 -1 10\n",
      "mousedown ZRPREW#1 84 63\nmouseup ZRPREW#1 50 119\n",
      "mousedown ZRPREW#1 85 59\nmouseup ZRPREW#1 10 10\n",
  };
  for (const char* script : scripts) {
    fxtest::EffectHost host("light");
    std::vector<u8> keys = host.DefaultKeys();
    EXPECT_EQ(host.Edit(keys, std::string(script) + "click 1\n"), 1) << script;
    EXPECT_EQ(Value(keys, 0, 0, kX), 400) << script;
    EXPECT_EQ(Value(keys, 0, 0, kY), 400) << script;
  }
}

TEST_F(LightDialog, CursorsOverTheSwatchesAndTheMarkers) {
  struct Case {
    const char* script;
    int cursor;
  };
  const Case cases[] = {
      {"mousemove 281 4 4\n", 411},
      {"mousemove 280 4 4\n", 411},
      {"mousemove ZRPREW#1 82 61\n", 411},
      {"mousemove ZRPREW#1 20 20\n", 412},
  };
  for (const Case& c : cases) {
    fxtest::EffectHost host("light");
    std::vector<u8> keys = host.DefaultKeys();
    // The script runs out there: the dialog is cancelled without another mouse move.
    EXPECT_EQ(host.Edit(keys, c.script), 1) << c.script;
    EXPECT_EQ(w16test::CursorOrigin(w16test::CurrentCursor()).second, c.cursor) << c.script;
  }
}

TEST_F(LightDialog, StoredValuesOutOfRangeNeitherCrashNorRefuseEndlessly) {
  // Keys written elsewhere: a current light past the count, a count above ten, angles out of
  // range. The dialog opens, edits and closes; OK writes back what it was given where the user
  // changed nothing.
  SetWordAt(keys_, CurrentAt(0), 37);
  SetWordAt(keys_, FieldAt(0, 0, kElevation), 200);
  SetWordAt(keys_, FieldAt(0, 9, kElevation), -5);
  SetWordAt(keys_, CountAt(0), 12);
  SetWordAt(keys_, CountAt(1), 12);
  const std::vector<u8> stored = keys_;
  EXPECT_EQ(host_.Edit(keys_, "click 9901\nclick 9900\nclick 240\nmousemove ZRPREW#1 80 59\nclick 1\n"), 1);
  EXPECT_EQ(Count(keys_, 0), 12);
  EXPECT_EQ(host_.Edit(keys_, "click 241\nclick 241\nclick 1\n"), 1);
  EXPECT_EQ(Count(keys_, 0), 10);
  EXPECT_EQ(Count(keys_, 1), 10);
  SetWordAt(keys_, CountAt(0), -3);
  SetWordAt(keys_, CurrentAt(0), -8);
  EXPECT_EQ(host_.Edit(keys_, "click 240\nclick 241\ntype 210 40\nclick 1\n"), 1);
}

TEST_F(LightDialog, HelpOpensItsTopicAndCancelKeepsTheKeys) {
  // The dialog reports 1 to the host even when it is cancelled.
  EXPECT_EQ(host_.Edit(keys_, "click 240\ntype 210 9\nclick 293\nclick 2\n"), 1);
  EXPECT_EQ(keys_, host_.DefaultKeys());
  const auto& calls = w16test::HelpCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].file, "FXHELP.HLP >d");
  EXPECT_EQ(calls[0].command, HELP_CONTEXT);
  EXPECT_EQ(calls[0].data, 22u);
}

}  // namespace
