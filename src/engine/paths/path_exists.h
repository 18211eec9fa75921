#pragma once

#include <filesystem>

namespace yunfan {

// Whether asking for the entry's attributes succeeds: files, directories and links (even
// dangling ones) count; every failure counts as absent.
inline bool PathExists(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

}  // namespace yunfan
