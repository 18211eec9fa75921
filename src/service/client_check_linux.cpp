#include "engine/paths/runtime_paths.h"
#include "service/client_check.h"

namespace yunfan {

std::filesystem::path InstalledClientPath() {
  return InstallDirectory() / "yunfan_client";
}

bool SameProgramPath(const std::filesystem::path& first, const std::filesystem::path& second) {
  // The kernel reports the program's real path; " (deleted)" after it never matches.
  return first.native() == second.native();
}

}  // namespace yunfan
