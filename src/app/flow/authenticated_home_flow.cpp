/*
 * Ties the connection, account and billing parts to one session scope and manages their lifetime.
 * start() records the user and attaches the listeners before it starts the connection part, and
 * dispose() undoes this once. In between, changes of the auth controller arrive here: a different
 * user begins a new session and closes open pages, while other changes only rebuild.
 */
#include "app/flow/authenticated_home_flow.h"

#include <qcoro/qcorotask.h>
#include <QGuiApplication>

AuthenticatedHomeFlow::AuthenticatedHomeFlow(AuthenticatedHomeFlowConfig config, QObject* parent)
    : QObject(parent),
      _scope(std::move(config)),
      _connection(_scope),
      _account(_scope, _connection),
      _billing(_scope) {
  // The parts report through the scope, and these relays let the view listen to the flow alone.
  connect(&_scope, &SessionScope::changed, this, &AuthenticatedHomeFlow::changed);
  connect(&_scope, &SessionScope::notice, this, &AuthenticatedHomeFlow::notice);
  connect(&_scope, &SessionScope::actionNotice, this, &AuthenticatedHomeFlow::actionNotice);
}

AuthenticatedHomeFlow::~AuthenticatedHomeFlow() {
  // Does nothing more if dispose() was already called.
  dispose();
}

void AuthenticatedHomeFlow::start() {
  if (_scope.isStarted()) return;
  _scope.markStarted();
  // Recorded before the listener is attached, so a first change by the same user is not taken for
  // a new session.
  _scope.updateQuietly([&](HomeFlowState& state) { state.lastUserId = _scope.currentUserId(); });
  _authConnection = connect(&_scope.auth(), &AuthController::changed, this,
                            &AuthenticatedHomeFlow::_handleAuthControllerChanged);
  if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    _lifecycleConnections.append(connect(application, &QGuiApplication::applicationStateChanged,
                                         &_connection,
                                         &ConnectionFlow::_handleApplicationStateChanged));
  }
  // The toolkit's "detached" is the end of the application.
  _lifecycleConnections.append(connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit,
                                       this, [this] { _connection._handleAppDetached(); }));
  _connection.start();
}

void AuthenticatedHomeFlow::dispose() {
  if (_scope.isDisposed()) return;
  // Marked first, so that handlers resuming from a wait find the flow no longer shown while the
  // rest is taken apart.
  _scope.markDisposed();
  _connection.stop();
  for (const auto& connection : std::as_const(_lifecycleConnections)) disconnect(connection);
  _lifecycleConnections.clear();
  disconnect(_authConnection);
  _connection._disposeVpnController();
}

void AuthenticatedHomeFlow::updateConfig(AuthenticatedHomeFlowConfig config) {
  const bool otherController = _scope.replaceConfig(std::move(config));
  // With the same controller the existing listener still fits; connecting again would handle each
  // change twice.
  if (!otherController || !isShown()) return;
  disconnect(_authConnection);
  _authConnection = connect(&_scope.auth(), &AuthController::changed, this,
                            &AuthenticatedHomeFlow::_handleAuthControllerChanged);
  // Later changes are compared with the new controller's user, not with the previous one's.
  _scope.update([&](HomeFlowState& state) { state.lastUserId = _scope.currentUserId(); });
}

void AuthenticatedHomeFlow::_handleAuthControllerChanged() {
  if (!isShown()) return;
  const std::optional<QString> userId = _scope.currentUserId();
  // Signing out and back in as the same user counts as two changes, from the id to none and from
  // none to the id, so the generation rises by 2.
  if (userId != state().lastUserId) {
    // Quiet because the rebuild at the end announces everything together; the new user and
    // generation are in place before the connection part starts over and pages close.
    _scope.updateQuietly([&](HomeFlowState& state) {
      state.lastUserId = userId;
      ++state.sessionGeneration;
    });
    _connection._startNewSession();
    _scope.closeOpenPages();
  }
  _scope.rebuild();
}

QCoro::Task<void> AuthenticatedHomeFlow::_showCountrySelection() {
  return _scope.showCountrySelection();
}

int AuthenticatedHomeFlow::selectedNavigationItem() const {
  switch (state().step) {
    case HomeFlowStep::countrySelection:
      return 1;
    case HomeFlowStep::subscription:
      return 2;
    // Redeeming is reached from the account page, so the rail keeps pointing there.
    case HomeFlowStep::redeem:
    case HomeFlowStep::account:
      return 3;
    case HomeFlowStep::countries:
      break;
  }
  return 0;
}
