/*
 * Runs the account actions of the signed-in flow as coroutines over the shared session scope.
 * State, notices and the current controller are reached through that scope, and the connection
 * part is used only to drop its controller after a sign-out. The flow can be deleted or the
 * session replaced during a wait, so the longer handlers check again before they go on. Sign-out
 * and the removal of this installation's own device share the signingOut flag, while both redeem
 * actions share the redeeming flag.
 */
#include "app/flow/account_flow.h"

#include <qcoro/qcorotask.h>

#include "app/flow/connection_failure_text.h"
#include "app/flow/connection_flow.h"
#include "core/device/device_name.h"
#include "core/device/installation_identity.h"
#include "features/devices/data/device_repository.h"
#include "features/redeem/data/redeem_repository.h"
#include "features/redeem/domain/redeem_result.h"
#include "features/vpn/platform/windows_vpn_platform.h"

namespace {

const QString kDevicePageSessionChanged = QStringLiteral("登录已变更，请重新打开设备管理");

}  // namespace

AccountFlow::AccountFlow(SessionScope& scope, ConnectionFlow& connection, QObject* parent)
    : QObject(parent), _scope(scope), _connection(connection) {}

AccountFlow::~AccountFlow() = default;

// ---- Sign-in and sign-out ----

QCoro::Task<void> AccountFlow::_handleLogin(QString email, QString password) {
  // The QPointer turns null if the flow is deleted during the wait, so shown(self) can be asked
  // before a member is touched.
  Self self(this);
  AuthController* auth = &_scope.auth();
  co_await auth->login(email, password);
  if (shown(self) && _scope.authState().isAuthenticated()) _scope.showStep(HomeFlowStep::countries);
}

QCoro::Task<void> AccountFlow::_handleRegister(QString email, QString password,
                                               QString verificationCode) {
  AuthController* auth = &_scope.auth();
  co_await auth->registerAccount(email, password, verificationCode);
}

QCoro::Task<bool> AccountFlow::_handleRequestRegistrationCode(QString email) {
  AuthController* auth = &_scope.auth();
  co_return co_await auth->requestRegistrationCode(email);
}

QCoro::Task<void> AccountFlow::_handleLogout() {
  // The flag also covers the removal of this installation's own device, so a second sign-out, or
  // one during such a removal, does nothing.
  if (!_scope.isShown() || _scope.state().signingOut) co_return;
  Self self(this);
  _scope.update([](HomeFlowState& state) { state.signingOut = true; });
  auto platform = _scope.vpnPlatformIfMade();
  AuthController* auth = &_scope.auth();
  bool failed = false;
  try {
    // The tunnel state is read only after a running quick connect has ended; read earlier, it
    // could miss a tunnel that was still coming up.
    co_await _scope.waitForQuickConnect();
    const TunnelState tunnel = co_await platform->getTunnelState();
    // Idle and error go straight to the sign-out. In other states the tunnel comes down first, and
    // if that throws, signOut is not reached and the user stays signed in.
    if (tunnel != TunnelState::idle && tunnel != TunnelState::error) {
      co_await platform->disconnectTunnel();
    }
    co_await auth->signOut();
    if (shown(self)) {
      _connection._disposeVpnController();
      _scope.update([](HomeFlowState& state) { state.nativeTunnelState = TunnelState::idle; });
    }
  } catch (...) {
    failed = true;
  }
  // When the flow is gone there is nobody to tell and no state to put back, so even a failure ends
  // silently.
  if (!shown(self)) co_return;
  if (failed) _scope.showNotice(QStringLiteral("退出未完成，请检查网络后重试。"));
  _scope.update([](HomeFlowState& state) { state.signingOut = false; });
}

// ---- Devices ----

QCoro::Task<void> AccountFlow::_showDevices() {
  if (!_scope.isShown() || _scope.state().signingOut || !_scope.authState().isAuthenticated()) {
    co_return;
  }
  Self self(this);
  // The page's actions can be called after this flow is gone, so they hold a guarded pointer to
  // the scope rather than a plain reference.
  QPointer<SessionScope> scope(&_scope);
  auto repository = std::make_shared<DeviceRepository>(_scope.config().baseUrl);
  const SessionContext context = _scope.capture();
  SessionScope::ensure(scope, context, kDevicePageSessionChanged);
  InstallationIdentity* identity = _scope.config().installationIdentity;
  DevicePageActions actions{
      .load = [scope, context, repository, identity]() -> QCoro::Task<DeviceSnapshot> {
        SessionScope::ensure(scope, context, kDevicePageSessionChanged);
        // Binds this installation before listing, so the list is requested with the binding in
        // place. The checks between the steps keep a token from one session from being used after
        // another has begun. The function is a local of the awaiting coroutine because a lambda
        // coroutine reads its captures from the closure, which must live until the wait ends.
        const std::function<QCoro::Task<DeviceSnapshot>(QString)> bindAndList =
            [scope, context, repository, identity](QString token) -> QCoro::Task<DeviceSnapshot> {
          const QString deviceId = co_await identity->readOrCreate();
          SessionScope::ensure(scope, context, kDevicePageSessionChanged);
          co_await repository->bindCurrent(token, deviceId, currentDeviceName());
          SessionScope::ensure(scope, context, kDevicePageSessionChanged);
          co_return co_await repository->list(token);
        };
        co_return co_await scope->withFreshToken<DeviceSnapshot>(bindAndList);
      },
      .remove = [self, context, repository](BoundDevice device) -> QCoro::Task<void> {
        // Removal runs as a member of the flow, so the flow itself has to be checked here, not
        // just the scope.
        if (!shown(self)) throw StateError(kDevicePageSessionChanged);
        co_await self->_removeDevice(context, std::move(device), repository);
      },
  };
  // The repository lives on in the actions until the page lets go of them.
  FlowRoute::Page page = std::move(actions);
  co_await _scope.pushPage(std::move(page));
}

QCoro::Task<void> AccountFlow::_removeDevice(SessionContext context, BoundDevice device,
                                             std::shared_ptr<DeviceRepository> repository) {
  Self self(this);
  QPointer<SessionScope> scope(&_scope);
  SessionScope::ensure(scope, context, kDevicePageSessionChanged);
  const QString deviceId = device.deviceId();
  auto remove = [repository, deviceId](QString token) -> QCoro::Task<bool> {
    co_await repository->remove(token, deviceId);
    co_return true;
  };
  InstallationIdentity* identity = _scope.config().installationIdentity;
  const QString ownId = co_await identity->readOrCreate();
  SessionScope::ensure(scope, context, kDevicePageSessionChanged);
  // Another device loses only its binding; the tunnel and the session here stay as they are. The
  // steps below are for the device this installation runs on.
  if (deviceId != ownId) {
    co_await _scope.withFreshToken<bool>(remove);
    co_return;
  }
  // A sign-out already under way would compete for the same tunnel and session. The page is
  // waiting for a result, so this throws instead of returning quietly.
  if (_scope.state().signingOut) throw StateError(QStringLiteral("正在退出，请稍后重试"));
  _scope.update([](HomeFlowState& state) { state.signingOut = true; });
  auto platform = _scope.vpnPlatformIfMade();
  std::exception_ptr failure;
  // The tunnel goes down before the binding is removed. The session is checked after each wait: if
  // it changes during the disconnect, for instance, the removal request is not sent.
  try {
    co_await _scope.waitForQuickConnect();
    SessionScope::ensure(scope, context, kDevicePageSessionChanged);
    const TunnelState tunnel = co_await platform->getTunnelState();
    SessionScope::ensure(scope, context, kDevicePageSessionChanged);
    // Unlike the sign-out, this also disconnects from the error state.
    if (tunnel != TunnelState::idle) co_await platform->disconnectTunnel();
    SessionScope::ensure(scope, context, kDevicePageSessionChanged);
    co_await scope->withFreshToken<bool>(remove);
  } catch (...) {
    // Kept rather than rethrown at once, so that signingOut is cleared first and a failed removal
    // can be tried again.
    failure = std::current_exception();
  }
  if (shown(self)) self->_scope.update([](HomeFlowState& state) { state.signingOut = false; });
  if (failure) std::rethrow_exception(failure);
  SessionScope::ensure(scope, context, kDevicePageSessionChanged);
  AuthController* auth = &scope->auth();
  // Reached only when the removal succeeded and the session is still the one it began with; a
  // failure above leaves the user signed in.
  co_await auth->clearConfirmedRevokedSession();
}

// ---- Redeem codes ----

void AccountFlow::_showRedeem() {
  _scope.showSignedInStep(HomeFlowStep::redeem, QStringLiteral("请先登录后再使用兑换券"));
}

QCoro::Task<void> AccountFlow::_handleApplyRedeemCode(QString code) {
  RedeemRepository* repository = _scope.config().redeemRepository;
  std::function<QCoro::Task<RedeemResult>(QString)> apply =
      [repository, code](QString token) -> QCoro::Task<RedeemResult> {
    co_return co_await repository->applyCode(token, code);
  };
  co_await _runRedeemAction(std::move(apply));
}

QCoro::Task<void> AccountFlow::_handleClaimFreeWeek() {
  RedeemRepository* repository = _scope.config().redeemRepository;
  std::function<QCoro::Task<RedeemResult>(QString)> claim =
      [repository](QString token) -> QCoro::Task<RedeemResult> {
    co_return co_await repository->claimFreeWeek(token);
  };
  co_await _runRedeemAction(std::move(claim));
}

QCoro::Task<void> AccountFlow::_runRedeemAction(
    std::function<QCoro::Task<RedeemResult>(QString)> action) {
  if (!_scope.isShown()) co_return;
  const std::optional<QString> token = _scope.accessToken();
  // Without a session or token no request is made; the user is led to the redeem step with its
  // sign-in message instead.
  if (!_scope.authState().isAuthenticated() || !token) {
    _showRedeem();
    co_return;
  }
  // One flag serves codes and the free week, so a double click, or one action during the other,
  // sends a single request.
  if (_scope.state().redeeming) co_return;
  Self self(this);
  _scope.update([](HomeFlowState& state) { state.redeeming = true; });
  AuthController* auth = &_scope.auth();
  std::exception_ptr failure;
  try {
    // The action is a by-value parameter, so it lives in this coroutine's frame and its captures
    // stay valid while the request runs.
    const RedeemResult result = co_await action(*token);
    if (!shown(self)) co_return;
    auth->applySubscriptionSnapshot(result.expiresAt(), result.planId());
    auth->refreshSession();
    const qint64 days = result.addedDays();
    // A result of 7 added days names the 7 in the notice; 0 or less gets the general text that the
    // expiry was updated.
    _scope.showNotice(days < 1 ? QStringLiteral("兑换成功，有效期已更新")
                               : QStringLiteral("兑换成功，已增加 ") + QString::number(days) +
                                     QStringLiteral(" 天有效期"));
  } catch (...) {
    failure = std::current_exception();
  }
  if (!shown(self)) co_return;
  if (failure) _scope.showNotice(failure_text::userFailureMessage(failure));
  _scope.update([](HomeFlowState& state) { state.redeeming = false; });
}
