/*
 * Finds a port by binding a TCP socket to loopback and reading back the port it holds. The port is
 * free at the moment of the probe, not reserved for the kernel.
 */
#include "engine/kernel/local_port.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "engine/platform/unique_fd.h"

namespace yunfan {
namespace {

bool BindLoopback(int socket_fd, std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  return ::bind(socket_fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
}

}  // namespace

std::uint32_t PickLocalPort() {
  // No SO_REUSEADDR: the bind must fail while any other socket holds the preferred port.
  UniqueFd socket_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket_fd) return 0;
  // Port 0 lets the system choose a free port. A failed bind leaves the socket unbound, so the
  // same one serves for the second try.
  if (!BindLoopback(socket_fd.get(), kPreferredLocalPort) && !BindLoopback(socket_fd.get(), 0)) {
    return 0;
  }
  sockaddr_in bound{};
  socklen_t length = sizeof(bound);
  if (::getsockname(socket_fd.get(), reinterpret_cast<sockaddr*>(&bound), &length) != 0) return 0;
  return ntohs(bound.sin_port);
}

}  // namespace yunfan
