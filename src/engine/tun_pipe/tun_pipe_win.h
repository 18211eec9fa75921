#pragma once

#include <chrono>
#include <cstdint>
#include <span>

#include "engine/tun_pipe/tun_exchange.h"

namespace yunfan {

inline constexpr wchar_t kTunPipeName[] = L"\\\\.\\pipe\\Yunfan.Tun.v1";
inline constexpr wchar_t kTunServiceName[] = L"YunfanTun";

// `ExchangeWithTunService` against the pipe `pipe_name`, accepting only a pipe whose server is
// the process `server_process_id` (the running service in the product).
std::uint32_t ExchangeWithTunPipe(const wchar_t* pipe_name, std::uint32_t server_process_id,
                                  std::span<const std::uint8_t, kTunRequestSize> request,
                                  std::span<std::uint8_t, kTunReplySize> reply,
                                  std::chrono::milliseconds timeout);

}  // namespace yunfan
