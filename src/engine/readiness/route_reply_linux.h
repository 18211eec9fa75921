#pragma once

#include <span>

namespace yunfan {

// The output interface index named by a netlink RTM_GETROUTE reply; 0 when the reply carries
// no route with one (an NLMSG_ERROR reply, truncated or malformed messages).
unsigned RouteReplyInterface(std::span<const char> reply);

}  // namespace yunfan
