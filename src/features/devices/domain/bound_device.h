#pragma once

#include <QDateTime>
#include <QString>
#include <nlohmann/json_fwd.hpp>
#include <optional>

// One installation bound to the membership. Immutable.
class BoundDevice {
 public:
  BoundDevice(QString deviceId, QString deviceName, bool isCurrent, bool removalPending,
              std::optional<QDateTime> createdAt, std::optional<QDateTime> lastSeenAt);

  // Reads a device entry; raises FormatException when "device_id" is not a string or
  // "device_name" is neither a string nor null.
  static BoundDevice fromJson(const nlohmann::json& json);

  const QString& deviceId() const { return _deviceId; }
  // The service's name, or "设备" when it is blank.
  const QString& deviceName() const { return _deviceName; }
  // Whether this is the installation the application runs on.
  bool isCurrent() const { return _isCurrent; }
  // Whether the service has not finished removing it; it still counts against the limit.
  bool removalPending() const { return _removalPending; }
  const std::optional<QDateTime>& createdAt() const { return _createdAt; }
  const std::optional<QDateTime>& lastSeenAt() const { return _lastSeenAt; }

 private:
  QString _deviceId;
  QString _deviceName;
  bool _isCurrent;
  bool _removalPending;
  std::optional<QDateTime> _createdAt;
  std::optional<QDateTime> _lastSeenAt;
};
