// BMP files: reading 8-, 16-, 24- and 32-bit files (bottom-up or top-down, uncompressed or with
// bit-field masks) and writing pictures back out.
#pragma once

#include <string>
#include <vector>

#include "host/picture.h"

namespace fxhost {

// Decodes a BMP file held in memory. 8-bit files keep their indexes and colour table (padded
// to 256 entries); 16-, 24- and 32-bit files come out as 24-bit pictures. Every size and offset
// is checked against the file's length: a malformed file gives false and a message in error.
bool DecodeBmp(const std::vector<u8>& file, Picture& out, std::string& error);

// Reads and decodes a file (a regular file of at most kMaxInputFileBytes); the message names
// the file.
bool ReadBmpFile(const std::string& path, Picture& out, std::string& error);

// Encodes a picture at its own depth (8 bits with its colour table, 16, 24 or 32 bits).
std::vector<u8> EncodeBmp(const Picture& picture);

// Replaces the file whole (WriteFileReplacing).
bool WriteBmpFile(const std::string& path, const Picture& picture, std::string& error);

// Reads a whole regular file of at most kMaxInputFileBytes; false otherwise.
bool ReadWholeFile(const std::string& path, std::vector<u8>& bytes);

}  // namespace fxhost
