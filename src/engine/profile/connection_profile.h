#pragma once

#include <cstdint>
#include <string>

namespace yunfan {

// One VLESS-Reality server with the two capture and routing choices, as the engine uses it. Text
// fields hold UTF-8 bytes exactly as received; `ValidateProfile` fills the record in place.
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
  std::string routing_mode = "smart";
  std::string capture_mode = "systemProxy";

  friend bool operator==(const ConnectionProfile&, const ConnectionProfile&) = default;
};

}  // namespace yunfan
