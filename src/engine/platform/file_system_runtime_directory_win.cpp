#include "engine/platform/file_system_runtime_directory.h"

#include <fstream>
#include <system_error>

namespace yunfan {
namespace {

class StreamOutputFile final : public OutputFile {
 public:
  explicit StreamOutputFile(std::ofstream stream) : stream_(std::move(stream)) {}

  bool Write(std::string_view bytes) override {
    stream_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return stream_.good();
  }

  bool Close() override {
    stream_.close();
    return !stream_.fail();
  }

 private:
  std::ofstream stream_;
};

}  // namespace

bool FileSystemRuntimeDirectory::Create(const std::filesystem::path& directory) {
  std::error_code error;
  std::filesystem::create_directories(directory, error);
  // An existing directory is not an error, and a file in its place must not pass as one.
  return std::filesystem::is_directory(directory, error);
}

std::unique_ptr<OutputFile> FileSystemRuntimeDirectory::OpenForWriting(
    const std::filesystem::path& file) {
  std::ofstream stream(file, std::ios::out | std::ios::binary | std::ios::trunc);
  if (!stream.is_open()) return nullptr;
  // The file carries the controller secret and the server credentials. Narrowing the rights
  // before the first byte is written keeps other local users out even where the directory or
  // the creation mask is lax; a file whose rights cannot be narrowed is not used.
  std::error_code error;
  std::filesystem::permissions(
      file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
      std::filesystem::perm_options::replace, error);
  if (error) return nullptr;
  return std::make_unique<StreamOutputFile>(std::move(stream));
}

}  // namespace yunfan
