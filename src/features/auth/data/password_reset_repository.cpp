/*
 * Sends the two password-reset requests. Each public method builds its JSON body and hands it to
 * _post, which awaits the answer and turns failures into AppException. _post takes its name and
 * body by value, so its coroutine frame keeps them alive while the request runs.
 */
#include "features/auth/data/password_reset_repository.h"

#include <qcoro/qcorotask.h>
#include <nlohmann/json.hpp>

#include "core/errors/app_exception.h"
#include "core/network/api_envelope.h"

PasswordResetRepository::PasswordResetRepository(QString baseUrl,
                                                 std::chrono::milliseconds requestTimeout)
    : _client(std::make_unique<HttpClient>(std::move(baseUrl), requestTimeout)) {}

PasswordResetRepository::~PasswordResetRepository() = default;

QCoro::Task<void> PasswordResetRepository::requestReset(QString email) {
  nlohmann::ordered_json body;
  body["email"] = email.trimmed().toStdString();
  return _post(QStringLiteral("forgot-password"), std::move(body));
}

QCoro::Task<void> PasswordResetRepository::resetPassword(QString token, QString password) {
  nlohmann::ordered_json body;
  body["token"] = token.trimmed().toStdString();
  body["password"] = password.toStdString();
  return _post(QStringLiteral("reset-password"), std::move(body));
}

void PasswordResetRepository::dispose() {
  _client->close();
}

QCoro::Task<void> PasswordResetRepository::_post(QString name, nlohmann::ordered_json body) {
  HttpResponse response;
  try {
    response = co_await _client->post(QStringLiteral("/api/v1/auth/") + name, body);
  } catch (...) {
    // Timeouts, connection errors and a closed client all end in this one message.
    throw AppException(AppExceptionType::network, QStringLiteral("网络连接失败，请稍后重试。"));
  }
  // Tested before ensureSuccess so that an unavailable service gets its own text.
  if (response.statusCode == 503) {
    throw AppException(AppExceptionType::api, QStringLiteral("密码找回服务暂不可用，请稍后再试。"),
                       {.statusCode = 503});
  }
  // Both calls share this action text, so a failed code request is also described as resetting the
  // password.
  ApiEnvelope::ensureSuccess(response.statusCode, response.body,
                             QStringLiteral("resetting your password"));
}
