#pragma once

#include "engine/readiness/readiness_checks.h"

namespace yunfan {

class VpnRuntime;

// One health check of the service's tunnel: reads the state, port and kernel under the engine's
// lock, then probes the exit without it, so a slow probe never delays a client's request. False
// unless the engine is connected, holds a kernel and the probe gets its 204 while the kernel
// still runs.
bool CheckTunnelHealth(VpnRuntime& engine, const ProbeSettings& probe);

}  // namespace yunfan
