/*
 * Tries a single mkdir and, when the name is already taken, inspects what is there. Both entry
 * points share one adoption check, which changes nothing unless type and owner fit.
 */
#include "engine/platform/private_directory_linux.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace yunfan {
namespace {

constexpr mode_t kPrivateDirectoryMode = 0700;

bool AdoptExisting(const std::filesystem::path& directory) {
  struct stat status {};
  // lstat does not follow a symlink, so a link to a directory fails S_ISDIR.
  if (::lstat(directory.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) ||
      status.st_uid != ::geteuid()) {
    return false;
  }
  // The mask includes the setuid, setgid and sticky bits, so 01700 is also reset to 0700.
  return (status.st_mode & 07777) == kPrivateDirectoryMode ||
         ::chmod(directory.c_str(), kPrivateDirectoryMode) == 0;
}

}  // namespace

bool MakePrivateDirectory(const std::filesystem::path& directory) {
  if (::mkdir(directory.c_str(), kPrivateDirectoryMode) == 0) return true;
  return errno == EEXIST && AdoptExisting(directory);
}

bool CheckPrivateDirectoryIfPresent(const std::filesystem::path& directory) {
  struct stat status {};
  if (::lstat(directory.c_str(), &status) != 0) return errno == ENOENT;
  return AdoptExisting(directory);
}

}  // namespace yunfan
