#pragma once

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include "app/flow/flow_routes.h"
#include "app/flow/home_flow_state.h"
#include "core/errors/state_error.h"
#include "features/auth/domain/auth_controller.h"
#include "features/countries/domain/country_summary.h"
#include "features/subscriptions/domain/subscription_plan.h"
#include "features/vpn/domain/mihomo_routing_mode.h"
#include "features/vpn/domain/windows_capture_mode.h"

class Completion;
class CountriesRepository;
class DeviceRepository;
class InstallationIdentity;
class RedeemRepository;
class RedeemResult;
class RegionPreferenceStore;
class SubscriptionRepository;
class VpnController;
class VpnRepository;
class WindowsVpnPlatform;

// What the signed-in flow works with; everything borrowed must outlive the flow and every
// operation it started.
struct AuthenticatedHomeFlowConfig {
  AuthController* authController = nullptr;
  CountriesRepository* countriesRepository = nullptr;
  RegionPreferenceStore* regionPreferenceStore = nullptr;
  SubscriptionRepository* subscriptionRepository = nullptr;
  VpnRepository* vpnRepository = nullptr;
  RedeemRepository* redeemRepository = nullptr;
  InstallationIdentity* installationIdentity = nullptr;
  FlowNavigator* navigator = nullptr;
  // The account service, for the device repository each device page creates.
  QString baseUrl;
  std::function<std::shared_ptr<WindowsVpnPlatform>()> vpnPlatformFactory;
};

// The signed-in application's orchestrator: which page the shell shows, the one VPN controller
// of the current quick connect, the native tunnel mirror (polled every 2 seconds), the
// subscription gate, the mode switches and the account actions. Pages bind to state() and the
// handlers and hand every decision back. Every handler that waits checks afterwards that the
// flow is still shown (neither deleted nor disposed) before it changes state or shows a notice.
// The tunnel belongs to the native side: neither disposing nor deleting the flow disconnects.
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

  const HomeFlowState& state() const { return _state; }
  const AuthState& authState() const { return _config.authController->state(); }
  // The controller of the current or last quick connect, if any.
  const VpnController* vpnController() const { return _vpnController.get(); }
  WindowsVpnPlatform& vpnPlatform();
  bool isShown() const { return _started && !_disposed; }

  // Derived values the pages and the shell read.
  bool _isQuickConnectBusy() const;
  TunnelState _homeTunnelState() const;
  // Whether the shell gets its navigate and mode-change actions.
  bool canNavigate() const { return !_isQuickConnectBusy(); }
  bool canChangeModes() const;
  // The shell's selected navigation item: 1 region list, 2 plans or redeem, 3 account, else 0.
  int selectedNavigationItem() const;

  // Navigation.
  void _showCountries();
  void _showAccount();
  QCoro::Task<void> _showCountrySelection();
  void _showRedeem();
  void _handleSubscribe();

  // Connecting.
  QCoro::Task<void> _handleCountrySelected(CountrySummary country);
  QCoro::Task<void> _connectFromTray();
  void _handlePreferredCountrySelected(CountrySummary country);
  QCoro::Task<void> _changeWindowsMode(MihomoRoutingMode mode);
  QCoro::Task<void> _changeWindowsCapture(WindowsCaptureMode mode);

  // Account actions.
  QCoro::Task<void> _handleLogin(QString email, QString password);
  QCoro::Task<void> _handleRegister(QString email, QString password, QString verificationCode);
  QCoro::Task<bool> _handleRequestRegistrationCode(QString email);
  QCoro::Task<void> _handleLogout();
  QCoro::Task<void> _showDevices();
  QCoro::Task<void> _handleApplyRedeemCode(QString code);
  QCoro::Task<void> _handleClaimFreeWeek();
  QCoro::Task<void> _handleSubscribePlan(SubscriptionPlan plan);
  QCoro::Task<void> _showOrders();
  QCoro::Task<void> _openPayment(PaymentOrder order);

  // The region name in the controller's status lines.
  static QString _displayRegionName(const CountrySummary& country);

 signals:
  // Every state change: the flow's own, the session's and the controller's.
  void changed();
  // A short message for the bottom of the window (shown for 4 seconds).
  void notice(QString text);

 private:
  using Self = QPointer<AuthenticatedHomeFlow>;

  // The pair captured when a page or action starts; valid while the flow is shown and neither
  // the generation nor the user changed.
  struct SessionContext {
    int generation = 0;
    std::optional<QString> userId;
  };

  static bool shown(const Self& self) { return self && self->isShown(); }
  template <typename Change>
  void _update(Change change) {
    HomeFlowState next = _state;
    change(next);
    _state = std::move(next);
    emit changed();
  }
  // The same without a rebuild, for flags no page shows.
  template <typename Change>
  void _updateQuietly(Change change) {
    HomeFlowState next = _state;
    change(next);
    _state = std::move(next);
  }
  void _rebuild() { emit changed(); }
  void _showNotice(const QString& text) { emit notice(text); }
  // The step for a signed-in user; the account page with `signedOutNotice` otherwise.
  void _showSignedInStep(HomeFlowStep step, const QString& signedOutNotice);
  void _showConnectionFailure(const std::exception_ptr& error);

  std::optional<QString> _currentUserId() const;
  std::optional<QString> _accessToken() const;
  SessionContext _captureSession() const;
  bool _sessionValid(const SessionContext& context) const;
  // Raises the state error `message` unless the flow behind `self` is shown and `context` valid.
  static void _ensureSession(const Self& self, const SessionContext& context,
                             const QString& message);

  static bool _hasActiveSubscription(const AuthState& state);
  QCoro::Task<bool> _ensureActiveSubscription();

  QCoro::Task<void> _syncNativeTunnelState();
  QCoro::Task<void> _pollTick();
  QCoro::Task<void> _loadPreferredRegion();
  QCoro::Task<void> _loadPreferences();
  QCoro::Task<void> _runQuickConnectCountdown();
  QCoro::Task<void> _disconnectQuickConnect();
  QCoro::Task<void> _disconnectNativeTunnel();
  QCoro::Task<void> _handleAppDetached();
  void _handleApplicationStateChanged(Qt::ApplicationState state);
  void _handleAuthControllerChanged();
  void _handleVpnControllerChanged();
  void _disposeVpnController();
  void _replaceVpnController(std::shared_ptr<VpnController> controller);
  std::shared_ptr<VpnController> _createVpnControllerForCountry(const CountrySummary& country);
  QCoro::Task<void> _waitForQuickConnect();
  QCoro::Task<void> _runRedeemAction(std::function<QCoro::Task<RedeemResult>(QString)> action);
  QCoro::Task<void> _pushPaymentRoute(FlowRoute route);
  QCoro::Task<void> _removeDevice(SessionContext context, BoundDevice device,
                                  std::shared_ptr<DeviceRepository> repository);

  // Runs an authorised call for the captured session, repeating it once with a refreshed token
  // after a 401; "请先登录" without a session, "登录已变更，请重新打开页面" after a change of user.
  template <typename T>
  QCoro::Task<T> _withPaymentToken(std::function<QCoro::Task<T>(QString)> action);

  AuthenticatedHomeFlowConfig _config;
  HomeFlowState _state;
  std::shared_ptr<WindowsVpnPlatform> _vpnPlatform;
  std::shared_ptr<VpnController> _vpnController;
  std::shared_ptr<Completion> _connectCompleter;
  QSet<int> _openRoutes;
  int _nextRouteId = 1;
  QTimer _pollTimer;
  QMetaObject::Connection _authConnection;
  QMetaObject::Connection _controllerConnection;
  QList<QMetaObject::Connection> _lifecycleConnections;
  bool _started = false;
  bool _disposed = false;
};
