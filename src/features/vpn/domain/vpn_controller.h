#pragma once

#include <QObject>
#include <QString>
#include <exception>
#include <memory>

#include "features/vpn/domain/vpn_controller_state.h"

class InstallationIdentity;
class VpnPlatform;
class VpnRepository;
namespace QCoro {
template <typename T>
class Task;
}  // namespace QCoro

// Runs connection attempts for one country and publishes every step as a VpnControllerState.
// No operation raises: failures end in an `error` state carrying the AppException. Owned
// through a shared pointer, so an operation in flight keeps it alive after its owner let go;
// after dispose() it no longer notifies. Disposing never touches the tunnel.
class VpnController : public QObject, public std::enable_shared_from_this<VpnController> {
  Q_OBJECT

 public:
  // The repository and identity must outlive every operation.
  VpnController(QString accessToken, QString code, std::shared_ptr<VpnPlatform> platform,
                QString regionName, VpnRepository& repository, InstallationIdentity& identity);

  const VpnControllerState& state() const { return _state; }

  // One connection attempt; does nothing while busy or connected.
  QCoro::Task<void> connect();
  // One disconnection; does nothing while busy or not connected.
  QCoro::Task<void> disconnect();
  // Nothing while busy; disconnects when connected, otherwise connects.
  QCoro::Task<void> toggleConnection();
  // Reads the native tunnel state into the state, whatever the current step.
  QCoro::Task<void> bootstrap();
  QCoro::Task<void> refreshTunnelState();

  // Stops notifying; the controller is not used afterwards.
  void dispose();

  // The status line for `tunnelState` in `state`'s region.
  static QString _statusMessageFor(const VpnControllerState& state, TunnelState tunnelState);

  // The AppException shown for a failure: an AppException as it is, a platform error with its
  // message and details, a format error with its message, anything else with `fallback`.
  static AppException _asAppException(const std::exception_ptr& failure, const QString& fallback);

 signals:
  void changed();

 private:
  QCoro::Task<void> _readTunnelState();
  void _setState(VpnControllerState state);
  void _setError(AppException error);

  QString _accessToken;
  std::shared_ptr<VpnPlatform> _platform;
  VpnRepository& _repository;
  InstallationIdentity& _identity;
  VpnControllerState _state;
  bool _disposed = false;
};
