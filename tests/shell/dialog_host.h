// A tiny host for the effect-dialog tests: it loads the dialog test modules (dialogfx_*),
// serves their callback (pane frames of a known colour per frame number, messages, the test
// effect's reports), records everything, and runs one ZQPLUGINACTION call with a script for
// the scripted user.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "dialogfx_report.h"
#include "win16/testing.h"
#include "win16/windows.h"

namespace dialogtest {

using Keys = std::array<u8, 2 * kDialogFxBlockSize>;

// Reads a field of a packed record by value (the test macros would bind a reference to it).
template <typename T>
T Value(T field) {
  return field;
}

// The colour of every pixel of host frame n (as WindowPixel reports it).
COLORREF FrameColour(u32 frameNumber);
// The colour the test effect renders from frame n with value v: each byte XOR v.
COLORREF RenderedColour(u32 frameNumber, u8 value);

struct FrameRequest {
  u32 frame;
  i32 width;
  i32 height;
  u16 bitCount;
  bool withHeader;
};

struct Render {
  u32 frame;       // the frame the block was interpolated for
  u32 frameCount;
  u8 value;        // byte 0 of the block the render got
  HCURSOR cursor;  // the cursor while it ran
};

struct Host {
  // What the plug-in asked for and reported, in order.
  std::vector<FrameRequest> fetches;
  std::vector<std::string> messages;
  std::vector<Render> renders;
  std::vector<DialogFxHookCall> hookCalls;
  std::vector<DialogFxPaneCall> paneCalls;
  std::vector<u16> otherActions;  // callback actions other than 0, 7 and the reports

  // Steering: the result of the k-th fetch (0-based; 1 = serve the frame), the render
  // routine's status, the pane hook's result, and a look at every hook message.
  std::function<i16(const FrameRequest&, size_t index)> fetchResult;
  std::function<void(size_t index)> afterFrameServed;  // the frame's block is allocated
  std::function<StatusCode()> renderStatus;
  std::function<i16(const DialogFxPaneCall&)> paneResult;
  std::function<void(const DialogFxHookCall&)> onHook;
  std::function<void(const std::string&)> onMessage;

  // The messages the hook saw, by message number (and command id for WM_COMMAND).
  size_t HookSaw(UINT msg) const;
  size_t HookSawCommand(WPARAM id) const;
};

// The one host of the test program (the callback is a plain function).
Host& TheHost();
void ResetHost();

// Loads dialogfx_<form> (plain, defaultkeys, light, mirrorscope, invert) once.
HINSTANCE LoadDialogModule(const std::string& form);

struct Call {
  std::string form = "plain";
  u16 action = PluginActionEdit;
  u16 tvStandard = 0;
  u32 frameCount = 5;
  u32 frameBase = 100;
  Keys keys{};
  std::string script;
};

struct Outcome {
  i16 result = 0;
  Keys keys{};
  bool scriptFinished = false;
  std::string scriptError;
};

// Runs one ZQPLUGINACTION call on the module with the call's script.
Outcome RunCall(const Call& call);

// Start key s, End key e: byte 0 of each as given, the other bytes of the defaults (End's
// with 0x10 added so that the two keys differ throughout).
Keys MakeKeys(u8 start, u8 end);

// The fixture of the dialog tests: a fresh host and user for every test, a check that every
// global block the dialog took was given back, and probes: each `click 500` of a script runs
// the next probe on the open dialog (the hook's report of the click, with the state of the
// shell and the effect at that moment).
class DialogTest : public ::testing::Test {
 protected:
  using Probe = std::function<void(const DialogFxHookCall&)>;

  void SetUp() override;
  void TearDown() override;

  // Forgets what the host recorded and the probes, for another dialog in the same test.
  void ClearRecords();
  // Runs the call; every probe must have run.
  Outcome RunDialog(const Call& call);

  static COLORREF PreviewPixel(const DialogFxHookCall& at);
  static COLORREF OriginalPixel(const DialogFxHookCall& at);
  static std::string Text(const DialogFxHookCall& at, int id);

  Host& host = TheHost();
  std::vector<Probe> probes;
  size_t probesRun = 0;
  long blocksBefore = 0;
};

}  // namespace dialogtest
