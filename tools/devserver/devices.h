#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "auth.h"
#include "context.h"

namespace yunfan::devserver {

// The installations bound to an account, limited by its plan. Binding never removes a device:
// an installation beyond the limit stays unbound (it may still sign in and look) until the user
// frees a slot. Each function runs inside the caller's Transaction.

// {"max_devices", "devices": [{"device_id", "device_name", "is_current", "removal_pending",
// "created_at", "last_seen_at"}]} in binding order; "is_current" marks the caller's device.
nlohmann::json ListDevices(Context& context, const Caller& caller);

// Binds (or marks seen) `device_id` when it is bound already or a slot is free; returns whether
// it is bound now. Without a name a bound device keeps its own and a new one is called "设备".
bool BindDevice(Context& context, const std::string& user_id, const std::string& device_id,
                const std::optional<std::string>& device_name);

// True when `device_id` is bound and within the limit (the earliest bindings count first, so an
// account over its limit keeps its oldest devices working).
bool DeviceMayConnect(Context& context, const std::string& user_id, const std::string& device_id);

// Unbinds the device, revokes its sessions and its VPN credentials; 404 for an unknown one.
void RemoveDevice(Context& context, const std::string& user_id, const std::string& device_id);

}  // namespace yunfan::devserver
