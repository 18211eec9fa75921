#pragma once

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "support/temporary_directory.h"

namespace yunfan::testing {

// A folder holding a copy of the stand-in kernel under the kernel's name, with its switches and
// the records of how it was started.
class KernelHome {
 public:
  KernelHome() { std::filesystem::copy_file(FAKE_KERNEL_PATH, mihomo()); }

  const std::filesystem::path& path() const { return directory_.path(); }
  std::filesystem::path mihomo() const {
    return path() / ("mihomo" + std::filesystem::path(FAKE_KERNEL_PATH).extension().string());
  }
  std::filesystem::path config() const { return path() / "runtime" / "mihomo.yaml"; }

  // Replaces the kernel's switches with `lines` ("key=value").
  void SetSwitches(std::initializer_list<const char*> lines) const {
    std::ofstream file(path() / "fake-kernel.conf");
    for (const char* line : lines) file << line << '\n';
  }

  // The values of the lines starting with `key` + " " in the start record `file`.
  std::vector<std::string> Started(const char* file, const std::string& key) const {
    std::vector<std::string> values;
    std::ifstream record(path() / file);
    for (std::string line; std::getline(record, line);) {
      if (line.rfind(key + " ", 0) == 0) values.push_back(line.substr(key.size() + 1));
    }
    return values;
  }

 private:
  TemporaryDirectory directory_;
};

}  // namespace yunfan::testing
