// Key files: exactly the plug-in's key size, Start then End.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "host/keys.h"

namespace {

// Checks that key files are read back byte for byte or refused with a message that says why, and
// that bytes print as a hex dump. The tests work on real files in the temporary folder, named by
// process id and a name per use, so that parallel runs do not collide. Each test that writes such
// a file removes it at its end.
std::string TempPath(const std::string& name) {
  return (std::filesystem::temp_directory_path() /
          ("fxhost_keys_" + std::to_string(::getpid()) + "_" + name))
      .string();
}

// Byte i holds i + 1, so 14 bytes read as 1 to 14 and a shifted or swapped read shows up.
void WriteBytes(const std::string& path, size_t count) {
  std::ofstream out(path, std::ios::binary);
  for (size_t i = 0; i < count; ++i) out.put(static_cast<char>(i + 1));
}

TEST(KeyFile, OnlyTheExactSizeIsRead) {
  const std::string path = TempPath("sizes");
  // Empty, far too short, one byte either side of 14, and exactly double.
  for (size_t size : {0u, 1u, 13u, 15u, 28u}) {
    WriteBytes(path, size);
    std::vector<u8> keys = {9, 9};
    std::string error;
    EXPECT_FALSE(fxhost::ReadKeyFile(path, 14, keys, error)) << size;
    EXPECT_NE(error.find("holds " + std::to_string(size) + " bytes"), std::string::npos) << error;
    EXPECT_NE(error.find("14 bytes (Start then End, 7 bytes each)"), std::string::npos) << error;
  }
  // Opening for output truncates, so nothing stays of the 28 bytes from the loop's last turn.
  WriteBytes(path, 14);
  std::vector<u8> keys;
  std::string error;
  ASSERT_TRUE(fxhost::ReadKeyFile(path, 14, keys, error)) << error;
  EXPECT_EQ(keys, (std::vector<u8>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}));
  std::filesystem::remove(path);
}

TEST(KeyFile, MissingFilesAndFoldersAreRefused) {
  std::vector<u8> keys;
  std::string error;
  EXPECT_FALSE(fxhost::ReadKeyFile(TempPath("missing"), 4, keys, error));
  EXPECT_NE(error.find("no such file"), std::string::npos) << error;
  EXPECT_FALSE(fxhost::ReadKeyFile(std::filesystem::temp_directory_path().string(), 4, keys, error));
  EXPECT_NE(error.find("is a folder, not a file"), std::string::npos) << error;
  // /dev/zero never ends: reading it to its end would hang instead of failing.
  EXPECT_FALSE(fxhost::ReadKeyFile("/dev/zero", 4, keys, error));
  EXPECT_NE(error.find("is a device, not a file"), std::string::npos) << error;
}

TEST(KeyFile, WrittenKeysReadBack) {
  const std::string path = TempPath("round");
  const std::vector<u8> keys = {0, 255, 7, 8};
  std::string error;
  ASSERT_TRUE(fxhost::WriteKeyFile(path, keys, error)) << error;
  std::vector<u8> back;
  ASSERT_TRUE(fxhost::ReadKeyFile(path, 4, back, error)) << error;
  EXPECT_EQ(back, keys);
  std::filesystem::remove(path);
  EXPECT_FALSE(fxhost::WriteKeyFile("/nonexistent/dir/keys", keys, error));
}

TEST(HexDump, SixteenBytesALineWithOffsets) {
  std::vector<u8> bytes(18);
  // The cast wraps at 256: bytes 16 and 17 become 00 and 10, on a second line at offset 0x10.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<u8>(i * 16);
  EXPECT_EQ(fxhost::HexDump(bytes.data(), bytes.size(), "  "),
            "  0000: 00 10 20 30 40 50 60 70 80 90 a0 b0 c0 d0 e0 f0\n"
            "  0010: 00 10\n");
}

}  // namespace
