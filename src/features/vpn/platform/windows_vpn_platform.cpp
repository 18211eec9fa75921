/*
 * Adds two stored preferences to the plain bridge calls and lets the tray start a connection. The
 * first use of the preferences starts a single read of the store, and every later caller waits on
 * the same Completion. Connecting waits for that read and then writes both modes into the profile
 * map. Changing a mode waits for it too, then asks the native side for the tunnel state, writes to
 * the store and updates the field last, so a failure at any step leaves the field as it was.
 */
#include "features/vpn/platform/windows_vpn_platform.h"

#include <qcoro/qcorotask.h>
#include <nlohmann/json.hpp>

#include "codec/bridge_contract.h"
#include "core/device/secure_store.h"
#include "core/device/secure_store_keys.h"
#include "core/errors/platform_exception.h"
#include "core/utils/completion.h"
#include "features/vpn/domain/encodable_json.h"
#include "features/vpn/domain/reality_config.h"

WindowsVpnPlatform::WindowsVpnPlatform(yunfan::BinaryMessenger& messenger,
                                       std::shared_ptr<SecureStore> store)
    : MethodChannelVpnPlatform(messenger), _store(std::move(store)) {}

// Clears the channel's handler only if this instance has one installed, so a platform that never
// set one leaves the channel's handler alone.
WindowsVpnPlatform::~WindowsVpnPlatform() {
  if (_trayHandlerInstalled) channel().SetMethodCallHandler({});
}

// shared_from_this comes from the base class and yields a base pointer; the cast restores the type
// this object is known to have.
std::shared_ptr<WindowsVpnPlatform> WindowsVpnPlatform::_self() {
  return std::static_pointer_cast<WindowsVpnPlatform>(shared_from_this());
}

QCoro::Task<void> WindowsVpnPlatform::loadPreferences() {
  auto self = _self();
  if (!_preferencesLoad) {
    // Set before the read starts and never reset, so a second caller arriving during the read
    // finds it and does not start another.
    _preferencesLoad = std::make_shared<Completion>();
    // Not awaited here: the task runs on by itself and reports its end through the Completion.
    _loadPreferences();
  }
  auto load = _preferencesLoad;
  co_await load->wait();
}

QCoro::Task<void> WindowsVpnPlatform::_loadPreferences() {
  auto self = _self();
  try {
    const auto routing =
        co_await _store->read(QString::fromLatin1(SecureStoreKeys::kWindowsRoutingMode));
    // Any stored text other than "global" selects smart, so an unknown value cannot stop the load.
    _routingMode =
        routing == QStringLiteral("global") ? MihomoRoutingMode::global : MihomoRoutingMode::smart;
    const auto capture =
        co_await _store->read(QString::fromLatin1(SecureStoreKeys::kWindowsCaptureMode));
    _captureMode = capture == QStringLiteral("tun") ? WindowsCaptureMode::tun
                                                    : WindowsCaptureMode::systemProxy;
  } catch (...) {
    // A store that cannot be read gives the safe routing default; the capture mode keeps what
    // was read, if anything.
    _routingMode = MihomoRoutingMode::smart;
  }
  // Reached after a failed read as well, because the catch swallows the exception; otherwise every
  // waiting caller would hang.
  _preferencesLoad->complete();
}

QCoro::Task<void> WindowsVpnPlatform::connectTunnel(RealityConfig config) {
  auto self = _self();
  co_await loadPreferences();
  nlohmann::ordered_json map = config.toJson();
  // Written after the profile, so these values replace members of the same name if the profile has
  // them.
  map[yunfan::bridge::kRoutingModeKey] = mihomoRoutingModeName(_routingMode).toStdString();
  map[yunfan::bridge::kCaptureModeKey] = windowsCaptureModeName(_captureMode).toStdString();
  co_await _invoke(QString::fromLatin1(yunfan::bridge::kConnectReality), encodableFromJson(map));
}

QCoro::Task<void> WindowsVpnPlatform::_ensureDisconnected() {
  auto self = _self();
  const TunnelState state = co_await getTunnelState();
  // A tunnel in error counts as disconnected; connecting, connected and disconnecting all raise
  // the exception.
  if (state == TunnelState::idle || state == TunnelState::error) co_return;
  throw PlatformException(QStringLiteral("disconnect_required"),
                          QStringLiteral("请先断开当前连接。"));
}

QCoro::Task<void> WindowsVpnPlatform::setRoutingMode(MihomoRoutingMode mode) {
  auto self = _self();
  // Must come first: a read still in flight could otherwise finish later and put the old stored
  // mode back over the new one.
  co_await loadPreferences();
  co_await _ensureDisconnected();
  // The store is written before the field, so a failed write leaves the mode in memory equal to
  // the one in use before.
  co_await _store->write(QString::fromLatin1(SecureStoreKeys::kWindowsRoutingMode),
                         mihomoRoutingModeName(mode));
  _routingMode = mode;
}

QCoro::Task<void> WindowsVpnPlatform::setCaptureMode(WindowsCaptureMode mode) {
  auto self = _self();
  co_await loadPreferences();
  co_await _ensureDisconnected();
  co_await _store->write(QString::fromLatin1(SecureStoreKeys::kWindowsCaptureMode),
                         windowsCaptureModeName(mode));
  _captureMode = mode;
}

void WindowsVpnPlatform::setTrayConnectHandler(TrayConnectHandler handler) {
  // Recorded before the handler is moved away, since a moved-from function can no longer tell
  // whether it was set.
  _trayHandlerInstalled = static_cast<bool>(handler);
  if (!handler) {
    channel().SetMethodCallHandler({});
    return;
  }
  // The inner coroutine takes the call, the reply and the handler as parameters, not captures.
  // Parameters are kept in the coroutine frame, while captures would die with the temporary lambda
  // at its first suspension.
  channel().SetMethodCallHandler(
      [handler = std::move(handler)](yunfan::MethodCall call, yunfan::MethodReply reply) {
        [](yunfan::MethodCall call, yunfan::MethodReply reply,
           TrayConnectHandler handler) -> QCoro::Task<void> {
          if (call.method == yunfan::bridge::kTrayConnect) {
            try {
              co_await handler();
            } catch (...) {
              // The handler shows its own failures; the native side asked for no answer.
            }
          }
          // Runs for calls of any name, and for a tray connect only once the handler has finished.
          reply.Success();
        }(std::move(call), std::move(reply), handler);
      });
}

std::shared_ptr<WindowsVpnPlatform> createDefaultVpnPlatform(yunfan::BinaryMessenger& messenger,
                                                             std::shared_ptr<SecureStore> store) {
  return std::make_shared<WindowsVpnPlatform>(messenger, std::move(store));
}
