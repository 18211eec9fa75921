#include "engine/profile/validate_profile.h"

#include <cstdint>
#include <optional>
#include <string>

#include "codec/bridge_contract.h"
#include "codec/encodable_value.h"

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

// The mode names are compared exactly: "Global" or "TUN" are not modes. A missing entry or one
// of another type keeps the default.
std::optional<CaptureMode> ReadCaptureMode(const EncodableMap& map) {
  std::string name = "systemProxy";
  ReadString(map, bridge::kCaptureModeKey, name);
  if (name == "systemProxy") return CaptureMode::kSystemProxy;
  if (name == "tun") return CaptureMode::kTun;
  return std::nullopt;
}

std::optional<RoutingMode> ReadRoutingMode(const EncodableMap& map) {
  std::string name = "smart";
  ReadString(map, bridge::kRoutingModeKey, name);
  if (name == "smart") return RoutingMode::kSmart;
  if (name == "global") return RoutingMode::kGlobal;
  return std::nullopt;
}

ProfileResult Failure(const char* code, const char* message) {
  return ProfileResult::Failure(code, message);
}

}  // namespace

ProfileResult ValidateProfile(const EncodableValue* arguments) {
  if (arguments == nullptr) return Failure(kInvalidConfig, "Missing Reality config.");
  const auto* map = arguments->GetIf<EncodableMap>();
  if (map == nullptr) return Failure(kInvalidConfig, "Reality config must be a map.");

  ConnectionProfile profile;
  ReadString(*map, "flow", profile.flow);
  const std::optional<CaptureMode> capture_mode = ReadCaptureMode(*map);
  if (!capture_mode) return Failure("invalid_capture_mode", "Unsupported capture mode.");
  const std::optional<RoutingMode> routing_mode = ReadRoutingMode(*map);
  if (!routing_mode) return Failure("invalid_routing_mode", "Unsupported routing mode.");
  profile.capture_mode = *capture_mode;
  profile.routing_mode = *routing_mode;

  if (!ReadString(*map, "address", profile.address) || !ReadPort(*map, profile.port) ||
      !ReadString(*map, "uuid", profile.uuid) || !ReadString(*map, "sni", profile.sni) ||
      !ReadString(*map, "public_key", profile.public_key)) {
    return Failure(kInvalidConfig, "Reality config is missing required Windows fields.");
  }

  ReadString(*map, "short_id", profile.short_id);
  if (!ReadString(*map, "network", profile.network)) profile.network = "tcp";
  if (!ReadString(*map, "fingerprint", profile.fingerprint)) profile.fingerprint = "chrome";

  if (profile.address.empty() || profile.port < 1 || profile.port > 65535 || profile.uuid.empty() ||
      profile.sni.empty() || profile.public_key.empty()) {
    return Failure(kInvalidConfig, "Reality config contains empty required Windows fields.");
  }
  return ProfileResult::Success(std::move(profile));
}

}  // namespace yunfan
