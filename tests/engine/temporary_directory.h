/*
 * Ties a directory on disk to the lifetime of an object, so that tests can work with real files.
 */
#pragma once

#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace yunfan {

// A fresh directory under the system's temporary folder, deleted with everything in it.
class TemporaryDirectory {
 public:
  TemporaryDirectory() {
    std::random_device random;
    for (;;) {
      path_ = std::filesystem::temp_directory_path() /
              ("yunfan-test-" + std::to_string(random()) + std::to_string(random()));
      // The result is false when the name is already taken, and the loop then draws another; other
      // errors throw.
      if (std::filesystem::create_directory(path_)) return;
    }
  }
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
  ~TemporaryDirectory() {
    // With an error_code a failed delete is ignored instead of throwing from the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace yunfan
