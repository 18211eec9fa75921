#pragma once

#include <functional>

#include "service/service_settings.h"
#include "service/service_signals.h"

namespace yunfan {

// Exit codes of the host: 0 after a stop (also when the TUN endpoint could not be taken), 5 when
// the service's data folder could not be prepared.
inline constexpr int kServiceExitAccessDenied = 5;

// Runs the service host until `signals` asks it to stop: prepares the data folder, owns the
// engine in service mode, serves the TUN endpoint one client at a time and keeps watch over the
// tunnel's owner, its health and suspends. `on_running` is called once the host serves.
// Returns the exit code; the tunnel is released on every way out.
int RunServiceHost(const ServiceSettings& settings, ServiceSignals& signals,
                   const std::function<void()>& on_running);

}  // namespace yunfan
