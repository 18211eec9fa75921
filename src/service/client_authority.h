#pragma once

#include "engine/tun_pipe/tun_transport.h"

namespace yunfan {

// What the system says about a client that wants to drive the tunnel.
enum class ClientAuthorization {
  kAuthorized,  // the client may connect, disconnect and ask
  kDenied,      // the system refused it, or the client could not be identified
  kNoAnswer,    // nobody answered within the bound: refused too, the service fails closed
};

// Asks the system whether `client` may drive the tunnel. Linux: polkit's decision on the
// service's action for the client process (pid, start time, uid), which allows the user of the
// active local session and nobody else. Windows: the pipe's access list already admitted only
// interactive users, so every client that reached the service is authorised. Never waits longer
// than `kClientAuthorityTimeout`.
ClientAuthorization AuthorizeClient(const TunClientIdentity& client);

inline constexpr std::chrono::milliseconds kClientAuthorityTimeout{1000};

}  // namespace yunfan
