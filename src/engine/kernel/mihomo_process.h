#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

#include "engine/kernel/child_process.h"
#include "engine/platform/process_handle.h"
#include "engine/runtime_result.h"

namespace yunfan {

// How the engine runs its kernel: which files it accepts, and the kernel's home (its `-d` folder
// and working directory, where it finds its geo databases and writes its cache).
struct KernelOptions {
  ProgramTrust trust = ProgramTrust::kAsFound;
  std::filesystem::path home;  // empty: the folder of the executable
};

// Runs the kernel's one-shot configuration test: success when it exits 0 within 10 s, otherwise
// "mihomo_config_check_failed", "mihomo_config_check_timeout" (it is killed) or
// "mihomo_config_invalid" with its exit code; "mihomo_untrusted" when `options` ask for a
// kernel that only root can change and it is not.
RuntimeResult CheckMihomoConfig(const std::filesystem::path& mihomo_path,
                                const std::filesystem::path& config_path,
                                const KernelOptions& options = {});

// The supervised, long-running kernel instance. The instance never outlives this object nor the
// process that owns it.
class MihomoProcess {
 public:
  MihomoProcess();
  ~MihomoProcess();  // stops the instance
  MihomoProcess(const MihomoProcess&) = delete;
  MihomoProcess& operator=(const MihomoProcess&) = delete;

  // Starts the instance with `config_path`; fails with "mihomo_job_failed",
  // "mihomo_start_failed", "mihomo_untrusted" (as `CheckMihomoConfig`) or "mihomo_exited" (it
  // quit within 250 ms), leaving nothing running.
  RuntimeResult LaunchMihomo(const std::filesystem::path& mihomo_path,
                             const std::filesystem::path& config_path,
                             const KernelOptions& options = {});

  // Ends the instance (waiting up to 3 s) and forgets it; does nothing when none runs.
  void StopMihomo();

  // Whether an instance was launched and has not exited.
  bool MihomoAlive() const;

  // The instance's process id; 0 when none runs.
  std::uint32_t process_id() const;

  // A handle that watches the instance from another thread; empty when none runs.
  ProcessHandle Watch() const;

 private:
  std::unique_ptr<ChildProcess> child_;
};

}  // namespace yunfan
