#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "engine/runtime_result.h"

namespace yunfan {

// Which of the two programs carries the engine: the desktop program runs as the signed-in user,
// the TUN service as the system account, and each keeps its files in its own places.
enum class EngineMode { kDesktop, kService };

// The directory of the running executable, or the current directory when it cannot be read.
std::filesystem::path ProgramDirectory();

// The user's local application-data directory; `ProgramDirectory` when the system names none.
std::filesystem::path LocalAppDataDirectory();

// The machine-wide product folders; empty when the system folder cannot be obtained.
std::filesystem::path ServiceDataDirectory();
std::filesystem::path InstallDirectory();

// Where the generated configuration (and, for the desktop, the proxy journal) lives. Not created.
std::filesystem::path ResolveRuntimeDirectory(EngineMode mode);

// Full path of the kernel executable in the first place it exists, or empty.
std::filesystem::path LocateMihomo(EngineMode mode);

// Success when both geo databases exist beside the kernel; otherwise "mihomo_geo_missing".
RuntimeResult CheckGeoData(const std::filesystem::path& mihomo_path);

// Creates the service data folder for the system account only, or verifies and locks down an
// existing one; refuses folders planted by someone else. False on any failure.
bool PrepareServiceDataDirectory();

}  // namespace yunfan
