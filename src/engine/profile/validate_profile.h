#pragma once

#include <optional>

#include "engine/profile/connection_profile.h"
#include "engine/runtime_result.h"

namespace yunfan {

// A connect request read into a profile, or why it cannot be one.
struct ProfileOrFailure {
  std::optional<ConnectionProfile> profile;  // set exactly when the request was accepted
  RuntimeResult failure;                     // the failure when `profile` is empty
};

// Reads a connect request's map (`arguments`, may be null) into a profile. Fails with the first
// failing check in their fixed order: "invalid_capture_mode", "invalid_routing_mode" or
// "invalid_reality_config", with a null value and empty details.
ProfileOrFailure ValidateProfile(const EncodableValue* arguments);

}  // namespace yunfan
