#pragma once

#include <filesystem>

#include "engine/tun_pipe/tun_transport.h"

namespace yunfan {

// The desktop program as the installer puts it: the install folder's "yunfan_client.exe" on
// Windows, "/opt/yunfan/yunfan_client" on Linux.
std::filesystem::path InstalledClientPath();

// Whether two program paths name the same file as the system compares them (Windows ignores
// letter case, Linux does not).
bool SameProgramPath(const std::filesystem::path& first, const std::filesystem::path& second);

// Whether the client may use the tunnel: the system named its process, the service could open
// it, and it runs `allowed_client` itself, not a copy elsewhere nor any other program.
bool IsAllowedClient(const TunClientIdentity& identity,
                     const std::filesystem::path& allowed_client);

}  // namespace yunfan
