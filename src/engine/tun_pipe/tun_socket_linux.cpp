/*
 * Carries the TUN exchange over a Unix stream socket and holds both ends of it. The client
 * connects, retrying briefly while the backlog is full, checks which account serves the socket,
 * and only then writes the request and reads the reply. The server prepares the folder, binds and
 * listens, then hands out accepted clients together with their process id and program path. The
 * server object owns the socket file and removes it when destroyed.
 */
#include "engine/tun_pipe/tun_socket_linux.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <thread>

#include "engine/tun_pipe/socket_io_linux.h"

namespace yunfan {
namespace {

// How long a client waits for the server to finish with the client before it.
constexpr std::chrono::milliseconds kBusyWait{100};
// With a 100 ms wait this allows roughly ten tries before the client reports busy.
constexpr std::chrono::milliseconds kBusyRetryPause{10};

std::optional<sockaddr_un> SocketAddress(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const auto& text = path.native();
  // The copy below includes the NUL, so with Linux's 108-byte sun_path the longest path is 107
  // bytes.
  if (text.size() >= sizeof(address.sun_path)) return std::nullopt;
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

std::uint32_t ErrorOr31(int error) {
  return error != 0 ? static_cast<std::uint32_t>(error) : kTunErrorGenericFailure;
}

// The socket's folder must be root's and closed to others, or anyone could put a look-alike
// socket in its place.
bool PrepareSocketDirectory(const std::filesystem::path& directory) {
  // An existing folder is fine here because the checks below judge it; only the last level is
  // created, so the parent must exist.
  if (::mkdir(directory.c_str(), 0755) != 0 && errno != EEXIST) return false;
  struct stat status {};
  // lstat does not follow a symlink, so a link to a directory fails S_ISDIR and is refused.
  if (::lstat(directory.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return false;
  if (::geteuid() == 0 && status.st_uid != 0) return false;
  // A folder writable by group or others is repaired, for example 0775 to 0755, and refused only
  // if chmod fails.
  return (status.st_mode & (S_IWGRP | S_IWOTH)) == 0 || ::chmod(directory.c_str(), 0755) == 0;
}

}  // namespace

const char kDefaultTunEndpoint[] = "/run/yunfan/tun.sock";

std::uint32_t ExchangeWithTunService(const std::string& endpoint,
                                     std::span<const std::uint8_t, kTunRequestSize> request,
                                     std::span<std::uint8_t, kTunReplySize> reply,
                                     std::chrono::milliseconds timeout) {
  return ExchangeWithTunSocket(endpoint, /*server_uid=*/0, request, reply, timeout);
}

std::uint32_t ExchangeWithTunSocket(const std::filesystem::path& socket_path, uid_t server_uid,
                                    std::span<const std::uint8_t, kTunRequestSize> request,
                                    std::span<std::uint8_t, kTunReplySize> reply,
                                    std::chrono::milliseconds timeout) {
  const auto address = SocketAddress(socket_path);
  // No server can be bound to a path that does not fit, so this reads as a service that is not
  // there.
  if (!address) return kTunErrorServiceNotActive;
  // SOCK_NONBLOCK makes connect return EAGAIN on a full backlog; a blocking socket would sleep
  // there, past the busy deadline.
  UniqueFd socket_fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!socket_fd) return ErrorOr31(errno);

  const auto busy_deadline = std::chrono::steady_clock::now() + kBusyWait;
  while (::connect(socket_fd.get(), reinterpret_cast<const sockaddr*>(&*address),
                   sizeof(*address)) != 0) {
    if (errno == EINTR) continue;
    if (errno == EAGAIN) {  // the backlog is full: another client is being served
      if (std::chrono::steady_clock::now() >= busy_deadline) return kTunErrorPipeBusy;
      std::this_thread::sleep_for(kBusyRetryPause);
      continue;
    }
    // ENOENT means there is no socket file, ECONNREFUSED that a file remains but nobody listens on
    // it.
    if (errno == ENOENT || errno == ECONNREFUSED) return kTunErrorServiceNotActive;
    return ErrorOr31(errno);
  }

  // Only the service's account may answer: anyone else could have bound a look-alike socket.
  ucred peer{};
  socklen_t length = sizeof(peer);
  // This must stay ahead of the first write, since the request can carry the connection profile.
  if (::getsockopt(socket_fd.get(), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 ||
      peer.uid != server_uid) {
    return kTunErrorAccessDenied;
  }

  // SocketIo takes a mutable span for both directions, so the const request is copied first.
  std::array<std::uint8_t, kTunRequestSize> outgoing{};
  std::copy(request.begin(), request.end(), outgoing.begin());
  // Each direction gets the full timeout, so a 3000 ms timeout can take up to about 6 seconds in
  // all.
  if (!SocketIo(socket_fd.get(), outgoing, IoDirection::kWrite, timeout) ||
      !SocketIo(socket_fd.get(), reply, IoDirection::kRead, timeout)) {
    return kTunErrorTimeout;
  }
  return 0;
}

std::optional<TunServerSocket> TunServerSocket::Create(const std::filesystem::path& socket_path) {
  const auto address = SocketAddress(socket_path);
  if (!address || !PrepareSocketDirectory(socket_path.parent_path())) return std::nullopt;
  UniqueFd socket_fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket_fd) return std::nullopt;
  ::unlink(socket_path.c_str());  // left by a service that died
  // bind fails if the file exists, hence the unlink before it.
  if (::bind(socket_fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) !=
      0) {
    return std::nullopt;
  }
  // Every local user may connect; who may use the tunnel is the service's client check.
  // A backlog of 0 queues one client behind the one being served.
  if (::chmod(socket_path.c_str(), 0666) != 0 || ::listen(socket_fd.get(), 0) != 0) {
    ::unlink(socket_path.c_str());
    return std::nullopt;
  }
  // From here the object owns the socket file; the earlier failure paths clean up for themselves.
  return TunServerSocket(std::move(socket_fd), socket_path);
}

// Moving empties the source's path. Without that, the temporary that Create returns from would
// delete the live socket file as it goes away.
TunServerSocket::~TunServerSocket() {
  if (!path_.empty()) ::unlink(path_.c_str());
}

std::optional<TunClient> TunServerSocket::Accept(std::chrono::milliseconds timeout) {
  pollfd entry{.fd = socket_.get(), .events = POLLIN, .revents = 0};
  // An interrupted poll also ends up here, so nothing can come back before the timeout has passed.
  if (::poll(&entry, 1, static_cast<int>(timeout.count())) <= 0) return std::nullopt;
  TunClient client;
  client.socket.reset(::accept4(socket_.get(), nullptr, nullptr, SOCK_CLOEXEC));
  if (!client.socket) return std::nullopt;
  ucred peer{};
  socklen_t length = sizeof(peer);
  if (::getsockopt(client.socket.get(), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) {
    return std::nullopt;
  }
  client.pid = peer.pid;
  std::error_code error;
  // The error_code overload leaves the path empty on failure instead of throwing, and the client
  // is still returned, so the caller must handle an empty path.
  client.executable =
      std::filesystem::read_symlink("/proc/" + std::to_string(peer.pid) + "/exe", error);
  return client;
}

}  // namespace yunfan
