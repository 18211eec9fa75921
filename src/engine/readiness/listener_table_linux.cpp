/*
 * Ties a listening port to a process in two steps: the TCP table yields the inodes of matching
 * sockets, then the process's open descriptors are searched for a link to one of them.
 */
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "engine/readiness/proc_net_tcp_linux.h"
#include "engine/readiness/readiness_checks.h"

namespace yunfan {
bool ListenerOpen(std::uint32_t process_id, std::uint32_t port) {
  std::ifstream file("/proc/net/tcp");
  std::ostringstream table;
  table << file.rdbuf();
  const auto inodes = LoopbackListenerInodes(table.str(), port);
  // A table that could not be read is empty text, so it ends here as not listening.
  if (inodes.empty() || process_id == 0) return false;
  std::error_code error;
  const std::filesystem::path descriptors = "/proc/" + std::to_string(process_id) + "/fd";
  // Iterated with error codes: a process that exits meanwhile must not raise.
  std::filesystem::directory_iterator entry(descriptors, error);
  for (; !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
    std::array<char, 64> target{};
    const ssize_t length = ::readlink(entry->path().c_str(), target.data(), target.size() - 1);
    if (length <= 0) continue;
    // readlink writes no terminator, so the returned length bounds the view. "socket:[4711]" has
    // 13 characters, and substr(8, 4) cuts out "4711".
    const std::string_view link(target.data(), static_cast<std::size_t>(length));
    // Links of sockets read "socket:[INODE]".
    if (link.starts_with("socket:[") && link.ends_with("]") &&
        inodes.contains(std::string(link.substr(8, link.size() - 9)))) {
      return true;
    }
  }
  return false;
}

}  // namespace yunfan
