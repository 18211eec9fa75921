/*
 * Derives the per-user lock and socket paths from one checked directory, and looks up processes by
 * id. A failed directory check travels on as an empty path, because appending a file name to it
 * would point into the working directory.
 */
#include "desktop/process/instance_paths_linux.h"

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>

namespace yunfan {

std::filesystem::path InstanceDirectory() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // A relative value would make the folder depend on the working directory.
  if (runtime == nullptr || *runtime != '/') return {};
  std::filesystem::path directory = std::filesystem::path(runtime) / "yunfan";
  ::mkdir(directory.c_str(), 0700);
  // Another user must not be able to plant the lock or answer for our socket.
  struct stat status {};
  // lstat does not follow links, so a symlink under this name fails the directory test.
  if (::lstat(directory.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) ||
      status.st_uid != ::getuid()) {
    return {};
  }
  return directory;
}

std::filesystem::path ControlSocketPath() {
  const auto directory = InstanceDirectory();
  return directory.empty() ? directory : directory / "client.sock";
}

std::filesystem::path InstanceLockPath() {
  const auto directory = InstanceDirectory();
  return directory.empty() ? directory : directory / "client.lock";
}

std::filesystem::path ProcessExecutable(pid_t pid) {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
  return error ? std::filesystem::path() : path;
}

int OpenProcessFd(pid_t pid) {
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

}  // namespace yunfan
