// Frames as they cross to a plug-in: device-independent bitmaps in movable global blocks, the
// 40-byte header directly followed by the colour table (8-bit frames) and the pixels.
#pragma once

#include <string>

#include "host/picture.h"
#include "shell/plugin_abi.h"

namespace fxhost {

// A frame in a global block, locked; ref points at its header and bits.
struct GlobalFrame {
  HGLOBAL handle = 0;
  FrameRef ref{};
};

// The picture as one movable global block; handle 0 when there is no memory.
GlobalFrame PictureToGlobal(const Picture& picture);

// Unlocks and frees a block of PictureToGlobal (one the host kept).
void FreeGlobalFrame(GlobalFrame& frame);

// Whether a plug-in's requested header can be served: biSize 40, positive width and height
// within the host's limits, 1 plane, 16, 24 or 32 bits, BI_RGB.
bool CheckFrameRequest(const BITMAPINFOHEADER& request, std::string& error);

// The frame scaled (nearest neighbour) to the request's width and height and converted to its
// depth, as one global block that the plug-in frees. The request must pass CheckFrameRequest.
GlobalFrame RequestedFrame(const Picture& frame, const BITMAPINFOHEADER& request);

// Copies a frame a plug-in hands back. The header and sizes are checked first, and when the
// header lies in a global block the colour table and pixels must lie inside that block. The
// pixels are copied once, into out's own byte storage when that already has their size.
bool PictureFromFrame(const FrameRef& frame, Picture& out, std::string& error);

}  // namespace fxhost
