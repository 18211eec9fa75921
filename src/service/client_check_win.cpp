/*
 * Builds the installed client's path and compares program paths as ordinal, case-blind text,
 * without looking at the disk.
 */
#include <windows.h>

#include "engine/paths/runtime_paths.h"
#include "service/client_check.h"

namespace yunfan {

std::filesystem::path InstalledClientPath() {
  const auto folder = InstallDirectory();
  // An unknown folder must stay empty; appending would yield a bare relative name.
  if (folder.empty()) return {};
  return folder / L"yunfan_client.exe";
}

bool SameProgramPath(const std::filesystem::path& first, const std::filesystem::path& second) {
  const auto& a = first.native();
  const auto& b = second.native();
  return ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                static_cast<int>(b.size()), /*bIgnoreCase=*/TRUE) == CSTR_EQUAL;
}

}  // namespace yunfan
