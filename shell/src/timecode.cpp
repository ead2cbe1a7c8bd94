// Time codes of the effect dialog: the position of a frame slider shown as
// hours:minutes:seconds:frames under its pane, at 30 frames per second for TV standard 1 and at
// 25 for any other standard (read from the shell context at every call).
#include "shell/shell.h"

namespace {

constexpr u32 kNoFrame = 0xFFFFFFFFu;

u32 FramesPerSecond() { return Shell()->tvStandard == 1 ? 30u : 25u; }

// Appends one field of at least two digits, then the separator (empty after the frames).
void AppendField(char* text, i32 value, LPCSTR format) {
  char field[16];
  if (value < 10) lstrcat(text, "0");
  wsprintf(field, format, static_cast<int>(value));
  lstrcat(text, field);
}

}  // namespace

void FramesToTimeCode(u32 frameNumber, TimeCode FAR* out) {
  if (frameNumber == kNoFrame) {
    SetTimeCode(out, -1, 0, 0, 0);
    return;
  }
  const u32 fps = FramesPerSecond();
  out->frames = static_cast<u8>(frameNumber % fps);
  out->seconds = static_cast<u8>(frameNumber / fps % 60);
  out->minutes = static_cast<u8>(frameNumber / fps / 60 % 60);
  out->hours = static_cast<i16>(frameNumber / fps / 3600);  // kept in 16 bits
}

void TimeCodeToFrames(const TimeCode FAR* tc, u32 FAR* out) {
  if (tc->hours < 0) {
    *out = kNoFrame;
    return;
  }
  const i32 hourMinutes = static_cast<i32>(tc->hours) * 60;
  const u32 seconds = (static_cast<u32>(hourMinutes) + tc->minutes) * 60 + tc->seconds;
  *out = seconds * FramesPerSecond() + tc->frames;
}

u16 NextTimeCode(TimeCode FAR* tc) {
  if (tc == nullptr) return 0;
  if (tc->hours < 0) return 1;
  u32 frame;
  TimeCodeToFrames(tc, &frame);
  FramesToTimeCode(frame + 1, tc);
  return 1;
}

u16 SetTimeCode(TimeCode FAR* tc, i16 hours, i16 minutes, i16 seconds, i16 frames) {
  if (tc == nullptr) return 0;
  tc->hours = hours;
  tc->minutes = static_cast<u8>(minutes < 0 ? 0 : minutes);
  tc->seconds = static_cast<u8>(seconds < 0 ? 0 : seconds);
  tc->frames = static_cast<u8>(frames < 0 ? 0 : frames);
  return 1;
}

void ShowTimeCode(HWND staticControl, const TimeCode FAR* tc) {
  char text[32] = "";
  AppendField(text, tc->hours, "%d:");
  AppendField(text, tc->minutes, "%d:");
  AppendField(text, tc->seconds, "%d:");
  AppendField(text, tc->frames, "%d");
  SetWindowText(staticControl, text);
  UpdateWindow(staticControl);
}
