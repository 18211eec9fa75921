/*
 * Carries the state and the session checks behind the signed-in flow's asynchronous work. An
 * operation captures the generation and the user at its start and compares them again after a
 * wait. Methods that use members after a wait hold a QPointer and test it first, since the scope
 * can be destroyed meanwhile. Open pages are tracked by route id and the running quick connect by
 * a shared completion, so that others can close the former and wait for the latter.
 */
#include "app/flow/session_scope.h"

#include <qcoro/qcorotask.h>
#include <QDateTime>
#include <QTimer>
#include <algorithm>

#include "core/utils/completion.h"
#include "features/vpn/platform/windows_vpn_platform.h"

SessionScope::SessionScope(AuthenticatedHomeFlowConfig config, QObject* parent)
    : QObject(parent), _config(std::move(config)) {}

SessionScope::~SessionScope() = default;

bool SessionScope::replaceConfig(AuthenticatedHomeFlowConfig config) {
  // Compared before the move below overwrites the old configuration.
  const bool otherController = config.authController != _config.authController;
  _config = std::move(config);
  return otherController;
}

std::optional<QString> SessionScope::currentUserId() const {
  const auto& user = authState().user;
  if (!user) return std::nullopt;
  return user->id();
}

std::optional<QString> SessionScope::accessToken() const {
  const auto& tokens = authState().tokens;
  if (!tokens) return std::nullopt;
  return tokens->accessToken();
}

SessionContext SessionScope::capture() const {
  return {_state.sessionGeneration, currentUserId()};
}

bool SessionScope::isCurrent(const SessionContext& context) const {
  // The id alone would match again after a user signed out and back in; the generation, say 3 at
  // capture and 5 now, tells the two sessions apart.
  return isShown() && context.generation == _state.sessionGeneration &&
         context.userId == currentUserId();
}

void SessionScope::ensure(const QPointer<SessionScope>& scope, const SessionContext& context,
                          const QString& message) {
  // The null test comes first, so this can be called for a scope destroyed during a wait.
  if (!scope || !scope->isCurrent(context)) throw StateError(message);
}

bool SessionScope::hasActiveSubscription(const AuthState& state) {
  // A user without an end date counts as having no membership, and one whose end is this very
  // instant is already over.
  if (!state.isAuthenticated() || !state.user || !state.user->expiresAt()) return false;
  // QDateTime compares instants, whatever the zones.
  return *state.user->expiresAt() > QDateTime::currentDateTimeUtc();
}

QCoro::Task<bool> SessionScope::ensureActiveSubscription() {
  if (hasActiveSubscription(authState())) co_return true;
  if (!authState().isAuthenticated()) co_return false;
  QPointer<SessionScope> self(this);
  AuthController* controller = &auth();
  const bool refreshed = co_await controller->refreshSession();
  if (!self || !self->isShown() || !refreshed) co_return false;
  co_return hasActiveSubscription(authState());
}

void SessionScope::showStep(HomeFlowStep step) {
  update([step](HomeFlowState& state) { state.step = step; });
}

void SessionScope::showSignedInStep(HomeFlowStep step, const QString& signedOutNotice) {
  if (authState().isAuthenticated()) {
    showStep(step);
    return;
  }
  showStep(HomeFlowStep::account);
  showNotice(signedOutNotice);
}

QCoro::Task<void> SessionScope::showCountrySelection() {
  if (_state.checkingRegionAccess) co_return;
  QPointer<SessionScope> self(this);
  update([](HomeFlowState& state) { state.checkingRegionAccess = true; });
  const bool active = co_await ensureActiveSubscription();
  if (!self) co_return;
  // Cleared before the shown check, so that leaving early for a disposed flow does not keep the
  // flag set.
  update([](HomeFlowState& state) { state.checkingRegionAccess = false; });
  if (!self->isShown()) co_return;
  if (active) {
    showStep(HomeFlowStep::countrySelection);
    co_return;
  }
  showStep(HomeFlowStep::account);
  showNotice(QStringLiteral("请先登录并开通订阅"));
}

QCoro::Task<void> SessionScope::pushPage(FlowRoute::Page page) {
  QPointer<SessionScope> self(this);
  const int id = _nextRouteId++;
  _openRoutes.insert(id);
  FlowNavigator* navigator = _config.navigator;
  // Named, not a temporary in the awaited call: g++ 12 may destroy such a temporary twice.
  FlowRoute route{id, std::move(page)};
  std::exception_ptr failure;
  try {
    // Without a navigator nothing can show the page: it counts as closed at once.
    if (navigator) co_await navigator->push(std::move(route));
  } catch (...) {
    failure = std::current_exception();
  }
  // The id is removed on success and failure alike; only then is a stored error passed on.
  if (self) self->_openRoutes.remove(id);
  if (failure) std::rethrow_exception(failure);
}

void SessionScope::closeOpenPages() {
  // Copied now, so that pages opened later are spared: with 4 and 5 open and 6 pushed before the
  // timer fires, 5 and then 4 close while 6 stays.
  const QSet<int> snapshot = _openRoutes;
  QPointer<SessionScope> self(this);
  QTimer::singleShot(0, this, [self, snapshot] {
    if (!self || !self->isShown()) return;
    QList<int> routes(snapshot.begin(), snapshot.end());
    // Route ids grow with every push: the newest page goes first.
    std::sort(routes.begin(), routes.end(), std::greater<>());
    for (const int route : routes) {
      if (self->_openRoutes.contains(route)) self->_config.navigator->remove(route);
    }
  });
}

std::shared_ptr<Completion> SessionScope::beginQuickConnect() {
  _connectCompleter = std::make_shared<Completion>();
  return _connectCompleter;
}

void SessionScope::endQuickConnect(const std::shared_ptr<Completion>& completion) {
  // A late end of an earlier connect must not clear the completion of a newer one.
  if (_connectCompleter == completion) _connectCompleter.reset();
}

QCoro::Task<void> SessionScope::waitForQuickConnect() {
  // The local copy keeps the completion alive after endQuickConnect resets the member. A connect
  // begun during the wait is not waited for.
  if (auto completer = _connectCompleter) co_await completer->wait();
}

WindowsVpnPlatform& SessionScope::vpnPlatform() {
  if (!_vpnPlatform) _vpnPlatform = _config.vpnPlatformFactory();
  return *_vpnPlatform;
}
