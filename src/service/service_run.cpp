/*
 * Takes the service from start to stop on one thread: it prepares the data folder, builds the
 * engine and the host around it, then alternates upkeep with serving single clients. Other threads
 * influence the loop only through the signal flags.
 */
#include "service/service_run.h"

#include <optional>

#include "engine/paths/runtime_paths.h"
#include "engine/runtime/vpn_runtime.h"
#include "engine/tun_pipe/tun_transport.h"
#include "service/client_authority.h"
#include "service/health_check.h"
#include "service/service_host.h"
#include "service/service_log.h"

namespace yunfan {
namespace {

void ServeUntilStopped(ServiceHost& host, TunServer& server, const ServiceSettings& settings,
                       ServiceSignals& signals) {
  // With no client a round lasts about one watch_interval, 500 ms by default, which bounds how
  // late an idle service notices a stop or suspend.
  while (!signals.stop_requested()) {
    if (signals.TakeSuspend()) host.Suspend();
    host.Maintain();
    // The wait is short so that the owner and the engine are watched at least this often.
    std::optional<TunConnection> connection = server.Accept(settings.watch_interval);
    if (connection) host.Serve(*connection);
  }
}

}  // namespace

int RunServiceHost(const ServiceSettings& settings, ServiceSignals& signals,
                   const std::function<void()>& on_running) {
  const ServiceDataDirectoryResult data = PrepareServiceDataDirectory();
  if (!data.moved_aside.empty()) {
    LogServiceEvent(
        "A folder that the service had not made stood in the place of its data folder "
        "and was moved to " +
        data.moved_aside.string() + "; the service made its own.");
  }
  if (!data) return kServiceExitAccessDenied;
  VpnRuntime engine(EngineMode::kService, settings.engine);
  const ProbeSettings probe{settings.engine.probe_host, settings.engine.probe_extra_ca_file};
  // Declared after the engine, so destroyed before it: the check keeps a reference to the engine,
  // but its own copy of the probe settings.
  ServiceHost host(
      engine, settings, [&engine, probe] { return CheckTunnelHealth(engine, probe); },
      AuthorizeClient);
  on_running();
  if (!signals.stop_requested()) {
    if (std::optional<TunServer> server = TunServer::Create(settings.engine.tun_endpoint)) {
      ServeUntilStopped(host, *server, settings, signals);
    }
  }
  // Releasing first makes the host ignore the result of a check still running, which is then
  // waited for.
  host.ReleaseTunnel();
  host.WaitForHealthCheck();
  return 0;
}

}  // namespace yunfan
