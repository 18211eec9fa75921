#pragma once

#include <cstdint>
#include <string>

namespace yunfan {

// The user's three proxy values as they were before this program changed them. An absent value
// has its flag cleared and holds 0 or the empty text.
struct ProxySnapshot {
  bool has_proxy_enable = false;
  std::uint32_t proxy_enable = 0;
  bool has_proxy_server = false;
  std::string proxy_server;  // UTF-8
  bool has_auto_config_url = false;
  std::string auto_config_url;  // UTF-8

  friend bool operator==(const ProxySnapshot&, const ProxySnapshot&) = default;
};

}  // namespace yunfan
