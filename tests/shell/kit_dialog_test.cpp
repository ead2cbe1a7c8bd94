// SingleValueDialogHook and EyedropperPaneHook in the modules kit_punch (value 1..100,
// help context 34), kit_blur (1..5, help 4) and kit_fresh (a punch module that never opens a
// dialog), driven through their exports by a small host and the scripted user.
//
// A script moves the Original slider to frame n ("drag 230 n") to look at the dialog between
// two actions: the host serves that frame, and the probe registered for n runs inside the
// fetch, with the dialog open.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "hostlibs/pk3dui.h"
#include "shell/plugin_abi.h"
#include "win16/testing.h"
#include "win16/windows.h"

namespace {

constexpr char kPunchMessage[] = "The factor must be within the range (1..100).";
constexpr char kBlurMessage[] = "The level must be within the range (1..5).";
constexpr u32 kFrameBase = 100;

// ---- the host ----

struct Host {
  std::vector<std::string> messages;
  std::map<u32, std::function<void(HWND)>> probes;  // by clip frame (slider position)
  std::vector<u32> probed;
};
Host host;

i16 ServeFrame(u32 frameNumber, FrameRef* out, const BITMAPINFOHEADER* request) {
  if (request == nullptr || request->biBitCount != 24) return 0;
  const u32 stride = (static_cast<u32>(request->biWidth) * 3 + 3) & ~3u;
  const u32 size = sizeof(BITMAPINFOHEADER) + stride * static_cast<u32>(request->biHeight);
  u8* base = static_cast<u8*>(GlobalLock(GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size)));
  if (base == nullptr) return 0;
  BITMAPINFOHEADER header{};
  header.biSize = sizeof header;
  header.biWidth = request->biWidth;
  header.biHeight = request->biHeight;
  header.biPlanes = 1;
  header.biBitCount = 24;
  std::memcpy(base, &header, sizeof header);
  std::memset(base + sizeof header, 0x60, size - sizeof header);
  out->header = reinterpret_cast<BITMAPINFOHEADER*>(base);
  out->bits = base + sizeof header;

  const u32 position = frameNumber - kFrameBase;
  if (auto probe = host.probes.find(position); probe != host.probes.end()) {
    host.probed.push_back(position);
    probe->second(w16test::ActiveDialog());
  }
  return 1;
}

i16 CALLBACK HostCallback(u16 action, u32 frame, void* out, void* in) {
  switch (action) {
    case HostGetFrame:
      return ServeFrame(frame, static_cast<FrameRef*>(out), static_cast<const BITMAPINFOHEADER*>(in));
    case HostShowMessage:
      host.messages.emplace_back(static_cast<const char*>(out));
      return 1;
    default:
      return 0;
  }
}

HINSTANCE LoadKitModule(const std::string& name) {
  static std::map<std::string, HINSTANCE> loaded;
  if (auto it = loaded.find(name); it != loaded.end()) return it->second;
  const char* folder = std::getenv("FX_PLUGIN_DIR");
  w16test::SetModulePath(std::string(folder != nullptr ? folder : FX_PLUGIN_DIR) + "/test");
  const HINSTANCE module = LoadLibrary(name.c_str());
  if (module < 32) return 0;
  return loaded[name] = module;
}

struct Outcome {
  i16 result = -99;
  i16 start = 0, end = 0;  // the host's keys afterwards
};

// One ZQPLUGINACTION call of the module on keys (start, end) with the script.
Outcome RunAction(const std::string& module, u16 action, i16 start, i16 end,
                  const std::string& script) {
  Outcome outcome;
  const HINSTANCE instance = LoadKitModule(module);
  EXPECT_NE(instance, 0) << module << " does not load";
  auto entry = reinterpret_cast<PluginActionProc>(GetProcAddress(instance, "ZQPLUGINACTION"));
  if (entry == nullptr) return outcome;
  EXPECT_EQ(w16test::SetScript(script), "");
  i16 keys[2] = {start, end};
  u16 drawDib = DrawDibOpen();
  HostActionRecord record{0, HostCallback, &drawDib};
  outcome.result = entry(0, 0, 0, action, 0, 1, 0, 5, kFrameBase, 0, keys, &record);
  EXPECT_TRUE(w16test::ScriptFinished());
  w16test::ClearScript();
  DrawDibClose(drawDib);
  outcome.start = keys[0];
  outcome.end = keys[1];
  return outcome;
}

Outcome RunDialog(const std::string& module, i16 start, i16 end, const std::string& script) {
  return RunAction(module, PluginActionEdit, start, end, script);
}

// What a probe sees of the value's controls.
struct ValueControls {
  std::string text;
  std::pair<int, int> selection;
  bool focused = false;
  i16 slider = 0;
  LRESULT spinRange = 0;
};

ValueControls Look(HWND hDlg) {
  ValueControls seen;
  const HWND edit = GetDlgItem(hDlg, 210);
  seen.text = w16test::ControlText(hDlg, 210);
  seen.selection = w16test::EditSelection(edit);
  seen.focused = GetFocus() == edit;
  seen.slider = static_cast<i16>(SendDlgItemMessage(hDlg, 260, PKM_SLIDER_GETPOS, 0, 0));
  seen.spinRange = SendDlgItemMessage(hDlg, 270, PKM_SPIN_GETRANGE, 0, 0);
  return seen;
}

class KitDialog : public ::testing::Test {
 protected:
  void SetUp() override { host = Host{}; }
  void TearDown() override { w16test::ResetUser(); }

  // Registers a probe for frame n that keeps what it sees.
  ValueControls& LookAt(u32 n) {
    ValueControls& seen = looks[n];
    host.probes[n] = [&seen](HWND hDlg) { seen = Look(hDlg); };
    return seen;
  }

  std::map<u32, ValueControls> looks;
};

// ---- refusing and restoring ----

TEST_F(KitDialog, RefusedEntriesShowTheMessageAndRestoreTheValueSelected) {
  // Typing goes character by character: every character is validated as it lands, and the
  // restored text is selected, so the next character replaces it.
  struct Case {
    const char* typed;
    size_t messages;
    const char* shown;  // the edit afterwards, all of it selected
    i16 stored;
  };
  const Case cases[] = {
      {"0", 1, "40", 40},
      {"101", 1, "10", 10},  // 1 and 10 are taken, 101 is refused
      {"-1", 1, "1", 1},     // read unsigned: "-" is refused, then "1" replaces it
      {"abc", 3, "40", 40},
  };
  for (const Case& c : cases) {
    SetUp();
    ValueControls& seen = LookAt(1);
    const Outcome outcome = RunDialog("kit_punch", 40, 60,
                                      std::string("clear 210\ntype 210 ") + c.typed +
                                          "\ndrag 230 1\nclick 1\n");
    EXPECT_EQ(outcome.result, 1) << c.typed;
    EXPECT_EQ(outcome.start, c.stored) << c.typed;
    EXPECT_EQ(outcome.end, 60) << c.typed;
    EXPECT_EQ(host.messages, std::vector<std::string>(c.messages, kPunchMessage)) << c.typed;
    EXPECT_EQ(seen.text, c.shown) << c.typed;
    EXPECT_TRUE(seen.focused) << c.typed;
    if (c.stored == 40) {
      EXPECT_EQ(seen.selection, std::make_pair(0, 2)) << c.typed;
    }
  }
}

TEST_F(KitDialog, EmptyEntryIsRestoredWithoutAMessage) {
  ValueControls& seen = LookAt(1);
  const Outcome outcome = RunDialog("kit_punch", 40, 60, "clear 210\ndrag 230 1\nclick 1\n");
  EXPECT_EQ(outcome.result, 1);
  EXPECT_EQ(outcome.start, 40);
  EXPECT_TRUE(host.messages.empty());
  EXPECT_EQ(seen.text, "40");
  EXPECT_EQ(seen.selection, std::make_pair(0, 2));
  EXPECT_TRUE(seen.focused);
  // The restored text validated again and moved the slider to it.
  EXPECT_EQ(seen.slider, 40);
}

TEST_F(KitDialog, BlurTakesOneToFive) {
  ValueControls& refused = LookAt(1);
  const Outcome outcome =
      RunDialog("kit_blur", 3, 2, "clear 210\ntype 210 7\ndrag 230 1\ntype 210 5\nclick 1\n");
  EXPECT_EQ(outcome.result, 1);
  EXPECT_EQ(host.messages, std::vector<std::string>{kBlurMessage});
  EXPECT_EQ(refused.text, "3");
  EXPECT_EQ(refused.selection, std::make_pair(0, 1));
  EXPECT_EQ(refused.spinRange, MAKELONG(1, 5));
  EXPECT_EQ(outcome.start, 5);
}

// ---- the slider ----

TEST_F(KitDialog, SliderShowsEveryPositionAndStoresTheFinalOne) {
  ValueControls& tracking = LookAt(1);
  // A drag that has not ended yet: the slider reports a tracking position only.
  host.probes[1] = [&tracking](HWND hDlg) {
    SendDlgItemMessage(hDlg, 260, WM_SCRIPT_DRAG, 30, 0);
    tracking = Look(hDlg);
  };
  Outcome outcome = RunDialog("kit_punch", 40, 60, "drag 230 1\nclick 1\n");
  EXPECT_EQ(tracking.text, "30");
  EXPECT_EQ(outcome.start, 40) << "a tracking position is shown, not stored";
  EXPECT_TRUE(host.messages.empty());

  SetUp();
  ValueControls& released = LookAt(2);
  outcome = RunDialog("kit_punch", 40, 60, "drag 260 20 70 35\ndrag 230 2\nclick 1\n");
  EXPECT_EQ(released.text, "35");
  EXPECT_EQ(released.slider, 35);
  EXPECT_EQ(outcome.start, 35);
}

// ---- Start and End ----

TEST_F(KitDialog, StartAndEndSwapAndReload) {
  ValueControls& onStart = LookAt(1);
  ValueControls& onEnd = LookAt(2);
  ValueControls& back = LookAt(3);
  const Outcome outcome = RunDialog("kit_punch", 40, 60,
                                    "clear 210\ntype 210 5\n"  // the Start key becomes 5
                                    "click 9900\n"  // Start again: nothing happens
                                    "drag 230 1\n"
                                    "click 9901\n"  // End: the keys swap, the edit reloads
                                    "drag 230 2\n"
                                    "clear 210\ntype 210 77\n"
                                    "click 9900\n"
                                    "drag 230 3\n"
                                    "click 1\n");
  EXPECT_EQ(outcome.result, 1);
  EXPECT_TRUE(host.messages.empty());
  EXPECT_EQ(onStart.text, "5");
  EXPECT_EQ(onEnd.text, "60");
  EXPECT_EQ(onEnd.slider, 5) << "the slider keeps its place until the next valid entry";
  EXPECT_EQ(onEnd.spinRange, MAKELONG(1, 100));
  EXPECT_EQ(back.text, "5");
  EXPECT_EQ(back.slider, 77);
  EXPECT_EQ(outcome.start, 5);
  EXPECT_EQ(outcome.end, 77);
}

TEST_F(KitDialog, StoredValuesOutOfRangeBecomeOne) {
  ValueControls& onStart = LookAt(1);
  ValueControls& onEnd = LookAt(2);
  const Outcome outcome =
      RunDialog("kit_punch", 0, 500, "drag 230 1\nclick 9901\ndrag 230 2\nclick 1\n");
  EXPECT_EQ(onStart.text, "1");
  EXPECT_EQ(onEnd.text, "1");
  EXPECT_EQ(outcome.start, 1);
  EXPECT_EQ(outcome.end, 1);
  EXPECT_TRUE(host.messages.empty());
}

// ---- OK, Cancel and Help ----

TEST_F(KitDialog, CancelLeavesTheKeysAndHelpOpensTheTopic) {
  const Outcome outcome = RunDialog("kit_punch", 40, 60, "type 210 9\nclick 293\nclick 2\n");
  EXPECT_EQ(outcome.result, 2);
  EXPECT_EQ(outcome.start, 40);
  EXPECT_EQ(outcome.end, 60);
  const std::vector<w16test::HelpCall>& help = w16test::HelpCalls();
  ASSERT_EQ(help.size(), 1u);
  EXPECT_EQ(help[0].file, "FXHELP.HLP >d");
  EXPECT_EQ(help[0].command, HELP_CONTEXT);
  EXPECT_EQ(help[0].data, 34u);

  w16test::ResetUser();
  RunDialog("kit_blur", 1, 1, "click 293\nclick 2\n");
  ASSERT_EQ(w16test::HelpCalls().size(), 1u);
  EXPECT_EQ(w16test::HelpCalls()[0].data, 4u);
}

// ---- the eyedropper before the pane's first paint ----

LRESULT CALLBACK ParentProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_COMMAND) ADD_FAILURE() << "the pane sent command " << wParam;
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

TEST_F(KitDialog, EyedropperPicksNothingBeforeThePaneIsPainted) {
  // kit_fresh has never opened its dialog: its pane hook has seen no WM_PAINT. An action
  // without a meaning registers its context and returns 1.
  EXPECT_EQ(RunAction("kit_fresh", 3, 1, 1, "").result, 1);
  const HINSTANCE module = LoadKitModule("kit_fresh");
  auto paneProc = reinterpret_cast<WNDPROC>(GetProcAddress(module, "ZRPREWPROC"));
  ASSERT_NE(paneProc, nullptr);
  WNDCLASS pane{};
  pane.lpfnWndProc = paneProc;
  pane.cbWndExtra = 2;
  pane.lpszClassName = "KitFreshPane";
  RegisterClass(&pane);
  WNDCLASS parent{};
  parent.lpfnWndProc = ParentProc;
  parent.lpszClassName = "KitFreshParent";
  RegisterClass(&parent);
  const HWND owner = CreateWindow("KitFreshParent", "", WS_POPUP | WS_VISIBLE, 0, 0, 200, 200,
                                  0, 0, 0, nullptr);
  const HWND original = CreateWindow("KitFreshPane", "", WS_CHILD | WS_VISIBLE, 10, 10, 100, 80,
                                     owner, 0, 0, nullptr);
  SetWindowWord(original, 0, 0);

  // The click is the hook's (no picture to pick from), so it returns 0.
  EXPECT_EQ(SendMessage(original, WM_LBUTTONDOWN, MK_LBUTTON, MAKELONG(5, 5)), 0);
  // The cursor over the Original pane is the module's eyedropper.
  EXPECT_EQ(SendMessage(original, WM_SETCURSOR, original, MAKELONG(HTCLIENT, WM_MOUSEMOVE)), 0);
  EXPECT_EQ(w16test::CursorOrigin(w16test::CurrentCursor()), std::make_pair(module, 412));
  // Painted, but the module's Original pane holds no picture: still nothing to pick.
  InvalidateRect(original, nullptr, FALSE);
  UpdateWindow(original);
  EXPECT_EQ(SendMessage(original, WM_LBUTTONDOWN, MK_LBUTTON, MAKELONG(5, 5)), 0);
}

}  // namespace
