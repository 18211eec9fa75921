#include "core/utils/json_fields.h"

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
    if (auto value = stringMember(object, key)) return value;
  }
  return std::nullopt;
}

std::optional<QDateTime> firstDateTime(const nlohmann::json& object,
                                       std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    const std::optional<QString> text = stringMember(object, key);
    if (!text) continue;
    if (auto value = parseIsoDateTime(*text)) return value;
  }
  return std::nullopt;
}
