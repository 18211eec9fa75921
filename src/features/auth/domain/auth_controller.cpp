/*
 * Holds the sign-in state and announces each change, leaving requests and storage to the
 * repository. An operation awaits the repository and then publishes the outcome through _setState.
 * Bootstrap, login, registration, sign-out and clearing a revoked session raise _generation; most
 * operations compare it after waiting and drop a result that has been overtaken. Each coroutine
 * also holds a QPointer to notice the controller's destruction and a shared pointer that keeps the
 * repository alive until its operation ends.
 */
#include "features/auth/domain/auth_controller.h"

#include <qcoro/qcorotask.h>
#include <QPointer>

#include "features/auth/data/auth_repository.h"

namespace {

// User and tokens stay empty unless passed in; refreshSession passes them so that a failed refresh
// does not lose the current user.
AuthState errorState(const AppException& error, std::optional<CurrentUser> user = std::nullopt,
                     std::optional<SessionTokens> tokens = std::nullopt) {
  return AuthState{error, AuthStatus::error, std::move(user), std::move(tokens)};
}

AuthState authenticatedState(const AuthSession& session) {
  return AuthState{std::nullopt, AuthStatus::authenticated, session.user, session.tokens};
}

}  // namespace

AuthController::AuthController(QString baseUrl, std::shared_ptr<SecureStore> store,
                               std::chrono::milliseconds requestTimeout, QObject* parent)
    : QObject(parent),
      _repository(
          std::make_shared<AuthRepository>(std::move(baseUrl), std::move(store), requestTimeout)) {}

AuthController::~AuthController() = default;

void AuthController::_setState(AuthState state) {
  // The state is replaced before the signal, so a slot that reads it already sees the new one.
  _state = std::move(state);
  emit changed();
}

QCoro::Task<void> AuthController::bootstrap() {
  _isBootstrapping = true;
  const int generation = ++_generation;
  _setState(AuthState{std::nullopt, AuthStatus::authenticating, std::nullopt, std::nullopt});

  QPointer<AuthController> self(this);
  const std::shared_ptr<AuthRepository> repository = _repository;
  const auto result = co_await repository->restoreSession();
  // The null test must come first, because _generation is a member of the controller that may be
  // gone. If bootstrap ran as generation 1 and a login made it 2, this late result is dropped.
  if (!self || generation != _generation) co_return;

  if (result.isFailure()) {
    // _isBootstrapping stays true here; a later successful bootstrap or a login attempt resets it.
    _setState(errorState(result.error()));
    co_return;
  }
  _isBootstrapping = false;
  const std::optional<AuthSession>& session = result.value();
  _setState(session ? authenticatedState(*session) : AuthState::signedOut());
}

QCoro::Task<void> AuthController::login(QString email, QString password) {
  return _authenticate([this, email = std::move(email), password = std::move(password)] {
    return _repository->login(email, password);
  });
}

QCoro::Task<void> AuthController::registerAccount(QString email, QString password,
                                                  QString verificationCode) {
  return _authenticate([this, email = std::move(email), password = std::move(password),
                        code = std::move(verificationCode)] {
    return _repository->registerAccount(email, password, code);
  });
}

// `call` is a by-value parameter, so the callable and the credentials it captured live in this
// frame until the repository answers.
QCoro::Task<void> AuthController::_authenticate(
    std::function<QCoro::Task<Result<AuthSession>>()> call) {
  _isBootstrapping = false;
  const int generation = ++_generation;
  _setState(AuthState{std::nullopt, AuthStatus::authenticating, std::nullopt, std::nullopt});

  QPointer<AuthController> self(this);
  const std::shared_ptr<AuthRepository> repository = _repository;
  const auto result = co_await call();
  if (!self || generation != _generation) co_return;

  _setState(result.isFailure() ? errorState(result.error()) : authenticatedState(result.value()));
}

QCoro::Task<bool> AuthController::requestRegistrationCode(QString email) {
  QPointer<AuthController> self(this);
  const std::shared_ptr<AuthRepository> repository = _repository;
  const auto result = co_await repository->requestRegistrationCode(std::move(email));
  // The request's outcome is still reported to the awaiting caller, but there is no state left to
  // update.
  if (!self) co_return result.isSuccess();

  if (result.isFailure()) {
    _setState(errorState(result.error()));
    co_return false;
  }
  // Clears an earlier error once a code was sent. An error that still carries a user comes from a
  // failed refresh and is left alone, since signing out here would drop that user.
  if (_state.status == AuthStatus::error && !_state.user) _setState(AuthState::signedOut());
  co_return true;
}

QCoro::Task<bool> AuthController::refreshSession() {
  // Read but not raised: a refresh yields to a login or sign-out started meanwhile, yet does not
  // itself overtake one already running.
  const int generation = _generation;
  QPointer<AuthController> self(this);
  const std::shared_ptr<AuthRepository> repository = _repository;
  const auto result = co_await repository->restoreSession();
  if (!self || generation != _generation) co_return false;

  if (result.isFailure()) {
    _setState(errorState(result.error(), _state.user, _state.tokens));
    co_return false;
  }
  const std::optional<AuthSession>& session = result.value();
  if (!session) {
    _setState(AuthState::signedOut());
    co_return false;
  }
  _setState(authenticatedState(*session));
  co_return true;
}

QCoro::Task<void> AuthController::signOut() {
  // Makes a pending restore or login stale, so its late result cannot show the user as signed in
  // again.
  ++_generation;
  QPointer<AuthController> self(this);
  const std::shared_ptr<AuthRepository> repository = _repository;
  // An exception from the repository passes to the caller here, and the state stays as it was.
  co_await repository->signOut();
  if (self) _setState(AuthState::signedOut());
}

QCoro::Task<void> AuthController::clearConfirmedRevokedSession() {
  const int generation = ++_generation;
  QPointer<AuthController> self(this);
  const std::shared_ptr<AuthRepository> repository = _repository;
  co_await repository->clearConfirmedRevokedSession();
  if (!self || generation != _generation) co_return;
  _isBootstrapping = false;
  _setState(AuthState::signedOut());
}

void AuthController::applySubscriptionSnapshot(std::optional<QDateTime> expiresAt,
                                               std::optional<QString> planId) {
  // A snapshot arriving after sign-out, or while the state is an error, is ignored; otherwise it
  // would bring back an authenticated state.
  if (!_state.isAuthenticated() || !_state.user || !_state.tokens) return;
  _setState(AuthState{std::nullopt, AuthStatus::authenticated,
                      _state.user->copyWith(std::move(expiresAt), std::move(planId)),
                      _state.tokens});
}

void AuthController::clearError() {
  // Other states are left alone, so a sign-in under way is not reset.
  if (_state.status == AuthStatus::error) _setState(AuthState::signedOut());
}
