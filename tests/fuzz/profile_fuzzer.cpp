// Feeds arbitrary channel bytes to profile validation. Whatever it accepts must satisfy the
// profile's invariants and render a configuration in which no value spills onto its own line.

#include <algorithm>
#include <cstdlib>
#include <span>

#include "codec/value_codec.h"
#include "engine/config/mihomo_config_writer.h"
#include "engine/profile/connection_profile.h"
#include "engine/profile/validate_profile.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto decoded = yunfan::DecodeValue(std::span<const std::uint8_t>(data, size));
  if (!decoded) return 0;

  yunfan::ConnectionProfile profile;
  const yunfan::RuntimeResult result = yunfan::ValidateProfile(&*decoded.value, profile);
  Check(result.value.IsNull() && result.details.empty());
  if (!result.ok) {
    Check(!result.code.empty() && result.message.ends_with('.'));
    return 0;
  }
  Check(!profile.address.empty() && !profile.uuid.empty() && !profile.sni.empty() &&
        !profile.public_key.empty() && profile.port >= 1 && profile.port <= 65535);
  Check(profile.routing_mode == "smart" || profile.routing_mode == "global");
  Check(profile.capture_mode == "systemProxy" || profile.capture_mode == "tun");

  const std::string text = yunfan::RenderMihomoConfig(profile, profile.flow, 17997);
  const bool tun = profile.capture_mode == "tun";
  const bool global = profile.routing_mode == "global";
  const auto lines = static_cast<std::size_t>(std::ranges::count(text, '\n'));
  Check(lines == 7 + (tun ? 21 : 0) + 15 + (profile.flow.empty() ? 0 : 1) + (global ? 1 : 35));
  return 0;
}
