#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <thread>

#include "engine/platform/unique_fd.h"
#include "engine/tun_pipe/socket_io_linux.h"
#include "engine/tun_pipe/tun_transport.h"

namespace yunfan {
namespace {

// Read and write for everyone: see `TunServer::Create`.
constexpr mode_t kSocketMode = 0666;
// Clients waiting while one is served. Each takes the server at most a few of its I/O bounds, so
// a process that keeps connections open to hold the server only queues behind them; with no room
// a client would get "busy" after its short wait.
constexpr int kBacklog = 16;

// How long a client waits for the server to finish with the client before it.
constexpr std::chrono::milliseconds kBusyWait{100};
constexpr std::chrono::milliseconds kBusyRetryPause{10};

// Windows sets this bit in no error number of its own, leaving it to applications.
constexpr std::uint32_t kApplicationErrorBit = 0x20000000;

// Reply errors are Windows error numbers, and small errno values would read as the protocol's
// own codes (EIO as 5 "not the service", EACCES as 13 "invalid data"), so an errno travels with
// the application bit set. A call that failed without one reports 31.
std::uint32_t TunErrorFromErrno(int error) {
  if (error <= 0) return kTunErrorGenericFailure;
  return kApplicationErrorBit | static_cast<std::uint32_t>(error);
}

std::optional<sockaddr_un> SocketAddress(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const auto& text = path.native();
  if (text.empty() || text.size() >= sizeof(address.sun_path)) return std::nullopt;
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

std::optional<ucred> PeerCredentials(int socket_fd) {
  ucred peer{};
  socklen_t length = sizeof(peer);
  if (::getsockopt(socket_fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) return std::nullopt;
  return peer;
}

// The socket's folder must be root's and closed to others, or anyone could put a look-alike
// socket in its place.
bool PrepareSocketDirectory(const std::filesystem::path& directory) {
  if (::mkdir(directory.c_str(), 0755) != 0 && errno != EEXIST) return false;
  struct stat status {};
  if (::lstat(directory.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return false;
  if (::geteuid() == 0 && status.st_uid != 0) return false;
  return (status.st_mode & (S_IWGRP | S_IWOTH)) == 0 || ::chmod(directory.c_str(), 0755) == 0;
}

std::span<std::uint8_t> BytesOf(auto& record) {
  return {reinterpret_cast<std::uint8_t*>(&record), sizeof(record)};
}

// Sends a copy, so that a caller's record is never handed to the system half-written.
template <typename Record>
bool SendRecord(int socket_fd, const Record& record, std::chrono::milliseconds timeout) {
  Record copy = record;
  return SocketIo(socket_fd, BytesOf(copy), IoDirection::kWrite, timeout);
}

}  // namespace

const char kDefaultTunEndpoint[] = "/run/yunfan/tun.sock";
// The package installs the service; a copy unpacked by hand needs this one step as root.
const char kTunServiceUnavailableMessage[] =
    "TUN service is unavailable. Install it with \"sudo /opt/yunfan/yunfan_service --install\".";

// Server side.

struct TunConnection::Platform {
  UniqueFd socket;
  bool replied = false;
};

TunConnection::TunConnection(std::unique_ptr<Platform> platform, TunClientIdentity identity)
    : platform_(std::move(platform)), identity_(std::move(identity)) {}
TunConnection::TunConnection(TunConnection&& other) noexcept = default;

TunConnection::~TunConnection() {
  if (!platform_ || !platform_->replied) return;
  // Closing first could reset the connection under a reply the client has not read yet: wait
  // (bounded) until the client hangs up, which it does right after reading.
  ::shutdown(platform_->socket.get(), SHUT_WR);
  std::array<std::uint8_t, 1> ignored{};
  (void)SocketIo(platform_->socket.get(), ignored, IoDirection::kRead, kTunServerIoTimeout);
}

bool TunConnection::ReadRequest(TunRequest& request, std::chrono::milliseconds timeout) {
  return SocketIo(platform_->socket.get(), BytesOf(request), IoDirection::kRead, timeout);
}

bool TunConnection::WriteReply(const TunReply& reply, std::chrono::milliseconds timeout) {
  platform_->replied = SendRecord(platform_->socket.get(), reply, timeout);
  return platform_->replied;
}

struct TunServer::Platform {
  UniqueFd lock;
  UniqueFd socket;
  std::filesystem::path path;

  ~Platform() {
    if (socket) ::unlink(path.c_str());
  }
};

TunServer::TunServer(std::unique_ptr<Platform> platform) : platform_(std::move(platform)) {}
TunServer::TunServer(TunServer&& other) noexcept = default;
TunServer::~TunServer() = default;

std::optional<TunServer> TunServer::Create(const std::string& endpoint) {
  const std::filesystem::path path(endpoint);
  const auto address = SocketAddress(path);
  if (!address || !PrepareSocketDirectory(path.parent_path())) return std::nullopt;
  // One server per endpoint, as with the pipe: a second one would otherwise replace the
  // first one's socket. The lock goes with this process, however it ends.
  const std::filesystem::path lock_path = path.native() + ".lock";
  UniqueFd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!lock || ::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) return std::nullopt;
  UniqueFd socket_fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket_fd) return std::nullopt;
  ::unlink(path.c_str());  // left by a server that died
  if (::bind(socket_fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) !=
      0) {
    return std::nullopt;
  }
  auto platform = std::make_unique<Platform>();
  platform->lock = std::move(lock);
  platform->socket = std::move(socket_fd);
  platform->path = path;
  // Every local account may connect, as to the system bus: whether the caller may use the
  // tunnel is the service's decision, made by polkit for the caller's session. Narrowing the
  // socket to a group would only move that decision into the group's membership list.
  if (::chmod(path.c_str(), kSocketMode) != 0 || ::listen(platform->socket.get(), kBacklog) != 0) {
    return std::nullopt;
  }
  return TunServer(std::move(platform));
}

std::optional<TunConnection> TunServer::Accept(std::chrono::milliseconds timeout) {
  pollfd entry{.fd = platform_->socket.get(), .events = POLLIN, .revents = 0};
  if (::poll(&entry, 1, static_cast<int>(timeout.count())) <= 0) return std::nullopt;
  UniqueFd client(::accept4(platform_->socket.get(), nullptr, nullptr, SOCK_CLOEXEC));
  if (!client) return std::nullopt;
  TunClientIdentity identity;
  // The credentials are the ones the client had when it connected; the process is pinned by its
  // pidfd before anything else is read about it, so a reused id cannot stand in for it.
  if (const auto peer = PeerCredentials(client.get())) {
    identity.process_id = static_cast<std::uint32_t>(peer->pid);
    identity.user_id = static_cast<std::uint32_t>(peer->uid);
    identity.process = ProcessHandle::Open(identity.process_id);
    identity.executable = identity.process.Executable();
    identity.start_time = identity.process.StartTime();
  }
  return TunConnection(
      std::make_unique<TunConnection::Platform>(TunConnection::Platform{std::move(client)}),
      std::move(identity));
}

// Client side.

struct TunServiceConnection::Platform {
  UniqueFd socket;
};

TunServiceConnection::TunServiceConnection(std::unique_ptr<Platform> platform)
    : platform_(std::move(platform)) {}
TunServiceConnection::TunServiceConnection(TunServiceConnection&& other) noexcept = default;
TunServiceConnection::~TunServiceConnection() = default;

bool TunServicePresent(const std::string& endpoint) {
  struct stat status {};
  return ::lstat(endpoint.c_str(), &status) == 0 && S_ISSOCK(status.st_mode);
}

TunServiceConnection::OpenResult TunServiceConnection::Open(const std::string& endpoint,
                                                            TunServerTrust trust) {
  const auto address = SocketAddress(endpoint);
  if (!address) return {std::nullopt, kTunErrorServiceNotActive};
  UniqueFd socket_fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!socket_fd) return {std::nullopt, TunErrorFromErrno(errno)};

  const auto busy_deadline = std::chrono::steady_clock::now() + kBusyWait;
  while (::connect(socket_fd.get(), reinterpret_cast<const sockaddr*>(&*address),
                   sizeof(*address)) != 0) {
    if (errno == EINTR) continue;
    if (errno == EAGAIN) {  // the backlog is full: another client is being served
      if (std::chrono::steady_clock::now() >= busy_deadline) {
        return {std::nullopt, kTunErrorPipeBusy};
      }
      std::this_thread::sleep_for(kBusyRetryPause);
      continue;
    }
    if (errno == ENOENT || errno == ECONNREFUSED) return {std::nullopt, kTunErrorServiceNotActive};
    return {std::nullopt, TunErrorFromErrno(errno)};
  }

  // Only the service's account may answer: anyone else could have bound a look-alike socket.
  const auto peer = PeerCredentials(socket_fd.get());
  const bool trusted =
      peer && ((trust == TunServerTrust::kInstalledService && peer->uid == 0) ||
               (trust == TunServerTrust::kThisProcess && peer->uid == ::geteuid()));
  if (!trusted) return {std::nullopt, kTunErrorAccessDenied};
  return {TunServiceConnection(std::make_unique<Platform>(Platform{std::move(socket_fd)})), 0};
}

bool TunServiceConnection::WriteRequest(const TunRequest& request,
                                        std::chrono::milliseconds timeout) {
  return SendRecord(platform_->socket.get(), request, timeout);
}

bool TunServiceConnection::ReadReply(TunReply& reply, std::chrono::milliseconds timeout) {
  return SocketIo(platform_->socket.get(), BytesOf(reply), IoDirection::kRead, timeout);
}

}  // namespace yunfan
