// The interpolation routine of effects whose 2-byte block is never animated: every frame takes
// the Start key's word.
#include <cstring>

#include "shell/shell.h"

void FAR* CALLBACK CopyStartKey(void FAR* out, u32, u32) {
  const u8* start = startShown == 1 ? editedParams : otherParams;
  std::memcpy(out, start, sizeof(u16));
  return out;
}
