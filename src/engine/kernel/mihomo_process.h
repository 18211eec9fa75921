#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

#include "engine/platform/process_handle.h"
#include "engine/runtime_result.h"

namespace yunfan {

class ChildProcess;

// Runs the kernel's one-shot configuration test: success when it exits 0 within 10 s, otherwise
// "mihomo_config_check_failed", "mihomo_config_check_timeout" (it is killed) or
// "mihomo_config_invalid" with its exit code.
RuntimeResult CheckMihomoConfig(const std::filesystem::path& mihomo_path,
                                const std::filesystem::path& config_path);

// The supervised, long-running kernel instance. The instance never outlives this object nor the
// process that owns it; its home and working directory is the folder of the executable.
class MihomoProcess {
 public:
  MihomoProcess();
  ~MihomoProcess();  // stops the instance
  MihomoProcess(const MihomoProcess&) = delete;
  MihomoProcess& operator=(const MihomoProcess&) = delete;

  // Starts the instance with `config_path`; fails with "mihomo_job_failed",
  // "mihomo_start_failed" or "mihomo_exited" (it quit within 250 ms), leaving nothing running.
  RuntimeResult LaunchMihomo(const std::filesystem::path& mihomo_path,
                             const std::filesystem::path& config_path);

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
