#pragma once

#include "engine/platform/runtime_directory.h"

namespace yunfan {

// The runtime directory on the real file system, through the standard library.
class FileSystemRuntimeDirectory final : public RuntimeDirectory {
 public:
  bool Create(const std::filesystem::path& directory) override;
  std::unique_ptr<OutputFile> OpenForWriting(const std::filesystem::path& file) override;
};

}  // namespace yunfan
