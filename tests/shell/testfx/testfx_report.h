// How the test effect reports to the test host: through the host callback, with an action
// number that real hosts never receive.
#pragma once

#include "shell/shell.h"

// The test effect's callback action: arg says what is reported.
constexpr u16 kTestFxReport = 0x7E57;

enum : u32 {
  // out: a TestFxInterpolation; in: null. The result is not looked at.
  TestFxReportInterpolation = 1,
  // out: the RenderJob; in: the shell context. The result is the render routine's status.
  TestFxReportRender = 2,
};

struct TestFxInterpolation {
  void FAR* out;
  u32 frame;
  u32 frameCount;
};

// The block size of the test effect: odd, so that the End key starts at an odd offset.
constexpr u16 kTestFxBlockSize = 7;
constexpr u8 kTestFxDefaults[kTestFxBlockSize] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};
