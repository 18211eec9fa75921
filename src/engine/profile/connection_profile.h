#pragma once

#include <cstdint>
#include <string>

namespace yunfan {

// What goes through the tunnel: "smart" leaves private and mainland-China destinations direct,
// "global" sends everything.
enum class RoutingMode { kSmart, kGlobal };

// How traffic reaches the kernel: "systemProxy" through the user's system proxy, "tun" through
// a virtual adapter that the TUN service owns.
enum class CaptureMode { kSystemProxy, kTun };

// One VLESS-Reality server with the two capture and routing choices, as the engine uses it. Text
// fields hold UTF-8 bytes exactly as received; only `ValidateProfile` makes one from a request.
struct ConnectionProfile {
  std::string address;
  std::int32_t port = 0;
  std::string uuid;
  std::string flow;
  std::string network;  // "tcp" when the map has no string under "network"
  std::string sni;
  std::string public_key;
  std::string short_id;
  std::string fingerprint;  // "chrome" when the map has no string under "fingerprint"
  RoutingMode routing_mode = RoutingMode::kSmart;
  CaptureMode capture_mode = CaptureMode::kSystemProxy;

  friend bool operator==(const ConnectionProfile&, const ConnectionProfile&) = default;
};

}  // namespace yunfan
