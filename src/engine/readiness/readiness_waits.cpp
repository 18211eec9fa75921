/*
 * Polls a probe for the listener, the TUN route and the exit, each within a fixed bound and giving
 * up once the kernel is dead.
 */
#include "engine/readiness/readiness_waits.h"

#include "engine/platform/readiness_probe.h"

namespace yunfan {
namespace {

constexpr int kListenerLooks = 25;
constexpr std::chrono::milliseconds kLookPause{100};
constexpr std::chrono::milliseconds kRouteTimeout{10000};
constexpr int kTunProbeAttempts = 3;
constexpr std::chrono::milliseconds kProbePause{500};

}  // namespace

bool WaitForListener(ReadinessProbe& probe) {
  // A pause follows the last look too, so failure takes at least 25 × 100 ms = 2.5 s.
  for (int look = 0; look < kListenerLooks; ++look) {
    if (!probe.KernelAlive()) return false;
    if (probe.ListenerOpen()) return true;
    probe.Sleep(kLookPause);
  }
  return false;
}

bool WaitForTunRoute(ReadinessProbe& probe) {
  const auto deadline = probe.Now() + kRouteTimeout;
  while (probe.KernelAlive() && !probe.TunRouteReady() && probe.Now() < deadline) {
    probe.Sleep(kLookPause);
  }
  // Asked afresh, because the loop ends for any of three reasons; a route that appeared during the
  // last pause still counts.
  return probe.KernelAlive() && probe.TunRouteReady();
}

bool ProbeExitWithRetries(ReadinessProbe& probe, bool tun_capture, std::uint32_t* status) {
  const int attempts = tun_capture ? kTunProbeAttempts : 1;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    if (probe.ProbeExit(status)) return true;
    if (!probe.KernelAlive()) return false;
    if (attempt < attempts - 1) probe.Sleep(kProbePause);
  }
  return false;
}

}  // namespace yunfan
