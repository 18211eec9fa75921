/*
 * Translates between per-scheme host and port overrides and one line of text, without state or
 * I/O. Composing escapes the two characters the parser would misread; parsing splits at ';', then
 * '=', then the last ':', and unescapes the host last. The array index ties an endpoint to its
 * scheme name, so both directions depend on kGnomeProxySchemes.
 */
#include "engine/proxy/gnome_proxy_server.h"

#include <charconv>

#include "engine/proxy/tcp_port.h"

namespace yunfan {
namespace {

// Cannot collide with a real host: a host that is literally "%-" is composed as "%25-".
constexpr std::string_view kDefaultHost = "%-";
constexpr std::string_view kDefaultPort = "-";

std::string EscapeHost(std::string_view host) {
  std::string out;
  out.reserve(host.size());
  for (const char character : host) {
    if (character == '%') {
      out += "%25";
    } else if (character == ';') {
      out += "%3B";
    } else {
      out += character;
    }
  }
  return out;
}

// One pass from the left, and output is not scanned again: "%253B" becomes "%3B", not ";".
std::string UnescapeHost(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::string_view rest = text.substr(i);
    if (rest.starts_with("%25")) {
      out += '%';
      i += 2;
    } else if (rest.starts_with("%3B") || rest.starts_with("%3b")) {
      out += ';';
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

bool ParsePort(std::string_view text, std::optional<int>* port) {
  if (text == kDefaultPort) {
    port->reset();
    return true;
  }
  // Checked before from_chars, which would take a minus sign: "-5" stops here.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return false;
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // More digits than an int can hold give an error from from_chars; 65536 fits an int and fails on
  // the limit.
  if (error != std::errc() || end != text.data() + text.size() || value > kMaxTcpPort) return false;
  *port = value;
  return true;
}

}  // namespace

std::optional<std::string> ComposeGnomeProxyServer(const GnomeProxyEndpoints& endpoints) {
  std::string server;
  for (std::size_t index = 0; index < endpoints.size(); ++index) {
    const GnomeProxyEndpoint& endpoint = endpoints[index];
    if (!endpoint.host && !endpoint.port) continue;
    if (!server.empty()) server += ';';
    server += kGnomeProxySchemes[index];
    server += '=';
    server += endpoint.host ? EscapeHost(*endpoint.host) : std::string(kDefaultHost);
    server += ':';
    server += endpoint.port ? std::to_string(*endpoint.port) : std::string(kDefaultPort);
  }
  if (server.empty()) return std::nullopt;
  return server;
}

std::optional<GnomeProxyEndpoints> ParseGnomeProxyServer(std::string_view text) {
  GnomeProxyEndpoints endpoints;
  std::array<bool, kGnomeProxySchemes.size()> seen{};
  while (!text.empty()) {
    const auto end = text.find(';');
    const std::string_view part = text.substr(0, end);
    // A trailing ';' leaves nothing to read and is accepted, while an empty part elsewhere fails
    // for want of '='.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    const auto equals = part.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    std::size_t index = 0;
    while (index < kGnomeProxySchemes.size() &&
           part.substr(0, equals) != kGnomeProxySchemes[index]) {
      ++index;
    }
    if (index == kGnomeProxySchemes.size() || seen[index]) return std::nullopt;
    seen[index] = true;
    // The host may itself hold colons (IPv6): the port follows the last one.
    const std::string_view host_port = part.substr(equals + 1);
    const auto colon = host_port.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    GnomeProxyEndpoint& endpoint = endpoints[index];
    if (!ParsePort(host_port.substr(colon + 1), &endpoint.port)) return std::nullopt;
    const std::string_view host = host_port.substr(0, colon);
    // Compared while still escaped, so "%25-" becomes the host "%-" instead of the default. An
    // empty host, as in "http=:80", counts as a value of its own.
    if (host != kDefaultHost) endpoint.host = UnescapeHost(host);
    // "http=%-:-" would vanish on the way back; nothing composes it.
    if (!endpoint.host && !endpoint.port) return std::nullopt;
  }
  return endpoints;
}

}  // namespace yunfan
