#pragma once

#include <chrono>
#include <cstdint>
#include <span>

#include "engine/tun_pipe/io_direction.h"

namespace yunfan {

// Writes or reads exactly `buffer.size()` bytes on a stream socket within `timeout`; false on
// an error, an early end of stream or the time-out.
bool SocketIo(int socket_fd, std::span<std::uint8_t> buffer, IoDirection direction,
              std::chrono::milliseconds timeout);

}  // namespace yunfan
