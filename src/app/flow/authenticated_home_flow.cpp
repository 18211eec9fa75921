#include "app/flow/authenticated_home_flow.h"

#include <qcoro/qcorotask.h>
#include <QDateTime>
#include <QGuiApplication>
#include <chrono>

#include "app/flow/connection_failure_text.h"
#include "core/device/installation_identity.h"
#include "core/utils/completion.h"
#include "core/utils/event_loop_waits.h"
#include "features/countries/data/countries_repository.h"
#include "features/countries/data/region_preference_store.h"
#include "features/devices/data/device_repository.h"
#include "features/redeem/data/redeem_repository.h"
#include "features/redeem/domain/redeem_result.h"
#include "features/subscriptions/data/subscription_repository.h"
#include "features/vpn/domain/vpn_controller.h"
#include "features/vpn/platform/windows_vpn_platform.h"

using namespace std::chrono_literals;

namespace {

constexpr auto kPollPeriod = 2s;

}  // namespace

AuthenticatedHomeFlow::AuthenticatedHomeFlow(AuthenticatedHomeFlowConfig config, QObject* parent)
    : QObject(parent), _config(std::move(config)) {
  _pollTimer.setInterval(kPollPeriod);
  connect(&_pollTimer, &QTimer::timeout, this, [this] { _pollTick(); });
}

AuthenticatedHomeFlow::~AuthenticatedHomeFlow() {
  dispose();
}

WindowsVpnPlatform& AuthenticatedHomeFlow::vpnPlatform() {
  if (!_vpnPlatform) _vpnPlatform = _config.vpnPlatformFactory();
  return *_vpnPlatform;
}

// ---- Lifecycle ----

void AuthenticatedHomeFlow::start() {
  if (_started) return;
  _started = true;
  _updateQuietly([&](HomeFlowState& state) { state.lastUserId = _currentUserId(); });
  _authConnection = connect(_config.authController, &AuthController::changed, this,
                            &AuthenticatedHomeFlow::_handleAuthControllerChanged);
  if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    _lifecycleConnections.append(connect(application, &QGuiApplication::applicationStateChanged,
                                         this,
                                         &AuthenticatedHomeFlow::_handleApplicationStateChanged));
  }
  // The toolkit's "detached" is the end of the application.
  _lifecycleConnections.append(connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit,
                                       this, [this] { _handleAppDetached(); }));
  _loadPreferredRegion();
  _syncNativeTunnelState();
  Self self(this);
  vpnPlatform().setTrayConnectHandler([self]() -> QCoro::Task<void> {
    if (shown(self)) co_await self->_connectFromTray();
  });
  _loadPreferences();
  _pollTimer.start();
}

QCoro::Task<void> AuthenticatedHomeFlow::_loadPreferences() {
  Self self(this);
  auto platform = _vpnPlatform;
  co_await platform->loadPreferences();
  if (!shown(self)) co_return;
  _update([](HomeFlowState& state) { state.preferencesLoaded = true; });
}

void AuthenticatedHomeFlow::dispose() {
  if (_disposed) return;
  _disposed = true;
  _pollTimer.stop();
  if (_vpnPlatform && _started) _vpnPlatform->setTrayConnectHandler({});
  for (const auto& connection : std::as_const(_lifecycleConnections)) disconnect(connection);
  _lifecycleConnections.clear();
  disconnect(_authConnection);
  _disposeVpnController();
}

void AuthenticatedHomeFlow::updateConfig(AuthenticatedHomeFlowConfig config) {
  const bool otherController = config.authController != _config.authController;
  _config = std::move(config);
  if (!otherController || !isShown()) return;
  disconnect(_authConnection);
  _authConnection = connect(_config.authController, &AuthController::changed, this,
                            &AuthenticatedHomeFlow::_handleAuthControllerChanged);
  _update([&](HomeFlowState& state) { state.lastUserId = _currentUserId(); });
}

void AuthenticatedHomeFlow::_handleApplicationStateChanged(Qt::ApplicationState state) {
  if (!isShown()) return;
  if (state == Qt::ApplicationActive) {
    if (!_pollTimer.isActive()) _pollTimer.start();
    _syncNativeTunnelState();
    return;
  }
  // Nobody sees the home page while the application is hidden; the resume reads it afresh. An
  // inactive window may still be on screen, and a tray connect trusts the mirrored state, so the
  // poll goes on then.
  if (state == Qt::ApplicationHidden || state == Qt::ApplicationSuspended) _pollTimer.stop();
}

QCoro::Task<void> AuthenticatedHomeFlow::_handleAppDetached() {
  if (!isShown()) co_return;
  if (_vpnController && _vpnController->state().tunnelState() == TunnelState::connected) {
    _vpnController->disconnect();
    co_return;
  }
  auto platform = _vpnPlatform;
  try {
    co_await platform->disconnectTunnel();
  } catch (...) {
    // The application is ending; nothing is left to show the failure.
  }
}

void AuthenticatedHomeFlow::_handleAuthControllerChanged() {
  if (!isShown()) return;
  const std::optional<QString> userId = _currentUserId();
  if (userId != _state.lastUserId) {
    _updateQuietly([&](HomeFlowState& state) {
      state.lastUserId = userId;
      ++state.sessionGeneration;
    });
    const QSet<int> snapshot = _openRoutes;
    Self self(this);
    QTimer::singleShot(0, this, [self, snapshot] {
      if (!shown(self)) return;
      QList<int> routes(snapshot.begin(), snapshot.end());
      // Route ids grow with every push: the newest page goes first.
      std::sort(routes.begin(), routes.end(), std::greater<>());
      for (const int route : routes) {
        if (self->_openRoutes.contains(route)) self->_config.navigator->remove(route);
      }
    });
  }
  _rebuild();
}

// ---- Derived values ----

bool AuthenticatedHomeFlow::_isQuickConnectBusy() const {
  return _state.signingOut || _state.quickConnectPreparing || _state.quickConnecting ||
         _state.disconnecting || _state.subscribing ||
         (_vpnController && _vpnController->state().isBusy());
}

TunnelState AuthenticatedHomeFlow::_homeTunnelState() const {
  if (_state.disconnecting) return TunnelState::disconnecting;
  if (!_vpnController) {
    if (_state.nativeTunnelState && *_state.nativeTunnelState != TunnelState::idle) {
      return *_state.nativeTunnelState;
    }
  } else if (_vpnController->state().tunnelState() != TunnelState::idle) {
    return _vpnController->state().tunnelState();
  }
  if (_state.countdown || _isQuickConnectBusy()) return TunnelState::connecting;
  return TunnelState::idle;
}

bool AuthenticatedHomeFlow::canChangeModes() const {
  return _state.preferencesLoaded && !_isQuickConnectBusy() &&
         _homeTunnelState() != TunnelState::connected;
}

int AuthenticatedHomeFlow::selectedNavigationItem() const {
  switch (_state.step) {
    case HomeFlowStep::countrySelection:
      return 1;
    case HomeFlowStep::subscription:
    case HomeFlowStep::redeem:
      return 2;
    case HomeFlowStep::account:
      return 3;
    case HomeFlowStep::countries:
      break;
  }
  return 0;
}

// ---- Session helpers ----

std::optional<QString> AuthenticatedHomeFlow::_currentUserId() const {
  const auto& user = _config.authController->state().user;
  if (!user) return std::nullopt;
  return user->id();
}

std::optional<QString> AuthenticatedHomeFlow::_accessToken() const {
  const auto& tokens = _config.authController->state().tokens;
  if (!tokens) return std::nullopt;
  return tokens->accessToken();
}

AuthenticatedHomeFlow::SessionContext AuthenticatedHomeFlow::_captureSession() const {
  return {_state.sessionGeneration, _currentUserId()};
}

bool AuthenticatedHomeFlow::_sessionValid(const SessionContext& context) const {
  return isShown() && context.generation == _state.sessionGeneration &&
         context.userId == _currentUserId();
}

void AuthenticatedHomeFlow::_ensureSession(const Self& self, const SessionContext& context,
                                           const QString& message) {
  if (!shown(self) || !self->_sessionValid(context)) throw StateError(message);
}

bool AuthenticatedHomeFlow::_hasActiveSubscription(const AuthState& state) {
  if (!state.isAuthenticated() || !state.user || !state.user->expiresAt()) return false;
  // QDateTime compares instants, whatever the zones.
  return *state.user->expiresAt() > QDateTime::currentDateTimeUtc();
}

QCoro::Task<bool> AuthenticatedHomeFlow::_ensureActiveSubscription() {
  if (_hasActiveSubscription(authState())) co_return true;
  if (!authState().isAuthenticated()) co_return false;
  Self self(this);
  AuthController* auth = _config.authController;
  const bool refreshed = co_await auth->refreshSession();
  if (!shown(self) || !refreshed) co_return false;
  co_return _hasActiveSubscription(authState());
}

// ---- Navigation ----

void AuthenticatedHomeFlow::_showCountries() {
  _update([](HomeFlowState& state) { state.step = HomeFlowStep::countries; });
}

void AuthenticatedHomeFlow::_showAccount() {
  _update([](HomeFlowState& state) { state.step = HomeFlowStep::account; });
}

QCoro::Task<void> AuthenticatedHomeFlow::_showCountrySelection() {
  Self self(this);
  const bool active = co_await _ensureActiveSubscription();
  if (!shown(self)) co_return;
  if (active) {
    _update([](HomeFlowState& state) { state.step = HomeFlowStep::countrySelection; });
    co_return;
  }
  _showAccount();
  _showNotice(QStringLiteral("请先登录并开通订阅"));
}

void AuthenticatedHomeFlow::_showRedeem() {
  _showSignedInStep(HomeFlowStep::redeem, QStringLiteral("请先登录后再使用兑换券"));
}

void AuthenticatedHomeFlow::_handleSubscribe() {
  _showSignedInStep(HomeFlowStep::subscription, QStringLiteral("请先登录后再开通订阅"));
}

void AuthenticatedHomeFlow::_showSignedInStep(HomeFlowStep step, const QString& signedOutNotice) {
  if (authState().isAuthenticated()) {
    _update([step](HomeFlowState& state) { state.step = step; });
    return;
  }
  _showAccount();
  _showNotice(signedOutNotice);
}

// ---- Native mirror and poll ----

QCoro::Task<void> AuthenticatedHomeFlow::_syncNativeTunnelState() {
  Self self(this);
  auto platform = _vpnPlatform;
  if (!platform) co_return;
  try {
    const TunnelState value = co_await platform->getTunnelState();
    if (!shown(self) || _vpnController || _state.nativeTunnelState == value) co_return;
    _update([value](HomeFlowState& state) { state.nativeTunnelState = value; });
  } catch (...) {
    // The next poll tries again.
  }
}

QCoro::Task<void> AuthenticatedHomeFlow::_pollTick() {
  if (!isShown() || _state.syncing || _isQuickConnectBusy()) co_return;
  Self self(this);
  _updateQuietly([](HomeFlowState& state) { state.syncing = true; });
  if (auto controller = _vpnController) {
    co_await controller->refreshTunnelState();
  } else {
    co_await _syncNativeTunnelState();
  }
  if (self) self->_updateQuietly([](HomeFlowState& state) { state.syncing = false; });
}

// ---- Regions ----

QString AuthenticatedHomeFlow::_displayRegionName(const CountrySummary& country) {
  const QString code = country.code().toUpper();
  if (code == QStringLiteral("HK")) return QStringLiteral("香港");
  if (code == QStringLiteral("SG")) return QStringLiteral("新加坡");
  if (code == QStringLiteral("US")) return QStringLiteral("美国");
  return country.name();
}

void AuthenticatedHomeFlow::_handlePreferredCountrySelected(CountrySummary country) {
  _update([&](HomeFlowState& state) {
    state.preferredRegionChosen = true;
    state.selectedRegionCode = country.code();
    state.step = HomeFlowStep::countries;
  });
  _config.regionPreferenceStore->writeSelectedRegion(country.code());
}

QCoro::Task<void> AuthenticatedHomeFlow::_loadPreferredRegion() {
  Self self(this);
  const std::optional<QString> stored =
      co_await _config.regionPreferenceStore->readSelectedRegion();
  if (!shown(self) || _state.preferredRegionChosen || !stored ||
      *stored == _state.selectedRegionCode) {
    co_return;
  }
  _update([&](HomeFlowState& state) { state.selectedRegionCode = *stored; });
}

// ---- Controller bookkeeping ----

void AuthenticatedHomeFlow::_handleVpnControllerChanged() {
  if (isShown()) _rebuild();
}

void AuthenticatedHomeFlow::_disposeVpnController() {
  if (!_vpnController) return;
  disconnect(_controllerConnection);
  _vpnController->dispose();
  _vpnController.reset();
}

void AuthenticatedHomeFlow::_replaceVpnController(std::shared_ptr<VpnController> controller) {
  _disposeVpnController();
  _vpnController = std::move(controller);
  _controllerConnection = connect(_vpnController.get(), &VpnController::changed, this,
                                  &AuthenticatedHomeFlow::_handleVpnControllerChanged);
}

std::shared_ptr<VpnController> AuthenticatedHomeFlow::_createVpnControllerForCountry(
    const CountrySummary& country) {
  return std::make_shared<VpnController>(_accessToken().value_or(QString()), country.code(),
                                         _vpnPlatform, _displayRegionName(country),
                                         *_config.vpnRepository, *_config.installationIdentity);
}

// ---- Connect orchestration ----

void AuthenticatedHomeFlow::_showConnectionFailure(const std::exception_ptr& error) {
  _showNotice(connectionFailureText(error));
}

QCoro::Task<void> AuthenticatedHomeFlow::_handleCountrySelected(CountrySummary country) {
  Self self(this);
  if (!isShown() || _state.signingOut || _state.quickConnectPreparing || _state.quickConnecting ||
      _state.disconnecting || (_vpnController && _vpnController->state().isBusy())) {
    co_return;
  }
  if (auto controller = _vpnController; controller && controller->state().error()) {
    _update([](HomeFlowState& state) { state.quickConnectPreparing = true; });
    co_await controller->bootstrap();
    if (!shown(self)) co_return;
    _update([](HomeFlowState& state) { state.quickConnectPreparing = false; });
    if (_state.signingOut) co_return;
    if (const auto& error = controller->state().error()) {
      _showConnectionFailure(std::make_exception_ptr(*error));
      co_return;
    }
    if (controller->state().isBusy()) co_return;
  }
  if (_vpnController && _vpnController->state().tunnelState() == TunnelState::connected) {
    co_await _disconnectQuickConnect();
    co_return;
  }
  if (!_vpnController && _state.nativeTunnelState == TunnelState::connected) {
    co_await _disconnectNativeTunnel();
    co_return;
  }
  if (!authState().isAuthenticated()) {
    _showAccount();
    _showNotice(QStringLiteral("请先登录后再开启连接"));
    co_return;
  }
  const bool active = co_await _ensureActiveSubscription();
  if (!shown(self)) co_return;
  if (!active) {
    _showAccount();
    _showNotice(QStringLiteral("请先开通订阅"));
    co_return;
  }
  // A second tap may have started a run while the gate waited.
  if (_state.quickConnecting || _state.signingOut) co_return;

  auto completer = std::make_shared<Completion>();
  _connectCompleter = completer;
  _update([&](HomeFlowState& state) {
    state.connectionRegionCode = country.code();
    state.quickConnectPreparing = true;
    state.quickConnecting = true;
  });
  QCoro::Task<bool> refresh = _config.authController->refreshSession();
  co_await _runQuickConnectCountdown();

  if (shown(self) && !_state.signingOut) {
    std::exception_ptr failure;
    try {
      const bool refreshed = co_await std::move(refresh);
      if (shown(self)) {
        if (!refreshed)
          throw StateError(QStringLiteral("Session is no longer valid. Please sign in again."));
        if (!_state.signingOut) {
          auto controller = _createVpnControllerForCountry(country);
          _replaceVpnController(controller);
          co_await controller->bootstrap();
          if (shown(self) && !_state.signingOut) {
            co_await controller->connect();
            if (controller->state().tunnelState() != TunnelState::connected) {
              if (const auto& error = controller->state().error()) throw *error;
              throw StateError(QStringLiteral("VPN tunnel did not report connected."));
            }
          }
        }
      }
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure && shown(self)) _showConnectionFailure(failure);
  }

  completer->complete();
  if (!shown(self)) co_return;
  if (_connectCompleter == completer) _connectCompleter.reset();
  _update([](HomeFlowState& state) {
    state.quickConnectPreparing = false;
    state.quickConnecting = false;
    state.disconnecting = false;
    state.countdown.reset();
  });
}

QCoro::Task<void> AuthenticatedHomeFlow::_runQuickConnectCountdown() {
  Self self(this);
  for (const int value : {3, 2, 1}) {
    if (!shown(self)) co_return;
    _update([value](HomeFlowState& state) { state.countdown = value; });
    co_await sleepFor(1s);
  }
}

QCoro::Task<void> AuthenticatedHomeFlow::_disconnectQuickConnect() {
  Self self(this);
  auto controller = _vpnController;
  _update([](HomeFlowState& state) { state.disconnecting = true; });
  co_await controller->disconnect();
  if (!shown(self)) co_return;
  if (const auto error = controller->state().error()) {
    co_await controller->bootstrap();
    if (shown(self)) _showConnectionFailure(std::make_exception_ptr(*error));
  } else {
    _disposeVpnController();
    _update([](HomeFlowState& state) {
      state.step = HomeFlowStep::countries;
      state.nativeTunnelState = TunnelState::idle;
    });
  }
  if (!shown(self)) co_return;
  _update([](HomeFlowState& state) { state.disconnecting = false; });
}

QCoro::Task<void> AuthenticatedHomeFlow::_disconnectNativeTunnel() {
  Self self(this);
  auto platform = _vpnPlatform;
  _update([](HomeFlowState& state) { state.disconnecting = true; });
  std::exception_ptr failure;
  try {
    co_await platform->disconnectTunnel();
  } catch (...) {
    failure = std::current_exception();
  }
  if (!shown(self)) co_return;
  if (failure) {
    _showConnectionFailure(failure);
  } else {
    _update([](HomeFlowState& state) {
      state.nativeTunnelState = TunnelState::idle;
      state.step = HomeFlowStep::countries;
    });
  }
  _update([](HomeFlowState& state) { state.disconnecting = false; });
}

QCoro::Task<void> AuthenticatedHomeFlow::_connectFromTray() {
  if (!isShown() || _state.trayConnecting || _isQuickConnectBusy() ||
      _homeTunnelState() == TunnelState::connected) {
    co_return;
  }
  Self self(this);
  _updateQuietly([](HomeFlowState& state) { state.trayConnecting = true; });
  _showCountries();
  std::exception_ptr failure;
  try {
    const QList<CountrySummary> countries = co_await _config.countriesRepository->listCountries();
    if (shown(self) && !_isQuickConnectBusy() && _homeTunnelState() != TunnelState::connected) {
      const QString selected = _state.selectedRegionCode;
      const auto match =
          std::find_if(countries.begin(), countries.end(),
                       [&](const CountrySummary& c) { return c.code() == selected; });
      if (match == countries.end()) {
        co_await _showCountrySelection();
      } else {
        co_await _handleCountrySelected(*match);
      }
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (!shown(self)) co_return;
  if (failure) _showConnectionFailure(failure);
  _updateQuietly([](HomeFlowState& state) { state.trayConnecting = false; });
}

// ---- Mode switches ----

QCoro::Task<void> AuthenticatedHomeFlow::_changeWindowsMode(MihomoRoutingMode mode) {
  Self self(this);
  auto platform = _vpnPlatform;
  bool saved = true;
  try {
    co_await platform->setRoutingMode(mode);
  } catch (...) {
    saved = false;
  }
  if (!shown(self)) co_return;
  if (saved) {
    _rebuild();
  } else {
    _showNotice(QStringLiteral("无法保存连接模式，请稍后重试"));
  }
}

QCoro::Task<void> AuthenticatedHomeFlow::_changeWindowsCapture(WindowsCaptureMode mode) {
  Self self(this);
  auto platform = _vpnPlatform;
  bool saved = true;
  try {
    co_await platform->setCaptureMode(mode);
  } catch (...) {
    saved = false;
  }
  if (!shown(self)) co_return;
  if (saved) {
    _rebuild();
  } else {
    _showNotice(QStringLiteral("无法切换网络模式，请先断开连接"));
  }
}
