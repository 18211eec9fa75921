#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>

#include "engine/platform/handles_win.h"
#include "engine/tun_pipe/tun_exchange.h"

namespace yunfan {

// The TUN pipe's access list: protected from inheritance; full access for LocalSystem (the
// service) and Administrators; read and write for interactively signed-in users, who run the
// desktop program; nobody else, so neither network logons nor services can reach the pipe.
inline constexpr wchar_t kTunPipeSddl[] = L"D:P(A;;GA;;;SY)(A;;GA;;;BA)(A;;GRGW;;;IU)";

// The service's bound for reading a request and writing a reply.
inline constexpr std::chrono::milliseconds kTunServerIoTimeout{3000};

// One server instance of the TUN pipe, serving one client. Destroying it gives a client that
// was answered time to read the reply, then disconnects and closes the instance.
class TunPipeInstance {
 public:
  // Creates the only instance of `pipe_name` with `security_descriptor` (built from
  // `kTunPipeSddl`); nothing, with the thread's last error set, when an instance of that name
  // exists already, in this or any other process.
  static std::optional<TunPipeInstance> Create(const wchar_t* pipe_name, void* security_descriptor);

  TunPipeInstance(TunPipeInstance&& other) noexcept = default;
  TunPipeInstance& operator=(TunPipeInstance&&) = delete;
  ~TunPipeInstance();

  // The pipe, for a caller that waits for a client together with other events.
  void* handle() const { return pipe_.get(); }

  // Waits up to `timeout` for a client; false when none came (the wait is cancelled).
  bool WaitForClient(std::chrono::milliseconds timeout);

  // The connected client's process id; 0 when it cannot be read.
  std::uint32_t ClientProcessId() const;

  // Reads exactly one request within `timeout`; false otherwise.
  bool ReadRequest(std::span<std::uint8_t, kTunRequestSize> request,
                   std::chrono::milliseconds timeout);

  // Writes exactly one reply within `timeout`; false otherwise.
  bool WriteReply(std::span<const std::uint8_t, kTunReplySize> reply,
                  std::chrono::milliseconds timeout);

 private:
  explicit TunPipeInstance(UniqueHandle pipe) : pipe_(std::move(pipe)) {}

  UniqueHandle pipe_;
  bool replied_ = false;
};

}  // namespace yunfan
