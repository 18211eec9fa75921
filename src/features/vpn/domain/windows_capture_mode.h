#pragma once

#include <QString>

// How traffic reaches the proxy kernel: the per-user system proxy, or the service's virtual
// adapter.
enum class WindowsCaptureMode { systemProxy, tun };

// The wire and stored text: "systemProxy" or "tun".
inline QString windowsCaptureModeName(WindowsCaptureMode mode) {
  return mode == WindowsCaptureMode::tun ? QStringLiteral("tun") : QStringLiteral("systemProxy");
}
