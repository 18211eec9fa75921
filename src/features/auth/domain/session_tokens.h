#pragma once

#include <QDateTime>
#include <QString>
#include <nlohmann/json_fwd.hpp>

// The access and refresh tokens of a session. Secrets: never logged or shown.
class SessionTokens {
 public:
  SessionTokens(QString accessToken, QString refreshToken, QDateTime accessExpiresAt);

  // Reads "access_token"/"accessToken", "refresh_token"/"refreshToken" and
  // "access_expires_at"/"accessExpiresAt"; raises FormatException "Invalid session token
  // payload." when any is absent.
  static SessionTokens fromJson(const nlohmann::json& json);

  // Exactly "access_token", "refresh_token", "access_expires_at" (UTC text).
  nlohmann::ordered_json toJson() const;

  const QString& accessToken() const { return _accessToken; }
  const QString& refreshToken() const { return _refreshToken; }
  const QDateTime& accessExpiresAt() const { return _accessExpiresAt; }

  friend bool operator==(const SessionTokens&, const SessionTokens&) = default;

 private:
  QString _accessToken;
  QString _refreshToken;
  QDateTime _accessExpiresAt;
};
