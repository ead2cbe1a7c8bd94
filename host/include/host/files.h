// Files the host reads and writes. Inputs are outside data: only regular files are read, and
// never more of them than the host would use. Outputs replace their target whole or not at all.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/picture.h"

namespace fxhost {

// The most the host reads of any input file: the largest pixel array it accepts and room for
// the headers, bit-field masks and colour table in front of it.
constexpr int64_t kMaxInputFileBytes = kMaxPictureBytes + 64 * 1024;

// Whether the path names a regular file (symbolic links followed), and its size. A missing
// path, a folder, a device, a pipe or a socket gives false and a one-line reason naming it.
bool InspectInputFile(const std::string& path, int64_t& size, std::string& error);

// Reads a whole regular file of at most `limit` bytes; a longer one is refused without reading
// past the limit. Nothing is opened before the path is known to be a regular file.
bool ReadInputFile(const std::string& path, int64_t limit, std::vector<u8>& bytes,
                   std::string& error);

// Writes the bytes to a new file in the target's folder and renames it over the target, so a
// failed write (a full disk, an unwritable folder) leaves an existing target as it was and no
// partial file behind.
bool WriteFileReplacing(const std::string& path, const std::vector<u8>& bytes, std::string& error);

}  // namespace fxhost
