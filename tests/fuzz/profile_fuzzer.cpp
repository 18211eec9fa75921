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

  const yunfan::ProfileResult validated = yunfan::ValidateProfile(&*decoded.value);
  if (!validated.ok) {
    const yunfan::EngineFailure& failure = validated.failure();
    // A refusal must leave the profile at its defaults, so that no value read before the failing
    // check reaches the caller.
    Check(validated.profile == yunfan::ConnectionProfile{} && failure.details.empty());
    Check(!failure.code.empty() && failure.message.ends_with('.'));
    return 0;
  }
  const yunfan::ConnectionProfile& profile = validated.profile;
  Check(!profile.address.empty() && !profile.uuid.empty() && !profile.sni.empty() &&
        !profile.public_key.empty() && profile.port >= 1 && profile.port <= 65535);

  const std::string text = yunfan::RenderMihomoConfig(profile, profile.flow, 17997);
  const bool tun = profile.capture_mode == yunfan::CaptureMode::kTun;
  const bool global = profile.routing_mode == yunfan::RoutingMode::kGlobal;
  const auto lines = static_cast<std::size_t>(std::ranges::count(text, '\n'));
  // The count follows from three settings alone: TUN capture with smart routing and a flow gives 7
  // + 21 + 15 + 1 + 35 = 79 newlines, global routing without TUN or flow 7 + 0 + 15 + 0 + 1 = 23.
  // A newline inside a value would raise it and abort. A line added to the writer's output must be
  // counted here too.
  Check(lines == 7 + (tun ? 21 : 0) + 15 + (profile.flow.empty() ? 0 : 1) + (global ? 1 : 35));
  return 0;
}
