#pragma once

// The native side's answer to preparing a connection.
struct VpnPreparationResult {
  // Whether the user was asked for a permission.
  bool requestedPermission = false;

  friend bool operator==(const VpnPreparationResult&, const VpnPreparationResult&) = default;
};
