#pragma once

#include <QString>
#include <memory>

#include "codec/method_channel.h"
#include "features/vpn/platform/vpn_platform.h"

namespace yunfan {
class EncodableValue;
}  // namespace yunfan

// The channel that carries the VPN calls between the application and the desktop program.

// VpnPlatform over the bridge channel. Owned through a shared pointer: a call in flight keeps
// its platform alive, so the owner may let go of it at any time. The messenger must outlive it.
class MethodChannelVpnPlatform : public VpnPlatform,
                                 public std::enable_shared_from_this<MethodChannelVpnPlatform> {
 public:
  explicit MethodChannelVpnPlatform(yunfan::BinaryMessenger& messenger);

  QCoro::Task<VpnPreparationResult> prepareVpn() override;
  // Sends the profile map as it is; WindowsVpnPlatform adds the two preferences.
  QCoro::Task<void> connectTunnel(RealityConfig config) override;
  QCoro::Task<void> disconnectTunnel() override;
  QCoro::Task<TunnelState> getTunnelState() override;
  // Whether the desktop program finds the TUN service installed and running. True when it cannot
  // tell (an older desktop program, a failed call): only a plain "no" keeps TUN from being tried.
  QCoro::Task<bool> tunServiceAvailable();

  // The tunnel state of a native state text; raises PlatformException "invalid_tunnel_state"
  // ("Unsupported tunnel state: " + text, "null" for a missing answer) for any other value.
  static TunnelState _mapState(const yunfan::EncodableValue& value);

 protected:
  // Invokes `method` and returns its success value; raises PlatformException for an error
  // reply, and "not_implemented" when nobody serves the method.
  QCoro::Task<yunfan::EncodableValue> _invoke(QString method, yunfan::EncodableValue arguments);

  const yunfan::MethodChannel& channel() const { return _channel; }

 private:
  yunfan::MethodChannel _channel;
};
