/*
 * Turns the JSON of a USDT order into a PaymentOrder and answers simple questions about it.
 * fromJson runs its checks from top to bottom and the first failure throws, so no caller receives
 * a half-filled order. Amounts pass through UsdtUnits and stay digit strings from reading to
 * display. The status alone decides isPaid and shouldPoll, whatever the expiry time or the amount
 * received.
 */
#include "features/subscriptions/domain/payment_order.h"

#include <nlohmann/json.hpp>
#include <optional>

#include "core/errors/format_exception.h"
#include "core/utils/iso_date_time.h"
#include "features/subscriptions/domain/usdt_units.h"

namespace {

[[noreturn]] void rejectOrder() {
  throw FormatException(QStringLiteral("Invalid USDT payment order."));
}

// A string member, or nothing when absent or null; any other type rejects the order.
std::optional<QString> optionalOrderString(const nlohmann::json& json, const char* key) {
  const auto member = json.find(key);
  if (member == json.end() || member->is_null()) return std::nullopt;
  if (!member->is_string()) rejectOrder();
  return QString::fromStdString(member->get_ref<const std::string&>());
}

// Absent, null and empty are all rejected, so an order never carries a blank identifier or
// address.
QString requiredNonEmpty(const nlohmann::json& json, const char* key) {
  QString value = optionalOrderString(json, key).value_or(QString());
  if (value.isEmpty()) rejectOrder();
  return value;
}

// The match is case-sensitive, and an absent or non-string member fails it too.
void requireExactly(const nlohmann::json& json, const char* key, const char* expected) {
  const auto member = json.find(key);
  if (member == json.end() || !member->is_string() || *member != expected) rejectOrder();
}

// A JSON number is refused as well: a double would already have lost digits of a large amount.
QString units(const nlohmann::json& json, const char* key) {
  const auto member = json.find(key);
  std::optional<QString> digits;
  if (member != json.end() && member->is_string()) {
    digits = UsdtUnits::parse(QString::fromStdString(member->get_ref<const std::string&>()));
  }
  if (!digits) throw FormatException(QStringLiteral("Invalid USDT amount."));
  return *digits;
}

}  // namespace

PaymentOrder PaymentOrder::fromJson(const nlohmann::json& json) {
  if (!json.is_object()) rejectOrder();
  PaymentOrder order;
  order._id = requiredNonEmpty(json, "id");
  order._planId = requiredNonEmpty(json, "plan_id");
  // Only an absent or null name takes the default; an empty string is kept as sent.
  order._planName = optionalOrderString(json, "plan_name").value_or(QStringLiteral("会员订阅"));
  // An absent status becomes an empty string, which is not in the list below, so it is rejected
  // just like an unknown one.
  order._status = optionalOrderString(json, "status").value_or(QString());
  static const QStringList kStatuses{QStringLiteral("pending"), QStringLiteral("paid"),
                                     QStringLiteral("expired"), QStringLiteral("review")};
  if (!kStatuses.contains(order._status)) rejectOrder();
  order._address = requiredNonEmpty(json, "address");
  requireExactly(json, "payment_method", "usdt");
  requireExactly(json, "asset", "USDT");
  requireExactly(json, "network", "TRON");
  order._amountUnits = units(json, "amount_units");
  // units() has already dropped leading zeros, so "000" arrives as "0" and one comparison covers
  // every spelling of zero. A received amount of zero is allowed.
  if (order._amountUnits == QLatin1String("0")) rejectOrder();
  order._receivedUnits = units(json, "received_units");
  // An absent date and an unreadable one both leave the parsed value empty, so one check rejects
  // both.
  const std::optional<QString> expiresAt = optionalOrderString(json, "expires_at");
  const std::optional<QDateTime> parsed =
      expiresAt ? parseIsoDateTime(*expiresAt) : std::optional<QDateTime>();
  if (!parsed) rejectOrder();
  order._expiresAt = *parsed;
  return order;
}

bool PaymentOrder::isPaid() const {
  return _status == QLatin1String("paid");
}

bool PaymentOrder::shouldPoll() const {
  return _status == QLatin1String("pending") || _status == QLatin1String("review");
}

QString PaymentOrder::amount() const {
  return UsdtUnits::formatUnits(_amountUnits);
}

QString PaymentOrder::receivedAmount() const {
  return UsdtUnits::formatUnits(_receivedUnits);
}
