#include "service/service_host.h"

#include <cstdio>
#include <cstring>
#include <system_error>

#include "engine/kernel/supervision_rules.h"
#include "engine/runtime/vpn_runtime.h"
#include "engine/tun_pipe/tun_records.h"
#include "engine/tun_pipe/tun_transport.h"
#include "service/client_check.h"

namespace yunfan {
namespace {

constexpr char kOwnedByAnother[] = "TUN is owned by another client session.";
constexpr char kNotAuthorized[] =
    "Only the user of the active local session may use the TUN service.";
constexpr char kNoAuthorityAnswer[] =
    "The system's authorization service (polkit) did not answer; the TUN service refuses "
    "everyone until it does.";

// A text field of a request that `TunRequestValid` accepted, so it holds a NUL.
template <std::size_t Size>
std::string FieldText(const char (&field)[Size]) {
  return std::string(field, ::strnlen(field, Size));
}

// The profile a connect request describes. The service always runs TUN capture over TCP, and
// nothing in the request names a file or a program: the engine finds both by itself.
EncodableValue ProfileOf(const TunRequest& request) {
  return EncodableMap{
      {"address", FieldText(request.address)},
      {"uuid", FieldText(request.uuid)},
      {"sni", FieldText(request.sni)},
      {"public_key", FieldText(request.public_key)},
      {"short_id", FieldText(request.short_id)},
      {"fingerprint", FieldText(request.fingerprint)},
      {"flow", FieldText(request.flow)},
      {"network", "tcp"},
      {"routing_mode", request.routing != kTunRoutingSmart ? "global" : "smart"},
      {"capture_mode", "tun"},
      {"port", static_cast<std::int32_t>(request.port)},
  };
}

void SetMessage(TunReply& reply, const std::string& message) {
  std::memset(reply.message, 0, sizeof(reply.message));
  std::memcpy(reply.message, message.data(), std::min(message.size(), sizeof(reply.message) - 1));
}

}  // namespace

std::string ConnectFailureMessage(const std::string& message, const std::string& details) {
  std::string text = message;
  if (!details.empty()) text += " (Windows error " + details + ")";
  constexpr std::size_t kLimit = sizeof(TunReply::message) - 1;
  if (text.size() <= kLimit) return text;
  // Cut before a UTF-8 continuation byte would leave half a character for the client to show.
  std::size_t end = kLimit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

ServiceHost::ServiceHost(VpnRuntime& engine, const ServiceSettings& settings,
                         HealthCheck health_check, Authority authority)
    : engine_(engine),
      settings_(settings),
      health_check_(std::move(health_check)),
      authority_(std::move(authority)),
      schedule_(settings.health_interval) {}

ServiceHost::~ServiceHost() {
  WaitForHealthCheck();
}

void ServiceHost::Serve(TunConnection& connection) {
  TunReply reply;
  InitTunReply(reply);
  TunRequest request;
  InitTunRequest(request);
  if (!Admit(connection.ClientIdentity(), reply)) {
    // Nothing is read from a client that may not use the tunnel.
  } else if (!connection.ReadRequest(request, kTunServerIoTimeout) || !TunRequestValid(request)) {
    reply.error = kTunErrorInvalidData;
  } else {
    Handle(request, connection, reply);
  }
  reply.state = ServiceStateCode();
  reply.port = engine_.ReadKernelHealthTarget().port;
  (void)connection.WriteReply(reply, kTunServerIoTimeout);  // the client sees its own time-out
  InitTunRequest(request);                                  // the profile's secrets go
}

bool ServiceHost::Admit(const TunClientIdentity& client, TunReply& reply) {
  // The program check is only a sanity check: any account can run the installed client. It
  // comes first because it is cheap and keeps other programs from reaching polkit at all.
  if (!IsAllowedClient(client, settings_.allowed_client)) {
    reply.error = kTunErrorAccessDenied;
    return false;
  }
  // Who is asking is the boundary.
  switch (authority_(client)) {
    case ClientAuthorization::kAuthorized:
      return true;
    case ClientAuthorization::kDenied:
      reply.error = kTunErrorNotAuthorized;
      SetMessage(reply, kNotAuthorized);
      return false;
    case ClientAuthorization::kNoAnswer:
      break;
  }
  reply.error = kTunErrorAuthorityUnavailable;
  SetMessage(reply, kNoAuthorityAnswer);
  return false;
}

bool ServiceHost::OwnedByAnother(const TunClientIdentity& client) const {
  if (!owner_) return false;
  // The tunnel belongs to an account where the system names one, so the owner's next program
  // (a restarted client) may still end it; otherwise to the one process.
  if (owner_user_ && client.user_id) return *owner_user_ != *client.user_id;
  return owner_pid_ != client.process_id;
}

void ServiceHost::Handle(const TunRequest& request, TunConnection& connection, TunReply& reply) {
  // An owner that has just exited would otherwise turn this client away once more before the
  // next watch releases it.
  if (owner_ && owner_.WaitForExit(std::chrono::milliseconds(0))) ReleaseTunnel();
  // While one account owns the tunnel, no other may connect, disconnect or even ask about it.
  if (OwnedByAnother(connection.ClientIdentity())) {
    reply.error = kTunErrorBusy;
    SetMessage(reply, kOwnedByAnother);
    return;
  }
  switch (request.command) {
    case kTunCommandConnect:
      Connect(request, connection, reply);
      return;
    case kTunCommandDisconnect:
      ReleaseTunnel();
      return;
    default:
      return;  // status: the reply carries it
  }
}

void ServiceHost::Connect(const TunRequest& request, TunConnection& connection, TunReply& reply) {
  const EncodableValue profile = ProfileOf(request);
  const RuntimeResult result = engine_.Connect(&profile);
  if (!result.ok) {
    reply.error = result.code == kMihomoUntrustedCode ? kTunErrorKernelUntrusted
                                                      : kTunErrorConnectionUnavailable;
    SetMessage(reply, ConnectFailureMessage(result.message, result.details));
    engine_.Disconnect();
    return;  // whoever owned the tunnel still does
  }
  ++generation_;
  schedule_.Restart(Clock::now());
  TunClientIdentity& identity = connection.ClientIdentity();
  owner_ = std::move(identity.process);
  owner_pid_ = identity.process_id;
  owner_user_ = identity.user_id;
}

void ServiceHost::ReleaseTunnel() {
  ++generation_;
  schedule_.ResetFailures();
  engine_.Disconnect();
  owner_ = ProcessHandle();
  owner_pid_ = 0;
  owner_user_.reset();
}

void ServiceHost::Suspend() {
  ReleaseTunnel();
}

std::uint32_t ServiceHost::ServiceStateCode() {
  const EncodableValue state = engine_.State().value;
  if (state == EncodableValue("connected")) return kTunStateConnected;
  if (state == EncodableValue("connecting") || state == EncodableValue("disconnecting")) {
    return kTunStateBusy;
  }
  if (state == EncodableValue("idle")) return kTunStateIdle;
  return kTunStateError;
}

void ServiceHost::Maintain() {
  WatchOwner();
  CollectHealthResult();
  StartHealthCheckWhenDue();
}

void ServiceHost::WatchOwner() {
  if (!owner_) return;
  // `State` also notices a kernel that died, and then reports the error.
  if (owner_.WaitForExit(std::chrono::milliseconds(0)) || ServiceStateCode() == kTunStateError) {
    ReleaseTunnel();
  }
}

void ServiceHost::CollectHealthResult() {
  if (!health_ || health_->wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
    return;
  }
  const bool healthy = health_->get();
  health_.reset();
  if (schedule_.Record(healthy, generation_, static_cast<bool>(owner_)) ==
      HealthSchedule::Verdict::kRelease) {
    ReleaseTunnel();
  }
}

void ServiceHost::StartHealthCheckWhenDue() {
  if (!owner_ || health_ || !schedule_.Due(Clock::now())) return;
  schedule_.Started(Clock::now(), generation_);
  try {
    health_ = std::async(std::launch::async, health_check_);
  } catch (const std::system_error&) {
    // No thread for it now: the next check is due one interval later.
  }
}

void ServiceHost::WaitForHealthCheck() {
  if (health_) health_->wait();
}

}  // namespace yunfan
