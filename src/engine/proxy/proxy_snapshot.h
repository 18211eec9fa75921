#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/proxy/plasma_proxy_keys.h"

namespace yunfan {

// The user's three proxy values (and on Plasma the KDE keys) as they were before this program
// changed them. An absent value has its flag cleared and holds 0 or the empty text.
struct ProxySnapshot {
  bool has_proxy_enable = false;
  std::uint32_t proxy_enable = 0;
  bool has_proxy_server = false;
  std::string proxy_server;  // UTF-8
  bool has_auto_config_url = false;
  std::string auto_config_url;  // UTF-8
  // The user's KDE keys, where the session was Plasma when they were captured.
  std::optional<PlasmaProxyKeys> plasma;

  friend bool operator==(const ProxySnapshot&, const ProxySnapshot&) = default;
};

}  // namespace yunfan
