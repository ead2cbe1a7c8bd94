// Input and output files of the host.
#include "host/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace fxhost {
namespace {

// Reads whole input files under a size limit and replaces output files in one step. The public
// functions return false on failure, with a message that begins with the path, and Fail lets them
// do both in one statement. Reading looks at the path first and again at the opened file; writing
// goes to a temporary neighbour that is renamed at the end.
bool Fail(std::string& error, const std::string& message) {
  error = message;
  return false;
}

// Copies the text at once, because strerror may reuse its buffer.
std::string SystemError(int code) { return std::strerror(code); }

// The reason a path that is not a regular file is refused.
std::string NotAFile(const std::string& path, mode_t mode) {
  if (S_ISDIR(mode)) return path + ": is a folder, not a file";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return path + ": is a device, not a file";
  if (S_ISFIFO(mode)) return path + ": is a pipe, not a file";
  if (S_ISSOCK(mode)) return path + ": is a socket, not a file";
  return path + ": not a regular file";
}

// Writes all the bytes, resuming after short writes and interruptions.
bool WriteAll(int fd, const u8* bytes, size_t count) {
  while (count > 0) {
    // May take fewer bytes than offered: if 4 of 10 are taken, the next call starts at byte 4 with
    // 6 to go.
    const ssize_t n = ::write(fd, bytes, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

bool InspectInputFile(const std::string& path, int64_t& size, std::string& error) {
  struct stat st {};
  // Follows symbolic links, so a link to a regular file is accepted.
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return Fail(error, path + ": no such file");
    return Fail(error, path + ": cannot be read (" + SystemError(errno) + ")");
  }
  if (!S_ISREG(st.st_mode)) return Fail(error, NotAFile(path, st.st_mode));
  size = static_cast<int64_t>(st.st_size);
  return true;
}

bool ReadInputFile(const std::string& path, int64_t limit, std::vector<u8>& bytes,
                   std::string& error) {
  int64_t size = 0;
  if (!InspectInputFile(path, size, error)) return false;
  const std::string tooLarge = path + ": more than " + std::to_string(limit) +
                               " bytes, larger than any input the host reads";
  if (size > limit) return Fail(error, tooLarge);
  // Non-blocking, so that a pipe put in the file's place since the look above is not waited
  // on; the open file is looked at again before anything is read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Fail(error, path + ": cannot be read (" + SystemError(errno) + ")");
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return Fail(error, NotAFile(path, st.st_mode));
  }
  // At most one byte past the limit, to tell a file that grew meanwhile.
  bytes.clear();
  std::vector<u8> chunk(64 * 1024);
  bool failed = false;
  while (static_cast<int64_t>(bytes.size()) <= limit) {
    // With a limit of 100 the first read asks for 101 bytes. A file of exactly 100 then gets a
    // read of 1 that returns 0 and passes; one of 101 leaves the loop and is refused.
    const size_t want = static_cast<size_t>(
        std::min<int64_t>(static_cast<int64_t>(chunk.size()), limit + 1 - static_cast<int64_t>(bytes.size())));
    const ssize_t n = ::read(fd, chunk.data(), want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      failed = true;
      break;
    }
    if (n == 0) break;
    bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + n);
  }
  // Saved now, because close may change errno.
  const int readError = errno;
  ::close(fd);
  if (failed) return Fail(error, path + ": cannot be read (" + SystemError(readError) + ")");
  if (static_cast<int64_t>(bytes.size()) > limit) {
    bytes.clear();
    return Fail(error, tooLarge);
  }
  return true;
}

bool WriteFileReplacing(const std::string& path, const std::vector<u8>& bytes, std::string& error) {
  // The process id tells processes apart and this counter the calls within one, so writers running
  // at once use different temporary names.
  static std::atomic<unsigned> serial{0};
  const std::filesystem::path target(path);
  // The temporary file goes beside the target, because rename cannot cross file systems.
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
  const std::string temporary =
      (folder / ("." + target.filename().string() + ".partial-" + std::to_string(::getpid()) + "-" +
                 std::to_string(serial++)))
          .string();
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return Fail(error, path + ": cannot be written (" + SystemError(errno) + ")");
  // Flushed before the rename, so that the final name is not given to contents still waiting to
  // reach the disk.
  bool written = WriteAll(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0;
  int code = errno;
  // Closing can report a late write error; an earlier error keeps its own code.
  if (::close(fd) != 0 && written) {
    written = false;
    code = errno;
  }
  // Until this succeeds the old file is untouched, and any failure removes the temporary one.
  if (written && ::rename(temporary.c_str(), path.c_str()) != 0) {
    written = false;
    code = errno;
  }
  if (!written) {
    ::unlink(temporary.c_str());
    return Fail(error, path + ": cannot be written (" + SystemError(code) + ")");
  }
  return true;
}

}  // namespace fxhost
