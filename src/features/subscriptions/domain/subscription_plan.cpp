/*
 * Reads one catalogue entry from JSON into a SubscriptionPlan. Text members are strict and throw
 * on a wrong type, while the two numbers are lenient and fall back to 0, so a plan can exist with
 * a zero price or duration.
 */
#include "features/subscriptions/domain/subscription_plan.h"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>

#include "core/errors/format_exception.h"

namespace {

// A string member, or nothing when absent or null; any other type rejects the entry.
std::optional<QString> optionalPlanString(const nlohmann::json& json, const char* key) {
  const auto member = json.find(key);
  if (member == json.end() || member->is_null()) return std::nullopt;
  if (!member->is_string()) {
    throw FormatException(QStringLiteral("Invalid plan field \"%1\"").arg(QLatin1String(key)));
  }
  return QString::fromStdString(member->get_ref<const std::string&>());
}

// An integer as sent, any other number truncated toward zero (saturating), anything else 0.
qint64 lenientInteger(const nlohmann::json& json, const char* key) {
  const auto member = json.find(key);
  if (member == json.end()) return 0;
  // The library reports unsigned values as integers too, so they are excluded here and get their
  // own range check below.
  if (member->is_number_integer() && !member->is_number_unsigned()) return member->get<qint64>();
  if (member->is_number_unsigned()) {
    const auto value = member->get<std::uint64_t>();
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<qint64>::max());
    // A value above the signed maximum would turn negative in the cast, so it is clamped first.
    return value > kMax ? std::numeric_limits<qint64>::max() : static_cast<qint64>(value);
  }
  if (!member->is_number_float()) return 0;
  const double value = std::trunc(member->get<double>());
  // 2^63 is exactly representable; anything at or beyond it saturates.
  constexpr double kLimit = 9223372036854775808.0;
  // Casting a double outside the target range is undefined, hence both checks before the cast. The
  // lower one is strict because -2^63 itself fits. In range, 30.9 gives 30 and -2.9 gives -2.
  if (value >= kLimit) return std::numeric_limits<qint64>::max();
  if (value < -kLimit) return std::numeric_limits<qint64>::min();
  return static_cast<qint64>(value);
}

}  // namespace

SubscriptionPlan::SubscriptionPlan(QString id, QString name, qint64 durationDays, qint64 priceCents)
    : _id(std::move(id)),
      _name(std::move(name)),
      _durationDays(durationDays),
      _priceCents(priceCents) {}

SubscriptionPlan SubscriptionPlan::fromJson(const nlohmann::json& json) {
  if (!json.is_object()) throw FormatException(QStringLiteral("Invalid plan"));
  std::optional<QString> id = optionalPlanString(json, "id");
  std::optional<QString> name = optionalPlanString(json, "name");
  // Called only for its exception when the type is wrong.
  optionalPlanString(json, "currency");  // validated, not kept
  return SubscriptionPlan(id.value_or(QString()), name.value_or(QStringLiteral("订阅套餐")),
                          lenientInteger(json, "duration_days"),
                          lenientInteger(json, "price_cents"));
}
