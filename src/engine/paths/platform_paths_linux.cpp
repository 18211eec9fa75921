#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "engine/config/mixed_port.h"
#include "engine/paths/path_exists.h"
#include "engine/paths/platform_paths.h"
#include "engine/paths/runtime_paths.h"
#include "engine/platform/unique_fd.h"

namespace yunfan {
namespace {

constexpr std::uint16_t kPreferredPort = kDefaultMixedPort;

std::filesystem::path EnvironmentPath(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::filesystem::path(value) : std::filesystem::path();
}

bool BindLoopback(int socket_fd, std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  return ::bind(socket_fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
}

}  // namespace

const char kMihomoFileName[] = "mihomo";

bool PathExists(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

std::filesystem::path ProgramDirectory() {
  std::array<char, 4096> buffer{};
  const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size()) {
    std::error_code error;
    return std::filesystem::current_path(error);
  }
  return std::filesystem::path(std::string_view(buffer.data(), length)).parent_path();
}

std::filesystem::path LocalAppDataDirectory() {
  // Relative values are invalid by the XDG rules and are ignored like unset ones.
  if (auto data_home = EnvironmentPath("XDG_DATA_HOME"); data_home.is_absolute()) {
    return data_home;
  }
  if (auto home = EnvironmentPath("HOME"); home.is_absolute()) return home / ".local" / "share";
  return ProgramDirectory();
}

std::filesystem::path ServiceDataDirectory() {
  return "/var/lib/yunfan-tun";
}

std::filesystem::path InstallDirectory() {
  return "/opt/yunfan";
}

std::filesystem::path LocateMihomoOnSearchPath() {
  const char* search_path = std::getenv("PATH");
  if (search_path == nullptr) return {};
  std::string_view rest(search_path);
  while (!rest.empty()) {
    const auto separator = rest.find(':');
    const std::filesystem::path directory(rest.substr(0, separator));
    rest = separator == std::string_view::npos ? std::string_view() : rest.substr(separator + 1);
    // Only absolute entries: a relative one would depend on the current directory.
    if (!directory.is_absolute()) continue;
    const auto candidate = directory / kMihomoFileName;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

bool FillRandomBytes(std::span<std::uint8_t> bytes) {
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t count = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    filled += static_cast<std::size_t>(count);
  }
  return true;
}

std::uint32_t PickLocalPort() {
  // No SO_REUSEADDR: the bind must fail while any other socket holds the preferred port.
  UniqueFd socket_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket_fd) return 0;
  if (!BindLoopback(socket_fd.get(), kPreferredPort) && !BindLoopback(socket_fd.get(), 0)) {
    return 0;
  }
  sockaddr_in bound{};
  socklen_t length = sizeof(bound);
  if (::getsockname(socket_fd.get(), reinterpret_cast<sockaddr*>(&bound), &length) != 0) return 0;
  return ntohs(bound.sin_port);
}

bool PrepareServiceDataDirectoryAt(const std::filesystem::path& directory) {
  if (directory.empty()) return false;
  if (::mkdir(directory.c_str(), 0700) != 0) {
    if (errno != EEXIST) return false;
    // An existing folder is adopted only if root made it: a symlink or a folder owned by anyone
    // else may have been planted to redirect the service's files.
    struct stat status {};
    if (::lstat(directory.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) ||
        status.st_uid != 0) {
      return false;
    }
  }
  if (::chmod(directory.c_str(), 0700) != 0) return false;
  struct stat runtime {};
  const auto runtime_path = directory / "runtime";
  return !(::lstat(runtime_path.c_str(), &runtime) == 0 && S_ISLNK(runtime.st_mode));
}

}  // namespace yunfan
