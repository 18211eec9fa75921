#pragma once

#include <QDateTime>
#include <QString>
#include <nlohmann/json_fwd.hpp>
#include <optional>

// The signed-in account as the service describes it.
class CurrentUser {
 public:
  CurrentUser(QString id, QString email, std::optional<QString> status = std::nullopt,
              std::optional<QString> planId = std::nullopt,
              std::optional<QDateTime> expiresAt = std::nullopt);

  // Reads "id"/"user_id", "email", "status", "plan_id"/"planId", "expires_at"/"expiresAt";
  // raises FormatException "Invalid current user payload." when the id or e-mail is absent.
  static CurrentUser fromJson(const nlohmann::json& json);

  // "id", "email", then "status", "plan_id" and "expires_at" (UTC text) when present.
  nlohmann::ordered_json toJson() const;

  // The same id, e-mail and status with both subscription fields replaced, also by absent ones.
  CurrentUser copyWith(std::optional<QDateTime> expiresAt, std::optional<QString> planId) const;

  const QString& id() const { return _id; }
  const QString& email() const { return _email; }
  const std::optional<QString>& status() const { return _status; }
  const std::optional<QString>& planId() const { return _planId; }
  const std::optional<QDateTime>& expiresAt() const { return _expiresAt; }

  friend bool operator==(const CurrentUser&, const CurrentUser&) = default;

 private:
  QString _id;
  QString _email;
  std::optional<QString> _status;
  std::optional<QString> _planId;
  std::optional<QDateTime> _expiresAt;
};
