// Key files.
#include "host/keys.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace fxhost {

// Moves a plug-in's key block between a byte vector and a raw binary file, and prints bytes as a
// hex listing. The file has no header or checksum, so its exact length is the one property that
// ReadKeyFile can check. Reading and writing report failure by returning false with a text in
// error that starts with the path.
bool FileExists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

bool ReadKeyFile(const std::string& path, size_t size, std::vector<u8>& keys, std::string& error) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    error = path + ": no such key file";
    return false;
  }
  // The size is taken through the error code overload, so a failure here becomes an error text and
  // not an exception.
  const auto length = std::filesystem::file_size(path, ec);
  if (ec) {
    error = path + ": cannot be read";
    return false;
  }
  // A shorter or a longer file is refused before keys is touched. For a size of 8 the text speaks
  // of 4 bytes each.
  if (length != size) {
    error = path + ": the key file holds " + std::to_string(length) + " bytes, but the plug-in's keys are " +
            std::to_string(size) + " bytes (Start then End, " + std::to_string(size / 2) +
            " bytes each)";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  keys.assign(size, 0);
  if (!in || !in.read(reinterpret_cast<char*>(keys.data()), static_cast<long>(size))) {
    error = path + ": cannot be read";
    return false;
  }
  return true;
}

bool WriteKeyFile(const std::string& path, const std::vector<u8>& keys, std::string& error) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (out) out.write(reinterpret_cast<const char*>(keys.data()), static_cast<long>(keys.size()));
  if (!out) {
    error = path + ": cannot be written";
    return false;
  }
  return true;
}

// Each line starts with the hex offset of its first byte: 18 bytes give "0000:" with 16 values and
// "0010:" with 2. A count of 0 gives an empty string.
std::string HexDump(const u8* bytes, size_t count, const std::string& indent) {
  std::string text;
  char buffer[24];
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
