/*
 * Moves a whole buffer over a socket in one direction, waiting in poll and then sending or
 * receiving what fits, until every byte has passed or the one deadline shared by all rounds runs
 * out.
 */
#include "engine/tun_pipe/socket_io_linux.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

namespace yunfan {

bool SocketIo(int socket_fd, std::span<std::uint8_t> buffer, IoDirection direction,
              std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  const short event = direction == IoDirection::kWrite ? POLLOUT : POLLIN;
  std::size_t done = 0;
  while (done < buffer.size()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // A negative time would make poll wait without end; 0 passes and polls once without blocking.
    if (left.count() < 0) return false;
    pollfd entry{.fd = socket_fd, .events = event, .revents = 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    const auto rest = buffer.subspan(done);
    // MSG_NOSIGNAL makes a write to a closed peer fail with an error instead of raising SIGPIPE,
    // which would end the process by default.
    const ssize_t count =
        direction == IoDirection::kWrite
            ? ::send(socket_fd, rest.data(), rest.size(), MSG_NOSIGNAL | MSG_DONTWAIT)
            : ::recv(socket_fd, rest.data(), rest.size(), MSG_DONTWAIT);
    if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (count <= 0) return false;
    done += static_cast<std::size_t>(count);
  }
  return true;
}

}  // namespace yunfan
