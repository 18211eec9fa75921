/*
 * Finds a loopback port by binding a TCP socket and reading back the port it holds. Winsock must
 * be started before the first socket call and outlast the socket, so the session is declared first
 * and destroyed last.
 */
#include "engine/kernel/local_port.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include "engine/platform/handles_win.h"

namespace yunfan {
namespace {

// Keeps Winsock started for the lifetime of the object.
class WinsockSession {
 public:
  WinsockSession() {
    WSADATA data{};
    started_ = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }
  ~WinsockSession() {
    // WSACleanup may only pair with a WSAStartup that succeeded.
    if (started_) ::WSACleanup();
  }
  // A copied session would clean up twice for one startup.
  WinsockSession(const WinsockSession&) = delete;
  WinsockSession& operator=(const WinsockSession&) = delete;

  bool started() const { return started_; }

 private:
  bool started_ = false;
};

bool BindLoopback(SOCKET socket, std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The address wants the high byte first: 17997 is 0x464D, which a little-endian machine would
  // otherwise store as 0x4D46, port 19782.
  address.sin_port = htons(port);
  return ::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
}

}  // namespace

std::uint32_t PickLocalPort() {
  const WinsockSession winsock;
  if (!winsock.started()) return 0;
  const UniqueSocket socket(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
  if (!socket) return 0;
  // Without it a socket that allows address reuse could share the port with the probe.
  const BOOL exclusive = TRUE;
  ::setsockopt(socket.get(), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
               reinterpret_cast<const char*>(&exclusive), sizeof(exclusive));
  if (!BindLoopback(socket.get(), kPreferredLocalPort) && !BindLoopback(socket.get(), 0)) return 0;
  // After a bind to port 0 only getsockname can tell which port the system chose.
  sockaddr_in bound{};
  int length = sizeof(bound);
  if (::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&bound), &length) != 0) return 0;
  return ntohs(bound.sin_port);
}

}  // namespace yunfan
