#pragma once

#include <QDateTime>
#include <QString>
#include <nlohmann/json_fwd.hpp>

// The membership after a redeemed code or a claimed free week. Immutable.
class RedeemResult {
 public:
  RedeemResult(QString planId, QString planName, QDateTime expiresAt);

  // Reads the service's answer; raises FormatException when "code", "plan_id", "plan_name" or
  // "expires_at" is neither a string nor null. An absent or unreadable "expires_at" gives the
  // Unix epoch.
  static RedeemResult fromJson(const nlohmann::json& json);

  const QString& planId() const { return _planId; }
  const QString& planName() const { return _planName; }
  const QDateTime& expiresAt() const { return _expiresAt; }

  // The days the plan name speaks of: its first number, times 30 with "月", else times 7 with
  // "周"; 0 without a number.
  qint64 addedDays() const;

 private:
  QString _planId;
  QString _planName;
  QDateTime _expiresAt;
};
