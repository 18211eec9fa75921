/*
 * Turns the token part of a JSON payload into a value and back, with all three fields or not at
 * all. toJson() writes the snake case keys, which fromJson() also accepts, so its output can be
 * read again.
 */
#include "features/auth/domain/session_tokens.h"

#include <nlohmann/json.hpp>

#include "core/errors/format_exception.h"
#include "core/utils/iso_date_time.h"
#include "core/utils/json_fields.h"

SessionTokens::SessionTokens(QString accessToken, QString refreshToken, QDateTime accessExpiresAt)
    : _accessToken(std::move(accessToken)),
      _refreshToken(std::move(refreshToken)),
      _accessExpiresAt(std::move(accessExpiresAt)) {}

SessionTokens SessionTokens::fromJson(const nlohmann::json& json) {
  std::optional<QString> access = firstString(json, {"access_token", "accessToken"});
  std::optional<QString> refresh = firstString(json, {"refresh_token", "refreshToken"});
  std::optional<QDateTime> expires = firstDateTime(json, {"access_expires_at", "accessExpiresAt"});
  // One absent field rejects the whole payload. The test has to come before the return below,
  // which dereferences all three optionals.
  if (!access || !refresh || !expires) {
    throw FormatException(QStringLiteral("Invalid session token payload."));
  }
  return SessionTokens(std::move(*access), std::move(*refresh), std::move(*expires));
}

nlohmann::ordered_json SessionTokens::toJson() const {
  nlohmann::ordered_json json;
  json["access_token"] = _accessToken.toStdString();
  json["refresh_token"] = _refreshToken.toStdString();
  // Needs no presence test, as the expiry is a plain member and not an optional.
  json["access_expires_at"] = formatIsoDateTimeUtc(_accessExpiresAt).toStdString();
  return json;
}
