/*
 * Builds the journal's path from XDG_DATA_HOME or, failing that, from HOME; it only composes the
 * path and creates nothing on disk.
 */
#include "engine/proxy/proxy_journal_path.h"

#include "engine/paths/environment_path_linux.h"

namespace yunfan {

std::filesystem::path ProxyJournalPath() {
  std::filesystem::path data = AbsolutePathFromEnvironment("XDG_DATA_HOME");
  if (data.empty()) {
    const std::filesystem::path home = AbsolutePathFromEnvironment("HOME");
    if (home.empty()) return {};
    data = home / ".local" / "share";
  }
  return data / "Yunfan" / "runtime" / "proxy.snapshot";
}

}  // namespace yunfan
