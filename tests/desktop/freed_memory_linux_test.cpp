// What a hidden window gives back: the resident pages of files it maps go to the system.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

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
  // This test's own executable, mapped once more and read through: a file on disk whose pages
  // beyond the loaded code nobody else maps.
  const UniqueFd file(::open("/proc/self/exe", O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(file);
  struct stat status {};
  ASSERT_EQ(::fstat(file.get(), &status), 0);
  const std::size_t length = static_cast<std::size_t>(status.st_size);
  void* mapped = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, file.get(), 0);
  ASSERT_NE(mapped, MAP_FAILED);
  const auto* bytes = static_cast<const volatile unsigned char*>(mapped);
  unsigned sum = 0;
  for (std::size_t at = 0; at < length; at += 4096) sum += bytes[at];
  const std::optional<long> before = ResidentKib(mapped);

  ReleaseFileBackedPages();
  const std::optional<long> after = ResidentKib(mapped);
  ::munmap(mapped, length);

  ASSERT_TRUE(before && after) << sum;
  EXPECT_GT(*before, static_cast<long>(length / 1024) * 3 / 4);
  EXPECT_LT(*after, *before / 4) << "resident before " << *before << " KiB, after " << *after;
}

}  // namespace
}  // namespace yunfan
