#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace yunfan {

// Where the exit probe goes: a public HTTPS host answering "/generate_204" with 204. Tests name a
// CA file of their own, trusted in place of the system's (on Linux; Windows trusts only its store).
struct ProbeSettings {
  std::string host;
  std::string extra_ca_file;
};

// Probe status values beside the transport errors.
inline constexpr std::uint32_t kProbeStatusOk = 0;
inline constexpr std::uint32_t kProbeStatusKernelExited = 1067;
inline constexpr std::uint32_t kProbeStatusUnexpectedResponse = 12152;

// One look: whether `process_id` listens on 127.0.0.1:`port` (TCP, IPv4).
bool ListenerOpen(std::uint32_t process_id, std::uint32_t port);

// One look: whether the adapter "Yunfan" is up and carries the route to 1.1.1.1.
bool TunRouteReady();

// One GET of https://host/generate_204 through the kernel's HTTP proxy at 127.0.0.1:`port`,
// without credentials, cookies or redirects. True only for a 204 while `kernel_alive` still
// holds; `status` is 0, 1067 (the kernel died meanwhile), 12152 (another status) or the
// transport error.
bool ProbeExit(const ProbeSettings& settings, std::uint32_t port,
               const std::function<bool()>& kernel_alive, std::uint32_t* status);

}  // namespace yunfan
