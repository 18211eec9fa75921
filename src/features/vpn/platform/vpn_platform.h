#pragma once

#include "features/vpn/domain/tunnel_state.h"
#include "features/vpn/domain/vpn_preparation_result.h"

class RealityConfig;
namespace QCoro {
template <typename T>
class Task;
}  // namespace QCoro

// The application's one road to the network stack: the native side prepares, connects,
// disconnects and reports the tunnel. Native failures are raised as PlatformException with the
// native code, message and details, unchanged.
class VpnPlatform {
 public:
  virtual ~VpnPlatform() = default;

  // Whether the native side asked the user for a permission.
  virtual QCoro::Task<VpnPreparationResult> prepareVpn() = 0;

  // Completes when the native connect finished successfully.
  virtual QCoro::Task<void> connectTunnel(RealityConfig config) = 0;

  // Completes when the native disconnect finished successfully.
  virtual QCoro::Task<void> disconnectTunnel() = 0;

  // The native tunnel state; an unknown text raises "invalid_tunnel_state".
  virtual QCoro::Task<TunnelState> getTunnelState() = 0;
};
