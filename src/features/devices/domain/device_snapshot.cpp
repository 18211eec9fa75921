/*
 * Checks a device list payload from the outside in and builds the snapshot entry by entry through
 * BoundDevice::fromJson, so one bad entry rejects the whole list.
 */
#include "features/devices/domain/device_snapshot.h"

#include <nlohmann/json.hpp>

#include "core/errors/format_exception.h"

DeviceSnapshot DeviceSnapshot::fromJson(const nlohmann::json& json) {
  const auto invalid = [] { return FormatException(QStringLiteral("Invalid device list")); };
  if (!json.is_object()) throw invalid();
  const auto limit = json.find("max_devices");
  const auto entries = json.find("devices");
  // An unsigned beyond the signed range is no limit this client can show.
  if (limit == json.end() || !limit->is_number_integer() ||
      (limit->is_number_unsigned() &&
       limit->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))) {
    throw invalid();
  }
  if (entries == json.end() || !entries->is_array()) throw invalid();
  DeviceSnapshot snapshot;
  // Cannot wrap: an unsigned 9223372036854775808, one past the signed maximum, was rejected above.
  snapshot.maxDevices = limit->get<qint64>();
  for (const nlohmann::json& entry : *entries) {
    // Tested here so that a non-object entry is reported as an invalid list, not an invalid
    // device.
    if (!entry.is_object()) throw invalid();
    snapshot.devices.append(BoundDevice::fromJson(entry));
  }
  return snapshot;
}
