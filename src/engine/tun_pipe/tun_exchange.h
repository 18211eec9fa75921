#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>

namespace yunfan {

inline constexpr std::size_t kTunRequestSize = 880;
inline constexpr std::size_t kTunReplySize = 272;

// Error codes of the client side of the TUN service protocol.
inline constexpr std::uint32_t kTunErrorNotService = 5;     // the server is not the service
inline constexpr std::uint32_t kTunErrorNoCode = 31;        // a call failed without an error code
inline constexpr std::uint32_t kTunErrorBusy = 231;         // another client is being served
inline constexpr std::uint32_t kTunErrorNotRunning = 1062;  // the service is not running
inline constexpr std::uint32_t kTunErrorTransfer = 1460;    // write or read failed or timed out

// One connection to the TUN service: writes the 880-byte request and reads the 272-byte reply,
// each within `timeout`. Returns 0, or the client error code for why the exchange failed; the
// reply's contents are not checked here.
std::uint32_t ExchangeWithTunService(std::span<const std::uint8_t, kTunRequestSize> request,
                                     std::span<std::uint8_t, kTunReplySize> reply,
                                     std::chrono::milliseconds timeout);

}  // namespace yunfan
