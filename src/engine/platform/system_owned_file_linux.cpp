#include "engine/platform/system_owned_file_linux.h"

namespace yunfan {

bool OnlyRootCanChange(const struct stat& status) {
  return status.st_uid == 0 && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::optional<std::filesystem::path> FirstUnprotectedComponent(const std::filesystem::path& path) {
  if (!path.is_absolute()) return path;
  std::filesystem::path component;
  for (const auto& part : path.lexically_normal()) {
    component /= part;
    struct stat status {};
    // lstat: a link is refused as such, never followed, wherever it sits on the way.
    if (::lstat(component.c_str(), &status) != 0 || S_ISLNK(status.st_mode) ||
        !OnlyRootCanChange(status)) {
      return component;
    }
  }
  return std::nullopt;
}

}  // namespace yunfan
