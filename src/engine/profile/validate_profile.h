#pragma once

#include "engine/engine_result.h"
#include "engine/profile/connection_profile.h"

namespace yunfan {

class EncodableValue;

// A connect request read into a profile.
struct ValidatedProfile {
  ConnectionProfile profile;  // holds the defaults when the request was refused

  friend bool operator==(const ValidatedProfile&, const ValidatedProfile&) = default;
};

// The profile of an accepted connect request, or why it cannot be one.
using ProfileResult = EngineResult<ValidatedProfile>;

// Reads a connect request's map (`arguments`, may be null) into a profile. Fails with the first
// failing check in their fixed order: "invalid_capture_mode", "invalid_routing_mode" or
// "invalid_reality_config", with empty details.
ProfileResult ValidateProfile(const EncodableValue* arguments);

}  // namespace yunfan
