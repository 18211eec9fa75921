/*
 * Turns a JSON tree into the value tree the channel codec sends. The function switches on the
 * stored JSON type, calls itself for the members of arrays and objects, and moves each finished
 * container into its parent value. Integers go through one helper that picks their width.
 */
#include "features/vpn/domain/encodable_json.h"

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>

namespace {

// The standard codec sends an integer in 32 bits whenever it fits; the native side tells
// the two widths apart (a port, for one, is range-checked only as a 64-bit value).
yunfan::EncodableValue integerValue(std::int64_t value) {
  // Both bounds are included: 2147483647 still leaves as 32 bits, 2147483648 as 64 bits.
  if (value >= std::numeric_limits<std::int32_t>::min() &&
      value <= std::numeric_limits<std::int32_t>::max()) {
    return yunfan::EncodableValue(static_cast<std::int32_t>(value));
  }
  return yunfan::EncodableValue(value);
}

}  // namespace

yunfan::EncodableValue encodableFromJson(const nlohmann::ordered_json& json) {
  switch (json.type()) {
    case nlohmann::ordered_json::value_t::boolean:
      return yunfan::EncodableValue(json.get<bool>());
    case nlohmann::ordered_json::value_t::number_integer:
      return integerValue(json.get<std::int64_t>());
    case nlohmann::ordered_json::value_t::number_unsigned: {
      const auto value = json.get<std::uint64_t>();
      // Unsigned values above the signed 64-bit maximum have no integer form here and become a
      // double, which may round: 9223372036854775809 turns into 9223372036854775808. The test must
      // come before the signed cast below.
      if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return yunfan::EncodableValue(static_cast<double>(value));
      }
      return integerValue(static_cast<std::int64_t>(value));
    }
    case nlohmann::ordered_json::value_t::number_float:
      return yunfan::EncodableValue(json.get<double>());
    case nlohmann::ordered_json::value_t::string:
      return yunfan::EncodableValue(json.get<std::string>());
    case nlohmann::ordered_json::value_t::array: {
      yunfan::EncodableList list;
      list.reserve(json.size());
      for (const auto& element : json) list.push_back(encodableFromJson(element));
      return yunfan::EncodableValue(std::move(list));
    }
    case nlohmann::ordered_json::value_t::object: {
      yunfan::EncodableMap map;
      for (const auto& [key, member] : json.items()) {
        map.emplace(yunfan::EncodableValue(key), encodableFromJson(member));
      }
      return yunfan::EncodableValue(std::move(map));
    }
    // A JSON null ends here, as do the library's binary and discarded types, and gives a
    // default-constructed value.
    default:
      return yunfan::EncodableValue();
  }
}
