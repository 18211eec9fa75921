/*
 * Fills and checks the fixed-size request and reply records of the TUN exchange. Each record
 * starts zeroed with its magic set, so unused bytes go out as zeros and not as leftover memory.
 * Packing a profile ends with the same check that judges a request on its own, which is where
 * empty required texts and bad ports are caught. Small helpers handle the text fields, one copying
 * in, the others measuring up to the NUL.
 */
#include "engine/tun_pipe/tun_records.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <string_view>

#include "engine/profile/connection_profile.h"

namespace yunfan {
namespace {

// Copies `text` and its terminating NUL. An embedded NUL would silently cut the value short on
// the service side, so it is refused like a text that does not fit.
bool CopyText(std::string_view text, std::span<char> field) {
  // The NUL needs a byte too, so the 64-byte uuid field takes at most 63 bytes of text.
  if (text.size() >= field.size() || text.find('\0') != std::string_view::npos) return false;
  std::ranges::copy(text, field.begin());
  field[text.size()] = '\0';
  return true;
}

// The length of a NUL-ended text inside `field`, or -1 when there is no NUL or a control byte
// comes before it.
std::ptrdiff_t CheckedTextLength(std::span<const char> field) {
  const auto end = std::ranges::find(field, '\0');
  if (end == field.end()) return -1;
  // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed and would
  // count as control bytes.
  const bool has_control = std::any_of(field.begin(), end, [](char character) {
    return static_cast<unsigned char>(character) < 0x20;
  });
  return has_control ? -1 : end - field.begin();
}

bool NonEmptyText(std::span<const char> field) {
  return CheckedTextLength(field) > 0;
}
bool Text(std::span<const char> field) {
  return CheckedTextLength(field) >= 0;
}

}  // namespace

void InitTunRequest(TunRequest& request) {
  std::memset(&request, 0, sizeof(request));
  request.magic = kTunMagic;
  request.command = kTunCommandStatus;
}

bool PackTunRequest(const ConnectionProfile& profile, TunRequest& request) {
  InitTunRequest(request);
  request.command = kTunCommandConnect;
  // A negative port would wrap, -1 to 4294967295, and so fail the upper bound in TunRequestValid.
  request.port = static_cast<std::uint32_t>(profile.port);
  request.routing =
      profile.routing_mode == RoutingMode::kGlobal ? kTunRoutingGlobal : kTunRoutingSmart;
  // On false the record is already partly filled as a connect request, so callers must not send
  // it.
  if (profile.network != "tcp") return false;
  return CopyText(profile.address, request.address) && CopyText(profile.uuid, request.uuid) &&
         CopyText(profile.sni, request.sni) && CopyText(profile.public_key, request.public_key) &&
         CopyText(profile.short_id, request.short_id) &&
         CopyText(profile.fingerprint, request.fingerprint) &&
         CopyText(profile.flow, request.flow) && TunRequestValid(request);
}

bool TunRequestValid(const TunRequest& request) {
  if (request.magic != kTunMagic) return false;
  // These two pass whatever the port, routing and texts hold, so nothing may be read from those
  // fields.
  if (request.command == kTunCommandDisconnect || request.command == kTunCommandStatus) {
    return true;
  }
  if (request.command != kTunCommandConnect) return false;
  if (request.port < 1 || request.port > 65535) return false;
  if (request.routing != kTunRoutingSmart && request.routing != kTunRoutingGlobal) return false;
  return NonEmptyText(request.address) && NonEmptyText(request.uuid) && NonEmptyText(request.sni) &&
         NonEmptyText(request.public_key) && Text(request.short_id) &&
         NonEmptyText(request.fingerprint) && Text(request.flow);
}

void InitTunReply(TunReply& reply) {
  std::memset(&reply, 0, sizeof(reply));
  reply.magic = kTunMagic;
}

TunReply MakeTunFailureReply(std::uint32_t error) {
  TunReply reply;
  InitTunReply(reply);
  reply.error = error;
  reply.state = kTunStateError;
  return reply;
}

bool TunReplyValid(const TunReply& reply) {
  if (reply.magic != kTunMagic || reply.state > kTunStateError) return false;
  if (reply.state == kTunStateConnected && (reply.port < 1 || reply.port > 65535)) return false;
  // Only the NUL is required here: unlike request texts, the message may hold control bytes.
  return std::ranges::find(reply.message, '\0') != std::end(reply.message);
}

}  // namespace yunfan
