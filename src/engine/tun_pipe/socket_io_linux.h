#pragma once

#include <chrono>
#include <cstdint>
#include <span>

namespace yunfan {

enum class IoDirection { kWrite, kRead };

// Writes or reads exactly `buffer.size()` bytes on a stream socket within `timeout`; false on
// an error, an early end of stream or the time-out.
bool SocketIo(int socket_fd, std::span<std::uint8_t> buffer, IoDirection direction,
              std::chrono::milliseconds timeout);

}  // namespace yunfan
