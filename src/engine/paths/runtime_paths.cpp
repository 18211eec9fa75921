/*
 * Chooses the engine's folders and finds its kernel according to the mode. The base folders come
 * from the platform functions; the code here joins names to them and tests which files exist. The
 * path LocateMihomo finds is the kind of input that ResolveKernelHome and CheckGeoData expect.
 */
#include "engine/paths/runtime_paths.h"

#include <array>

#include "engine/paths/path_exists.h"
#include "engine/paths/platform_paths.h"

namespace yunfan {

std::filesystem::path ResolveRuntimeDirectory(EngineMode mode) {
  if (mode == EngineMode::kService) return ServiceDataDirectory() / "runtime";
  return LocalAppDataDirectory() / "Yunfan" / "runtime";
}

std::filesystem::path ResolveKernelHome(EngineMode mode, const std::filesystem::path& mihomo_path) {
  if (mode == EngineMode::kService) {
    if (auto home = ServiceKernelHome(); !home.empty()) return home;
  }
  return mihomo_path.parent_path();
}

std::filesystem::path LocateMihomo(EngineMode mode) {
  // The service looks in the install folder alone: falling back to a user's folder or the search
  // path would let a user's file run under the system account.
  if (mode == EngineMode::kService) {
    const auto installed = InstallDirectory() / kMihomoFileName;
    return PathExists(installed) ? installed : std::filesystem::path();
  }
  const std::array candidates = {
      LocalAppDataDirectory() / "Yunfan" / "bin" / kMihomoFileName,
      ProgramDirectory() / kMihomoFileName,
  };
  // Order decides: a copy in the user's data folder hides one beside the program.
  for (const auto& candidate : candidates) {
    if (PathExists(candidate)) return candidate;
  }
  return LocateMihomoOnSearchPath();
}

// Needs a non-empty path; an empty one has an empty parent, and both names would be looked up in
// the current directory.
RuntimeResult CheckGeoData(const std::filesystem::path& mihomo_path) {
  const auto home = mihomo_path.parent_path();
  if (!PathExists(home / "geoip.dat") || !PathExists(home / "geosite.dat")) {
    return RuntimeResult::Failure("mihomo_geo_missing",
                                  "Mihomo geoip.dat and geosite.dat are required.");
  }
  return RuntimeResult::Success();
}

ServiceDataDirectoryResult PrepareServiceDataDirectory() {
  return PrepareServiceDataDirectoryAt(ServiceDataDirectory());
}

}  // namespace yunfan
