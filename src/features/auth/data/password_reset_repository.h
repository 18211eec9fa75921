#pragma once

#include <QString>
#include <chrono>
#include <memory>
#include <nlohmann/json_fwd.hpp>

#include "core/network/http_client.h"

// The password-reset calls of the account service, owned by the reset page while it is open.
// Failures raise AppException; the stored session is never touched.
class PasswordResetRepository {
 public:
  PasswordResetRepository(QString baseUrl,
                          std::chrono::milliseconds requestTimeout = HttpClient::kDefaultTimeout);
  ~PasswordResetRepository();
  PasswordResetRepository(const PasswordResetRepository&) = delete;
  PasswordResetRepository& operator=(const PasswordResetRepository&) = delete;

  // Asks the service to mail a reset code to the trimmed e-mail.
  QCoro::Task<void> requestReset(QString email);

  // Sets a new password with the trimmed reset code; the password is sent as typed.
  QCoro::Task<void> resetPassword(QString token, QString password);

  // Closes the HTTP client: calls in flight and later calls fail as network errors.
  void dispose();

 private:
  QCoro::Task<void> _post(QString name, nlohmann::ordered_json body);

  std::unique_ptr<HttpClient> _client;
};
