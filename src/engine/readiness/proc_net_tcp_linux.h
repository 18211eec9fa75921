#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

namespace yunfan {

// The socket inodes of the IPv4 TCP listeners on 127.0.0.1:`port` in the text of /proc/net/tcp
// (its header line first). Rows that do not read as the kernel writes them are skipped.
std::set<std::string> LoopbackListenerInodes(std::string_view table, std::uint32_t port);

}  // namespace yunfan
