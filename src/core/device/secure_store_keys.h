#pragma once

// The keys of the secure store, one place for all of them.
namespace SecureStoreKeys {
inline constexpr char kSessionTokens[] = "auth_session_tokens";
inline constexpr char kSessionUser[] = "auth_session_user";
inline constexpr char kDeviceId[] = "vpn_device_id";
inline constexpr char kSelectedRegionCode[] = "selected_region_code";
inline constexpr char kWindowsRoutingMode[] = "windows_routing_mode";
inline constexpr char kWindowsCaptureMode[] = "windows_capture_mode";
// Followed by the URI-encoded user identifier, ":" and the URI-encoded plan identifier.
inline constexpr char kOrderRequestPrefix[] = "usdt_order_request:";
inline constexpr char kUpdateDismissal[] = "windows_update_dismissal";
}  // namespace SecureStoreKeys
