#pragma once

#include <filesystem>

#include "engine/engine_result.h"

namespace yunfan {

// Where Mihomo's configuration was written.
struct WrittenConfigFile {
  std::filesystem::path path;  // empty on failure

  friend bool operator==(const WrittenConfigFile&, const WrittenConfigFile&) = default;
};

// The outcome of writing Mihomo's configuration: the file's `path` on success, else a stable
// snake_case `code` and an English `message`; `details` stays empty.
using ConfigFileResult = EngineResult<WrittenConfigFile>;

}  // namespace yunfan
