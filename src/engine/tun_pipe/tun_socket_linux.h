#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <utility>

#include "engine/platform/unique_fd.h"
#include "engine/tun_pipe/tun_exchange.h"

namespace yunfan {

// `ExchangeWithTunService` against the socket at `socket_path`, accepting only a server that
// runs as `server_uid` (root in the product, whose socket folder is root's and closed to others).
std::uint32_t ExchangeWithTunSocket(const std::filesystem::path& socket_path, uid_t server_uid,
                                    std::span<const std::uint8_t, kTunRequestSize> request,
                                    std::span<std::uint8_t, kTunReplySize> reply,
                                    std::chrono::milliseconds timeout);

// One connected client of the service, with who it is.
struct TunClient {
  UniqueFd socket;
  pid_t pid = 0;
  std::filesystem::path executable;  // empty when it cannot be read
};

// The service's listening socket: one client is served at a time.
class TunServerSocket {
 public:
  // Creates the folder (0755, refusing one that is a symlink or not root's when running as
  // root), replaces a stale socket and listens with mode 0666. Nothing on failure.
  static std::optional<TunServerSocket> Create(const std::filesystem::path& socket_path);

  TunServerSocket(TunServerSocket&& other) noexcept
      : socket_(std::move(other.socket_)), path_(std::exchange(other.path_, {})) {}
  TunServerSocket& operator=(TunServerSocket&&) = delete;
  ~TunServerSocket();  // removes the socket file

  // Waits up to `timeout` for the next client; nothing when none came or it vanished.
  std::optional<TunClient> Accept(std::chrono::milliseconds timeout);

 private:
  TunServerSocket(UniqueFd socket, std::filesystem::path path)
      : socket_(std::move(socket)), path_(std::move(path)) {}

  UniqueFd socket_;
  std::filesystem::path path_;
};

}  // namespace yunfan
