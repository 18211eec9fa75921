#pragma once

#include <chrono>
#include <cstdint>

namespace yunfan {

// The single looks that the readiness waits repeat, and the clock they wait by. The engine binds
// one to its running kernel; tests drive the waits with a scripted one.
class ReadinessProbe {
 public:
  virtual ~ReadinessProbe() = default;

  virtual bool KernelAlive() = 0;
  virtual bool ListenerOpen() = 0;
  virtual bool TunRouteReady() = 0;
  // One HTTPS request through the kernel; `status` as `ProbeExit` reports it.
  virtual bool ProbeExit(std::uint32_t* status) = 0;

  virtual void Sleep(std::chrono::milliseconds duration) = 0;
  virtual std::chrono::milliseconds Now() = 0;  // monotonic
};

}  // namespace yunfan
