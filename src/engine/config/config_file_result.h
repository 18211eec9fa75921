#pragma once

#include <filesystem>
#include <string>

namespace yunfan {

// The outcome of writing Mihomo's configuration: the file's path on success, else a stable
// snake_case `code` and an English `message`.
struct ConfigFileResult {
  bool ok = false;
  std::filesystem::path path;  // empty on failure
  std::string code;            // empty on success
  std::string message;         // empty on success
};

}  // namespace yunfan
