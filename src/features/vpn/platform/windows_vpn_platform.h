#pragma once

#include <functional>
#include <memory>

#include "features/vpn/domain/mihomo_routing_mode.h"
#include "features/vpn/domain/windows_capture_mode.h"
#include "features/vpn/platform/method_channel_vpn_platform.h"

class Completion;
class SecureStore;

// The bridge with the two stored preferences (routing and capture mode) attached to every
// connect, and the tray's connect request coming the other way.
class WindowsVpnPlatform : public MethodChannelVpnPlatform {
 public:
  using TrayConnectHandler = std::function<QCoro::Task<void>()>;

  WindowsVpnPlatform(yunfan::BinaryMessenger& messenger, std::shared_ptr<SecureStore> store);
  ~WindowsVpnPlatform() override;

  MihomoRoutingMode routingMode() const { return _routingMode; }
  WindowsCaptureMode captureMode() const { return _captureMode; }

  // Completes once the stored preferences have been read; the store is read once per instance
  // and a store failure leaves the defaults (never raised).
  QCoro::Task<void> loadPreferences();

  // Sends the profile with "routing_mode" and "capture_mode" after the preferences are read.
  QCoro::Task<void> connectTunnel(RealityConfig config) override;

  // Store the mode and then take it, unless a tunnel is up: then PlatformException
  // "disconnect_required" / "请先断开当前连接。" and nothing changes. Raises what the state
  // query or the store raises, the field then unchanged.
  QCoro::Task<void> setRoutingMode(MihomoRoutingMode mode);
  QCoro::Task<void> setCaptureMode(WindowsCaptureMode mode);

  // Installs the handler that "trayConnect" runs (an empty one removes it); one per channel.
  void setTrayConnectHandler(TrayConnectHandler handler);

 private:
  QCoro::Task<void> _loadPreferences();
  QCoro::Task<void> _ensureDisconnected();
  std::shared_ptr<WindowsVpnPlatform> _self();

  std::shared_ptr<SecureStore> _store;
  MihomoRoutingMode _routingMode = MihomoRoutingMode::smart;
  WindowsCaptureMode _captureMode = WindowsCaptureMode::systemProxy;
  std::shared_ptr<Completion> _preferencesLoad;
  bool _trayHandlerInstalled = false;
};

// A new platform with the default preferences; each signed-in flow makes one.
std::shared_ptr<WindowsVpnPlatform> createDefaultVpnPlatform(yunfan::BinaryMessenger& messenger,
                                                             std::shared_ptr<SecureStore> store);
