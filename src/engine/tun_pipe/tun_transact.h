#pragma once

#include <chrono>
#include <string>

#include "engine/tun_pipe/tun_records.h"
#include "engine/tun_pipe/tun_transport.h"

namespace yunfan {

// The client transaction with the TUN service at `endpoint`. Never fails as a call: a transport
// failure or an invalid reply comes back as a reply with state 3 and the error code.
TunReply TunTransact(const std::string& endpoint, const TunRequest& request,
                     std::chrono::milliseconds timeout,
                     TunServerTrust trust = TunServerTrust::kInstalledService);

}  // namespace yunfan
