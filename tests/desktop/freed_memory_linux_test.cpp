// What a hidden window gives back: the resident pages of files it maps go to the system.

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "desktop/window/freed_memory.h"
#include "engine/platform/unique_fd.h"

namespace yunfan {
namespace {

// The resident size of the mapping that starts at `start`, from the kernel's own account.
std::optional<long> ResidentKib(const void* start) {
  std::ifstream smaps("/proc/self/smaps");
  bool inside = false;
  for (std::string line; std::getline(smaps, line);) {
    std::uintptr_t from = 0;
    // A mapping's own line starts with its address range; its figures follow on lines of their own.
    if (line.find('-') < line.find(' ') && std::istringstream(line) >> std::hex >> from) {
      inside = from == reinterpret_cast<std::uintptr_t>(start);
    } else if (inside && line.rfind("Rss:", 0) == 0) {
      return std::stol(line.substr(4));
    }
  }
  return std::nullopt;
}

TEST(FreedMemory, FilePagesOnlyThisProgramMapsLeaveItsResidentMemory) {
  // A file of this test's own beside its executable (on disk, where tmpfs pages could not be
  // dropped), written out and synced so its pages are clean, then mapped and read through. Test
  // processes running beside it share the executable's pages, which are not ours to drop.
  std::array<char, 32> name{};
  std::snprintf(name.data(), name.size(), "freed-memory-%d.bin", static_cast<int>(::getpid()));
  const std::filesystem::path path =
      std::filesystem::read_symlink("/proc/self/exe").parent_path() / name.data();
  constexpr std::size_t kLength = 16 << 20;
  const UniqueFd file(::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  ASSERT_TRUE(file);
  const std::vector<char> content(kLength, 'y');
  const bool written =
      ::write(file.get(), content.data(), kLength) == static_cast<ssize_t>(kLength) &&
      ::fsync(file.get()) == 0;
  std::filesystem::remove(path);
  ASSERT_TRUE(written);
  void* mapped = ::mmap(nullptr, kLength, PROT_READ, MAP_PRIVATE, file.get(), 0);
  ASSERT_NE(mapped, MAP_FAILED);
  const auto* bytes = static_cast<const volatile unsigned char*>(mapped);
  unsigned sum = 0;
  for (std::size_t at = 0; at < kLength; at += 4096) sum += bytes[at];
  const std::optional<long> before = ResidentKib(mapped);

  ReleaseFileBackedPages();
  const std::optional<long> after = ResidentKib(mapped);
  ::munmap(mapped, kLength);

  ASSERT_TRUE(before && after) << sum;
  EXPECT_GT(*before, static_cast<long>(kLength / 1024) * 3 / 4);
  EXPECT_LT(*after, *before / 4) << "resident before " << *before << " KiB, after " << *after;
}

}  // namespace
}  // namespace yunfan
