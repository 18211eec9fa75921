#pragma once

#include <cstdint>

namespace yunfan {

class ReadinessProbe;

// Up to 25 looks 100 ms apart for the kernel's listener; false at once if the kernel dies.
bool WaitForListener(ReadinessProbe& probe);

// Up to 10 s for the TUN adapter's route, looking every 100 ms while the kernel lives; the answer
// is the kernel alive and the route ready at the end.
bool WaitForTunRoute(ReadinessProbe& probe);

// One probe, or in TUN capture up to three with 500 ms after each of the first two failures;
// stops early when the kernel dies. `status` holds the last probe's status.
bool ProbeExitWithRetries(ReadinessProbe& probe, bool tun_capture, std::uint32_t* status);

}  // namespace yunfan
