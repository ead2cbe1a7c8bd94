// Time codes: frame numbers to hours:minutes:seconds:frames and back at 30 and 25 frames per
// second, stepping, setting, and the text a static control shows.
#include <gtest/gtest.h>

#include <string>

#include "shell/shell.h"
#include "win16/testing.h"

// This test program stands for a module; its effect is never called.
const EffectDescriptor kEffect = {"timecode_test", nullptr, nullptr, nullptr, nullptr, nullptr};

namespace {

// Reads a field of a packed record by value (the test macros would bind a reference to it).
template <typename T>
T Value(T field) {
  return field;
}

class TimeCodes : public ::testing::Test {
 protected:
  void SetUp() override { SetShellContext(&context); }
  void TearDown() override {
    if (label != 0) DestroyWindow(label);
    w16test::ResetUser();
  }

  void UseStandard(u16 tvStandard) { context.tvStandard = tvStandard; }

  std::string Shown(const TimeCode& tc) {
    if (label == 0) {
      label = CreateWindow("static", "", WS_POPUP, 0, 0, 80, 12, 0, 0, 0, nullptr);
    }
    ShowTimeCode(label, &tc);
    char text[64] = {};
    GetWindowText(label, text, sizeof text);
    return text;
  }

  ShellContext context{};
  HWND label = 0;
};

struct FrameCase {
  u16 tvStandard;
  u32 frame;
  i16 hours;
  u8 minutes, seconds, frames;
  const char* text;
};

TEST_F(TimeCodes, FramesToTimeCodeAndItsText) {
  const FrameCase cases[] = {
      {1, 0, 0, 0, 0, 0, "00:00:00:00"},
      {1, 29, 0, 0, 0, 29, "00:00:00:29"},
      {1, 30, 0, 0, 1, 0, "00:00:01:00"},
      // Every standard other than 1 runs at 25 frames per second.
      {0, 24, 0, 0, 0, 24, "00:00:00:24"},
      {0, 25, 0, 0, 1, 0, "00:00:01:00"},
      {2, 25, 0, 0, 1, 0, "00:00:01:00"},
      {0, 1000, 0, 0, 40, 0, "00:00:40:00"},
      {0, 25 * 3600 - 1, 0, 59, 59, 24, "00:59:59:24"},
      {1, 30 * 3600, 1, 0, 0, 0, "01:00:00:00"},
      {1, 30 * 3600 * 12 + 30 * 61 + 7, 12, 1, 1, 7, "12:01:01:07"},
      // A hundred hours and more take three digits.
      {1, 30u * 3600 * 100, 100, 0, 0, 0, "100:00:00:00"},
      // No frame: hours -1, shown as the field formats it.
      {0, 0xFFFFFFFFu, -1, 0, 0, 0, "0-1:00:00:00"},
      // The hours are kept in 16 bits: 47721 hours wrap to -17815.
      {0, 0xFFFFFFFEu, -17815, 51, 31, 19, "0-17815:51:31:19"},
  };
  for (const FrameCase& c : cases) {
    UseStandard(c.tvStandard);
    TimeCode tc{};
    FramesToTimeCode(c.frame, &tc);
    EXPECT_EQ(Value(tc.hours), c.hours) << c.frame;
    EXPECT_EQ(tc.minutes, c.minutes) << c.frame;
    EXPECT_EQ(tc.seconds, c.seconds) << c.frame;
    EXPECT_EQ(tc.frames, c.frames) << c.frame;
    EXPECT_EQ(Shown(tc), c.text) << c.frame;
  }
}

TEST_F(TimeCodes, TimeCodeToFramesInvertsTheConversion) {
  for (u16 standard : {1, 0}) {
    UseStandard(standard);
    for (u32 frame : {0u, 1u, 24u, 25u, 29u, 30u, 1799u, 1800u, 90000u, 107999u, 108000u,
                      123456789u}) {
      TimeCode tc{};
      FramesToTimeCode(frame, &tc);
      u32 back = 0;
      TimeCodeToFrames(&tc, &back);
      EXPECT_EQ(back, frame) << "standard " << standard;
    }
  }
  TimeCode none{-1, 5, 5, 5};
  u32 out = 0;
  TimeCodeToFrames(&none, &out);
  EXPECT_EQ(out, 0xFFFFFFFFu);
  // Fields beyond their ranges are counted as they stand.
  UseStandard(0);
  TimeCode loose{0, 0, 70, 30};
  TimeCodeToFrames(&loose, &out);
  EXPECT_EQ(out, 70u * 25 + 30);
}

TEST_F(TimeCodes, NextTimeCodeStepsOneFrame) {
  struct Case {
    u16 tvStandard;
    TimeCode from, to;
  };
  const Case cases[] = {
      {0, {0, 0, 59, 24}, {0, 1, 0, 0}},
      {1, {0, 0, 0, 29}, {0, 0, 1, 0}},
      {1, {0, 59, 59, 29}, {1, 0, 0, 0}},
      {0, {2, 3, 4, 5}, {2, 3, 4, 6}},
      // No time code stays as it is.
      {0, {-1, 7, 8, 9}, {-1, 7, 8, 9}},
  };
  for (const Case& c : cases) {
    UseStandard(c.tvStandard);
    TimeCode tc = c.from;
    EXPECT_EQ(NextTimeCode(&tc), 1);
    EXPECT_EQ(Value(tc.hours), Value(c.to.hours));
    EXPECT_EQ(tc.minutes, c.to.minutes);
    EXPECT_EQ(tc.seconds, c.to.seconds);
    EXPECT_EQ(tc.frames, c.to.frames);
  }
  EXPECT_EQ(NextTimeCode(nullptr), 0);
}

TEST_F(TimeCodes, SetTimeCodeReplacesNegativeFieldsByZero) {
  TimeCode tc{9, 9, 9, 9};
  EXPECT_EQ(SetTimeCode(&tc, 3, -5, 7, -1), 1);
  EXPECT_EQ(Value(tc.hours), 3);
  EXPECT_EQ(tc.minutes, 0);
  EXPECT_EQ(tc.seconds, 7);
  EXPECT_EQ(tc.frames, 0);
  // The hours are stored as given, negative ones included.
  EXPECT_EQ(SetTimeCode(&tc, -2, 1, 2, 3), 1);
  EXPECT_EQ(Value(tc.hours), -2);
  EXPECT_EQ(Shown(tc), "0-2:01:02:03");
  EXPECT_EQ(SetTimeCode(nullptr, 0, 0, 0, 0), 0);
}

}  // namespace
