// Bytes in the place of the kernel's netlink route reply: walking its messages and attributes
// must stay inside the reply whatever lengths they claim.

#include <cstdint>
#include <span>

#include "engine/readiness/route_reply_linux.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static_cast<void>(
      yunfan::RouteReplyInterface(std::span(reinterpret_cast<const char*>(data), size)));
  return 0;
}
