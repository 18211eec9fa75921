#pragma once

#include <cstdint>

#include "engine/config/mixed_port.h"

namespace yunfan {

// A free loopback port for the kernel's listener, preferring kDefaultMixedPort even over a
// socket that allows address reuse; 0 when none is available.
std::uint32_t PickLocalPort();

}  // namespace yunfan
