/*
 * Reads a value that may sit under one of several keys, tried in the caller's order. firstString
 * and firstDateTime share stringMember, while firstInteger and firstBool inspect the JSON type
 * themselves. A wrong type never raises; the search moves on, and an empty optional means that no
 * key fitted.
 */
#include "core/utils/json_fields.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>

#include "core/utils/iso_date_time.h"

namespace {

std::optional<QString> stringMember(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  const auto member = object.find(key);
  if (member == object.end() || !member->is_string()) return std::nullopt;
  return QString::fromStdString(member->get_ref<const std::string&>());
}

}  // namespace

std::optional<QString> firstString(const nlohmann::json& object,
                                   std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    // An empty string counts as found and ends the search.
    if (auto value = stringMember(object, key)) return value;
  }
  return std::nullopt;
}

std::optional<QDateTime> firstDateTime(const nlohmann::json& object,
                                       std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    const std::optional<QString> text = stringMember(object, key);
    if (!text) continue;
    // Text that does not parse does not end the search: with "soon" under the first key and
    // "2025-03-01" under the second, the second wins.
    if (auto value = parseIsoDateTime(*text)) return value;
  }
  return std::nullopt;
}

std::optional<qint64> firstInteger(const nlohmann::json& object,
                                   std::initializer_list<const char*> keys) {
  if (!object.is_object()) return std::nullopt;
  constexpr qint64 kLargest = std::numeric_limits<qint64>::max();
  constexpr qint64 kSmallest = std::numeric_limits<qint64>::min();
  for (const char* key : keys) {
    const auto member = object.find(key);
    if (member == object.end()) continue;
    // Tested before is_number_integer, which is also true for unsigned values; one above the
    // signed maximum would otherwise turn negative.
    if (member->is_number_unsigned()) {
      const auto value = member->get<std::uint64_t>();
      return value > static_cast<std::uint64_t>(kLargest) ? kLargest : static_cast<qint64>(value);
    }
    if (member->is_number_integer()) return member->get<std::int64_t>();
    if (member->is_number_float()) {
      // 2^63 is exact as a double; anything at or beyond it would overflow the conversion.
      const double value = std::trunc(member->get<double>());
      if (value >= 9223372036854775808.0) return kLargest;
      // -2^63 itself fits in qint64, so only values below it saturate.
      if (value < -9223372036854775808.0) return kSmallest;
      return static_cast<qint64>(value);
    }
  }
  return std::nullopt;
}

std::optional<bool> firstBool(const nlohmann::json& object,
                              std::initializer_list<const char*> keys) {
  if (!object.is_object()) return std::nullopt;
  for (const char* key : keys) {
    const auto member = object.find(key);
    // The numbers 0 and 1 and the string "true" are passed over.
    if (member != object.end() && member->is_boolean()) return member->get<bool>();
  }
  return std::nullopt;
}
