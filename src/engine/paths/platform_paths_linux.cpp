#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "engine/paths/platform_paths.h"
#include "engine/paths/runtime_paths.h"
#include "engine/platform/private_directory_linux.h"
#include "engine/platform/unique_fd.h"

namespace yunfan {
namespace {

std::filesystem::path EnvironmentPath(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::filesystem::path(value) : std::filesystem::path();
}

}  // namespace

const char kMihomoFileName[] = "mihomo";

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

// The install folder is read-only to the hardened service, and the kernel writes its cache in
// its home.
std::filesystem::path ServiceKernelHome() {
  return ServiceDataDirectory() / "kernel";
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

ServiceDataDirectoryResult PrepareServiceDataDirectoryAt(const std::filesystem::path& directory) {
  // An existing folder is adopted only if the service's account (root) made it: a symlink or a
  // folder owned by anyone else may have been planted to redirect the service's files. The same
  // holds for the runtime folder inside, which may have been planted before the outer one was
  // locked down.
  ServiceDataDirectoryResult result;
  result.ok = !directory.empty() && MakePrivateDirectory(directory) &&
              CheckPrivateDirectoryIfPresent(directory / "runtime");
  return result;
}

}  // namespace yunfan
