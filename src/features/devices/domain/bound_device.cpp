/*
 * Builds a device value from one JSON entry, strict about identity and lenient about the rest.
 * fromJson demands a string identifier and accepts a missing or null name, raising FormatException
 * otherwise. The flags and dates go through two helpers that turn a member of the wrong type into
 * false or no date, so such a member costs one detail and not the entry.
 */
#include "features/devices/domain/bound_device.h"

#include <nlohmann/json.hpp>

#include "core/errors/format_exception.h"
#include "core/utils/iso_date_time.h"

namespace {

// An absent member, null, 1 or "true" gives false. The type test has to precede get<bool>(), which
// raises on a non-boolean.
bool isTrue(const nlohmann::json& json, const char* key) {
  const auto member = json.find(key);
  return member != json.end() && member->is_boolean() && member->get<bool>();
}

// The value's text form read as a date and time: a string as it stands, a number as written
// ("20250301"); anything else never reads as one.
std::optional<QDateTime> lenientDateTime(const nlohmann::json& json, const char* key) {
  const auto member = json.find(key);
  if (member == json.end()) return std::nullopt;
  if (member->is_string()) {
    return parseIsoDateTime(QString::fromStdString(member->get_ref<const std::string&>()));
  }
  if (member->is_number()) return parseIsoDateTime(QString::fromStdString(member->dump()));
  return std::nullopt;
}

}  // namespace

BoundDevice::BoundDevice(QString deviceId, QString deviceName, bool isCurrent, bool removalPending,
                         std::optional<QDateTime> createdAt, std::optional<QDateTime> lastSeenAt)
    : _deviceId(std::move(deviceId)),
      _deviceName(std::move(deviceName)),
      _isCurrent(isCurrent),
      _removalPending(removalPending),
      _createdAt(std::move(createdAt)),
      _lastSeenAt(std::move(lastSeenAt)) {}

BoundDevice BoundDevice::fromJson(const nlohmann::json& json) {
  const auto id = json.is_object() ? json.find("device_id") : json.end();
  // The object test comes first, so `id` is dereferenced only when it came from a successful
  // lookup.
  if (!json.is_object() || id == json.end() || !id->is_string()) {
    throw FormatException(QStringLiteral("Invalid device entry"));
  }
  QString name;
  const auto nameMember = json.find("device_name");
  if (nameMember != json.end() && !nameMember->is_null()) {
    if (!nameMember->is_string()) throw FormatException(QStringLiteral("Invalid device entry"));
    name = QString::fromStdString(nameMember->get_ref<const std::string&>());
  }
  // Trimming serves the test only: "   " becomes the default, while " Pad " keeps its spaces.
  if (name.trimmed().isEmpty()) name = QStringLiteral("设备");
  return BoundDevice(QString::fromStdString(id->get_ref<const std::string&>()), name,
                     isTrue(json, "is_current"), isTrue(json, "removal_pending"),
                     lenientDateTime(json, "created_at"), lenientDateTime(json, "last_seen_at"));
}
