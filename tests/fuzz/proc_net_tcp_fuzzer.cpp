// Text in the place of /proc/net/tcp, with the port asked for in the first two bytes. Every
// inode found must be a field of the table.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/readiness/proc_net_tcp_linux.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint32_t port = static_cast<std::uint32_t>(data[0] << 8 | data[1]);
  const std::string_view table(reinterpret_cast<const char*>(data + 2), size - 2);
  for (const std::string& inode : yunfan::LoopbackListenerInodes(table, port)) {
    if (inode.empty() || table.find(inode) == std::string_view::npos) std::abort();
  }
  return 0;
}
