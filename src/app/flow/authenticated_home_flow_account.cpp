// The signed-in flow's account actions: sign-in and sign-out, devices, redeem codes, plans,
// orders and payment.

#include <qcoro/qcorotask.h>

#include "app/flow/authenticated_home_flow.h"
#include "app/flow/connection_failure_text.h"
#include "core/device/device_name.h"
#include "core/device/installation_identity.h"
#include "core/errors/app_exception.h"
#include "core/utils/completion.h"
#include "features/devices/data/device_repository.h"
#include "features/redeem/data/redeem_repository.h"
#include "features/redeem/domain/redeem_result.h"
#include "features/subscriptions/data/subscription_repository.h"
#include "features/vpn/domain/vpn_controller.h"
#include "features/vpn/platform/windows_vpn_platform.h"

namespace {

// Wordings for a session that changed under an open page. The first two tell the user what to
// reopen; the last is the one the payment page's reload throws.
const QString kPageSessionChanged = QStringLiteral("登录已变更，请重新打开页面");
const QString kDevicePageSessionChanged = QStringLiteral("登录已变更，请重新打开设备管理");
const QString kSessionChanged = QStringLiteral("登录已变更");

}  // namespace

// Runs `action` with the current access token and, if it fails with an AppException of status 401,
// refreshes the session and runs it once more. After a second 401 there is no third try: that
// error goes to the caller. As `action` may run twice, it must bear repeating. It is taken by
// value so that a lambda coroutine's captures live in this coroutine's frame through both runs.
template <typename T>
QCoro::Task<T> AuthenticatedHomeFlow::_withPaymentToken(
    std::function<QCoro::Task<T>(QString)> action) {
  Self self(this);
  // Taken before the first await and compared again after the awaits below, so a result fetched
  // for one session is not handed to a page of another.
  const SessionContext context = _captureSession();
  const std::optional<QString> token = _accessToken();
  if (!context.userId || !token) throw StateError(QStringLiteral("请先登录"));
  _ensureSession(self, context, kPageSessionChanged);
  std::exception_ptr first;
  try {
    T result = co_await action(*token);
    _ensureSession(self, context, kPageSessionChanged);
    co_return result;
  } catch (const AppException& error) {
    // C++ does not allow co_await inside a catch handler, so the error is kept here and the
    // refresh is awaited further down.
    first = std::current_exception();
  }
  // Checked before the status is looked at, so a changed session is reported as that and not as
  // the action's own error.
  _ensureSession(self, context, kPageSessionChanged);
  try {
    std::rethrow_exception(first);
  } catch (const AppException& error) {
    // An error without a status also differs from 401 and leaves here without a refresh.
    if (error.statusCode() != 401) throw;
  }
  AuthController* auth = _config.authController;
  const bool refreshed = co_await auth->refreshSession();
  _ensureSession(self, context, kPageSessionChanged);
  // When the refresh is refused, the caller gets the original 401.
  if (!refreshed) std::rethrow_exception(first);
  // The token is read again because `token` was copied before the refresh. Without a token the
  // action runs with an empty string.
  T result = co_await action(self->_accessToken().value_or(QString()));
  _ensureSession(self, context, kPageSessionChanged);
  co_return result;
}

// Moves to the countries step only if the login left the user authenticated and the flow is still
// shown after the await. An exception from the login goes on to the caller and leaves the step as
// it was.
QCoro::Task<void> AuthenticatedHomeFlow::_handleLogin(QString email, QString password) {
  Self self(this);
  AuthController* auth = _config.authController;
  co_await auth->login(email, password);
  if (shown(self) && authState().isAuthenticated()) {
    _update([](HomeFlowState& state) { state.step = HomeFlowStep::countries; });
  }
}

// Touches nothing of this flow after the await, so it needs no guard against the flow's end. The
// step stays unchanged and errors reach the caller.
QCoro::Task<void> AuthenticatedHomeFlow::_handleRegister(QString email, QString password,
                                                         QString verificationCode) {
  AuthController* auth = _config.authController;
  co_await auth->registerAccount(email, password, verificationCode);
}

QCoro::Task<bool> AuthenticatedHomeFlow::_handleRequestRegistrationCode(QString email) {
  AuthController* auth = _config.authController;
  co_return co_await auth->requestRegistrationCode(email);
}

// Returns at once when no quick connect is running. The local copy keeps the wait on the same run
// even if the member is changed meanwhile.
QCoro::Task<void> AuthenticatedHomeFlow::_waitForQuickConnect() {
  if (auto completer = _connectCompleter) co_await completer->wait();
}

// Ends the session in a fixed order: let a running quick connect finish, take the tunnel down,
// then sign out. If an earlier step throws, the sign-out is skipped and the user stays signed in.
// `signingOut` makes a second call return at once and is cleared on success and failure alike, so
// the user can try again.
QCoro::Task<void> AuthenticatedHomeFlow::_handleLogout() {
  if (!isShown() || _state.signingOut) co_return;
  Self self(this);
  _update([](HomeFlowState& state) { state.signingOut = true; });
  auto platform = _vpnPlatform;
  AuthController* auth = _config.authController;
  bool failed = false;
  try {
    co_await _waitForQuickConnect();
    const TunnelState tunnel = co_await platform->getTunnelState();
    // An idle or failed tunnel needs no disconnect; one that is still connecting gets it just as a
    // connected one does.
    if (tunnel != TunnelState::idle && tunnel != TunnelState::error) {
      co_await platform->disconnectTunnel();
    }
    co_await auth->signOut();
    if (shown(self)) {
      // Reached only after a completed sign-out, so a failed one leaves the controller in place to
      // show the tunnel's state.
      _disposeVpnController();
      _update([](HomeFlowState& state) { state.nativeTunnelState = TunnelState::idle; });
    }
  } catch (...) {
    failed = true;
  }
  if (!shown(self)) co_return;
  if (failed) _showNotice(QStringLiteral("退出未完成，请检查网络后重试。"));
  _update([](HomeFlowState& state) { state.signingOut = false; });
}

// Keeps the route's id in `_openRoutes` while the push is pending, and takes it out again whether
// the push returns or throws. The call ends only when the navigator's push does, so callers wait
// here too.
QCoro::Task<void> AuthenticatedHomeFlow::_pushPaymentRoute(FlowRoute route) {
  Self self(this);
  // Read first, because `route` is moved into the navigator below and its id is still needed
  // afterwards.
  const int id = route.id;
  _openRoutes.insert(id);
  FlowNavigator* navigator = _config.navigator;
  std::exception_ptr failure;
  try {
    // Without a navigator nothing can show the page: it counts as closed at once.
    if (navigator) co_await navigator->push(std::move(route));
  } catch (...) {
    failure = std::current_exception();
  }
  // The flow may have been destroyed while the page was open, so the member is reached through the
  // guard. The id is removed before the failure is passed on.
  if (self) self->_openRoutes.remove(id);
  if (failure) std::rethrow_exception(failure);
}

QCoro::Task<void> AuthenticatedHomeFlow::_showDevices() {
  if (!isShown() || _state.signingOut || !authState().isAuthenticated()) co_return;
  Self self(this);
  auto repository = std::make_shared<DeviceRepository>(_config.baseUrl);
  const SessionContext context = _captureSession();
  _ensureSession(self, context, kDevicePageSessionChanged);
  InstallationIdentity* identity = _config.installationIdentity;
  DevicePageActions actions;
  // Binds this installation to the account before listing, under one token. A 401 from either call
  // makes `_withPaymentToken` run the whole sequence again, so the device is bound once more with
  // the new token. The session is checked between the steps, so a user who signs in meanwhile does
  // not get the old user's binding carried further.
  actions.load = [self, context, repository, identity]() -> QCoro::Task<DeviceSnapshot> {
    _ensureSession(self, context, kDevicePageSessionChanged);
    const std::function<QCoro::Task<DeviceSnapshot>(QString)> bindAndList =
        [self, context, repository, identity](QString token) -> QCoro::Task<DeviceSnapshot> {
      const QString deviceId = co_await identity->readOrCreate();
      _ensureSession(self, context, kDevicePageSessionChanged);
      co_await repository->bindCurrent(token, deviceId, currentDeviceName());
      _ensureSession(self, context, kDevicePageSessionChanged);
      co_return co_await repository->list(token);
    };
    co_return co_await self->_withPaymentToken<DeviceSnapshot>(bindAndList);
  };
  actions.remove = [self, context, repository](BoundDevice device) -> QCoro::Task<void> {
    // The session itself is compared at the start of `_removeDevice`; this check only makes sure
    // there is a flow to call it on.
    if (!shown(self)) throw StateError(kDevicePageSessionChanged);
    co_await self->_removeDevice(context, std::move(device), repository);
  };
  // The repository lives on in the actions until the page lets go of them.
  FlowRoute route{_nextRouteId++, std::move(actions)};
  co_await _pushPaymentRoute(std::move(route));
}

// Another device is simply removed. Removing the device in use also ends the local session: the
// tunnel goes down first, then the device is removed while the token can still be used, and last
// the session is cleared. A failure before that last step leaves the session in place and goes to
// the page.
QCoro::Task<void> AuthenticatedHomeFlow::_removeDevice(
    SessionContext context, BoundDevice device, std::shared_ptr<DeviceRepository> repository) {
  Self self(this);
  _ensureSession(self, context, kDevicePageSessionChanged);
  const QString deviceId = device.deviceId();
  // Returns a dummy true because `_withPaymentToken` stores the result in a variable of type T,
  // which cannot be void.
  auto remove = [repository, deviceId](QString token) -> QCoro::Task<bool> {
    co_await repository->remove(token, deviceId);
    co_return true;
  };
  InstallationIdentity* identity = _config.installationIdentity;
  const QString ownId = co_await identity->readOrCreate();
  _ensureSession(self, context, kDevicePageSessionChanged);
  if (deviceId != ownId) {
    co_await _withPaymentToken<bool>(remove);
    co_return;
  }
  // The flag is shared with `_handleLogout`, so a sign-out and the removal of this device cannot
  // run at the same time. Removing another device does not need it.
  if (_state.signingOut) throw StateError(QStringLiteral("正在退出，请稍后重试"));
  _update([](HomeFlowState& state) { state.signingOut = true; });
  auto platform = _vpnPlatform;
  std::exception_ptr failure;
  try {
    co_await _waitForQuickConnect();
    _ensureSession(self, context, kDevicePageSessionChanged);
    const TunnelState tunnel = co_await platform->getTunnelState();
    _ensureSession(self, context, kDevicePageSessionChanged);
    // Unlike `_handleLogout`, this also disconnects a tunnel in the error state; only an idle one
    // is skipped.
    if (tunnel != TunnelState::idle) co_await platform->disconnectTunnel();
    _ensureSession(self, context, kDevicePageSessionChanged);
    co_await self->_withPaymentToken<bool>(remove);
  } catch (...) {
    failure = std::current_exception();
  }
  // Cleared before the failure is rethrown, otherwise a failed removal would block later sign-outs
  // and connects.
  if (shown(self)) self->_update([](HomeFlowState& state) { state.signingOut = false; });
  if (failure) std::rethrow_exception(failure);
  // A last comparison, so that the clearing below does not hit the session of a user who signed in
  // meanwhile.
  _ensureSession(self, context, kDevicePageSessionChanged);
  AuthController* auth = _config.authController;
  co_await auth->clearConfirmedRevokedSession();
}

// Binds the code to the repository call; the sign-in check, the lock and the notices are in
// `_runRedeemAction`.
QCoro::Task<void> AuthenticatedHomeFlow::_handleApplyRedeemCode(QString code) {
  RedeemRepository* repository = _config.redeemRepository;
  std::function<QCoro::Task<RedeemResult>(QString)> apply =
      [repository, code](QString token) -> QCoro::Task<RedeemResult> {
    co_return co_await repository->applyCode(token, code);
  };
  co_await _runRedeemAction(std::move(apply));
}

QCoro::Task<void> AuthenticatedHomeFlow::_handleClaimFreeWeek() {
  RedeemRepository* repository = _config.redeemRepository;
  std::function<QCoro::Task<RedeemResult>(QString)> claim =
      [repository](QString token) -> QCoro::Task<RedeemResult> {
    co_return co_await repository->claimFreeWeek(token);
  };
  co_await _runRedeemAction(std::move(claim));
}

// Shared course of both redeem actions. Without a usable login it opens the redeem page instead of
// running the action, and a second call during a run is dropped. The action gets the token read at
// the start and runs once: a 401 is shown as a failure and not retried.
QCoro::Task<void> AuthenticatedHomeFlow::_runRedeemAction(
    std::function<QCoro::Task<RedeemResult>(QString)> action) {
  if (!isShown()) co_return;
  const std::optional<QString> token = _accessToken();
  if (!authState().isAuthenticated() || !token) {
    _showRedeem();
    co_return;
  }
  if (_state.redeeming) co_return;
  Self self(this);
  _update([](HomeFlowState& state) { state.redeeming = true; });
  AuthController* auth = _config.authController;
  std::exception_ptr failure;
  try {
    const RedeemResult result = co_await action(*token);
    if (!shown(self)) co_return;
    // The result's expiry and plan are applied directly. The refresh on the next line is started
    // but not awaited, so the notice does not wait for it.
    auth->applySubscriptionSnapshot(result.expiresAt(), result.planId());
    auth->refreshSession();
    const qint64 days = result.addedDays();
    // With 7 added days the notice names the number; with 0 or fewer it only says that the
    // validity was updated.
    _showNotice(days < 1 ? QStringLiteral("兑换成功，有效期已更新")
                         : QStringLiteral("兑换成功，已增加 ") + QString::number(days) +
                               QStringLiteral(" 天有效期"));
  } catch (...) {
    failure = std::current_exception();
  }
  if (!shown(self)) co_return;
  if (failure) _showNotice(_errorMessage(failure));
  _update([](HomeFlowState& state) { state.redeeming = false; });
}

// Creates an order and goes straight on to its payment page. `subscribing` stays set until
// `_openPayment` returns, so further taps are ignored while that page's push is pending.
QCoro::Task<void> AuthenticatedHomeFlow::_handleSubscribePlan(SubscriptionPlan plan) {
  if (!isShown()) co_return;
  if (!authState().isAuthenticated() || !_accessToken()) {
    _showAccount();
    _showNotice(QStringLiteral("请先登录后再开通订阅"));
    co_return;
  }
  if (_state.subscribing) co_return;
  Self self(this);
  _update([](HomeFlowState& state) { state.subscribing = true; });
  const std::optional<QString> userId = _currentUserId();
  SubscriptionRepository* repository = _config.subscriptionRepository;
  const QString planId = plan.id();
  std::exception_ptr failure;
  try {
    const std::function<QCoro::Task<PaymentOrder>(QString)> subscribe =
        [repository, planId, userId](QString token) -> QCoro::Task<PaymentOrder> {
      co_return co_await repository->subscribeToPlan(token, planId, userId.value_or(QString()));
    };
    const PaymentOrder order = co_await _withPaymentToken<PaymentOrder>(subscribe);
    // The user may have changed while the order was created; the order then stays unopened and no
    // notice is shown.
    if (shown(self) && self->_currentUserId() == userId) co_await self->_openPayment(order);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!shown(self)) co_return;
  if (failure) _showNotice(_errorMessage(failure));
  _update([](HomeFlowState& state) { state.subscribing = false; });
}

// Does not require a login itself: without one the page still opens and its load fails in
// `_withPaymentToken`, which asks the user to sign in.
QCoro::Task<void> AuthenticatedHomeFlow::_showOrders() {
  if (!isShown()) co_return;
  Self self(this);
  // The page belongs to the user it was opened for: after a change it neither lists nor opens.
  const SessionContext context = _captureSession();
  SubscriptionRepository* repository = _config.subscriptionRepository;
  OrderListPageActions actions;
  actions.load = [self, context, repository]() -> QCoro::Task<QList<PaymentOrder>> {
    _ensureSession(self, context, kPageSessionChanged);
    const std::function<QCoro::Task<QList<PaymentOrder>>(QString)> list =
        [repository](QString token) { return repository->listOrders(token); };
    QList<PaymentOrder> orders = co_await self->_withPaymentToken<QList<PaymentOrder>>(list);
    _ensureSession(self, context, kPageSessionChanged);
    co_return orders;
  };
  actions.open = [self, context](PaymentOrder order) -> QCoro::Task<void> {
    _ensureSession(self, context, kPageSessionChanged);
    co_await self->_openPayment(std::move(order));
  };
  FlowRoute route{_nextRouteId++, std::move(actions)};
  co_await _pushPaymentRoute(std::move(route));
}

QCoro::Task<void> AuthenticatedHomeFlow::_openPayment(PaymentOrder order) {
  if (!isShown()) co_return;
  Self self(this);
  const SessionContext context = _captureSession();
  SubscriptionRepository* repository = _config.subscriptionRepository;
  AuthController* auth = _config.authController;
  const QString orderId = order.id();
  // The page starts with the order as passed in; the two empty callbacks are filled below.
  PaymentPageActions actions{order, {}, {}};
  actions.reload = [self, context, repository, orderId]() -> QCoro::Task<PaymentOrder> {
    // Only the user is compared here. `_withPaymentToken` takes its own snapshot for the request,
    // and the same user check follows once the order has arrived.
    if (!shown(self) || self->_currentUserId() != context.userId) throw StateError(kSessionChanged);
    const std::function<QCoro::Task<PaymentOrder>(QString)> read =
        [repository, orderId](QString token) { return repository->getOrder(token, orderId); };
    PaymentOrder reloaded = co_await self->_withPaymentToken<PaymentOrder>(read);
    if (!shown(self) || self->_currentUserId() != context.userId) throw StateError(kSessionChanged);
    co_return reloaded;
  };
  actions.afterPayment = [self, context, auth]() -> QCoro::Task<void> {
    // A changed session ends this quietly, since the payment no longer concerns the user on
    // screen. A refused refresh does throw, so the page can report it.
    if (!shown(self) || !self->_sessionValid(context)) co_return;
    if (!co_await auth->refreshSession()) throw StateError(QStringLiteral("订阅刷新失败"));
  };
  FlowRoute route{_nextRouteId++, std::move(actions)};
  co_await _pushPaymentRoute(std::move(route));
}
