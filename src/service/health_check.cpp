/*
 * Takes one snapshot of state, port and kernel and judges only that, so a reconnect during the
 * probe cannot mix two tunnels.
 */
#include "service/health_check.h"

#include <chrono>

#include "engine/runtime/vpn_runtime.h"

namespace yunfan {

bool CheckTunnelHealth(VpnRuntime& engine, const ProbeSettings& probe) {
  const KernelHealthTarget target = engine.ReadKernelHealthTarget();
  if (target.state != EngineState::kConnected || !target.kernel) return false;
  std::uint32_t status = 0;
  return ProbeExit(
      probe, target.port, [&target] { return target.kernel.Alive(); }, &status);
}

}  // namespace yunfan
