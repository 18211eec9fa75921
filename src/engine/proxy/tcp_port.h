#pragma once

namespace yunfan {

// The largest port a proxy listener can have.
inline constexpr int kMaxTcpPort = 65535;

}  // namespace yunfan
