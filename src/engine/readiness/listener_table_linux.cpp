#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "engine/readiness/readiness_checks.h"

namespace yunfan {
namespace {

constexpr char kLoopbackHex[] = "0100007F";  // 127.0.0.1 as the kernel prints it
constexpr char kListenState[] = "0A";

// Inodes of the IPv4 TCP sockets listening on 127.0.0.1:`port`.
std::set<std::string> LoopbackListenerInodes(std::uint32_t port) {
  std::set<std::string> inodes;
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // header
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
          timeout >> inode)) {
      continue;
    }
    const auto colon = local.find(':');
    if (colon == std::string::npos || state != kListenState ||
        local.compare(0, colon, kLoopbackHex) != 0) {
      continue;
    }
    std::uint32_t local_port = 0;
    std::istringstream(local.substr(colon + 1)) >> std::hex >> local_port;
    if (local_port == port) inodes.insert(inode);
  }
  return inodes;
}

}  // namespace

bool ListenerOpen(std::uint32_t process_id, std::uint32_t port) {
  const auto inodes = LoopbackListenerInodes(port);
  if (inodes.empty() || process_id == 0) return false;
  std::error_code error;
  const std::filesystem::path descriptors = "/proc/" + std::to_string(process_id) + "/fd";
  // Iterated with error codes: a process that exits meanwhile must not raise.
  std::filesystem::directory_iterator entry(descriptors, error);
  for (; !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
    std::array<char, 64> target{};
    const ssize_t length = ::readlink(entry->path().c_str(), target.data(), target.size() - 1);
    if (length <= 0) continue;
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
