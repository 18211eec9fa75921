#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "context.h"

namespace yunfan::devserver {

// Plans, the membership period and its extensions. Each function runs inside the caller's
// Transaction and raises ServiceError for what the client should see.

// The public catalogue: [{"id", "name", "duration_days", "price_cents", "currency",
// "max_devices"}].
nlohmann::json PlanCatalogue(Context& context);

// Adds `days` to the membership (from its end, or from now when it has lapsed) and, when
// `plan_id` is given, makes it the account's plan.
void ExtendMembership(Context& context, const std::string& user_id, std::int64_t days,
                      const std::optional<std::string>& plan_id);

// Ends the membership at once (an account without one keeps none); the plan stays as the
// account's last one.
void EndMembership(Context& context, const std::string& user_id);

bool MembershipActive(Context& context, const std::string& user_id);

// How many devices the account may bind: its active plan's limit, else the free limit.
std::int64_t DeviceLimit(Context& context, const std::string& user_id);

// Redeems a code once; returns {"code", "plan_id", "plan_name", "expires_at"}.
nlohmann::json ApplyRedeemCode(Context& context, const std::string& user_id,
                               const std::string& code);

// The free week, once per account; returns the same shape with a null "code".
nlohmann::json ClaimFreeWeek(Context& context, const std::string& user_id);

// A new single-use code worth `days` (1 to 3650); only its hash is kept.
std::string MintRedeemCode(Context& context, std::int64_t days);

}  // namespace yunfan::devserver
