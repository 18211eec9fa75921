#pragma once

#include <QString>
#include <chrono>
#include <memory>
#include <optional>

#include "core/device/installation_identity.h"
#include "core/errors/result.h"
#include "core/network/http_client.h"
#include "core/utils/serial_queue.h"
#include "features/auth/domain/auth_session.h"

class SecureStore;

// The account endpoints of the account service and the stored session. Operations that touch
// the stored session run one at a time in call order. Session operations return Results and
// never raise, except signOut. The repository must outlive every operation it started.
class AuthRepository {
 public:
  AuthRepository(QString baseUrl, std::shared_ptr<SecureStore> store,
                 std::chrono::milliseconds requestTimeout = HttpClient::kDefaultTimeout);
  ~AuthRepository();
  AuthRepository(const AuthRepository&) = delete;
  AuthRepository& operator=(const AuthRepository&) = delete;

  // Signs in with this installation's device identifier and stores the new session.
  QCoro::Task<Result<AuthSession>> login(QString email, QString password);

  // Creates an account with the mailed code, signs in and stores the new session.
  QCoro::Task<Result<AuthSession>> registerAccount(QString email, QString password,
                                                   QString verificationCode);

  // Asks the service to mail a registration code; does not wait for the session queue.
  QCoro::Task<Result<void>> requestRegistrationCode(QString email);

  // Validates the stored session with the service (refreshing the tokens once on 401) and
  // re-reads the user; a success without a session means signed out. A stored session that
  // cannot be read is forgotten and restores as signed out; a failing store read is a Failure.
  QCoro::Task<Result<std::optional<AuthSession>>> restoreSession();

  // Revokes the stored session (refreshing once on 401) and deletes it. Raises what went wrong
  // (an AppException, HttpTimeoutError, HttpTransportError or a store error); the stored
  // session then stays.
  QCoro::Task<void> signOut();

  // Deletes the stored session after the service confirmed this device's removal; raises a
  // store error.
  QCoro::Task<void> clearConfirmedRevokedSession();

 private:
  template <typename Operation>
  auto _serialized(Operation operation) {
    return _sessionQueue.run(std::move(operation));
  }

  QCoro::Task<Result<AuthSession>> _authenticate(QString action, QString email, QString password,
                                                 QString path,
                                                 std::optional<QString> verificationCode);
  QCoro::Task<Result<std::optional<AuthSession>>> _restoreSession();
  QCoro::Task<void> _signOut();
  QCoro::Task<std::optional<SessionTokens>> _readTokens();
  QCoro::Task<std::optional<CurrentUser>> _readUserSafe();
  QCoro::Task<std::optional<SessionTokens>> _tryRefresh(QString refreshToken);
  QCoro::Task<void> _writeTokens(SessionTokens tokens);
  // Writes both keys; when either write fails, forgets the stored session and raises.
  QCoro::Task<void> _storeSession(AuthSession session);
  QCoro::Task<void> _clearSession();

  std::unique_ptr<HttpClient> _client;
  std::shared_ptr<SecureStore> _store;
  InstallationIdentity _identity;
  SerialQueue _sessionQueue;
};
