#pragma once

#include <QString>
#include <optional>

#include "core/errors/app_exception.h"
#include "features/vpn/domain/tunnel_state.h"

// One step of a connection attempt as the user sees it. Immutable; replaced whole.
class VpnControllerState {
 public:
  VpnControllerState(QString code, QString regionName, TunnelState tunnelState, QString message,
                     std::optional<AppException> error = std::nullopt);

  const QString& code() const { return _code; }
  const QString& regionName() const { return _regionName; }
  TunnelState tunnelState() const { return _tunnelState; }
  const QString& message() const { return _message; }
  const std::optional<AppException>& error() const { return _error; }

  bool isBusy() const { return ::isBusy(_tunnelState); }

  // The same region with `message`, the given tunnel state or else the current one, and the
  // given error or else none: an error is never carried over.
  VpnControllerState copyWith(QString message,
                              std::optional<TunnelState> tunnelState = std::nullopt,
                              std::optional<AppException> error = std::nullopt) const;

 private:
  QString _code;
  QString _regionName;
  TunnelState _tunnelState;
  QString _message;
  std::optional<AppException> _error;
};
