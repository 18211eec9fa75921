#include "engine/profile/validate_profile.h"

#include <cstdint>
#include <string>

#include "codec/encodable_value.h"
#include "engine/profile/connection_profile.h"

namespace yunfan {
namespace {

constexpr char kInvalidConfig[] = "invalid_reality_config";

// An entry of another type counts as absent and leaves `field` untouched.
bool ReadString(const EncodableMap& map, const char* key, std::string& field) {
  const EncodableValue* entry = FindMapEntry(map, key);
  if (entry == nullptr) return false;
  const auto* text = entry->GetIf<std::string>();
  if (text == nullptr) return false;
  field = *text;
  return true;
}

// A 32-bit port is taken as sent and range-checked later with the other emptiness checks; a
// 64-bit one must already be a port, because narrowing it could turn garbage into a valid port.
bool ReadPort(const EncodableMap& map, std::int32_t& port) {
  const EncodableValue* entry = FindMapEntry(map, "port");
  if (entry == nullptr) return false;
  if (const auto* narrow = entry->GetIf<std::int32_t>()) {
    port = *narrow;
    return true;
  }
  const auto* wide = entry->GetIf<std::int64_t>();
  if (wide == nullptr || *wide < 1 || *wide > 65535) return false;
  port = static_cast<std::int32_t>(*wide);
  return true;
}

}  // namespace

RuntimeResult ValidateProfile(const EncodableValue* arguments, ConnectionProfile& profile) {
  if (arguments == nullptr)
    return RuntimeResult::Failure(kInvalidConfig, "Missing Reality config.");
  const auto* map = arguments->GetIf<EncodableMap>();
  if (map == nullptr) {
    return RuntimeResult::Failure(kInvalidConfig, "Reality config must be a map.");
  }

  ReadString(*map, "flow", profile.flow);
  ReadString(*map, "routing_mode", profile.routing_mode);
  ReadString(*map, "capture_mode", profile.capture_mode);
  if (profile.capture_mode != "systemProxy" && profile.capture_mode != "tun") {
    return RuntimeResult::Failure("invalid_capture_mode", "Unsupported capture mode.");
  }
  if (profile.routing_mode != "smart" && profile.routing_mode != "global") {
    return RuntimeResult::Failure("invalid_routing_mode", "Unsupported routing mode.");
  }

  if (!ReadString(*map, "address", profile.address) || !ReadPort(*map, profile.port) ||
      !ReadString(*map, "uuid", profile.uuid) || !ReadString(*map, "sni", profile.sni) ||
      !ReadString(*map, "public_key", profile.public_key)) {
    return RuntimeResult::Failure(kInvalidConfig,
                                  "Reality config is missing required Windows fields.");
  }

  ReadString(*map, "short_id", profile.short_id);
  if (!ReadString(*map, "network", profile.network)) profile.network = "tcp";
  if (!ReadString(*map, "fingerprint", profile.fingerprint)) profile.fingerprint = "chrome";

  if (profile.address.empty() || profile.port < 1 || profile.port > 65535 || profile.uuid.empty() ||
      profile.sni.empty() || profile.public_key.empty()) {
    return RuntimeResult::Failure(kInvalidConfig,
                                  "Reality config contains empty required Windows fields.");
  }
  return RuntimeResult::Success();
}

}  // namespace yunfan
