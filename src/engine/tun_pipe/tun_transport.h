#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "engine/platform/process_handle.h"
#include "engine/tun_pipe/tun_records.h"

namespace yunfan {

// The transport of the TUN service: one fixed-size request and one fixed-size reply per
// connection, over the named pipe on Windows and a Unix socket on Linux. Transport errors are
// the protocol's Windows error numbers on both systems.

// Where the TUN service listens on this platform: its pipe name or socket path.
extern const char kDefaultTunEndpoint[];

// What a failed service connect says when the service gave no message of its own: the service is
// missing or stopped, and how it is installed on this platform.
extern const char kTunServiceUnavailableMessage[];

// The service's bound for reading a request, for writing a reply and for waiting for an answered
// client to hang up. The service serves one client at a time, so this is how long a slow or
// silent client can keep the next one waiting; its own client writes at once and reads at once.
inline constexpr std::chrono::milliseconds kTunServerIoTimeout{200};

// Who is at the other end of a server connection, as the system reports it.
struct TunClientIdentity {
  std::uint32_t process_id = 0;      // 0 when the system did not say
  std::filesystem::path executable;  // the client's program; empty when unreadable
  ProcessHandle process;             // the client process; empty when it could not be opened
  // The account the client runs as (Linux: its uid at connect time); empty where the system's
  // access list on the endpoint decides who may connect (Windows).
  std::optional<std::uint32_t> user_id;
  // When the client process started (Linux: clock ticks after boot), which tells it apart from
  // a later process with the same id; 0 when unknown.
  std::uint64_t start_time = 0;
};

// One client connected to the service. Ending it gives a client that was answered time to read
// the reply (up to `kTunServerIoTimeout`), then hangs up.
class TunConnection {
 public:
  TunConnection(TunConnection&& other) noexcept;
  TunConnection& operator=(TunConnection&&) = delete;
  ~TunConnection();

  // Reads exactly one request within `timeout`; false on a short, late or failed read.
  bool ReadRequest(TunRequest& request, std::chrono::milliseconds timeout);

  // Writes exactly one reply within `timeout`; false otherwise.
  bool WriteReply(const TunReply& reply, std::chrono::milliseconds timeout);

  // Read once when the client was accepted. The service may move the process handle out to
  // keep watching its tunnel's owner.
  TunClientIdentity& ClientIdentity() { return identity_; }

  struct Platform;

 private:
  friend class TunServer;
  TunConnection(std::unique_ptr<Platform> platform, TunClientIdentity identity);

  std::unique_ptr<Platform> platform_;
  TunClientIdentity identity_;
};

// The service's end: serves one client at a time; a client that comes while another is served
// waits briefly and then gets the busy error (231).
class TunServer {
 public:
  // Takes the endpoint (Windows: the only pipe instance of that name, with the pipe's access
  // list; Linux: the socket in a folder that only root may change). Nothing when that fails,
  // for example because another process holds the name.
  static std::optional<TunServer> Create(const std::string& endpoint);

  TunServer(TunServer&& other) noexcept;
  TunServer& operator=(TunServer&&) = delete;
  ~TunServer();

  // Waits up to `timeout` for the next client; nothing when none came. End the previous
  // connection before accepting the next one; the server must outlive its connections.
  std::optional<TunConnection> Accept(std::chrono::milliseconds timeout);

  struct Platform;

 private:
  explicit TunServer(std::unique_ptr<Platform> platform);

  std::unique_ptr<Platform> platform_;
};

// Whose server a client sends its request to. Only the installed service in the product; the
// others let tests serve an endpoint from the test process and show that a look-alike is refused.
enum class TunServerTrust {
  kInstalledService,  // Windows: the running service "YunfanTun"'s process; Linux: root
  kThisProcess,       // Windows: this process; Linux: this process's account
  kNoOne,             // refuses every server
};

// Whether the service is there to be asked (Windows: the service "YunfanTun" runs; Linux: its
// socket exists at `endpoint`). Opens no connection, so it never takes the service's one client
// slot; false when the system cannot tell.
bool TunServicePresent(const std::string& endpoint);

// The desktop's end: one connection to the service.
class TunServiceConnection {
 public:
  struct OpenResult;

  // Connects to `endpoint` and checks who serves it. The error is 1062 when nothing serves it
  // (Windows: also when the service is not running), 231 when another client is being served
  // past the short wait, 5 when the server is not the trusted one, otherwise the system's
  // error mapped so that it never reads as one of the protocol's own codes.
  static OpenResult Open(const std::string& endpoint, TunServerTrust trust);

  TunServiceConnection(TunServiceConnection&& other) noexcept;
  TunServiceConnection& operator=(TunServiceConnection&&) = delete;
  ~TunServiceConnection();

  // Writes exactly one request within `timeout`; false otherwise.
  bool WriteRequest(const TunRequest& request, std::chrono::milliseconds timeout);

  // Reads exactly one reply within `timeout`; false on a short, late or failed read. The
  // reply's contents are not checked here.
  bool ReadReply(TunReply& reply, std::chrono::milliseconds timeout);

  struct Platform;

 private:
  explicit TunServiceConnection(std::unique_ptr<Platform> platform);

  std::unique_ptr<Platform> platform_;
};

struct TunServiceConnection::OpenResult {
  std::optional<TunServiceConnection> connection;
  std::uint32_t error = 0;  // a TunError or a mapped system error when `connection` is empty
};

}  // namespace yunfan
