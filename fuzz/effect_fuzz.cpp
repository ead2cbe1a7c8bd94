// Feeds one effect arbitrary stored keys, frame index and count, picture size and pixels
// through the render pipeline, with and without a host mask. Any crash, sanitizer report or
// leaked global block fails.
//
// Input: 2 x block size key bytes, a flags byte (bit 0: Start key shown; bit 1: a dialog is
// open, so no mask; bit 2: a mask from the input), frame index and count (4 bytes each), width
// and height (1 byte each, 1..128 pixels), then pixel bytes repeated over the picture.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "shell/shell.h"
#include "win16/testing.h"

namespace {

struct Reader {
  const u8* data;
  size_t size;
  size_t pos = 0;
  u8 Byte() { return pos < size ? data[pos++] : 0; }
  u32 Word32() {
    u32 v = 0;
    for (int k = 0; k < 4; ++k) v |= u32{Byte()} << (8 * k);
    return v;
  }
};

std::vector<u8> mask;
bool maskGiven = false;

i16 CALLBACK FuzzCallback(u16 action, u32, void FAR* out, void FAR*) {
  if (action == HostGetMask) {
    auto* pair = static_cast<void**>(out);
    pair[0] = pair[1] = maskGiven ? mask.data() : nullptr;
  }
  return 1;
}

u16 drawDib = 0;
HostActionRecord record{0, FuzzCallback, &drawDib};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  static bool started = (LibMain(0, 1, 0, nullptr), true);
  (void)started;
  Reader in{data, size};
  const u16 block = ThisPlugin().blockSize;
  std::vector<u8> keys(2u * block);
  for (auto& b : keys) b = in.Byte();
  const u8 flags = in.Byte();
  const u32 frame = in.Word32();
  const u32 count = in.Word32();
  const int width = 1 + in.Byte() % 128;
  const int height = 1 + in.Byte() % 128;

  BITMAPINFOHEADER header{};
  header.biSize = sizeof header;
  header.biWidth = width;
  header.biHeight = height;
  header.biPlanes = 1;
  header.biBitCount = 24;
  const size_t bytes = size_t((width * 3 + 3) / 4 * 4) * height;
  std::vector<u8> src(bytes), dst(bytes);
  const size_t rest = size - std::min(size, in.pos);
  for (size_t k = 0; k < bytes; ++k) src[k] = rest ? data[in.pos + k % rest] : u8(k * 7);
  maskGiven = (flags & 4) != 0;
  mask.assign(size_t(width) * height, 0xFF);
  for (size_t k = 0; k < mask.size() && rest; ++k) mask[k] = data[in.pos + (k * 3) % rest];

  // Action 3 fills and registers the shell context and does nothing else.
  ZQPLUGINACTION(0, 0, 0, 3, 0, 0, 0, count, frame, 0, keys.data(), &record);
  std::memcpy(editedParams, keys.data(), block);
  std::memcpy(otherParams, keys.data() + block, block);
  startShown = flags & 1;
  dialogState.dialogOpen = (flags & 2) ? 1 : 0;

  const long before = w16test::LiveGlobalBlocks();
  const ShellContext* shell = Shell();
  ApplyEffectToImage(&header, src.data(), &header, dst.data(), frame, count, shell->paramSize,
                     pluginInfo.depthFlags, shell->interpolate, shell->render);
  if (w16test::LiveGlobalBlocks() != before) {
    std::fprintf(stderr, "a render left global blocks allocated\n");
    std::abort();
  }
  dialogState.dialogOpen = 0;
  return 0;
}
