/*
 * Derives the device name from Qt's kernel type, with "winnt" mapped to "windows".
 */
#include "core/device/device_name.h"

#include <QSysInfo>

QString currentDeviceName() {
  const QString kernel = QSysInfo::kernelType();
  const QString system = kernel == QLatin1String("winnt") ? QStringLiteral("windows") : kernel;
  return system + QStringLiteral(" 设备");
}
