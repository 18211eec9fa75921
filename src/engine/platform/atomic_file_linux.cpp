#include "engine/platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "engine/platform/private_directory_linux.h"
#include "engine/platform/unique_fd.h"

namespace yunfan {
namespace {

bool WriteAll(int fd, std::string_view contents) {
  while (!contents.empty()) {
    const ssize_t written = ::write(fd, contents.data(), contents.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    contents.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// A rename is durable only once the directory entry that records it is on disk.
bool SyncDirectoryOf(const std::filesystem::path& path) {
  std::filesystem::path directory = path.parent_path();
  if (directory.empty()) directory = ".";
  UniqueFd fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return false;
  // Some file systems cannot sync a directory at all; the rename is then as durable as it gets.
  return ::fsync(fd.get()) == 0 || errno == EINVAL;
}

}  // namespace

bool ReplaceFileAtomically(const std::filesystem::path& target, std::string_view contents) {
  std::filesystem::path temporary = target;
  temporary += ".tmp";
  // The journal records the user's own proxy settings, which are nobody else's business.
  UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW,
                     kPrivateFileMode));
  if (!fd.valid()) return false;
  if (!WriteAll(fd.get(), contents) || ::fsync(fd.get()) != 0 || !fd.Close()) return false;
  if (::rename(temporary.c_str(), target.c_str()) != 0) return false;
  return SyncDirectoryOf(target);
}

JournalStorage::ReadResult ReadSmallFile(const std::filesystem::path& path, std::size_t max_size) {
  using Status = JournalStorage::ReadStatus;
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.valid()) {
    const bool not_found = errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG;
    return {.status = not_found ? Status::kNotFound : Status::kFailed, .contents = {}};
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return {.status = Status::kFailed, .contents = {}};
  if (!S_ISREG(info.st_mode) || static_cast<std::uintmax_t>(info.st_size) > max_size) {
    return {.status = Status::kTooLarge, .contents = {}};
  }
  // Read to the end rather than trusting the size, so a file that grew meanwhile is still caught.
  std::string contents;
  char buffer[4096];
  for (;;) {
    const ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
    if (count < 0) {
      if (errno == EINTR) continue;
      return {.status = Status::kFailed, .contents = {}};
    }
    if (count == 0) break;
    if (static_cast<std::size_t>(count) > max_size - contents.size()) {
      return {.status = Status::kTooLarge, .contents = {}};
    }
    contents.append(buffer, static_cast<std::size_t>(count));
  }
  return {.status = Status::kRead, .contents = std::move(contents)};
}

bool MoveFileReplacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  return ::rename(from.c_str(), to.c_str()) == 0;
}

bool RemoveFileIfPresent(const std::filesystem::path& path) {
  return ::unlink(path.c_str()) == 0 || errno == ENOENT || errno == ENOTDIR;
}

}  // namespace yunfan
