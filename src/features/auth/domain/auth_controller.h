#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "core/errors/result.h"
#include "core/network/http_client.h"
#include "features/auth/domain/auth_session.h"
#include "features/auth/domain/auth_state.h"

class AuthRepository;
class SecureStore;

// The application's single source of truth about who is signed in: runs the session
// operations and publishes the outcome as an AuthState. Every state change emits `changed`,
// also when the new state equals the old one. Late results of an older sign-in context are
// dropped by the generation counter. The controller may be destroyed while operations run: each
// keeps the repository alive until it has finished there, and its outcome is then dropped.
class AuthController : public QObject {
  Q_OBJECT

 public:
  AuthController(QString baseUrl, std::shared_ptr<SecureStore> store,
                 std::chrono::milliseconds requestTimeout = HttpClient::kDefaultTimeout,
                 QObject* parent = nullptr);
  ~AuthController() override;

  const AuthState& state() const { return _state; }

  // True from the start of bootstrap() until it succeeds, or until a sign-in, registration or
  // confirmed revocation starts.
  bool isBootstrapping() const { return _isBootstrapping; }

  // Restores the stored session at start (also the splash's retry).
  QCoro::Task<void> bootstrap();

  // Signs in; the outcome is published, never raised.
  QCoro::Task<void> login(QString email, QString password);

  // Creates an account and signs in; the outcome is published, never raised.
  QCoro::Task<void> registerAccount(QString email, QString password, QString verificationCode);

  // Asks the service to mail a registration code; true on success.
  QCoro::Task<bool> requestRegistrationCode(QString email);

  // Re-validates the session without showing the splash; true when a session is held after it.
  QCoro::Task<bool> refreshSession();

  // Revokes and forgets the session; raises what the repository raises, leaving the state.
  QCoro::Task<void> signOut();

  // Forgets the stored session after the service confirmed this device was removed.
  QCoro::Task<void> clearConfirmedRevokedSession();

  // Puts new subscription data into the held user; does nothing unless a session is held.
  void applySubscriptionSnapshot(std::optional<QDateTime> expiresAt, std::optional<QString> planId);

  // Leaves an error state for the signed-out state (dropping a session the error held).
  void clearError();

 signals:
  void changed();

 private:
  QCoro::Task<void> _authenticate(std::function<QCoro::Task<Result<AuthSession>>()> call);
  void _setState(AuthState state);

  // Shared with every running operation, so that the repository never resumes after a store or
  // network wait into freed members.
  std::shared_ptr<AuthRepository> _repository;
  int _generation = 0;
  bool _isBootstrapping = false;
  AuthState _state;
};
