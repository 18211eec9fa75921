#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>

#include "context.h"

namespace yunfan::devserver {

// USDT orders on TRON. Payment is simulated: PayOrder stands for the confirmed transfer. Each
// function runs inside the caller's Transaction and raises ServiceError for what the client
// should see. Orders read as {"id", "plan_id", "plan_name", "status", "payment_method", "asset",
// "network", "address", "amount_units", "received_units", "expires_at", "created_at"}.

// Creates the order of `request_id`, or returns the one already made for it (`created` tells
// which); a request id reused for another plan is refused.
nlohmann::json CreateOrder(Context& context, const std::string& user_id, const std::string& plan_id,
                           const std::string& request_id, bool& created);

// One order of the account; 404 for another account's or an unknown one.
nlohmann::json GetOrder(Context& context, const std::string& user_id, const std::string& order_id);

// The account's orders, newest first.
nlohmann::json ListOrders(Context& context, const std::string& user_id);

// Marks a pending (or in-review) order paid with its full amount and extends the membership by
// its plan; refuses one that is unknown, already paid or expired.
nlohmann::json PayOrder(Context& context, const std::string& order_id);

// Records a transfer of `received_units` (a digit string) that needs a manual check: the order
// is then in review until it is paid. Only a pending order can go to review.
nlohmann::json ReviewOrder(Context& context, const std::string& order_id,
                           const std::string& received_units);

}  // namespace yunfan::devserver
