#include "engine/readiness/route_reply_linux.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace yunfan {
namespace {

constexpr std::size_t kMaxReply = 8192;

}  // namespace

unsigned RouteReplyInterface(std::span<const char> bytes) {
  // The walking macros read headers in place, so the reply is walked in an aligned copy.
  alignas(nlmsghdr) std::array<char, kMaxReply> reply{};
  const std::size_t length = std::min(bytes.size(), reply.size());
  std::copy_n(bytes.begin(), length, reply.begin());

  int remaining = static_cast<int>(length);
  // The kernel's walking macros compare its unsigned lengths with these signed counts.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsign-compare"
  for (auto* message = reinterpret_cast<nlmsghdr*>(reply.data()); NLMSG_OK(message, remaining);
       message = NLMSG_NEXT(message, remaining)) {
    if (message->nlmsg_type != RTM_NEWROUTE) continue;  // NLMSG_ERROR: no route
    auto* route = static_cast<rtmsg*>(NLMSG_DATA(message));
    int attribute_length = static_cast<int>(RTM_PAYLOAD(message));
    for (auto* attribute = RTM_RTA(route); RTA_OK(attribute, attribute_length);
         attribute = RTA_NEXT(attribute, attribute_length)) {
      if (attribute->rta_type == RTA_OIF && RTA_PAYLOAD(attribute) >= sizeof(int)) {
        int interface_index = 0;
        std::memcpy(&interface_index, RTA_DATA(attribute), sizeof(interface_index));
        return static_cast<unsigned>(interface_index);
      }
    }
  }
#pragma GCC diagnostic pop
  return 0;
}

}  // namespace yunfan
