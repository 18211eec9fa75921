#pragma once

// What the portable path logic asks of each platform; implemented in platform_paths_*.cpp.

#include <filesystem>

namespace yunfan {

// "mihomo.exe" on Windows, "mihomo" elsewhere.
extern const char kMihomoFileName[];

// The last desktop candidate: the kernel found on the search path where the platform installs
// it there, else empty.
std::filesystem::path LocateMihomoOnSearchPath();

// `PrepareServiceDataDirectory` for a given folder, so tests need not touch the real one.
bool PrepareServiceDataDirectoryAt(const std::filesystem::path& directory);

}  // namespace yunfan
