#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

namespace yunfan {

struct ConnectionProfile;

// Both records travel as their in-memory bytes: fixed size, no padding, little-endian integers.
// Text fields hold UTF-8 ended by a NUL inside the field, with zero bytes after it.

// Magic and version word: the tag "YF" in the high half, protocol version 1 in the low half.
inline constexpr std::uint32_t kTunMagic = 0x59460001;

enum TunCommand : std::uint32_t {
  kTunCommandConnect = 1,
  kTunCommandDisconnect = 2,
  kTunCommandStatus = 3,
};

enum TunRouting : std::uint32_t {
  kTunRoutingSmart = 0,
  kTunRoutingGlobal = 1,
};

enum TunState : std::uint32_t {
  kTunStateIdle = 0,
  kTunStateBusy = 1,  // connecting or disconnecting
  kTunStateConnected = 2,
  kTunStateError = 3,
};

// Reply error codes; they are the Windows error numbers on every platform.
enum TunError : std::uint32_t {
  kTunErrorNone = 0,
  // The client is not the installed desktop program, or the pipe's server is not the service.
  kTunErrorAccessDenied = 5,
  // The request or the reply is unreadable or invalid.
  kTunErrorInvalidData = 13,
  // A system call failed without reporting an error code.
  kTunErrorGenericFailure = 31,
  // The tunnel is owned by another client.
  kTunErrorBusy = 170,
  // ERROR_INVALID_IMAGE_HASH: the service refused to run a kernel whose files anyone but the
  // system could have changed.
  kTunErrorKernelUntrusted = 577,
  // ERROR_SERVICE_DEPENDENCY_FAIL: the system's authorization service did not answer, so the
  // service refused the client.
  kTunErrorAuthorityUnavailable = 1068,
  // Another client is being served.
  kTunErrorPipeBusy = 231,
  // The service is not installed or not running.
  kTunErrorServiceNotActive = 1062,
  // The service failed to connect.
  kTunErrorConnectionUnavailable = 1201,
  // ERROR_PRIVILEGE_NOT_HELD: the system did not authorise the client to drive the tunnel.
  kTunErrorNotAuthorized = 1314,
  // Writing the request or reading the reply failed or timed out.
  kTunErrorTimeout = 1460,
};

// Client to service: connect, disconnect or status.
struct TunRequest {
  std::uint32_t magic;
  std::uint32_t command;
  std::uint32_t port;     // connect: the server's port; otherwise 0
  std::uint32_t routing;  // connect: a TunRouting; otherwise 0
  char address[256];
  char uuid[64];
  char sni[256];
  char public_key[128];
  char short_id[64];
  char fingerprint[32];
  char flow[64];
};

// Service to client: the outcome and the service engine's state.
struct TunReply {
  std::uint32_t magic;
  std::uint32_t error;  // a TunError, or another system error number
  std::uint32_t state;  // a TunState
  std::uint32_t port;   // the service engine's local listener port
  char message[256];
};

inline constexpr std::size_t kTunRequestSize = 880;
inline constexpr std::size_t kTunReplySize = 272;

static_assert(std::endian::native == std::endian::little,
              "pipe records are sent as in-memory little-endian bytes");
static_assert(sizeof(TunRequest) == kTunRequestSize && offsetof(TunRequest, address) == 16 &&
              offsetof(TunRequest, uuid) == 272 && offsetof(TunRequest, sni) == 336 &&
              offsetof(TunRequest, public_key) == 592 && offsetof(TunRequest, short_id) == 720 &&
              offsetof(TunRequest, fingerprint) == 784 && offsetof(TunRequest, flow) == 816);
static_assert(sizeof(TunReply) == kTunReplySize && offsetof(TunReply, message) == 16);

// Resets `request` to a status request: magic, command 3, every other byte zero.
void InitTunRequest(TunRequest& request);

// Fills `request` with a connect request for `profile`. False when the profile cannot be carried
// (network other than "tcp", a text too long for its field or holding a NUL byte) or the result
// is not a valid request.
bool PackTunRequest(const ConnectionProfile& profile, TunRequest& request);

// The service's acceptance rule: right magic; disconnect and status always pass; connect needs a
// port of 1..65535, a known routing, NUL-ended texts free of control bytes and non-empty address,
// uuid, sni, public key and fingerprint.
bool TunRequestValid(const TunRequest& request);

// Resets `reply` to magic, error 0, state 0, port 0 and an empty message.
void InitTunReply(TunReply& reply);

// A reply that the client makes up for a failed transaction: `error`, state 3, port 0.
TunReply MakeTunFailureReply(std::uint32_t error);

// The client's acceptance rule for a received reply: right magic, a known state, a port of
// 1..65535 when connected and a NUL-ended message.
bool TunReplyValid(const TunReply& reply);

}  // namespace yunfan
