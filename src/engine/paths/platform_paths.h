#pragma once

// What the portable path logic asks of each platform; implemented in platform_paths_*.cpp.

#include <filesystem>

#include "engine/paths/runtime_paths.h"

namespace yunfan {

// "mihomo.exe" on Windows, "mihomo" elsewhere.
extern const char kMihomoFileName[];

// The last desktop candidate: the kernel found on the search path where the platform installs
// it there, else empty.
std::filesystem::path LocateMihomoOnSearchPath();

// Where the service's kernel keeps its home when that is not its own folder; empty when it is.
std::filesystem::path ServiceKernelHome();

// `PrepareServiceDataDirectory` for a given folder, so tests need not touch the real one.
ServiceDataDirectoryResult PrepareServiceDataDirectoryAt(const std::filesystem::path& directory);

}  // namespace yunfan
