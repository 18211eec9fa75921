#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "engine/platform/file_system_runtime_directory.h"
#include "engine/platform/private_directory_linux.h"
#include "engine/platform/unique_fd.h"

namespace yunfan {
namespace {

class DescriptorOutputFile final : public OutputFile {
 public:
  explicit DescriptorOutputFile(UniqueFd fd) : fd_(std::move(fd)) {}

  bool Write(std::string_view bytes) override {
    while (!bytes.empty()) {
      const ssize_t written = ::write(fd_.get(), bytes.data(), bytes.size());
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
  }

  bool Close() override { return fd_.Close(); }

 private:
  UniqueFd fd_;
};

}  // namespace

bool FileSystemRuntimeDirectory::Create(const std::filesystem::path& directory) {
  std::error_code error;
  if (directory.has_parent_path())
    std::filesystem::create_directories(directory.parent_path(), error);
  return MakePrivateDirectory(directory);
}

std::unique_ptr<OutputFile> FileSystemRuntimeDirectory::OpenForWriting(
    const std::filesystem::path& file) {
  // Always a new file, private from its first moment: whoever held the old one open (or put a
  // link in its place) never sees what is written now.
  if (::unlink(file.c_str()) != 0 && errno != ENOENT) return nullptr;
  // The configuration carries the controller secret and the server credentials.
  UniqueFd fd(
      ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kPrivateFileMode));
  if (!fd) return nullptr;
  return std::make_unique<DescriptorOutputFile>(std::move(fd));
}

}  // namespace yunfan
