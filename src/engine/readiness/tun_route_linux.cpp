/*
 * Decides whether IPv4 traffic would leave through the TUN adapter by comparing two interface
 * indexes. TunRouteReady first gets the index of the adapter if it is up, then asks the kernel
 * over a netlink socket which interface its route to a fixed public address uses. Both helpers
 * turn each failure into 0, and nothing is kept between calls.
 */
#include <arpa/inet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <span>

#include "engine/platform/unique_fd.h"
#include "engine/readiness/readiness_checks.h"
#include "engine/readiness/route_reply_linux.h"

namespace yunfan {
namespace {

constexpr char kAdapterName[] = "Yunfan";
constexpr char kRouteDestination[] = "1.1.1.1";
constexpr timeval kNetlinkTimeout{.tv_sec = 1, .tv_usec = 0};

// The index of the adapter if it exists and is up; 0 otherwise.
unsigned UpAdapterIndex() {
  const unsigned index = ::if_nametoindex(kAdapterName);
  if (index == 0) return 0;
  UniqueFd socket_fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!socket_fd) return 0;
  ifreq request{};
  // The zeroed request and the limit of IFNAMSIZ - 1 keep the name NUL-ended.
  std::strncpy(request.ifr_name, kAdapterName, IFNAMSIZ - 1);
  if (::ioctl(socket_fd.get(), SIOCGIFFLAGS, &request) != 0) return 0;
  return (request.ifr_flags & IFF_UP) != 0 ? index : 0;
}

// The output interface of the kernel's route to the destination; 0 when there is none.
unsigned RouteInterface() {
  UniqueFd socket_fd(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
  if (!socket_fd) return 0;
  ::setsockopt(socket_fd.get(), SOL_SOCKET, SO_RCVTIMEO, &kNetlinkTimeout, sizeof(kNetlinkTimeout));

  struct {
    nlmsghdr header;
    rtmsg route;
    std::array<char, 64> attributes;
  } request{};
  request.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
  request.header.nlmsg_type = RTM_GETROUTE;
  request.header.nlmsg_flags = NLM_F_REQUEST;
  request.header.nlmsg_seq = 1;
  request.route.rtm_family = AF_INET;
  // All 32 bits count: the lookup is for this single host, not a prefix.
  request.route.rtm_dst_len = 32;
  // The attribute starts at the aligned end of the route header, inside the space that
  // `attributes` reserves.
  auto* destination = reinterpret_cast<rtattr*>(reinterpret_cast<char*>(&request) +
                                                NLMSG_ALIGN(request.header.nlmsg_len));
  destination->rta_type = RTA_DST;
  destination->rta_len = RTA_LENGTH(sizeof(in_addr));
  ::inet_pton(AF_INET, kRouteDestination, RTA_DATA(destination));
  // The length must now cover the attribute too: 28 bytes for the two headers plus 8 for the
  // address attribute make 36.
  request.header.nlmsg_len = NLMSG_ALIGN(request.header.nlmsg_len) + destination->rta_len;

  if (::send(socket_fd.get(), &request, request.header.nlmsg_len, 0) < 0) return 0;
  alignas(nlmsghdr) std::array<char, 8192> reply{};
  const ssize_t length = ::recv(socket_fd.get(), reply.data(), reply.size(), 0);
  // A receive that times out returns -1 and so counts as no route.
  if (length <= 0) return 0;

  return RouteReplyInterface(std::span<const char>(reply.data(), static_cast<std::size_t>(length)));
}

}  // namespace

bool TunRouteReady() {
  const unsigned adapter = UpAdapterIndex();
  // The test for 0 comes first, since a missing adapter and a failed lookup would otherwise
  // compare equal.
  return adapter != 0 && RouteInterface() == adapter;
}

}  // namespace yunfan
