#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>

#include "context.h"

namespace yunfan::devserver {

// The exit countries and the VLESS-Reality profiles issued for them. Each function runs inside
// the caller's Transaction and raises ServiceError for what the client should see.

// The public catalogue: [{"code", "name", "flag_emoji", "premium_only", "online_count"}].
nlohmann::json CountryCatalogue(Context& context);

// {"peer_id", "config"} for the account's installation `device_id` in `country_code`: 402 without
// an active membership, 403 when the installation has no device slot, 404 for an unknown
// country. Binds the installation when a slot is free. Some countries add a "video_routing"
// block.
nlohmann::json IssueConfig(Context& context, const std::string& user_id,
                           const std::string& device_id, const std::string& country_code);

}  // namespace yunfan::devserver
