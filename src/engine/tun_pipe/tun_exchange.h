#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>

#include "engine/tun_pipe/tun_records.h"

namespace yunfan {

// Where the TUN service listens on this platform: its socket path or pipe name.
extern const char kDefaultTunEndpoint[];

// One connection to the TUN service at `endpoint`: writes the 880-byte request and reads the
// 272-byte reply, each within `timeout`. Returns 0, or the client-side `TunError` (or system
// error) for why the exchange failed; the reply's contents are not checked here.
std::uint32_t ExchangeWithTunService(const std::string& endpoint,
                                     std::span<const std::uint8_t, kTunRequestSize> request,
                                     std::span<std::uint8_t, kTunReplySize> reply,
                                     std::chrono::milliseconds timeout);

}  // namespace yunfan
