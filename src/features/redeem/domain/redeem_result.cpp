/*
 * Reads the membership returned after a redemption and derives a number of days from the plan's
 * name. fromJson accepts missing or null members and substitutes empty strings or the epoch, but
 * rejects other types. addedDays works on the stored name alone and never looks at the expiry
 * date.
 */
#include "features/redeem/domain/redeem_result.h"

#include <QTimeZone>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>

#include "core/errors/format_exception.h"
#include "core/utils/iso_date_time.h"

namespace {

// Absent and null both give nothing; any other non-string raises an error naming the member.
std::optional<QString> optionalString(const nlohmann::json& json, const char* key) {
  const auto member = json.find(key);
  if (member == json.end() || member->is_null()) return std::nullopt;
  if (!member->is_string()) {
    throw FormatException(QStringLiteral("Invalid redeem field \"%1\"").arg(QLatin1String(key)));
  }
  return QString::fromStdString(member->get_ref<const std::string&>());
}

// The first run of ASCII digits, saturating rather than overflowing on absurd lengths.
qint64 firstNumber(const QString& text) {
  qsizetype position = 0;
  const auto isDigit = [&](qsizetype at) {
    return at < text.size() && text[at] >= QLatin1Char('0') && text[at] <= QLatin1Char('9');
  };
  while (position < text.size() && !isDigit(position)) ++position;
  // The cap leaves room for the factor 30 in addedDays: 30 × 307445734561825860 still fits in
  // qint64. It also keeps value * 10 + 9 in range on the next pass.
  constexpr qint64 kMax = std::numeric_limits<qint64>::max() / 30;
  qint64 value = 0;
  // "12个月" goes 1, then 12, and stops at the first non-digit. isDigit checks the bound, so a name
  // ending in digits is fine.
  for (; isDigit(position); ++position) {
    value = std::min(kMax, value * 10 + (text[position].unicode() - u'0'));
  }
  return value;
}

}  // namespace

RedeemResult::RedeemResult(QString planId, QString planName, QDateTime expiresAt)
    : _planId(std::move(planId)),
      _planName(std::move(planName)),
      _expiresAt(std::move(expiresAt)) {}

RedeemResult RedeemResult::fromJson(const nlohmann::json& json) {
  if (!json.is_object()) throw FormatException(QStringLiteral("Invalid redeem result"));
  optionalString(json, "code");  // validated, not kept
  std::optional<QString> planId = optionalString(json, "plan_id");
  std::optional<QString> planName = optionalString(json, "plan_name");
  const std::optional<QString> expiresText = optionalString(json, "expires_at");
  // Text that does not parse is treated like a missing date and raises nothing.
  std::optional<QDateTime> expiresAt = expiresText ? parseIsoDateTime(*expiresText) : std::nullopt;
  return RedeemResult(planId.value_or(QString()), planName.value_or(QString()),
                      expiresAt.value_or(QDateTime::fromMSecsSinceEpoch(0, QTimeZone::utc())));
}

qint64 RedeemResult::addedDays() const {
  const qint64 number = firstNumber(_planName);
  // Tested before "周", so a name holding both counts as months. "3个月" gives 30 × 3 = 90, "2周"
  // gives 7 × 2 = 14 and "30天" falls through to 30.
  if (_planName.contains(QStringLiteral("月"))) return 30 * number;
  if (_planName.contains(QStringLiteral("周"))) return 7 * number;
  return number;
}
