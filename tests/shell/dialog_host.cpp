/*
 * Plays the host for the dialog test modules: a call loads a module, scripts the user and passes
 * HostCallback to the module's action entry. The module calls back for frames, messages and
 * reports, which are recorded in the single file-level host and answered by its optional steering
 * functions. DialogTest resets that shared state around each test and hooks into the reports to
 * run its probes while the dialog is open.
 */
#include "dialog_host.h"

#include <cstdlib>
#include <cstring>
#include <map>

namespace dialogtest {

namespace {

Host host;
// The interpolation that precedes a render: the render report carries only the block.
DialogFxInterpolation lastInterpolation{};

// Rows are padded to a multiple of four bytes: width 5 at 24 bits gives 15, then (15 + 3) & ~3 =
// 16.
u32 Stride(i32 width, u16 bitCount) { return (static_cast<u32>(width) * bitCount / 8 + 3) & ~3u; }

// A frame at the requested size and depth, one movable block, header then pixels.
i16 ServeFrame(u32 frameNumber, FrameRef* out, const BITMAPINFOHEADER* request) {
  FrameRequest seen{frameNumber, 0, 0, 0, request != nullptr};
  if (request != nullptr) {
    seen.width = request->biWidth;
    seen.height = request->biHeight;
    seen.bitCount = request->biBitCount;
  }
  // Taken before the push, so the first fetch has index 0; refused requests are recorded too.
  const size_t index = host.fetches.size();
  host.fetches.push_back(seen);
  const i16 result = host.fetchResult ? host.fetchResult(seen, index) : 1;
  // A zero or negative result goes back unchanged, with nothing allocated and out untouched.
  if (result <= 0) return result;
  // The dialog asks for every frame with a 24-bit header.
  if (request == nullptr || request->biBitCount != 24 || request->biWidth <= 0 ||
      request->biHeight <= 0) {
    return 0;
  }
  const u32 stride = Stride(request->biWidth, 24);
  const u32 pixels = stride * static_cast<u32>(request->biHeight);
  // On success the block stays locked and passes to the caller through out->header; nothing here
  // frees it.
  const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, sizeof(BITMAPINFOHEADER) + pixels);
  u8* base = static_cast<u8*>(GlobalLock(block));
  if (base == nullptr) return 0;
  BITMAPINFOHEADER header{};
  header.biSize = sizeof header;
  header.biWidth = request->biWidth;
  header.biHeight = request->biHeight;
  header.biPlanes = 1;
  header.biBitCount = 24;
  header.biCompression = BI_RGB;
  header.biSizeImage = pixels;
  std::memcpy(base, &header, sizeof header);
  u8* bits = base + sizeof header;
  const COLORREF colour = FrameColour(frameNumber);
  for (i32 row = 0; row < request->biHeight; ++row) {
    u8* p = bits + row * stride;
    for (i32 x = 0; x < request->biWidth; ++x, p += 3) {
      // 24-bit DIB pixels are stored blue, green, red.
      p[0] = GetBValue(colour);
      p[1] = GetGValue(colour);
      p[2] = GetRValue(colour);
    }
  }
  out->header = reinterpret_cast<BITMAPINFOHEADER*>(base);
  out->bits = bits;
  // Runs once the frame's own allocation is done, so a failure armed here hits a later one.
  if (host.afterFrameServed) host.afterFrameServed(index);
  return result;
}

i16 Report(u32 kind, void* out) {
  switch (kind) {
    case ReportHookMessage: {
      const auto* call = static_cast<const DialogFxHookCall*>(out);
      // Recorded before onHook runs, so a probe already finds its own click in hookCalls.
      host.hookCalls.push_back(*call);
      if (host.onHook) host.onHook(*call);
      return 0;
    }
    case ReportInterpolation:
      // Held until the next render report, which has no frame number of its own.
      lastInterpolation = *static_cast<const DialogFxInterpolation*>(out);
      return 0;
    case ReportRender: {
      const auto* call = static_cast<const DialogFxRenderCall*>(out);
      host.renders.push_back({lastInterpolation.frame, lastInterpolation.frameCount, call->value,
                              w16test::CurrentCursor()});
      return host.renderStatus ? host.renderStatus() : StatusCode{StatusDone};
    }
    case ReportPaneHook: {
      const auto* call = static_cast<const DialogFxPaneCall*>(out);
      host.paneCalls.push_back(*call);
      return host.paneResult ? host.paneResult(*call) : -1;
    }
    default:
      return 0;
  }
}

i16 CALLBACK HostCallback(u16 action, u32 arg, void* out, void* in) {
  switch (action) {
    case HostGetFrame:
      return ServeFrame(arg, static_cast<FrameRef*>(out), static_cast<const BITMAPINFOHEADER*>(in));
    case HostShowMessage:
      host.messages.emplace_back(static_cast<const char*>(out));
      if (host.onMessage) host.onMessage(host.messages.back());
      return 1;
    case kDialogFxReport:
      return Report(arg, out);
    default:
      host.otherActions.push_back(action);
      return 0;
  }
}

std::string PluginFolder() {
  const char* fromEnvironment = std::getenv("FX_PLUGIN_DIR");
  return std::string(fromEnvironment != nullptr ? fromEnvironment : FX_PLUGIN_DIR) + "/test";
}

}  // namespace

COLORREF FrameColour(u32 frameNumber) {
  // Frame 100 gives green 1600 & 0xFF = 0x40 and blue 0x64; blue alone tells apart any 256
  // consecutive frames.
  return RGB(0x80, (frameNumber * 16) & 0xFF, frameNumber & 0xFF);
}

COLORREF RenderedColour(u32 frameNumber, u8 value) {
  const COLORREF c = FrameColour(frameNumber);
  // Frame 100 with value 0x0F turns 0x80, 0x40, 0x64 into 0x8F, 0x4F, 0x6B.
  return RGB(GetRValue(c) ^ value, GetGValue(c) ^ value, GetBValue(c) ^ value);
}

size_t Host::HookSaw(UINT msg) const {
  size_t n = 0;
  for (const DialogFxHookCall& c : hookCalls) n += c.msg == msg;
  return n;
}

size_t Host::HookSawCommand(WPARAM id) const {
  size_t n = 0;
  for (const DialogFxHookCall& c : hookCalls) n += c.msg == WM_COMMAND && c.wParam == id;
  return n;
}

Host& TheHost() { return host; }

// Assigns in place, so references from TheHost stay valid; the steering functions are dropped
// along with the records.
void ResetHost() {
  host = Host{};
  lastInterpolation = {};
}

HINSTANCE LoadDialogModule(const std::string& form) {
  static std::map<std::string, HINSTANCE> loaded;
  auto it = loaded.find(form);
  if (it != loaded.end()) return it->second;
  w16test::SetModulePath(PluginFolder());
  const HINSTANCE module = LoadLibrary(("dialogfx_" + form).c_str());
  // LoadLibrary reports errors as values below 32. A failure is not cached, so the next call tries
  // again.
  if (module < 32) return 0;
  loaded[form] = module;
  return module;
}

// An early failure returns with scriptError set, result 0 and zeroed keys, before the module's
// action has run.
Outcome RunCall(const Call& call) {
  Outcome outcome;
  const HINSTANCE module = LoadDialogModule(call.form);
  if (module == 0) {
    outcome.scriptError = "dialogfx_" + call.form + " does not load";
    return outcome;
  }
  auto action = reinterpret_cast<PluginActionProc>(GetProcAddress(module, "ZQPLUGINACTION"));
  if (action == nullptr) {
    outcome.scriptError = "no ZQPLUGINACTION";
    return outcome;
  }
  outcome.scriptError = w16test::SetScript(call.script);
  if (!outcome.scriptError.empty()) return outcome;

  u16 drawDib = DrawDibOpen();
  HostActionRecord record{0, HostCallback, &drawDib};
  // The module edits this copy, so a test can compare the outcome with the untouched call.keys.
  outcome.keys = call.keys;
  outcome.result = action(0, 0, 0, call.action, 0, call.tvStandard, 0xAAAA5555u, call.frameCount,
                          call.frameBase, 0x5555AAAAu, outcome.keys.data(), &record);
  // Must be read before ClearScript discards the script.
  outcome.scriptFinished = w16test::ScriptFinished();
  w16test::ClearScript();
  DrawDibClose(drawDib);
  return outcome;
}

Keys MakeKeys(u8 start, u8 end) {
  Keys keys{};
  std::memcpy(keys.data(), kDialogFxDefaults, kDialogFxBlockSize);
  std::memcpy(keys.data() + kDialogFxBlockSize, kDialogFxDefaults, kDialogFxBlockSize);
  // Starts at 1 because byte 0 of both keys is set from the arguments below.
  for (u16 k = 1; k < kDialogFxBlockSize; ++k) keys[kDialogFxBlockSize + k] += 0x10;
  keys[0] = start;
  keys[kDialogFxBlockSize] = end;
  return keys;
}

void DialogTest::SetUp() {
  ResetHost();
  w16test::ResetUser();
  for (const char* form : {"plain", "defaultkeys", "light", "mirrorscope", "invert"}) {
    ASSERT_NE(LoadDialogModule(form), 0) << form;
  }
  probes.clear();
  probesRun = 0;
  // Captures the fixture, so TearDown's ResetHost must drop it before the fixture goes away.
  host.onHook = [this](const DialogFxHookCall& call) {
    if (call.msg != WM_COMMAND || call.wParam != IDC_DIALOGFX_PROBE) return;
    ASSERT_LT(probesRun, probes.size()) << "more probe clicks than probes";
    // The index advances before the probe runs, so a probe that returns early on a failed
    // assertion is not repeated.
    probes[probesRun++](call);
  };
  // Counted after the modules are loaded, so their loading cannot show up as a leak.
  blocksBefore = w16test::LiveGlobalBlocks();
}

void DialogTest::TearDown() {
  EXPECT_EQ(w16test::LiveGlobalBlocks(), blocksBefore) << "a global block was not given back";
  ResetHost();
  w16test::ResetUser();
}

// Leaves the steering functions in place, including the onHook that drives the probes.
void DialogTest::ClearRecords() {
  host.fetches.clear();
  host.messages.clear();
  host.renders.clear();
  host.hookCalls.clear();
  host.paneCalls.clear();
  host.otherActions.clear();
  probes.clear();
  probesRun = 0;
}

// Expects a script that runs to its end; tests of a failing set-up call RunCall directly.
Outcome DialogTest::RunDialog(const Call& call) {
  Outcome outcome = RunCall(call);
  EXPECT_EQ(outcome.scriptError, "");
  EXPECT_TRUE(outcome.scriptFinished);
  EXPECT_EQ(probesRun, probes.size()) << "not every probe ran";
  return outcome;
}

COLORREF DialogTest::PreviewPixel(const DialogFxHookCall& at) {
  // One pixel is enough because a served frame has a single colour throughout.
  return w16test::WindowPixel(at.state.hwndPreview, 1, 1);
}

COLORREF DialogTest::OriginalPixel(const DialogFxHookCall& at) {
  return w16test::WindowPixel(at.state.hwndOriginal, 1, 1);
}

std::string DialogTest::Text(const DialogFxHookCall& at, int id) {
  return w16test::ControlText(at.hDlg, id);
}

}  // namespace dialogtest
