// The host side of every benchmark program: a callback that serves one generated frame and a
// full mask, the action record that names it, and the module started as the host starts it.
#pragma once

#include <vector>

#include "host/clip.h"
#include "host/frames.h"
#include "shell/shell.h"

struct BenchHost {
  fxhost::GlobalFrame source;
  std::vector<u8> mask;
};
inline BenchHost host;

inline i16 CALLBACK BenchCallback(u16 action, u32, void FAR* out, void FAR*) {
  switch (action) {
    case HostGetFrame:
      *static_cast<FrameRef*>(out) = host.source.ref;
      return 1;
    case HostGetMask: {
      auto* pair = static_cast<void**>(out);
      pair[0] = host.mask.data();
      pair[1] = host.mask.data();
      return 1;
    }
    default:
      return 1;
  }
}

inline u16 drawDib = 0;
inline HostActionRecord record{0, BenchCallback, &drawDib};

// Starts the module (once) and serves a generated frame of the given size with a full mask.
inline void LoadBenchFrame(int width, int height) {
  static bool started = false;
  if (!started) {
    LibMain(0, 1, 0, nullptr);
    started = true;
  }
  fxhost::FreeGlobalFrame(host.source);
  host.source = fxhost::PictureToGlobal(fxhost::GenerateClipFrame(width, height, 0, 1));
  host.mask.assign(static_cast<size_t>(width) * height, 0xFF);
}
