#pragma once

namespace yunfan {

// The TUN pipe's access list: protected from inheritance; full access for LocalSystem (the
// service) and Administrators; read and write for interactively signed-in users, who run the
// desktop program; nobody else, so neither network logons nor services can reach the pipe.
inline constexpr wchar_t kTunPipeSddl[] = L"D:P(A;;GA;;;SY)(A;;GA;;;BA)(A;;GRGW;;;IU)";

}  // namespace yunfan
