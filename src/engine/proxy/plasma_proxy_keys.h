#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace yunfan {

// The keys of KDE's "[Proxy Settings]" group (kioslaverc) that a system proxy change touches, in
// the order the journal keeps them. "Proxy Config Script" stays: with "ProxyType" manual, KIO
// does not read it.
inline constexpr std::array<std::string_view, 7> kPlasmaProxyKeyNames = {
    "ProxyType", "httpProxy", "httpsProxy", "ftpProxy", "socksProxy", "NoProxyFor",
    // With it true, "NoProxyFor" would name the only hosts that use the proxy.
    "ReversedException"};

// The user's Plasma proxy keys as the file holds them. Each key is its whole line, byte for byte
// without the line end, so that putting it back restores the file exactly; nullopt when the
// group has no such key (locale-suffixed and "$"-option variants are other keys).
struct PlasmaProxyKeys {
  bool file_present = false;
  bool group_present = false;
  std::array<std::optional<std::string>, kPlasmaProxyKeyNames.size()> lines;

  friend bool operator==(const PlasmaProxyKeys&, const PlasmaProxyKeys&) = default;
};

// What pointing KDE applications at 127.0.0.1:`port` writes: manual proxy, HTTP and HTTPS to
// the local listener in the form KDE's own settings module writes ("http://HOST PORT"), no FTP
// or SOCKS proxy, loopback bypassed.
PlasmaProxyKeys PlasmaProxyKeysFor(int port);

// Whether both hold the same keys with the same values as KConfig reads them (blanks around
// the key and value do not count), whatever else the file holds.
bool SamePlasmaProxyValues(const PlasmaProxyKeys& left, const PlasmaProxyKeys& right);

// The keys as a kioslaverc file holds them; where a key appears more than once, the last one
// counts, as for KConfig.
PlasmaProxyKeys ReadPlasmaProxyKeys(std::string_view file);

// The file with the keys set as `keys` has them: a present key replaces the line KConfig reads
// (or is added right after the group's last header, the group added at the end when missing),
// an absent key's line is removed, and the group's header goes again when `keys` says there was
// none and nothing else is left in it. Every other byte (groups, keys, comments, locale keys)
// stays. Reading the result gives `keys` back.
std::string WritePlasmaProxyKeys(std::string_view file, const PlasmaProxyKeys& keys);

}  // namespace yunfan
