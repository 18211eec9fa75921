#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace yunfan {

// One of GNOME's "http" and "https" proxy children: each key either has a value of its own or
// follows the schema default (nullopt).
struct GnomeProxyEndpoint {
  std::optional<std::string> host;  // UTF-8, any text GSettings can hold
  std::optional<int> port;          // 0..65535

  friend bool operator==(const GnomeProxyEndpoint&, const GnomeProxyEndpoint&) = default;
};

inline constexpr std::array<const char*, 2> kGnomeProxySchemes = {"http", "https"};
using GnomeProxyEndpoints = std::array<GnomeProxyEndpoint, kGnomeProxySchemes.size()>;

// The children as one "ProxyServer" text, "http=HOST:PORT;https=HOST:PORT", the form the
// controller and its journal keep. A scheme appears while one of its keys has its own value. In
// a host "%" and ";" are written "%25" and "%3B"; a key without its own value is written "%-"
// (host) or "-" (port). Plain hosts read as before, so the text is the Windows one where it can
// be. nullopt when no key has its own value.
std::optional<std::string> ComposeGnomeProxyServer(const GnomeProxyEndpoints& endpoints);

// The inverse: ParseGnomeProxyServer(ComposeGnomeProxyServer(e)) gives e back exactly. An empty
// text is every key at its default. A "%" not followed by "25", "3B" or "3b" stands for itself,
// as texts written before escaping existed hold it. nullopt for a text it cannot store: an
// unknown or repeated scheme, a part without "=" or ":", a port not in 0..65535.
std::optional<GnomeProxyEndpoints> ParseGnomeProxyServer(std::string_view text);

}  // namespace yunfan
