#pragma once

#include <cstdint>

namespace yunfan {

// The kernel's preferred local mixed port: the port picker tries it first, and the engine
// reports it before its first connect.
inline constexpr std::uint16_t kDefaultMixedPort = 17997;

}  // namespace yunfan
