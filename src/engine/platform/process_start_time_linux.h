#pragma once

#include <sys/types.h>

#include <cstdint>

namespace yunfan {

// The start time of `process_id` as /proc gives it (clock ticks after boot), which tells it from a
// later process that got the same id; 0 when it cannot be read.
std::uint64_t ReadProcessStartTime(pid_t process_id);

}  // namespace yunfan
