#pragma once

#include "engine/runtime_result.h"

namespace yunfan {

struct ConnectionProfile;

// Reads a connect request's map into `profile`, which must hold its defaults. Returns success
// with a null value, or the first failure in the fixed order of the checks ("invalid_capture_mode",
// "invalid_routing_mode" or "invalid_reality_config"); on failure `profile` is to be discarded.
// `arguments` may be null.
RuntimeResult ValidateProfile(const EncodableValue* arguments, ConnectionProfile& profile);

}  // namespace yunfan
