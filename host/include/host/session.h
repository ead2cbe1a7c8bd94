// The host's side of a plug-in call: the callback that serves frames, masks, results and
// messages, the owner window and DrawDib handle, and the render and edit requests.
#pragma once

#include <string>
#include <vector>

#include "host/clip.h"
#include "host/frames.h"
#include "host/plugin.h"

namespace fxhost {

enum class MaskMode {
  Full,   // every byte 0xFF: the whole frame is rendered
  Files,  // one mask per frame (or one for every frame) from 8-bit grey BMP files
  None,   // "no mask": both pointers null, the plug-in passes the frame through
};

// What the callback serves and what it collected. The callback is a plain function, so one
// set of services is active at a time (SetActiveServices).
struct HostServices {
  const Clip* clip = nullptr;
  MaskMode maskMode = MaskMode::Full;
  std::vector<std::vector<u8>> masks;  // MaskMode::Files: width x height bytes, rows top first
  bool echoMessages = true;            // print messages to standard error

  // The request in progress.
  bool rendering = false;
  int renderIndex = 0;
  GlobalFrame held;  // the frame given for a null header; the host's
  int heldIndex = -1;
  std::vector<u8> maskBytes;
  size_t maskStart = 0;  // where the mask served begins in maskBytes
  BITMAPINFOHEADER maskHeader{};
  bool maskBytesFull = false;  // maskBytes holds the full mask of the clip's size

  // What the plug-in handed back.
  int resultCount = 0;
  Picture result;
  std::string resultError;  // a result that could not be taken
  std::vector<u8> spareResultBits;  // the previous result's storage, for the next to copy into

  std::vector<std::string> messages;  // every HostShowMessage text
  std::vector<std::string> warnings;  // requests the host refused
  std::vector<u16> calls;             // the callback's actions, in order
};

void SetActiveServices(HostServices* services);

// The host callback handed to plug-ins in the HostActionRecord. Actions other than 0, 1, 2
// and 7 are not served: the answer is -1.
i16 CALLBACK HostCallback(u16 action, u32 arg, void FAR* out, void FAR* in);

// Turns 8-bit grey mask pictures into mask bytes; each must have the clip's size.
bool MaskBytesFromPicture(const Picture& mask, int width, int height, std::vector<u8>& bytes,
                          std::string& error);

// The owner window and DrawDib handle of a host session, and the record that names them.
struct HostWindow {
  HWND owner = 0;
  u16 drawDib = 0;
  HostActionRecord record{};
};

bool OpenHostWindow(HostWindow& window, std::string& error);
void CloseHostWindow(HostWindow& window);

// The host's key buffer for one plug-in: paramDataSize bytes followed by guard bytes that show
// whether a plug-in wrote past the keys.
struct KeyBuffer {
  std::vector<u8> bytes;
  size_t size = 0;
};
KeyBuffer MakeKeyBuffer(const std::vector<u8>& keys);
std::vector<u8> Keys(const KeyBuffer& buffer);
bool GuardIntact(const KeyBuffer& buffer);

// The TV-standard word of ZQPLUGINACTION: 1 for 30 frames per second, 0 for 25.
u16 TvStandardWord(int framesPerSecond);

struct FrameOutcome {
  i16 status = 0;
  bool ok = false;
  std::string failure;  // why the frame failed
  // The failure is the host's own (it had no memory for the frame it serves), not the
  // plug-in's.
  bool hostLimit = false;
  double actionSeconds = 0;  // the render request alone: ZQPLUGINACTION from entry to return
};

// Renders frame `index` of the clip through ZQPLUGINACTION action 1; on success the result is
// in services.result.
FrameOutcome RenderFrame(const Plugin& plugin, HostWindow& window, HostServices& services,
                         KeyBuffer& keys, int index, int framesPerSecond);

// Runs an edit (action 0) or new (action 2) request; returns the plug-in's result.
i16 EditRequest(const Plugin& plugin, HostWindow& window, HostServices& services, KeyBuffer& keys,
                bool newKeys, int framesPerSecond);

}  // namespace fxhost
