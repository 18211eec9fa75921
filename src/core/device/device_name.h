#pragma once

#include <QString>

// The name this installation gives itself to the account service: the system's name, a space and
// "设备" ("windows 设备" on Windows, "linux 设备" on Linux).
QString currentDeviceName();
