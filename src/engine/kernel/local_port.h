#pragma once

#include <cstdint>

namespace yunfan {

// The loopback port the kernel listens on when it is free.
inline constexpr std::uint16_t kPreferredLocalPort = 17997;

// A free loopback port for the kernel's listener, preferring kPreferredLocalPort even over a
// socket that allows address reuse; 0 when none is available.
std::uint32_t PickLocalPort();

}  // namespace yunfan
