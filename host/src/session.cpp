// The host callback and the two requests the host makes of a plug-in: render a frame, edit the
// keys.
#include "host/session.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "host/frame_copy.h"

namespace fxhost {
namespace {

// Runs one request at a time against a plug-in and answers the calls it makes meanwhile.
// RenderFrame and EditRequest clear what the last request left, set this pointer and call the
// plug-in, whose calls arrive in HostCallback and go on to the Serve functions. Those share one
// HostServices, which lends out frames and masks and collects the result and messages. RenderFrame
// then judges the outcome from that record, the status and the key guard. The pointer is a plain
// global, so requests must not overlap.
HostServices* active = nullptr;

// MakeKeyBuffer puts these bytes after the keys and GuardIntact looks for changes in them, which
// is how a write past the end is noticed.
constexpr size_t kKeyGuardBytes = 64;
constexpr u8 kKeyGuard = 0x5A;
constexpr size_t kMessageLimit = 128;  // 127 characters and the NUL
// The answer to an action the host does not serve (a failure, as every result below 1 is).
constexpr i16 kNotServed = -1;

void Warn(HostServices& s, const std::string& text) {
  s.warnings.push_back(text);
  std::fprintf(stderr, "fxhost: %s\n", text.c_str());
}

// The clip frame a HostGetFrame request names: the frame being rendered, or during an edit the
// frame number itself (the edit's frame base is 0).
bool FrameNumber(HostServices& s, u32 arg, int& index) {
  if (s.rendering) {
    index = s.renderIndex;
    return true;
  }
  // `arg` is unsigned, so this one test leaves 0 to frameCount - 1 and the cast below keeps the
  // value.
  if (arg >= static_cast<u32>(s.clip->frameCount)) {
    Warn(s, "refused a request for frame " + std::to_string(arg) + " of a clip of " +
                std::to_string(s.clip->frameCount));
    return false;
  }
  index = static_cast<int>(arg);
  return true;
}

// The clip's frame in a global block: a frame read from a file is copied once, straight from
// the clip; a generated frame is made and then copied.
GlobalFrame ClipFrameToGlobal(const Clip& clip, int index) {
  if (!clip.frames.empty()) return PictureToGlobal(clip.frames[static_cast<size_t>(index)]);
  return PictureToGlobal(ClipFrame(clip, index));
}

// Who owns the block depends on `in`. With a request header the plug-in gets a new block of its
// own; without one it borrows `held`, which the host frees.
i16 ServeGetFrame(HostServices& s, u32 arg, void* out, void* in) {
  if (!out) return 0;
  int index = 0;
  if (!FrameNumber(s, arg, index)) return 0;
  FrameRef& ref = *static_cast<FrameRef*>(out);
  if (in) {
    BITMAPINFOHEADER request;
    std::memcpy(&request, in, sizeof request);
    std::string error;
    if (!CheckFrameRequest(request, error)) {
      Warn(s, "refused a frame request: " + error);
      return 0;
    }
    GlobalFrame frame = s.clip->frames.empty()
                            ? RequestedFrame(ClipFrame(*s.clip, index), request)
                            : RequestedFrame(s.clip->frames[static_cast<size_t>(index)], request);
    if (!frame.handle) return 0;
    ref = frame.ref;  // the plug-in frees the block
    return 1;
  }
  // In a render RenderFrame has filled `held` already. In an edit it is made on demand: requests
  // for frames 5, 5 and 7 build two blocks, and the third request frees the block of frame 5,
  // ending the pointers given out for it.
  if (!s.rendering && s.heldIndex != index) {
    FreeGlobalFrame(s.held);
    s.held = ClipFrameToGlobal(*s.clip, index);
    // A failed allocation leaves -1, which no frame number equals, so the next request tries
    // again.
    s.heldIndex = s.held.handle ? index : -1;
  }
  if (!s.held.handle) return 0;
  ref = s.held.ref;
  return 1;
}

i16 ServeGetMask(HostServices& s, void* out) {
  if (!out) return 0;
  void** pair = static_cast<void**>(out);
  pair[0] = pair[1] = nullptr;
  // Success with both pointers null tells the plug-in that there is no mask, while 0 is a failed
  // call.
  if (!s.rendering || s.maskMode == MaskMode::None) return 1;
  const Clip& clip = *s.clip;
  const size_t bytes = static_cast<size_t>(clip.width) * clip.height;
  if (s.maskMode == MaskMode::Full) {
    // Filled once for the clip's size and served again to every frame after, from a large-page
    // boundary: every render reads it whole.
    if (!s.maskBytesFull || s.maskHeader.biSizeImage != bytes) {
      const size_t room = RoundUpToLargePage(bytes);
      // The spare large page lets the start move up to a boundary. That skips at most
      // kLargePageBytes - 1 bytes, so `room` bytes still fit after it.
      s.maskBytes.assign(room + kLargePageBytes, 0);
      const uintptr_t at = reinterpret_cast<uintptr_t>(s.maskBytes.data());
      s.maskStart = static_cast<size_t>(RoundUpToLargePage(at) - at);
      std::fill_n(s.maskBytes.begin() + static_cast<long>(s.maskStart), bytes, u8{0xFF});
      PreferLargePages(s.maskBytes.data() + s.maskStart, room);
    }
    s.maskBytesFull = true;
  } else {
    // The last mask repeats: with 3 masks, frame 5 uses mask 2. There must be at least one mask
    // here.
    s.maskBytes = s.masks[std::min<size_t>(s.renderIndex, s.masks.size() - 1)];
    s.maskStart = 0;
    s.maskBytesFull = false;
  }
  // Rewritten only now, because the test for a reusable full mask compares against the size in the
  // previous header.
  s.maskHeader = BITMAPINFOHEADER{};
  s.maskHeader.biSize = sizeof(BITMAPINFOHEADER);
  s.maskHeader.biWidth = clip.width;
  s.maskHeader.biHeight = clip.height;
  s.maskHeader.biPlanes = 1;
  s.maskHeader.biBitCount = 8;
  s.maskHeader.biSizeImage = static_cast<DWORD>(bytes);
  pair[0] = &s.maskHeader;
  pair[1] = s.maskBytes.data() + s.maskStart;
  return 1;
}

i16 ServePutFrame(HostServices& s, void* out) {
  if (!s.rendering) {
    Warn(s, "ignored a frame handed back outside a render");
    return 0;
  }
  // Counted before any check, so a refused frame is reported as refused and not as missing.
  ++s.resultCount;
  if (!out) {
    s.resultError = "a null frame reference";
    return 0;
  }
  // The plug-in frees the block right after the call: copy it now, into the storage of the
  // previous result when it has the size.
  s.result.bits = std::move(s.spareResultBits);
  // A refusal leaves the pixel storage unused in `result`, so it goes back to the spare for the
  // next frame.
  if (!PictureFromFrame(*static_cast<const FrameRef*>(out), s.result, s.resultError)) {
    s.spareResultBits = std::move(s.result.bits);
    s.result = Picture{};
    return 0;
  }
  s.resultError.clear();
  return 1;
}

i16 ServeShowMessage(HostServices& s, const void* out) {
  if (!out) return 0;
  const char* text = static_cast<const char*>(out);
  // Reading stops after 127 characters even when no NUL has come, and a longer text is cut there.
  s.messages.emplace_back(text, strnlen(text, kMessageLimit - 1));
  if (s.echoMessages) std::fprintf(stderr, "plug-in: %s\n", s.messages.back().c_str());
  return 1;
}

// Messages, warnings and the call list are kept across requests. The old result gives its pixel
// storage to the spare, so `result` must be taken before the next request starts.
void ResetRequest(HostServices& s) {
  FreeGlobalFrame(s.held);
  s.heldIndex = -1;
  s.resultCount = 0;
  s.spareResultBits = std::move(s.result.bits);
  s.result = Picture{};
  s.resultError.clear();
}

// The plug-in works on the key bytes in place, so its edits are in `keys` when the call returns.
i16 CallAction(const Plugin& plugin, HostWindow& window, KeyBuffer& keys, u16 action,
               int framesPerSecond, u32 frameCount, u32 frameBase) {
  window.record.callback = HostCallback;
  window.record.drawDibRef = &window.drawDib;
  return plugin.action(0, 0, window.owner, action, 0, TvStandardWord(framesPerSecond), 0,
                       frameCount, frameBase, 0, keys.bytes.data(), &window.record);
}

}  // namespace

void SetActiveServices(HostServices* services) { active = services; }

i16 CALLBACK HostCallback(u16 action, u32 arg, void FAR* out, void FAR* in) {
  if (!active || !active->clip) return 0;
  HostServices& s = *active;
  // Recorded before the dispatch, so actions the host does not serve are listed too.
  s.calls.push_back(action);
  switch (action) {
    case HostGetFrame:
      return ServeGetFrame(s, arg, out, in);
    case HostGetMask:
      return ServeGetMask(s, out);
    case HostPutFrame:
      return ServePutFrame(s, out);
    case HostShowMessage:
      return ServeShowMessage(s, out);
    default:
      return kNotServed;
  }
}

bool MaskBytesFromPicture(const Picture& mask, int width, int height, std::vector<u8>& bytes,
                          std::string& error) {
  if (mask.bitCount != 8) {
    error = "a mask must be an 8-bit grey BMP";
    return false;
  }
  if (mask.width != width || mask.height != height) {
    error = "the mask is " + std::to_string(mask.width) + " x " + std::to_string(mask.height) +
            ", the clip " + std::to_string(width) + " x " + std::to_string(height);
    return false;
  }
  // Rows are packed with no padding, as ServeGetMask counts them: a 5 x 2 mask is 10 bytes, where
  // DIB rows would take 16.
  bytes.resize(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const RGBQUAD c = PixelAt(mask, x, y);
      // The average is rounded down, so 10, 10, 11 gives 31 / 3 = 10. A true grey keeps its value.
      bytes[static_cast<size_t>(y) * width + x] =
          static_cast<u8>((c.rgbRed + c.rgbGreen + c.rgbBlue) / 3);
    }
  }
  return true;
}

KeyBuffer MakeKeyBuffer(const std::vector<u8>& keys) {
  KeyBuffer buffer;
  buffer.size = keys.size();
  buffer.bytes = keys;
  // `size` still counts the keys alone: 20 bytes of keys make a buffer of 84.
  buffer.bytes.resize(keys.size() + kKeyGuardBytes, kKeyGuard);
  return buffer;
}

std::vector<u8> Keys(const KeyBuffer& buffer) {
  return std::vector<u8>(buffer.bytes.begin(), buffer.bytes.begin() + static_cast<long>(buffer.size));
}

bool GuardIntact(const KeyBuffer& buffer) {
  return std::all_of(buffer.bytes.begin() + static_cast<long>(buffer.size), buffer.bytes.end(),
                     [](u8 b) { return b == kKeyGuard; });
}

u16 TvStandardWord(int framesPerSecond) { return framesPerSecond == 30 ? 1 : 0; }

// `index` must be a frame of the clip, as it is not checked here. The frame's block is made before
// the clock starts, so actionSeconds covers the plug-in's call and the callbacks within it.
FrameOutcome RenderFrame(const Plugin& plugin, HostWindow& window, HostServices& services,
                         KeyBuffer& keys, int index, int framesPerSecond) {
  FrameOutcome outcome;
  ResetRequest(services);
  services.rendering = true;
  services.renderIndex = index;
  services.held = ClipFrameToGlobal(*services.clip, index);
  if (!services.held.handle) {
    services.rendering = false;
    outcome.failure = "the host has no memory for the frame";
    // hostLimit tells the caller that the host ran short and that the plug-in was never called.
    outcome.hostLimit = true;
    return outcome;
  }
  const size_t messagesBefore = services.messages.size();
  SetActiveServices(&services);
  const auto entry = std::chrono::steady_clock::now();
  outcome.status = CallAction(plugin, window, keys, PluginActionRender, framesPerSecond,
                              static_cast<u32>(services.clip->frameCount), static_cast<u32>(index));
  outcome.actionSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - entry).count();
  // From here a late callback finds no services and gets 0.
  SetActiveServices(nullptr);
  services.rendering = false;
  FreeGlobalFrame(services.held);

  // The first match names the failure, so an overrun of the keys outranks everything else. A
  // message counts as a refusal only if it came during this call and the status is not 1 or no
  // frame came back; a message beside a good frame is no failure.
  if (!GuardIntact(keys))
    outcome.failure = "the plug-in wrote past the " + std::to_string(keys.size) + " bytes of its keys";
  else if ((outcome.status != 1 || services.resultCount == 0) &&
           services.messages.size() > messagesBefore)
    outcome.failure = "the plug-in refused it: " + services.messages.back();
  else if (outcome.status != 1)
    outcome.failure = "the plug-in returned " + std::to_string(outcome.status);
  else if (services.resultCount == 0)
    outcome.failure = "the plug-in handed back no frame";
  else if (!services.resultError.empty())
    outcome.failure = "the frame handed back was refused: " + services.resultError;
  else if (services.resultCount > 1)
    outcome.failure = "the plug-in handed back " + std::to_string(services.resultCount) + " frames";
  outcome.ok = outcome.failure.empty();
  return outcome;
}

i16 EditRequest(const Plugin& plugin, HostWindow& window, HostServices& services, KeyBuffer& keys,
                bool newKeys, int framesPerSecond) {
  ResetRequest(services);
  // With this off, FrameNumber takes the frame from the plug-in's argument, and `held` stays empty
  // until a frame is asked for.
  services.rendering = false;
  SetActiveServices(&services);
  const i16 status = CallAction(plugin, window, keys, newKeys ? PluginActionNew : PluginActionEdit,
                                framesPerSecond, static_cast<u32>(services.clip->frameCount), 0);
  SetActiveServices(nullptr);
  FreeGlobalFrame(services.held);
  services.heldIndex = -1;
  return status;
}

}  // namespace fxhost
