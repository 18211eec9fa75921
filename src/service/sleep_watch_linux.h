#pragma once

#include <memory>

#include "service/service_signals.h"

namespace yunfan {

// Reports to `signals` each time logind announces that the machine is about to sleep
// (`PrepareForSleep(true)` on the system bus). Without a system bus nothing is reported; the
// service still runs. Stops listening when destroyed.
class SleepWatch {
 public:
  explicit SleepWatch(ServiceSignals& signals);
  ~SleepWatch();
  SleepWatch(const SleepWatch&) = delete;
  SleepWatch& operator=(const SleepWatch&) = delete;

  bool listening() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace yunfan
