// Feeds the host's BMP reader arbitrary files: each must decode or give a clear error, never
// read outside the file, and a decoded picture must have the bytes its size promises.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/bmp.h"

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  const std::vector<u8> file(data, data + size);
  fxhost::Picture picture;
  std::string error;
  if (fxhost::DecodeBmp(file, picture, error)) {
    const size_t expected = size_t(fxhost::Stride(picture.width, picture.bitCount)) * picture.height;
    if (picture.bits.size() != expected) {
      std::fprintf(stderr, "decoded %zu bytes for a %d x %d x %d picture\n", picture.bits.size(),
                   picture.width, picture.height, picture.bitCount);
      std::abort();
    }
    // What decodes must encode and decode again to the same picture.
    fxhost::Picture again;
    if (!fxhost::DecodeBmp(fxhost::EncodeBmp(picture), again, error) || again.bits != picture.bits)
      std::abort();
  } else if (error.empty()) {
    std::fprintf(stderr, "a refused file without a message\n");
    std::abort();
  }
  return 0;
}
