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

// The kernel's home (its -d folder and working directory): the folder of the executable, except
// for the Linux service, which may write nowhere in the install folder: there it is the service
// data folder's "kernel".
std::filesystem::path ResolveKernelHome(EngineMode mode, const std::filesystem::path& mihomo_path);

// Success when both geo databases exist beside the kernel; otherwise "mihomo_geo_missing".
RuntimeResult CheckGeoData(const std::filesystem::path& mihomo_path);

// How the service data folder was prepared.
struct ServiceDataDirectoryResult {
  bool ok = false;
  // Windows: where a folder that somebody else had made in its place was moved, so that the
  // service could make its own; empty when there was none.
  std::filesystem::path moved_aside;

  explicit operator bool() const { return ok; }
};

// Creates the service data folder for the system account only, or verifies and locks down an
// existing one. A folder planted by someone else is never adopted: Linux refuses it (only root
// can write where it lives), Windows moves it aside and makes its own. Not ok on any failure.
ServiceDataDirectoryResult PrepareServiceDataDirectory();

}  // namespace yunfan
