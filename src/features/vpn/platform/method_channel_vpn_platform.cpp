/*
 * Turns each VPN operation into one named call on the bridge channel and translates the reply into
 * a domain value or a PlatformException. Every call goes through _invoke, which settles success,
 * missing handler and error reply in one place, so the methods above it only interpret a
 * successful answer. They differ in how strict they are: a tunnel state must be one of five known
 * texts, while the permission and TUN service answers fall back to a default. Each coroutine first
 * takes a shared pointer to its own object, so the object must already be owned by one.
 */
#include "features/vpn/platform/method_channel_vpn_platform.h"

#include <qcoro/qcorotask.h>
#include <nlohmann/json.hpp>

#include "codec/bridge_contract.h"
#include "core/errors/platform_exception.h"
#include "features/vpn/domain/encodable_json.h"
#include "features/vpn/domain/reality_config.h"

using yunfan::EncodableMap;
using yunfan::EncodableValue;
using yunfan::MethodResult;

namespace {

// Keeps error details only when they are text; a map, number or missing value becomes no details
// at all.
std::optional<QString> detailsText(const EncodableValue& details) {
  if (const auto* text = details.GetIf<std::string>()) return QString::fromStdString(*text);
  return std::nullopt;
}

}  // namespace

MethodChannelVpnPlatform::MethodChannelVpnPlatform(yunfan::BinaryMessenger& messenger)
    : _channel(messenger, yunfan::bridge::kVpnChannel) {}

QCoro::Task<EncodableValue> MethodChannelVpnPlatform::_invoke(QString method,
                                                              EncodableValue arguments) {
  // The coroutine frame owns this reference, so _channel stays valid across the suspension even if
  // the owner lets go meanwhile.
  auto self = shared_from_this();
  const MethodResult result = co_await _channel.Invoke(method.toStdString(), std::move(arguments));
  if (result.IsSuccess()) co_return result.value();
  if (result.IsNotImplemented()) {
    throw PlatformException(
        QStringLiteral("not_implemented"),
        QStringLiteral("No native handler for ") + method + QStringLiteral("."));
  }
  // The codec cannot send an absent message; an empty one stands for it.
  std::optional<QString> message;
  if (!result.error_message().empty()) message = QString::fromStdString(result.error_message());
  throw PlatformException(QString::fromStdString(result.error_code()), std::move(message),
                          detailsText(result.error_details()));
}

QCoro::Task<VpnPreparationResult> MethodChannelVpnPlatform::prepareVpn() {
  auto self = shared_from_this();
  const EncodableValue answer =
      co_await _invoke(QString::fromLatin1(yunfan::bridge::kPrepareVpn), {});
  const auto* map = answer.GetIf<EncodableMap>();
  // An answer that is not a map counts as no permission requested, not as a failure.
  if (map == nullptr) co_return VpnPreparationResult{};
  // The first member present with a value decides, whatever the later ones say.
  for (const char* key :
       {"requestedPermission", "requested_permission", "needsPermission", "needs_permission"}) {
    const auto member = map->find(EncodableValue(key));
    if (member == map->end() || member->second.IsNull()) continue;
    // A value that is not a bool reads as false and still ends the search: with
    // "requestedPermission" set to the text "yes" and "needsPermission" to true, the result is
    // false.
    const auto* flag = member->second.GetIf<bool>();
    co_return VpnPreparationResult{flag != nullptr && *flag};
  }
  co_return VpnPreparationResult{};
}

QCoro::Task<void> MethodChannelVpnPlatform::connectTunnel(RealityConfig config) {
  auto self = shared_from_this();
  co_await _invoke(QString::fromLatin1(yunfan::bridge::kConnectReality),
                   encodableFromJson(config.toJson()));
}

QCoro::Task<bool> MethodChannelVpnPlatform::tunServiceAvailable() {
  auto self = shared_from_this();
  // Stays empty when the call raises PlatformException, which the last two lines then treat like
  // an answer of the wrong type.
  std::optional<EncodableValue> answer;
  try {
    answer = co_await _invoke(QString::fromLatin1(yunfan::bridge::kGetTunServiceAvailable), {});
  } catch (const PlatformException&) {
  }
  const bool* available = answer ? answer->GetIf<bool>() : nullptr;
  // Only a bool false gives false: a failed call or a text answer leaves the pointer null and
  // yields true.
  co_return available == nullptr || *available;
}

QCoro::Task<void> MethodChannelVpnPlatform::disconnectTunnel() {
  auto self = shared_from_this();
  co_await _invoke(QString::fromLatin1(yunfan::bridge::kDisconnectTunnel), {});
}

QCoro::Task<TunnelState> MethodChannelVpnPlatform::getTunnelState() {
  auto self = shared_from_this();
  co_return _mapState(co_await _invoke(QString::fromLatin1(yunfan::bridge::kGetTunnelState), {}));
}

// The comparison is exact and case-sensitive, so "Connected" raises the exception with
// "Unsupported tunnel state: Connected" and is not taken for connected.
TunnelState MethodChannelVpnPlatform::_mapState(const EncodableValue& value) {
  const auto* text = value.GetIf<std::string>();
  if (text != nullptr) {
    if (*text == "idle") return TunnelState::idle;
    if (*text == "connecting") return TunnelState::connecting;
    if (*text == "connected") return TunnelState::connected;
    if (*text == "disconnecting") return TunnelState::disconnecting;
    if (*text == "error") return TunnelState::error;
  }
  // Any non-text answer reads as "null": the native side only ever sends a text or nothing.
  const QString shown = text != nullptr ? QString::fromStdString(*text) : QStringLiteral("null");
  throw PlatformException(QStringLiteral("invalid_tunnel_state"),
                          QStringLiteral("Unsupported tunnel state: ") + shown);
}
