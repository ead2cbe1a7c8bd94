// The clips the host renders: a sequence of BMP files, or a generated clip of colour bars,
// gradients and a moving disc.
#pragma once

#include <string>
#include <vector>

#include "host/picture.h"

namespace fxhost {

// Frame `index` of a generated clip of `count` frames, 24 bits: colour bars in the top half,
// a grey ramp below them, a colour gradient in the bottom quarter, and a disc that crosses the
// picture from left to right over the clip. The same arguments always give the same bytes.
Picture GenerateClipFrame(int width, int height, int index, int count);

struct Clip {
  int width = 0;
  int height = 0;
  int frameCount = 0;
  std::vector<Picture> frames;  // empty: the generated clip
};

Clip GeneratedClip(int width, int height, int frameCount);

// Reads the files as the frames of a clip. With a size (width and height above 0) every frame
// is scaled to it; without one, all frames must have the first one's size.
bool LoadClip(const std::vector<std::string>& paths, int width, int height, Clip& clip,
              std::string& error);

// Frame i as the host hands it to a plug-in: 8-bit frames keep their depth and colour table,
// every other frame is 24 bits.
Picture ClipFrame(const Clip& clip, int index);

}  // namespace fxhost
