// Asks the TUN service for its status once, as a client program would; exits with the reply's
// error (0, 5 when refused, 1062 when no service runs, ...). Installed as the desktop program in
// the service's Windows tests, or run from elsewhere.

#include <chrono>

#include "engine/tun_pipe/tun_records.h"
#include "engine/tun_pipe/tun_transact.h"
#include "engine/tun_pipe/tun_transport.h"

int main() {
  yunfan::TunRequest request;
  yunfan::InitTunRequest(request);
  const yunfan::TunReply reply =
      yunfan::TunTransact(yunfan::kDefaultTunEndpoint, request, std::chrono::milliseconds(3000));
  return static_cast<int>(reply.error);
}
