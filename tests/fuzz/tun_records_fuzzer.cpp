// Reads arbitrary bytes as a pipe request and as a pipe reply. A connect request that the
// service accepts must survive being unpacked into a profile and packed again.

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/profile/connection_profile.h"
#include "engine/tun_pipe/tun_records.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// A field filled to its last byte has no NUL; the search then stops at the array's end, so the
// string takes all kSize characters and nothing beyond them.
template <std::size_t kSize>
std::string Text(const char (&field)[kSize]) {
  return std::string(field, std::ranges::find(field, '\0'));
}

// Text drops whatever follows the first NUL, so those bytes cannot come back from repacking and
// are cleared before the comparison: "ab\0xy" becomes "ab" and three zeros. A field without a NUL
// stays as it is.
template <std::size_t kSize>
void ZeroAfterNul(char (&field)[kSize]) {
  std::fill(std::ranges::find(field, '\0'), std::end(field), '\0');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  yunfan::TunReply reply{};
  std::memcpy(&reply, data, std::min(size, sizeof(reply)));
  // Either verdict will do; the call only runs the check over arbitrary bytes, with zeros where
  // the input is shorter than the reply.
  yunfan::TunReplyValid(reply);

  yunfan::TunRequest request{};
  std::memcpy(&request, data, std::min(size, sizeof(request)));
  if (!yunfan::TunRequestValid(request) || request.command != yunfan::kTunCommandConnect) return 0;

  yunfan::ConnectionProfile profile;
  profile.address = Text(request.address);
  profile.port = static_cast<std::int32_t>(request.port);
  profile.uuid = Text(request.uuid);
  profile.network = "tcp";
  profile.sni = Text(request.sni);
  profile.public_key = Text(request.public_key);
  profile.short_id = Text(request.short_id);
  profile.fingerprint = Text(request.fingerprint);
  profile.flow = Text(request.flow);
  profile.routing_mode = request.routing == yunfan::kTunRoutingGlobal ? yunfan::RoutingMode::kGlobal
                                                                      : yunfan::RoutingMode::kSmart;

  // The comparison at the end covers the whole struct, so PackTunRequest has to write every byte
  // of it, the unused tails of the text fields included.
  yunfan::TunRequest repacked;
  Check(yunfan::PackTunRequest(profile, repacked));
  ZeroAfterNul(request.address);
  ZeroAfterNul(request.uuid);
  ZeroAfterNul(request.sni);
  ZeroAfterNul(request.public_key);
  ZeroAfterNul(request.short_id);
  ZeroAfterNul(request.fingerprint);
  ZeroAfterNul(request.flow);
  Check(std::memcmp(&request, &repacked, sizeof(request)) == 0);
  return 0;
}
