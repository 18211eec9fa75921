#pragma once

#include <memory>

namespace yunfan {

enum class InstanceClaim {
  kOwner,         // this process is the one interactive instance (also after the last one died)
  kOtherRunning,  // another instance is alive and kept the lock through the whole wait
  kFailed,        // the lock object could not be created
};

// The per-user single-instance lock: the mutex "Local\Yunfan.Client" on Windows, an exclusive
// `flock` on $XDG_RUNTIME_DIR/yunfan/client.lock on Linux. The system drops it when the owner
// dies, which the next claimant sees as a free (abandoned) lock.
class SingleInstance {
 public:
  SingleInstance();
  ~SingleInstance();  // releases
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Creates the lock asking for ownership; when it was held, waits up to `wait_ms` for it.
  InstanceClaim Claim(int wait_ms);

  // Opens the lock without creating it as owner and waits up to `wait_ms` for it: the
  // watcher's claim. True when owned afterwards.
  bool ClaimExisting(int wait_ms);

  void Release();

 private:
  struct Lock;
  std::unique_ptr<Lock> lock_;
};

// Brings the running instance's window back (un-minimised, shown even when hidden to the tray,
// in front). False when no running instance answered.
bool ShowRunningInstance();

}  // namespace yunfan
