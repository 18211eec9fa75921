#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

namespace yunfan {

// A file open for writing. Destroying it closes the file and drops any error.
class OutputFile {
 public:
  virtual ~OutputFile() = default;

  // Appends `bytes`; false when not all of them were written.
  virtual bool Write(std::string_view bytes) = 0;
  // Flushes and closes the file; false when the data may not have reached it.
  virtual bool Close() = 0;
};

// The file-system steps of writing into the engine's runtime directory, so that each one can be
// made to fail in tests.
class RuntimeDirectory {
 public:
  virtual ~RuntimeDirectory() = default;

  // Creates `directory` with all missing parents; true when it is a directory afterwards.
  virtual bool Create(const std::filesystem::path& directory) = 0;
  // Opens `file` for writing bytes unchanged, truncating any earlier content, readable and
  // writable by the current user only; null when it cannot be opened.
  virtual std::unique_ptr<OutputFile> OpenForWriting(const std::filesystem::path& file) = 0;
};

}  // namespace yunfan
