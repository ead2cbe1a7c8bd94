// The host's keys of one use of an effect: the Start block followed by the End block, kept in a
// key file of exactly the plug-in's paramDataSize bytes.
#pragma once

#include <string>
#include <vector>

#include "win16/windows.h"

namespace fxhost {

// Reads a key file of exactly `size` bytes. A file of any other length is refused with a
// message giving both lengths, as is anything but a regular file; nothing past `size` bytes is
// read.
bool ReadKeyFile(const std::string& path, size_t size, std::vector<u8>& keys, std::string& error);

// Replaces the key file whole (WriteFileReplacing).
bool WriteKeyFile(const std::string& path, const std::vector<u8>& keys, std::string& error);

bool FileExists(const std::string& path);

// Hex bytes, 16 to a line, each line indented and led by its offset.
std::string HexDump(const u8* bytes, size_t count, const std::string& indent);

}  // namespace fxhost
