/*
 * Talks to the account endpoints and keeps the resulting session in the secure store, with tokens
 * and user under separate keys. Public session calls enter the serial queue and then run a private
 * coroutine, so a restore cannot interleave its store steps with a login or a sign-out. The
 * private coroutines call each other directly, already inside the queue. Service answers pass
 * through ApiEnvelope before their user and tokens are read, and a changed session is written to
 * the store before it is returned.
 */
#include "features/auth/data/auth_repository.h"

#include <qcoro/qcorotask.h>
#include <nlohmann/json.hpp>

#include "core/device/device_name.h"
#include "core/device/secure_store.h"
#include "core/device/secure_store_keys.h"
#include "core/errors/app_exception.h"
#include "core/network/api_envelope.h"
#include "core/network/json_text.h"
#include "core/network/request_failure.h"

namespace {

const QString kTokensKey = QString::fromLatin1(SecureStoreKeys::kSessionTokens);
const QString kUserKey = QString::fromLatin1(SecureStoreKeys::kSessionUser);
constexpr char kRefreshPath[] = "/api/v1/auth/refresh";
constexpr char kLogoutPath[] = "/api/v1/auth/logout";
constexpr char kCurrentUserPath[] = "/api/v1/me";

QString jsonText(const nlohmann::ordered_json& json) {
  // The replace handler swaps invalid UTF-8 for a replacement character; the default handler would
  // throw instead.
  return QString::fromStdString(
      json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

nlohmann::ordered_json refreshBody(const QString& refreshToken) {
  nlohmann::ordered_json body;
  body["refresh_token"] = refreshToken.toStdString();
  return body;
}

// The "tokens" object of a refresh answer that ensureSuccess accepted.
SessionTokens refreshedTokens(const nlohmann::json& decoded) {
  const nlohmann::json data = ApiEnvelope::dataObject(decoded);
  const auto tokens = data.find("tokens");
  if (tokens == data.end() || !tokens->is_object()) {
    throw AppException(AppExceptionType::unexpected, QStringLiteral("Malformed refresh response."));
  }
  return SessionTokens::fromJson(*tokens);
}

// Both objects are checked before either is parsed, so a login answer with a user but no tokens
// fails as a whole.
AuthSession sessionFrom(const nlohmann::json& decoded) {
  const nlohmann::json data = ApiEnvelope::dataObject(decoded);
  const auto user = data.find("user");
  const auto tokens = data.find("tokens");
  if (user == data.end() || !user->is_object() || tokens == data.end() || !tokens->is_object()) {
    throw AppException(AppExceptionType::unexpected,
                       QStringLiteral("Malformed authentication payload."));
  }
  return AuthSession{CurrentUser::fromJson(*user), SessionTokens::fromJson(*tokens)};
}

// The stored tokens, or none for no text, an empty text or JSON that is not an object; raises
// a format error for text that cannot be read as tokens.
std::optional<SessionTokens> storedTokens(const std::optional<QString>& text) {
  if (!text || text->isEmpty()) return std::nullopt;
  const nlohmann::json decoded = parseJsonText(*text);
  if (!decoded.is_object()) return std::nullopt;
  return SessionTokens::fromJson(decoded);
}

// Call this from a catch block: elsewhere std::current_exception() is null and the cause is lost.
AppException networkFailure(const QString& message) {
  return AppException(AppExceptionType::network, message, {.cause = std::current_exception()});
}

}  // namespace

// `store` is copied into _store before it is moved into _identity. The order in which the class
// declares its members decides that, so _identity must stay declared after _store.
AuthRepository::AuthRepository(QString baseUrl, std::shared_ptr<SecureStore> store,
                               std::chrono::milliseconds requestTimeout)
    : _client(std::make_unique<HttpClient>(std::move(baseUrl), requestTimeout)),
      _store(store),
      _identity(std::move(store)) {}

AuthRepository::~AuthRepository() = default;

QCoro::Task<Result<AuthSession>> AuthRepository::login(QString email, QString password) {
  // The lambda is no coroutine itself; it copies its captures into the by-value parameters of
  // _authenticate, whose frame then owns them across every suspension.
  return _serialized([this, email = std::move(email), password = std::move(password)] {
    return _authenticate(QStringLiteral("signing in"), email, password,
                         QStringLiteral("/api/v1/auth/login"), std::nullopt);
  });
}

QCoro::Task<Result<AuthSession>> AuthRepository::registerAccount(QString email, QString password,
                                                                 QString verificationCode) {
  return _serialized([this, email = std::move(email), password = std::move(password),
                      code = std::move(verificationCode)] {
    return _authenticate(QStringLiteral("creating your account"), email, password,
                         QStringLiteral("/api/v1/auth/register"), code);
  });
}

// Shared by login and registration, which differ in path, action text and the optional code. The
// device identifier comes first: if it cannot be read, the call ends as a storage failure and no
// credentials are sent.
QCoro::Task<Result<AuthSession>> AuthRepository::_authenticate(
    QString action, QString email, QString password, QString path,
    std::optional<QString> verificationCode) {
  QString deviceId;
  try {
    deviceId = co_await _identity.readOrCreate();
  } catch (...) {
    co_return Failure{AppException(AppExceptionType::storage,
                                   QStringLiteral("无法读取设备标识，请稍后重试。"),
                                   {.cause = std::current_exception()})};
  }

  try {
    nlohmann::ordered_json body;
    body["email"] = email.toStdString();
    body["password"] = password.toStdString();
    // The field is left out for a login rather than sent empty.
    if (verificationCode) body["verification_code"] = verificationCode->toStdString();
    body["device_id"] = deviceId.toStdString();
    body["device_name"] = currentDeviceName().toStdString();
    const HttpResponse response = co_await _client->post(path, body);
    const AuthSession session =
        sessionFrom(ApiEnvelope::ensureSuccess(response.statusCode, response.body, action));
    // A failed store write lands in the handler below, so the caller gets a Failure even though
    // the service accepted the credentials.
    co_await _storeSession(session);
    co_return Success{session};
  } catch (...) {
    co_return Failure{
        requestFailure({.timedOut = QStringLiteral("Timed out while ") + action + QLatin1Char('.'),
                        .failed = QStringLiteral("Failed to reach the account service.")})};
  }
}

QCoro::Task<Result<void>> AuthRepository::requestRegistrationCode(QString email) {
  try {
    nlohmann::ordered_json body;
    body["email"] = email.toStdString();
    const HttpResponse response =
        co_await _client->post(QStringLiteral("/api/v1/auth/registration-code"), body);
    ApiEnvelope::ensureSuccess(response.statusCode, response.body,
                               QStringLiteral("requesting your registration code"));
    co_return Success<void>{};
  } catch (...) {
    co_return Failure{requestFailure(
        {.timedOut = QStringLiteral("Timed out while requesting your registration code."),
         .failed = QStringLiteral("Failed to reach the registration service.")})};
  }
}

QCoro::Task<Result<std::optional<AuthSession>>> AuthRepository::restoreSession() {
  return _serialized([this] { return _restoreSession(); });
}

// Works in three stages: read the stored tokens, ask the service for the user with at most one
// refresh, then decide from what went wrong. Only a missing, unreadable or rejected session
// restores as signed out; a failing store read returns a Failure and deletes nothing.
QCoro::Task<Result<std::optional<AuthSession>>> AuthRepository::_restoreSession() {
  using Restored = std::optional<AuthSession>;
  std::optional<QString> storedText;
  try {
    storedText = co_await _store->read(kTokensKey);
  } catch (...) {
    co_return Failure{AppException(AppExceptionType::storage,
                                   QStringLiteral("Failed to read the stored session."),
                                   {.cause = std::current_exception()})};
  }
  std::optional<SessionTokens> stored;
  // co_await is not allowed inside a catch handler, so the handler only sets this flag and the
  // clearing happens after it.
  bool unreadable = false;
  try {
    stored = storedTokens(storedText);
  } catch (...) {
    unreadable = true;
  }
  if (unreadable) {
    // Text that cannot be read now never will be; keeping it would fail every later start.
    try {
      co_await _clearSession();
    } catch (...) {
    }
    co_return Success<Restored>{std::nullopt};
  }
  if (!stored) co_return Success<Restored>{std::nullopt};

  // A working copy that a refresh replaces, so both the normal return and the stored-user fallback
  // hand out the newest pair.
  SessionTokens tokens = *stored;
  std::optional<AppException> serviceError;
  bool sessionRejected = false;
  try {
    HttpResponse current = co_await _client->get(kCurrentUserPath, tokens.accessToken());
    if (current.statusCode == 401) {
      // No value means the refresh token was refused. Other failed refreshes raise and are handled
      // below like a failed user request.
      const std::optional<SessionTokens> refreshed = co_await _tryRefresh(tokens.refreshToken());
      if (refreshed) {
        // Stored before the new pair is used: if the next request fails, a later start still finds
        // the refreshed tokens rather than the replaced ones.
        co_await _writeTokens(*refreshed);
        tokens = *refreshed;
        // A 401 here starts no second refresh; it goes through ensureSuccess like any other
        // answer.
        current = co_await _client->get(kCurrentUserPath, tokens.accessToken());
      } else {
        sessionRejected = true;
      }
    }
    if (!sessionRejected) {
      const CurrentUser user =
          CurrentUser::fromJson(ApiEnvelope::dataObject(ApiEnvelope::ensureSuccess(
              current.statusCode, current.body, QStringLiteral("restoring your session"))));
      co_await _store->write(kUserKey, jsonText(user.toJson()));
      co_return Success<Restored>{AuthSession{user, tokens}};
    }
  } catch (const AppException& error) {
    // Kept for the decision below. Anything that is not an AppException returns at once as a
    // network failure, without trying the stored user.
    serviceError = error;
  } catch (...) {
    co_return Failure{networkFailure(QStringLiteral("Failed to reach the account service."))};
  }

  // Past the try block, either sessionRejected is true or serviceError is set. The flag must be
  // tested first, because serviceError is empty when the refresh was refused.
  if (sessionRejected || serviceError->type() == AppExceptionType::unauthorized) {
    // The service rejected the session, so the user is signed out even if forgetting the
    // stored tokens fails; they would only be rejected again.
    try {
      co_await _clearSession();
    } catch (...) {
    }
    co_return Success<Restored>{std::nullopt};
  }
  // Keep the user signed in while the service answers with errors.
  if (const std::optional<CurrentUser> user = co_await _readUserSafe()) {
    co_return Success<Restored>{AuthSession{*user, tokens}};
  }
  // Without a readable stored user there is no session to show, so the service's error goes to the
  // caller.
  co_return Failure{*serviceError};
}

QCoro::Task<std::optional<SessionTokens>> AuthRepository::_readTokens() {
  co_return storedTokens(co_await _store->read(kTokensKey));
}

// The stored user is only a fallback, so a failing read, broken JSON and a missing entry all count
// as no user instead of hiding the service error.
QCoro::Task<std::optional<CurrentUser>> AuthRepository::_readUserSafe() {
  try {
    const std::optional<QString> text = co_await _store->read(kUserKey);
    if (!text || text->isEmpty()) co_return std::nullopt;
    const nlohmann::json decoded = parseJsonText(*text);
    if (!decoded.is_object()) co_return std::nullopt;
    co_return CurrentUser::fromJson(decoded);
  } catch (...) {
    co_return std::nullopt;
  }
}

QCoro::Task<std::optional<SessionTokens>> AuthRepository::_tryRefresh(QString refreshToken) {
  const HttpResponse response = co_await _client->post(kRefreshPath, refreshBody(refreshToken));
  // Only these two statuses count as a refused session. A 503, for instance, goes on to
  // ensureSuccess, so a service outage is not taken for a sign-out.
  if (response.statusCode == 401 || response.statusCode == 403) co_return std::nullopt;
  co_return refreshedTokens(ApiEnvelope::ensureSuccess(response.statusCode, response.body,
                                                       QStringLiteral("refreshing your session")));
}

QCoro::Task<void> AuthRepository::_writeTokens(SessionTokens tokens) {
  co_await _store->write(kTokensKey, jsonText(tokens.toJson()));
}

QCoro::Task<void> AuthRepository::_storeSession(AuthSession session) {
  // The write error is held here because the clean-up has to await outside the handler. It is
  // rethrown afterwards, and an error from the clean-up itself is dropped so that the caller sees
  // the first cause.
  std::exception_ptr failure;
  try {
    co_await _store->write(kTokensKey, jsonText(session.tokens.toJson()));
    co_await _store->write(kUserKey, jsonText(session.user.toJson()));
    co_return;
  } catch (...) {
    failure = std::current_exception();
  }
  // Half a session would pair the new tokens with an earlier account's stored user.
  try {
    co_await _clearSession();
  } catch (...) {
  }
  std::rethrow_exception(failure);
}

QCoro::Task<void> AuthRepository::_clearSession() {
  // Tokens go first: if the second removal fails, the next restore finds no tokens and reports
  // signed out without looking at the leftover user.
  co_await _store->remove(kTokensKey);
  co_await _store->remove(kUserKey);
}

QCoro::Task<void> AuthRepository::signOut() {
  return _serialized([this] { return _signOut(); });
}

// Revokes first and clears last, so an exception on the way leaves the stored session in place for
// another try. With no stored tokens it skips the service and only clears.
QCoro::Task<void> AuthRepository::_signOut() {
  const QString action = QStringLiteral("signing out");
  const std::optional<SessionTokens> tokens = co_await _readTokens();
  if (tokens) {
    HttpResponse revoke = co_await _client->post(kLogoutPath, tokens->accessToken());
    if (revoke.statusCode == 401) {
      const HttpResponse refresh =
          co_await _client->post(kRefreshPath, refreshBody(tokens->refreshToken()));
      // With both the access and the refresh token refused there is nothing left to revoke, so
      // forgetting the session locally completes the sign-out.
      if (refresh.statusCode == 401 || refresh.statusCode == 403) {
        co_await _clearSession();
        co_return;
      }
      const SessionTokens refreshed =
          refreshedTokens(ApiEnvelope::ensureSuccess(refresh.statusCode, refresh.body, action));
      // If the second logout request fails, the session that stays stored must hold the refreshed
      // pair, not the one just replaced.
      co_await _writeTokens(refreshed);
      revoke = co_await _client->post(kLogoutPath, refreshed.accessToken());
    }
    // Must come before the clearing below: a refused revoke raises here.
    ApiEnvelope::ensureSuccess(revoke.statusCode, revoke.body, action);
  }
  co_await _clearSession();
}

QCoro::Task<void> AuthRepository::clearConfirmedRevokedSession() {
  // Makes no request; it is queued so that the removal cannot fall between the two writes of a
  // login.
  return _serialized([this] { return _clearSession(); });
}
