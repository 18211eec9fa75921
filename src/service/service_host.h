#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <optional>
#include <string>

#include "engine/platform/process_handle.h"
#include "engine/readiness/readiness_checks.h"
#include "service/client_authority.h"
#include "service/health_schedule.h"
#include "service/service_settings.h"

namespace yunfan {

class TunConnection;
class VpnRuntime;
struct TunReply;
struct TunRequest;

// The message of a failed connect as the client gets it: the engine's message, then
// " (Windows error DETAILS)" when there are details, cut to the reply's 255 bytes without
// splitting a character.
std::string ConnectFailureMessage(const std::string& message, const std::string& details);

// The service's tunnel and who owns it: serves one client request at a time, lets the clients of
// one account own the tunnel (the process that connected it is watched), and releases it when
// that process exits, the engine fails, the machine suspends or three health checks in a row
// fail. Every call but the health check itself runs on the one thread that serves the clients.
class ServiceHost {
 public:
  // Runs one health check; replaceable so tests of the host need no network.
  using HealthCheck = std::function<bool()>;
  // Decides whether a client may drive the tunnel; `AuthorizeClient` in the service.
  using Authority = std::function<ClientAuthorization(const TunClientIdentity&)>;

  ServiceHost(VpnRuntime& engine, const ServiceSettings& settings, HealthCheck health_check,
              Authority authority);
  ~ServiceHost();  // waits for a running health check
  ServiceHost(const ServiceHost&) = delete;
  ServiceHost& operator=(const ServiceHost&) = delete;

  // Answers one connected client: the client check, the request, ownership and the command.
  void Serve(TunConnection& connection);

  // Owner and engine-error watch, the finished health check's result, the next health check.
  void Maintain();

  // The machine is about to suspend: the tunnel goes and nobody owns it any more.
  void Suspend();

  // Ends the tunnel and the ownership; results of health checks started before are ignored.
  void ReleaseTunnel();

  // Waits for a running health check to finish.
  void WaitForHealthCheck();

  // The state code of a reply: 0 idle, 1 busy, 2 connected, 3 error.
  std::uint32_t ServiceStateCode();

  std::uint32_t owner_pid() const { return owner_pid_; }
  std::uint64_t generation() const { return generation_; }

 private:
  using Clock = std::chrono::steady_clock;

  // Whether `client` may use the tunnel; otherwise the reply says why not.
  bool Admit(const TunClientIdentity& client, TunReply& reply);
  bool OwnedByAnother(const TunClientIdentity& client) const;
  void Handle(const TunRequest& request, TunConnection& connection, TunReply& reply);
  void Connect(const TunRequest& request, TunConnection& connection, TunReply& reply);
  void WatchOwner();
  void CollectHealthResult();
  void StartHealthCheckWhenDue();

  VpnRuntime& engine_;
  const ServiceSettings& settings_;
  HealthCheck health_check_;
  Authority authority_;
  ProcessHandle owner_;
  std::uint32_t owner_pid_ = 0;
  std::optional<std::uint32_t> owner_user_;
  std::uint64_t generation_ = 0;
  HealthSchedule schedule_;
  std::optional<std::future<bool>> health_;
};

}  // namespace yunfan
