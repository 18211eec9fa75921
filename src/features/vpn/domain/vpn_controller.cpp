/*
 * Drives the tunnel through its steps and publishes each one. Connecting asks the platform for
 * permission, obtains the installation id, has the repository issue a profile and passes it to the
 * platform; both connecting and disconnecting then read back the state the platform reports. Each
 * step replaces the whole state through _setState(), which also notifies. The operations catch
 * every exception and turn it into an error state, using a fallback text of their own.
 */
#include "features/vpn/domain/vpn_controller.h"

#include <qcoro/qcorotask.h>
#include <nlohmann/json.hpp>

#include "core/device/installation_identity.h"
#include "core/errors/format_exception.h"
#include "core/errors/platform_exception.h"
#include "features/vpn/data/vpn_repository.h"
#include "features/vpn/domain/issued_config.h"
#include "features/vpn/platform/vpn_platform.h"

namespace {

const QString kConnectFallback = QStringLiteral("Unable to connect to the VPN tunnel.");
const QString kDisconnectFallback = QStringLiteral("Unable to disconnect the VPN tunnel.");
const QString kReadFallback = QStringLiteral("Unable to read the VPN tunnel state.");

// Joins message and details on two lines, unless they are equal after trimming: "Denied" with
// "Denied" gives one line. The fallback is used when there is no message and the details are
// absent or blank.
QString platformErrorMessage(const PlatformException& error, const QString& fallback) {
  const std::optional<QString> message =
      error.message() ? std::optional(error.message()->trimmed()) : std::nullopt;
  std::optional<QString> details;
  if (error.details() && !error.details()->trimmed().isEmpty()) {
    details = error.details()->trimmed();
  }
  if (message && details && *message != *details) return *message + QStringLiteral("\n") + *details;
  if (message) return *message;
  if (details) return *details;
  return fallback;
}

}  // namespace

// Starts as idle without asking the platform; the real tunnel state arrives with bootstrap() or
// refreshTunnelState().
VpnController::VpnController(QString accessToken, QString code,
                             std::shared_ptr<VpnPlatform> platform, QString regionName,
                             VpnRepository& repository, InstallationIdentity& identity)
    : _accessToken(std::move(accessToken)),
      _platform(std::move(platform)),
      _repository(repository),
      _identity(identity),
      _state(code, regionName, TunnelState::idle,
             QStringLiteral("Ready to connect to ") + regionName + QStringLiteral(".")) {}

QString VpnController::_statusMessageFor(const VpnControllerState& state, TunnelState tunnelState) {
  const QString& name = state.regionName();
  switch (tunnelState) {
    case TunnelState::idle:
      return QStringLiteral("Ready to connect to ") + name + QStringLiteral(".");
    case TunnelState::requestingPermission:
      return QStringLiteral("Requesting VPN permission.");
    case TunnelState::issuingConfig:
      return QStringLiteral("Preparing Reality config for ") + name + QStringLiteral(".");
    case TunnelState::connecting:
      return QStringLiteral("Connecting to ") + name + QStringLiteral(".");
    case TunnelState::connected:
      return QStringLiteral("Connected to ") + name + QStringLiteral(".");
    case TunnelState::disconnecting:
      return QStringLiteral("Disconnecting from ") + name + QStringLiteral(".");
    case TunnelState::error:
      break;
  }
  // Reached for the error state only. An exception already held by `state` supplies the text, so a
  // reported error keeps the more precise earlier message.
  if (state.error()) return state.error()->message();
  return QStringLiteral("The VPN tunnel is in an error state.");
}

// Rethrows the stored exception to sort it by type, so `failure` must not be null; the callers
// test that first. Each newly built exception keeps the original as its cause.
AppException VpnController::_asAppException(const std::exception_ptr& failure,
                                            const QString& fallback) {
  try {
    std::rethrow_exception(failure);
  } catch (const AppException& error) {
    return error;
  } catch (const PlatformException& error) {
    return AppException(AppExceptionType::unexpected, platformErrorMessage(error, fallback),
                        {.cause = failure});
  } catch (const FormatException& error) {
    return AppException(AppExceptionType::unexpected, error.message(), {.cause = failure});
  } catch (const nlohmann::json::exception& error) {
    // The JSON parser's own errors are format errors too.
    return AppException(AppExceptionType::unexpected, QString::fromUtf8(error.what()),
                        {.cause = failure});
  } catch (...) {
    return AppException(AppExceptionType::unexpected, fallback, {.cause = failure});
  }
}

QCoro::Task<void> VpnController::connect() {
  // Keeps the controller alive in the coroutine frame across every co_await. It requires that a
  // shared pointer already owns the object; otherwise shared_from_this() throws.
  auto self = shared_from_this();
  if (_state.isBusy() || _state.tunnelState() == TunnelState::connected) co_return;
  std::exception_ptr failure;
  try {
    // The busy step is stored before the first co_await, so a second connect() made while this one
    // waits for permission returns at the guard above.
    _setState(_state.copyWith(QStringLiteral("Requesting VPN permission."),
                              TunnelState::requestingPermission));
    // Permission comes before the profile request: if this call raises, the service is not asked
    // to issue anything.
    const VpnPreparationResult preparation = co_await _platform->prepareVpn();
    if (preparation.requestedPermission) {
      _setState(_state.copyWith(QStringLiteral("VPN permission is being prepared.")));
    }
    _setState(_state.copyWith(_statusMessageFor(_state, TunnelState::issuingConfig),
                              TunnelState::issuingConfig));
    const QString deviceId = co_await _identity.readOrCreate();
    const IssuedConfig issued =
        co_await _repository.issueConfig(_accessToken, _state.code(), deviceId);
    _setState(_state.copyWith(_statusMessageFor(_state, TunnelState::connecting),
                              TunnelState::connecting));
    co_await _platform->connectTunnel(issued.config());
    // The platform's answer is published instead of assuming success. It may still be connecting;
    // nothing here polls further, so a later change shows only after another read.
    const TunnelState reported = co_await _platform->getTunnelState();
    _setState(_state.copyWith(_statusMessageFor(_state, reported), reported));
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) _setError(_asAppException(failure, kConnectFallback));
}

QCoro::Task<void> VpnController::disconnect() {
  auto self = shared_from_this();
  // Acts only from the connected state, so in the error state it does nothing.
  if (_state.isBusy() || _state.tunnelState() != TunnelState::connected) co_return;
  std::exception_ptr failure;
  try {
    _setState(_state.copyWith(_statusMessageFor(_state, TunnelState::disconnecting),
                              TunnelState::disconnecting));
    co_await _platform->disconnectTunnel();
    const TunnelState reported = co_await _platform->getTunnelState();
    _setState(_state.copyWith(_statusMessageFor(_state, reported), reported));
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) _setError(_asAppException(failure, kDisconnectFallback));
}

QCoro::Task<void> VpnController::toggleConnection() {
  auto self = shared_from_this();
  if (_state.isBusy()) co_return;
  // Every state that is neither busy nor connected leads to connect(), so toggling after an error
  // starts a new attempt. Nothing suspends between this test and the call, so the state it saw
  // still holds.
  if (_state.tunnelState() == TunnelState::connected) {
    co_await disconnect();
  } else {
    co_await connect();
  }
}

QCoro::Task<void> VpnController::bootstrap() {
  return _readTunnelState();
}

QCoro::Task<void> VpnController::refreshTunnelState() {
  return _readTunnelState();
}

// Shared by bootstrap() and refreshTunnelState(). It has no guard on the current step: the
// reported state replaces whatever is there, and a failed read publishes an error even if the
// tunnel was connected.
QCoro::Task<void> VpnController::_readTunnelState() {
  auto self = shared_from_this();
  std::exception_ptr failure;
  try {
    const TunnelState reported = co_await _platform->getTunnelState();
    _setState(_state.copyWith(_statusMessageFor(_state, reported), reported));
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) _setError(_asAppException(failure, kReadFallback));
}

void VpnController::dispose() {
  // Sets the flag only. An operation in flight runs on and still updates the state, but without a
  // signal.
  _disposed = true;
}

void VpnController::_setState(VpnControllerState state) {
  // Stored before the signal, so a listener that calls state() sees the new value.
  _state = std::move(state);
  if (!_disposed) emit changed();
}

void VpnController::_setError(AppException error) {
  // Copied first, because the call below moves `error` and the order in which arguments are
  // evaluated is not fixed.
  const QString message = error.message();
  _setState(_state.copyWith(message, TunnelState::error, std::move(error)));
}
