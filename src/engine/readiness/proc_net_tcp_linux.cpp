/*
 * Reads the kernel's TCP table row by row and keeps the inodes of sockets that listen on loopback
 * at the wanted port.
 */
#include "engine/readiness/proc_net_tcp_linux.h"

#include <sstream>

namespace yunfan {
namespace {

// The address bytes are printed as one number, hence reversed on a little-endian machine.
constexpr char kLoopbackHex[] = "0100007F";  // 127.0.0.1 as the kernel prints it
constexpr char kListenState[] = "0A";

}  // namespace

std::set<std::string> LoopbackListenerInodes(std::string_view table_text, std::uint32_t port) {
  std::set<std::string> inodes;
  std::istringstream table{std::string(table_text)};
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
    // The port is hex in normal digit order: "0100007F:1F90" gives 8080. Text that is not hex
    // leaves 0.
    std::istringstream(local.substr(colon + 1)) >> std::hex >> local_port;
    if (local_port == port) inodes.insert(inode);
  }
  return inodes;
}

}  // namespace yunfan
