#pragma once

// What the portable path logic asks of each platform; implemented in platform_paths_*.cpp.

#include <cstdint>
#include <filesystem>
#include <span>

namespace yunfan {

// "mihomo.exe" on Windows, "mihomo" elsewhere.
extern const char kMihomoFileName[];

// The last desktop candidate: the kernel found on the search path where the platform installs
// it there, else empty.
std::filesystem::path LocateMihomoOnSearchPath();

// Fills `bytes` from the system's cryptographic random generator; false when it fails.
bool FillRandomBytes(std::span<std::uint8_t> bytes);

// `PrepareServiceDataDirectory` for a given folder, so tests need not touch the real one.
bool PrepareServiceDataDirectoryAt(const std::filesystem::path& directory);

}  // namespace yunfan
