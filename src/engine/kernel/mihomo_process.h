#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

#include "engine/runtime_result.h"

namespace yunfan {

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
  RuntimeResult Launch(const std::filesystem::path& mihomo_path,
                       const std::filesystem::path& config_path);

  // Ends the instance (waiting up to 3 s) and forgets it; does nothing when none runs.
  void Stop();

  // Whether an instance was launched and has not exited.
  bool Alive() const;

  // The instance's process id; 0 when none runs.
  std::uint32_t process_id() const;

 private:
  class Platform;
  std::unique_ptr<Platform> platform_;
};

}  // namespace yunfan
