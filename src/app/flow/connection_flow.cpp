/*
 * Starts and ends the VPN tunnel from the home page and the tray, and keeps the shown tunnel state
 * up to date. A tunnel started here belongs to a VpnController; without one, a poll mirrors the
 * platform's state into the shared state. `phase` in that state admits one connect, recovery or
 * disconnect at a time. As the flow may end or a sign-out begin during an await, the coroutines
 * check again before they go on. `start` must run before `_loadPreferences`, which relies on the
 * platform it obtains.
 */
#include "app/flow/connection_flow.h"

#include <qcoro/qcorotask.h>
#include <chrono>

#include "app/flow/connection_failure_text.h"
#include "app/flow/session_scope.h"
#include "core/utils/completion.h"
#include "core/utils/event_loop_waits.h"
#include "features/countries/data/countries_repository.h"
#include "features/countries/data/region_preference_store.h"
#include "features/vpn/domain/vpn_controller.h"
#include "features/vpn/platform/windows_vpn_platform.h"

using namespace std::chrono_literals;

namespace {

constexpr auto kPollPeriod = 2s;

// Ends `phase` unless another phase took over meanwhile.
auto leaving(ConnectionPhase phase) {
  // If `recovering` is being left but the phase is already `quickConnect`, nothing changes, so a
  // late finisher cannot end the newer run.
  return [phase](HomeFlowState& state) {
    if (state.phase == phase) state.phase = ConnectionPhase::idle;
  };
}

}  // namespace

ConnectionFlow::ConnectionFlow(SessionScope& scope, QObject* parent)
    : QObject(parent), _scope(scope) {
  _pollTimer.setInterval(kPollPeriod);
  connect(&_pollTimer, &QTimer::timeout, this, [this] { _pollTick(); });
}

ConnectionFlow::~ConnectionFlow() {
  _disposeVpnController();
}

bool ConnectionFlow::shown(const Self& self) {
  return self && self->_scope.isShown();
}

// ---- Lifecycle ----

void ConnectionFlow::start() {
  // An error left over from before the start is treated as dismissed, so the home page does not
  // open with an old failure.
  _scope.updateQuietly([](HomeFlowState& state) { state.nativeErrorDismissed = true; });
  _loadPreferredRegion();
  _syncNativeTunnelState();
  Self self(this);
  // The platform keeps this handler, so it holds a guarded pointer and does nothing once the flow
  // is gone. Asking for the platform here also comes before `_loadPreferences`, which uses it
  // without a null check.
  _scope.vpnPlatform().setTrayConnectHandler([self]() -> QCoro::Task<void> {
    if (shown(self)) co_await self->_connectFromTray();
  });
  _loadPreferences();
  _pollTimer.start();
}

void ConnectionFlow::stop() {
  _pollTimer.stop();
  auto platform = _scope.vpnPlatformIfMade();
  // The handler is taken back only if the scope was started and a platform exists; stopping does
  // not create one.
  if (platform && _scope.isStarted()) platform->setTrayConnectHandler({});
}

QCoro::Task<void> ConnectionFlow::_loadPreferences() {
  Self self(this);
  auto platform = _scope.vpnPlatformIfMade();
  co_await platform->loadPreferences();
  if (!shown(self)) co_return;
  _scope.update([](HomeFlowState& state) { state.preferencesLoaded = true; });
}

void ConnectionFlow::_handleApplicationStateChanged(Qt::ApplicationState state) {
  if (!_scope.isShown()) return;
  if (state == Qt::ApplicationActive) {
    if (!_pollTimer.isActive()) _pollTimer.start();
    // Reads the state at once, as the next tick may be up to two seconds away.
    _syncNativeTunnelState();
    return;
  }
  // Nobody sees the home page while the application is hidden; the resume reads it afresh. An
  // inactive window may still be on screen, and a tray connect trusts the mirrored state, so the
  // poll goes on then.
  if (state == Qt::ApplicationHidden || state == Qt::ApplicationSuspended) _pollTimer.stop();
}

// Last attempt to take the tunnel down as the application ends. A connected controller is told to
// disconnect without waiting; otherwise the platform is asked directly, which also covers a tunnel
// that has no controller.
QCoro::Task<void> ConnectionFlow::_handleAppDetached() {
  if (!_scope.isShown()) co_return;
  if (_vpnController && _vpnController->state().tunnelState() == TunnelState::connected) {
    _vpnController->disconnect();
    co_return;
  }
  auto platform = _scope.vpnPlatformIfMade();
  try {
    co_await platform->disconnectTunnel();
  } catch (...) {
    // The application is ending; nothing is left to show the failure.
  }
}

// ---- Derived values ----

bool ConnectionFlow::_isQuickConnectBusy() const {
  // Sign-out, a running phase, a purchase and the controller's own work all count as busy. The
  // poll, tray connects and mode changes hold back meanwhile.
  const HomeFlowState& state = _scope.state();
  return state.signingOut || state.phase != ConnectionPhase::idle || state.subscribing ||
         (_vpnController && _vpnController->state().isBusy());
}

// Picks the state to show in order of precedence: a running disconnect, then the tunnel's own
// state if it is not idle, then the countdown or other work, shown as connecting. Once a
// controller exists the native mirror is ignored, so an idle controller hides a mirrored
// `connected`.
TunnelState ConnectionFlow::_homeTunnelState() const {
  const HomeFlowState& state = _scope.state();
  if (state.phase == ConnectionPhase::disconnecting) return TunnelState::disconnecting;
  if (!_vpnController) {
    if (state.nativeTunnelState && *state.nativeTunnelState != TunnelState::idle) {
      return *state.nativeTunnelState;
    }
  } else if (_vpnController->state().tunnelState() != TunnelState::idle) {
    return _vpnController->state().tunnelState();
  }
  if (state.countdown || _isQuickConnectBusy()) return TunnelState::connecting;
  return TunnelState::idle;
}

// Modes stay locked until the stored preferences are loaded, and again while a tunnel is up or
// being worked on.
bool ConnectionFlow::canChangeModes() const {
  return _scope.state().preferencesLoaded && !_isQuickConnectBusy() &&
         _homeTunnelState() != TunnelState::connected;
}

// ---- Native mirror and poll ----

QCoro::Task<void> ConnectionFlow::_syncNativeTunnelState() {
  Self self(this);
  auto platform = _scope.vpnPlatformIfMade();
  if (!platform) co_return;
  try {
    TunnelState value = co_await platform->getTunnelState();
    // A controller created during the await now owns the tunnel's state, so this reading is
    // dropped.
    if (!shown(self) || _vpnController) co_return;
    // A dismissed error is mirrored as idle for as long as the platform keeps reporting it. The
    // first other reading clears the flag, so error, idle, error shows the second error though the
    // first was hidden.
    const bool dismissed = _scope.state().nativeErrorDismissed && value == TunnelState::error;
    if (dismissed) value = TunnelState::idle;
    // Without this, an unchanged state would cause an update on each poll.
    if (_scope.state().nativeTunnelState == value &&
        _scope.state().nativeErrorDismissed == dismissed) {
      co_return;
    }
    _scope.update([value, dismissed](HomeFlowState& state) {
      state.nativeTunnelState = value;
      state.nativeErrorDismissed = dismissed;
    });
  } catch (...) {
    // The next poll tries again.
  }
}

// `syncing` keeps ticks from overlapping when a read takes longer than the two-second period.
QCoro::Task<void> ConnectionFlow::_pollTick() {
  if (!_scope.isShown() || _scope.state().syncing || _isQuickConnectBusy()) co_return;
  Self self(this);
  _scope.updateQuietly([](HomeFlowState& state) { state.syncing = true; });
  // The copied pointer keeps the controller alive if it is replaced during the refresh.
  if (auto controller = _vpnController) {
    co_await controller->refreshTunnelState();
  } else {
    co_await _syncNativeTunnelState();
  }
  if (self) self->_scope.updateQuietly([](HomeFlowState& state) { state.syncing = false; });
}

// ---- Regions ----

QString ConnectionFlow::_displayRegionName(const CountrySummary& country) {
  // Upper-cased first, so "hk" and "HK" both give 香港. Regions without an entry here keep the name
  // they came with.
  const QString code = country.code().toUpper();
  if (code == QStringLiteral("HK")) return QStringLiteral("香港");
  if (code == QStringLiteral("SG")) return QStringLiteral("新加坡");
  if (code == QStringLiteral("US")) return QStringLiteral("美国");
  return country.name();
}

void ConnectionFlow::_handlePreferredCountrySelected(CountrySummary country) {
  _scope.update([&](HomeFlowState& state) {
    // Tells `_loadPreferredRegion` that the user has chosen, so a slow read of the stored region
    // does not overwrite the choice.
    state.preferredRegionChosen = true;
    state.selectedRegionCode = country.code();
    state.step = HomeFlowStep::countries;
  });
  _scope.config().regionPreferenceStore->writeSelectedRegion(country.code());
}

QCoro::Task<void> ConnectionFlow::_loadPreferredRegion() {
  Self self(this);
  const std::optional<QString> stored =
      co_await _scope.config().regionPreferenceStore->readSelectedRegion();
  // Nothing is changed if the user chose during the read, if no region is stored, or if the stored
  // one is already selected.
  if (!shown(self) || _scope.state().preferredRegionChosen || !stored ||
      *stored == _scope.state().selectedRegionCode) {
    co_return;
  }
  _scope.update([&](HomeFlowState& state) { state.selectedRegionCode = *stored; });
}

// ---- Controller bookkeeping ----

void ConnectionFlow::_handleVpnControllerChanged() {
  if (_scope.isShown()) _scope.rebuild();
}

void ConnectionFlow::_startNewSession() {
  // A failed connect of the last user is not the new user's to retry; a running or connected
  // tunnel still shows.
  if (_vpnController && _vpnController->state().tunnelState() == TunnelState::error) {
    _disposeVpnController();
  }
  // The same dismissal as in `start`: without it the next poll would bring the previous user's
  // error back.
  _scope.updateQuietly([](HomeFlowState& state) {
    state.nativeErrorDismissed = true;
    if (state.nativeTunnelState == TunnelState::error) state.nativeTunnelState = TunnelState::idle;
  });
}

void ConnectionFlow::_disposeVpnController() {
  if (!_vpnController) return;
  // Disconnected before the disposal, so a change signalled by it does not call back into this
  // flow.
  disconnect(_controllerConnection);
  _vpnController->dispose();
  _vpnController.reset();
}

// The old controller is disposed of first, so signals come from one controller at a time.
void ConnectionFlow::_replaceVpnController(std::shared_ptr<VpnController> controller) {
  _disposeVpnController();
  _vpnController = std::move(controller);
  _controllerConnection = connect(_vpnController.get(), &VpnController::changed, this,
                                  &ConnectionFlow::_handleVpnControllerChanged);
}

std::shared_ptr<VpnController> ConnectionFlow::_createVpnControllerForCountry(
    const CountrySummary& country) {
  // The controller gets the token as it is now, or an empty string without one. That is why a
  // connect creates it only after the session refresh.
  const AuthenticatedHomeFlowConfig& config = _scope.config();
  return std::make_shared<VpnController>(_scope.accessToken().value_or(QString()), country.code(),
                                         _scope.vpnPlatformIfMade(), _displayRegionName(country),
                                         *config.vpnRepository, *config.installationIdentity);
}

// ---- Connect orchestration ----

void ConnectionFlow::_showConnectionFailure(const std::exception_ptr& error) {
  _scope.showNotice(connectionFailureText(error));
}

// Acts as a switch: with a tunnel up, a tap disconnects it whichever country was chosen; otherwise
// it connects. The gates come in order: idle phase, recovery of a failed controller, service,
// sign-in, subscription. After them the phase is set, the countdown runs beside the session
// refresh, and a new controller connects. Failures of that last part end in one notice.
QCoro::Task<void> ConnectionFlow::_handleCountrySelected(CountrySummary country) {
  Self self(this);
  if (!_scope.isShown() || _scope.state().signingOut ||
      _scope.state().phase != ConnectionPhase::idle ||
      (_vpnController && _vpnController->state().isBusy())) {
    co_return;
  }
  // A failed controller is brought up to date before anything else, as its tunnel may turn out to
  // be connected after all. If the error remains, the tap ends with a notice and no new connect.
  if (auto controller = _vpnController; controller && controller->state().error()) {
    _scope.update([](HomeFlowState& state) { state.phase = ConnectionPhase::recovering; });
    co_await controller->bootstrap();
    if (!shown(self)) co_return;
    _scope.update(leaving(ConnectionPhase::recovering));
    if (_scope.state().signingOut) co_return;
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
  // A tunnel can be up without a controller, known only from the native mirror; the platform is
  // then asked directly.
  if (!_vpnController && _scope.state().nativeTunnelState == TunnelState::connected) {
    co_await _disconnectNativeTunnel();
    co_return;
  }
  // A connect through a missing service would only fail after seconds; say why at once.
  if (co_await _explainMissingTunService()) co_return;
  // The service check was an await, so another tap may have started a run in the meantime.
  if (!shown(self) || _scope.state().phase != ConnectionPhase::idle) co_return;
  if (!_scope.authState().isAuthenticated()) {
    _scope.showStep(HomeFlowStep::account);
    _scope.showNotice(QStringLiteral("请先登录后再开启连接"));
    co_return;
  }
  const bool active = co_await _scope.ensureActiveSubscription();
  if (!shown(self)) co_return;
  if (!active) {
    _scope.showStep(HomeFlowStep::account);
    _scope.showNotice(QStringLiteral("请先开通订阅"));
    co_return;
  }
  // A second tap may have started a run while the gate waited.
  if (_scope.state().phase == ConnectionPhase::quickConnect || _scope.state().signingOut) {
    co_return;
  }

  // `completer` stands for this run. It is completed below on success and failure, so whoever
  // waits for the quick connect is released.
  auto completer = _scope.beginQuickConnect();
  _scope.update([&](HomeFlowState& state) {
    state.connectionRegionCode = country.code();
    state.phase = ConnectionPhase::quickConnect;
  });
  // A QCoro task starts running when it is created, so the refresh uses the three seconds of the
  // countdown. Its result or exception is collected by the await below.
  QCoro::Task<bool> refresh = _scope.auth().refreshSession();
  co_await _runQuickConnectCountdown();

  if (shown(self) && !_scope.state().signingOut) {
    std::exception_ptr failure;
    try {
      const bool refreshed = co_await std::move(refresh);
      if (shown(self)) {
        if (!refreshed)
          throw StateError(QStringLiteral("Session is no longer valid. Please sign in again."));
        // A sign-out may have begun during the countdown or refresh, so it is checked before a
        // controller is made and again before the connect.
        if (!_scope.state().signingOut) {
          auto controller = _createVpnControllerForCountry(country);
          _replaceVpnController(controller);
          co_await controller->bootstrap();
          if (shown(self) && !_scope.state().signingOut) {
            co_await controller->connect();
            // Returning from `connect` does not prove success. The controller's state decides, and
            // its own error is preferred to the general one.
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

  // Completed before the check below, so waiters are released even when the flow has gone.
  completer->complete();
  if (!shown(self)) co_return;
  _scope.endQuickConnect(completer);
  _scope.update([](HomeFlowState& state) {
    state.phase = ConnectionPhase::idle;
    state.countdown.reset();
  });
}

// Shows 3, 2 and 1 for a second each, about three seconds in all. The value stays at 1 afterwards
// until `_handleCountrySelected` resets it, and the count stops early only if the flow is no
// longer shown.
QCoro::Task<void> ConnectionFlow::_runQuickConnectCountdown() {
  Self self(this);
  for (const int value : {3, 2, 1}) {
    if (!shown(self)) co_return;
    _scope.update([value](HomeFlowState& state) { state.countdown = value; });
    co_await sleepFor(1s);
  }
}

QCoro::Task<void> ConnectionFlow::_disconnectQuickConnect() {
  Self self(this);
  auto controller = _vpnController;
  _scope.update([](HomeFlowState& state) { state.phase = ConnectionPhase::disconnecting; });
  co_await controller->disconnect();
  if (!shown(self)) co_return;
  // The error is copied because the `bootstrap` below may change the controller's own. The notice
  // thus names why the disconnect failed, while the controller reads the tunnel's state anew.
  if (const auto error = controller->state().error()) {
    co_await controller->bootstrap();
    if (shown(self)) _showConnectionFailure(std::make_exception_ptr(*error));
  } else {
    // Without a controller the home page falls back to the native mirror, so that is set to idle
    // in the same step; an old `connected` there would otherwise show again.
    _disposeVpnController();
    _scope.update([](HomeFlowState& state) {
      state.step = HomeFlowStep::countries;
      state.nativeTunnelState = TunnelState::idle;
    });
  }
  if (!shown(self)) co_return;
  _scope.update(leaving(ConnectionPhase::disconnecting));
}

// Takes down a tunnel that has no controller. The mirror becomes idle only on success; after a
// failure it keeps its value, so the tunnel still shows as it was. Either way the phase is
// released.
QCoro::Task<void> ConnectionFlow::_disconnectNativeTunnel() {
  Self self(this);
  auto platform = _scope.vpnPlatformIfMade();
  _scope.update([](HomeFlowState& state) { state.phase = ConnectionPhase::disconnecting; });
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
    _scope.update([](HomeFlowState& state) {
      state.nativeTunnelState = TunnelState::idle;
      state.step = HomeFlowStep::countries;
    });
  }
  _scope.update(leaving(ConnectionPhase::disconnecting));
}

// Connects to the selected region without a tap on a country. It does nothing while a tunnel is
// up, so unlike a tap it does not disconnect. `trayConnecting` covers the time in which the
// countries are listed and the phase is still idle.
QCoro::Task<void> ConnectionFlow::_connectFromTray() {
  if (!_scope.isShown() || _scope.state().trayConnecting || _isQuickConnectBusy() ||
      _homeTunnelState() == TunnelState::connected) {
    co_return;
  }
  Self self(this);
  _scope.updateQuietly([](HomeFlowState& state) { state.trayConnecting = true; });
  _scope.showStep(HomeFlowStep::countries);
  std::exception_ptr failure;
  try {
    const QList<CountrySummary> countries =
        co_await _scope.config().countriesRepository->listCountries();
    // Checked again because a connect may have been started from the home page while the list
    // loaded.
    if (shown(self) && !_isQuickConnectBusy() && _homeTunnelState() != TunnelState::connected) {
      const QString selected = _scope.state().selectedRegionCode;
      const auto match =
          std::find_if(countries.begin(), countries.end(),
                       [&](const CountrySummary& c) { return c.code() == selected; });
      // The selected region may be missing from the list; the user is then asked to choose instead
      // of being connected elsewhere.
      if (match == countries.end()) {
        co_await _scope.showCountrySelection();
      } else {
        co_await _handleCountrySelected(*match);
      }
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (!shown(self)) co_return;
  if (failure) _showConnectionFailure(failure);
  _scope.updateQuietly([](HomeFlowState& state) { state.trayConnecting = false; });
}
