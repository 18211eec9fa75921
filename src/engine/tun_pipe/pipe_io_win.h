#pragma once

#include <chrono>
#include <cstdint>
#include <span>

#include "engine/tun_pipe/io_direction.h"

namespace yunfan {

// Writes or reads exactly `buffer.size()` bytes on `pipe` (a HANDLE opened for overlapped I/O)
// within `timeout` in all. False on an error, a closed pipe or the time-out; a transfer still
// pending at the time-out is cancelled before this returns, so the buffer is free again.
bool PipeIo(void* pipe, std::span<std::uint8_t> buffer, IoDirection direction,
            std::chrono::milliseconds timeout);

}  // namespace yunfan
