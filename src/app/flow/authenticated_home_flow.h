#pragma once

#include <QList>
#include <QObject>

#include "app/flow/account_flow.h"
#include "app/flow/billing_flow.h"
#include "app/flow/connection_flow.h"
#include "app/flow/session_scope.h"

class VpnController;
class WindowsVpnPlatform;

// The signed-in application's orchestrator: which page the shell shows, and its three parts
// over one session scope (connection, account, billing). Pages bind to state() and the parts'
// handlers, reached only by the view, and hand every decision back. Every handler that waits
// checks afterwards that the flow is still shown (neither deleted nor disposed) before it
// changes state or shows a notice. The tunnel belongs to the native side: neither disposing
// nor deleting the flow disconnects.
class AuthenticatedHomeFlow : public QObject {
  Q_OBJECT

 public:
  explicit AuthenticatedHomeFlow(AuthenticatedHomeFlowConfig config, QObject* parent = nullptr);
  ~AuthenticatedHomeFlow() override;

  // Runs the start sequence: listeners, preferred region, first native read, tray handler,
  // stored modes, poll timer.
  void start();
  // Ends the flow; later results of running operations are dropped.
  void dispose();
  // A new configuration from the router; another AuthController moves the listener.
  void updateConfig(AuthenticatedHomeFlowConfig config);

  const HomeFlowState& state() const { return _scope.state(); }
  const AuthState& authState() const { return _scope.authState(); }
  // The controller of the current or last quick connect, if any.
  const VpnController* vpnController() const { return _connection.vpnController(); }
  WindowsVpnPlatform& vpnPlatform() { return _scope.vpnPlatform(); }
  bool isShown() const { return _scope.isShown(); }

  // Derived values the pages and the shell read.
  bool _isQuickConnectBusy() const { return _connection._isQuickConnectBusy(); }
  TunnelState _homeTunnelState() const { return _connection._homeTunnelState(); }
  // Whether the shell gets its navigate and mode-change actions.
  bool canNavigate() const { return !_isQuickConnectBusy(); }
  bool canChangeModes() const { return _connection.canChangeModes(); }
  // The shell's selected navigation item: 1 region list, 2 plans or redeem, 3 account, else 0.
  int selectedNavigationItem() const;

 signals:
  // Every state change: the flow's own, the session's and the controller's.
  void changed();
  // A short message for the bottom of the window (shown for 4 seconds).
  void notice(QString text);
  // A message with one action the user can take from it (shown longer, to leave time for it).
  void actionNotice(QString text, QString actionLabel, std::function<void()> action);

 private:
  friend class AuthenticatedHomeFlowView;
  friend struct AuthenticatedHomeFlowTestAccess;

  void _showCountries() { _scope.showStep(HomeFlowStep::countries); }
  void _showAccount() { _scope.showStep(HomeFlowStep::account); }
  QCoro::Task<void> _showCountrySelection();
  void _handleAuthControllerChanged();

  // Declared first so that it goes last: the parts use it until they are gone.
  SessionScope _scope;
  ConnectionFlow _connection;
  AccountFlow _account;
  BillingFlow _billing;
  QMetaObject::Connection _authConnection;
  QList<QMetaObject::Connection> _lifecycleConnections;
};
