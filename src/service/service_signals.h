#pragma once

#include <atomic>

namespace yunfan {

// What the system tells the running service from other threads (the control handler, the
// signal watcher, the sleep watcher): stop, and the machine is about to suspend. Setting a flag
// is all they do; the host's thread acts on it.
class ServiceSignals {
 public:
  void RequestStop() { stop_ = true; }
  bool stop_requested() const { return stop_; }

  void ReportSuspend() { suspend_ = true; }
  // Whether a suspend was reported since the last call; clears it.
  bool TakeSuspend() { return suspend_.exchange(false); }
  // Forgets a suspend reported while the tunnel was being released anyway.
  void ClearSuspend() { suspend_ = false; }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<bool> suspend_{false};
};

}  // namespace yunfan
