#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

#include "app/flow/session_scope.h"

class BoundDevice;
class ConnectionFlow;
class DeviceRepository;
class RedeemResult;

// The signed-in flow's account part: sign-in and registration from the account page, sign-out,
// the device list with the removal of a binding, redeem codes and the free week. A sign-out or
// the removal of this installation's own device first waits for a running quick connect and
// takes the tunnel down.
class AccountFlow : public QObject {
  Q_OBJECT

 public:
  AccountFlow(SessionScope& scope, ConnectionFlow& connection, QObject* parent = nullptr);
  ~AccountFlow() override;

 private:
  friend class AuthenticatedHomeFlowView;
  friend struct AuthenticatedHomeFlowTestAccess;
  using Self = QPointer<AccountFlow>;

  static bool shown(const Self& self) { return self && self->_scope.isShown(); }

  QCoro::Task<void> _handleLogin(QString email, QString password);
  QCoro::Task<void> _handleRegister(QString email, QString password, QString verificationCode);
  QCoro::Task<bool> _handleRequestRegistrationCode(QString email);
  QCoro::Task<void> _handleLogout();
  QCoro::Task<void> _showDevices();
  QCoro::Task<void> _handleApplyRedeemCode(QString code);
  QCoro::Task<void> _handleClaimFreeWeek();

  void _showRedeem();
  QCoro::Task<void> _removeDevice(SessionContext context, BoundDevice device,
                                  std::shared_ptr<DeviceRepository> repository);
  QCoro::Task<void> _runRedeemAction(std::function<QCoro::Task<RedeemResult>(QString)> action);

  SessionScope& _scope;
  ConnectionFlow& _connection;
};
