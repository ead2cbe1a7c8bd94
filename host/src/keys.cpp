// Key files.
#include "host/keys.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "host/files.h"

namespace fxhost {

// Reads and writes a plug-in's keys as bare bytes, and prints bytes as hex. A key file carries
// nothing that describes it, so its exact length is the one test of fit. A path that cannot be
// examined counts as absent, since the error code takes the place of an exception.
bool FileExists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

bool ReadKeyFile(const std::string& path, size_t size, std::vector<u8>& keys, std::string& error) {
  int64_t length = 0;
  if (!InspectInputFile(path, length, error)) return false;
  if (length != static_cast<int64_t>(size)) {
    error = path + ": the key file holds " + std::to_string(length) + " bytes, but the plug-in's keys are " +
            std::to_string(size) + " bytes (Start then End, " + std::to_string(size / 2) +
            " bytes each)";
    return false;
  }
  if (!ReadInputFile(path, static_cast<int64_t>(size), keys, error)) return false;
  // The length was measured before the read, so it is tested again on what arrived.
  if (keys.size() != size) {
    error = path + ": changed while it was read";
    return false;
  }
  return true;
}

bool WriteKeyFile(const std::string& path, const std::vector<u8>& keys, std::string& error) {
  return WriteFileReplacing(path, keys, error);
}

std::string HexDump(const u8* bytes, size_t count, const std::string& indent) {
  std::string text;
  char buffer[24];
  // Each row starts with its offset in hex: 20 bytes give row 0000 with 16 values and row 0010
  // with 4.
  for (size_t line = 0; line < count; line += 16) {
    std::snprintf(buffer, sizeof buffer, "%04zx:", line);
    text += indent + buffer;
    for (size_t i = line; i < count && i < line + 16; ++i) {
      std::snprintf(buffer, sizeof buffer, " %02x", bytes[i]);
      text += buffer;
    }
    text += '\n';
  }
  return text;
}

}  // namespace fxhost
