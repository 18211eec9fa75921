#pragma once

#include <QList>
#include <QtGlobal>
#include <nlohmann/json_fwd.hpp>

#include "features/devices/domain/bound_device.h"

// The membership's device limit and its bound devices in the service's order. Immutable.
struct DeviceSnapshot {
  qint64 maxDevices = 0;
  QList<BoundDevice> devices;

  // Reads the payload; raises FormatException unless "max_devices" is an integer and "devices"
  // an array of device objects.
  static DeviceSnapshot fromJson(const nlohmann::json& json);
};
