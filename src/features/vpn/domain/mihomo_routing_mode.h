#pragma once

#include <QString>

// What goes through the tunnel: everything but private and mainland-China destinations, or
// everything.
enum class MihomoRoutingMode { smart, global };

// The wire and stored text: "smart" or "global".
inline QString mihomoRoutingModeName(MihomoRoutingMode mode) {
  return mode == MihomoRoutingMode::global ? QStringLiteral("global") : QStringLiteral("smart");
}
