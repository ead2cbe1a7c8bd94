// Clips: generated frames and frames read from BMP files.
#include "host/clip.h"

#include <algorithm>

#include "host/bmp.h"

namespace fxhost {
namespace {

// RGBQUAD stores blue first, so the order is turned round here: Rgb(255, 128, 0) becomes {0, 128,
// 255, 0}.
constexpr RGBQUAD Rgb(u8 r, u8 g, u8 b) { return RGBQUAD{b, g, r, 0}; }

// White, yellow, cyan, green, magenta, red, blue.
constexpr RGBQUAD kBars[] = {Rgb(255, 255, 255), Rgb(255, 255, 0), Rgb(0, 255, 255),
                             Rgb(0, 255, 0),     Rgb(255, 0, 255), Rgb(255, 0, 0),
                             Rgb(0, 0, 255)};
// Has to equal the number of entries in kBars, because Background uses it to work out the index.
constexpr int kBarCount = 7;
constexpr RGBQUAD kDisc = Rgb(255, 128, 0);

// v of 0 .. steps - 1 spread over 0 .. 255.
u8 Ramp(int64_t v, int64_t steps) { return steps <= 1 ? 0 : static_cast<u8>(v * 255 / (steps - 1)); }

// Splits the height into quarters. At 240 rows, 0 to 119 are bars, 120 to 179 grey and 180 to 239
// colour. As x stays below width, the bar index is at most 6.
RGBQUAD Background(int x, int y, int width, int height) {
  const int band = static_cast<int>(int64_t{y} * 4 / height);  // 0, 1: bars; 2: grey; 3: colour
  if (band < 2) return kBars[int64_t{x} * kBarCount / width];
  const u8 across = Ramp(x, width);
  if (band == 2) return Rgb(across, across, across);
  // The first row of the last quarter, three quarters of the height rounded up: for 10 rows it is
  // 8, the first y with y * 4 / 10 equal to 3. The vertical ramp therefore starts at exactly 0.
  const int top = static_cast<int>((int64_t{height} * 3 + 3) / 4);
  return Rgb(across, static_cast<u8>(255 - across), Ramp(y - top, height - top));
}

}  // namespace

Picture GenerateClipFrame(int width, int height, int index, int count) {
  Picture frame = MakePicture(width, height, 24);
  const int radius = std::max(1, std::min(width, height) / 8);
  // The centre's path, which keeps the disc inside the frame. At 320 x 240 the radius is 30 and
  // the travel 259, so the centre runs from 30 to 289 and the disc ends at column 319. Without
  // room or with a single frame it stays in the middle.
  const int travel = width - 1 - 2 * radius;
  const int cx = travel <= 0 || count <= 1
                     ? width / 2
                     : radius + static_cast<int>(int64_t{travel} * index / (count - 1));
  const int cy = height / 2;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int64_t dx = x - cx;
      const int64_t dy = y - cy;
      const bool inDisc = dx * dx + dy * dy <= int64_t{radius} * radius;
      PutPixel(frame, x, y, inDisc ? kDisc : Background(x, y, width, height));
    }
  }
  return frame;
}

// Stores no pictures: the empty frames list is what makes ClipFrame draw each frame on demand.
Clip GeneratedClip(int width, int height, int frameCount) {
  Clip clip;
  clip.width = width;
  clip.height = height;
  clip.frameCount = frameCount;
  return clip;
}

// Scales every file when both sizes are positive; otherwise the first file sets the size and the
// others must match it. On failure the clip keeps the frames read so far.
bool LoadClip(const std::vector<std::string>& paths, int width, int height, Clip& clip,
              std::string& error) {
  clip = Clip{};
  for (const std::string& path : paths) {
    Picture picture;
    if (!ReadBmpFile(path, picture, error)) return false;
    if (width > 0 && height > 0) {
      picture = ScaleNearest(picture, width, height);
    } else if (!clip.frames.empty() &&
               (picture.width != clip.width || picture.height != clip.height)) {
      error = path + ": " + std::to_string(picture.width) + " x " +
              std::to_string(picture.height) + ", but the clip's frames are " +
              std::to_string(clip.width) + " x " + std::to_string(clip.height) +
              " (give --size to scale them all)";
      return false;
    }
    clip.width = picture.width;
    clip.height = picture.height;
    clip.frames.push_back(std::move(picture));
  }
  clip.frameCount = static_cast<int>(clip.frames.size());
  return true;
}

// The index must lie from 0 to frameCount - 1. The result is a copy, so changing it leaves the
// clip as it was.
Picture ClipFrame(const Clip& clip, int index) {
  if (clip.frames.empty()) return GenerateClipFrame(clip.width, clip.height, index, clip.frameCount);
  return clip.frames[index];
}

}  // namespace fxhost
