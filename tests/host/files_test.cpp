// Input and output files of the host: what is not a regular file is refused before it is
// opened, no input is read past its limit, and an output replaces its target whole or not at
// all.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>

#include "host/files.h"

namespace {

namespace fs = std::filesystem;

class HostFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("fxhost_files_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  void WriteBytes(const std::string& name, const std::vector<u8>& bytes) {
    std::ofstream(Path(name), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
  }

  std::vector<u8> Contents(const std::string& name) {
    std::ifstream in(Path(name), std::ios::binary);
    return std::vector<u8>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // The names in the folder: a failed write leaves no partial file behind.
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir_;
};

TEST_F(HostFiles, WhatIsNotARegularFileIsRefusedWithItsKind) {
  fs::create_directory(Path("folder"));
  ASSERT_EQ(::mkfifo(Path("pipe").c_str(), 0600), 0);
  fs::create_symlink(Path("folder"), Path("link_to_folder"));
  struct Case {
    std::string path;
    std::string reason;
  };
  const Case cases[] = {
      {Path("folder"), ": is a folder, not a file"},
      {Path("link_to_folder"), ": is a folder, not a file"},
      {"/dev/zero", ": is a device, not a file"},
      {Path("pipe"), ": is a pipe, not a file"},  // refused without waiting for a writer
      {Path("missing"), ": no such file"},
      {Path("missing/below"), ": no such file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    int64_t size = -1;
    std::string error;
    EXPECT_FALSE(fxhost::InspectInputFile(c.path, size, error));
    EXPECT_EQ(error, c.path + c.reason);
    std::vector<u8> bytes = {1};
    error.clear();
    EXPECT_FALSE(fxhost::ReadInputFile(c.path, 1000, bytes, error));
    EXPECT_EQ(error, c.path + c.reason);
  }
}

TEST_F(HostFiles, InputsAreReadUpToTheirLimit) {
  WriteBytes("data", std::vector<u8>(100, 7));
  fs::create_symlink(Path("data"), Path("link"));
  for (const char* name : {"data", "link"}) {
    std::vector<u8> bytes;
    std::string error;
    ASSERT_TRUE(fxhost::ReadInputFile(Path(name), 100, bytes, error)) << error;
    EXPECT_EQ(bytes, std::vector<u8>(100, 7));
    EXPECT_FALSE(fxhost::ReadInputFile(Path(name), 99, bytes, error));
    EXPECT_EQ(error, Path(name) + ": more than 99 bytes, larger than any input the host reads");
  }
  WriteBytes("empty", {});
  std::vector<u8> bytes = {1};
  std::string error;
  ASSERT_TRUE(fxhost::ReadInputFile(Path("empty"), 0, bytes, error)) << error;
  EXPECT_TRUE(bytes.empty());
}

TEST_F(HostFiles, OutputReplacesItsTargetWhole) {
  std::string error;
  WriteBytes("frame.bmp", std::vector<u8>(50, 1));
  ASSERT_TRUE(fxhost::WriteFileReplacing(Path("frame.bmp"), std::vector<u8>(20, 2), error)) << error;
  EXPECT_EQ(Contents("frame.bmp"), std::vector<u8>(20, 2));
  ASSERT_TRUE(fxhost::WriteFileReplacing(Path("new.bmp"), {3, 4}, error)) << error;
  EXPECT_EQ(Contents("new.bmp"), (std::vector<u8>{3, 4}));
  EXPECT_EQ(Names(), (std::vector<std::string>{"frame.bmp", "new.bmp"}));

  // A target that is a folder, and a folder that does not exist.
  fs::create_directory(Path("taken"));
  EXPECT_FALSE(fxhost::WriteFileReplacing(Path("taken"), {5}, error));
  EXPECT_EQ(error.rfind(Path("taken") + ": cannot be written", 0), 0u) << error;
  EXPECT_TRUE(fs::is_directory(Path("taken")));
  EXPECT_FALSE(fxhost::WriteFileReplacing(Path("nowhere/frame.bmp"), {5}, error));
  EXPECT_EQ(Names(), (std::vector<std::string>{"frame.bmp", "new.bmp", "taken"}));
}

// A write that fails part way (here at a file-size limit, as a full disk would) leaves the
// good file it was to replace as it was.
TEST_F(HostFiles, FailedWriteLeavesTheOldFile) {
  WriteBytes("keys", std::vector<u8>(14, 9));
  const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  rlimit tight = old;
  tight.rlim_cur = 8;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tight), 0);
  std::string error;
  const bool written = fxhost::WriteFileReplacing(Path("keys"), std::vector<u8>(100, 1), error);
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, previousHandler);

  EXPECT_FALSE(written);
  EXPECT_EQ(error.rfind(Path("keys") + ": cannot be written", 0), 0u) << error;
  EXPECT_EQ(Contents("keys"), std::vector<u8>(14, 9));
  EXPECT_EQ(Names(), std::vector<std::string>{"keys"});
}

}  // namespace
