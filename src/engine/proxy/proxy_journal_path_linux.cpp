#include "engine/proxy/proxy_journal_path.h"

#include <cstdlib>

namespace yunfan {
namespace {

// Relative values are not to be trusted: they would depend on the current directory.
std::filesystem::path AbsoluteFromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value != '/') return {};
  return value;
}

}  // namespace

std::filesystem::path ProxyJournalPath() {
  std::filesystem::path data = AbsoluteFromEnvironment("XDG_DATA_HOME");
  if (data.empty()) {
    const std::filesystem::path home = AbsoluteFromEnvironment("HOME");
    if (home.empty()) return {};
    data = home / ".local" / "share";
  }
  return data / "Yunfan" / "runtime" / "proxy.snapshot";
}

}  // namespace yunfan
