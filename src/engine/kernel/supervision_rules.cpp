/*
 * Builds the kernel's command line and turns the ways supervision can fail into RuntimeResult
 * values. Each failure carries a fixed code and a readable message, and those given a number add
 * it as decimal text. Nothing here starts or watches a process, and no state is kept, so the
 * functions can be called in any order.
 */
#include "engine/kernel/supervision_rules.h"

namespace yunfan {

std::vector<std::filesystem::path> MihomoArguments(KernelCommand command,
                                                   const std::filesystem::path& home,
                                                   const std::filesystem::path& config_path) {
  // One element is one argument, so a home with spaces needs no quoting at this stage. With home
  // /h and config /h/c, kTestConfig gives -d /h -t -f /h/c, and kRun the same without -t.
  std::vector<std::filesystem::path> arguments = {"-d", home};
  // Must stay ahead of -f: that flag takes the next element as its value, so nothing may come
  // between it and the config path.
  if (command == KernelCommand::kTestConfig) arguments.emplace_back("-t");
  arguments.emplace_back("-f");
  arguments.push_back(config_path);
  return arguments;
}

RuntimeResult MihomoConfigCheckFailed(std::uint32_t system_error) {
  return RuntimeResult::Failure("mihomo_config_check_failed", "Unable to validate Mihomo config.",
                                std::to_string(system_error));
}

RuntimeResult MihomoConfigCheckTimeout() {
  return RuntimeResult::Failure("mihomo_config_check_timeout",
                                "Mihomo config validation timed out.");
}

// The number here is the kernel's own exit code, whereas MihomoConfigCheckFailed carries a system
// error.
RuntimeResult MihomoConfigInvalid(std::uint32_t exit_code) {
  return RuntimeResult::Failure("mihomo_config_invalid", "Mihomo rejected the generated config.",
                                std::to_string(exit_code));
}

RuntimeResult MihomoJobFailed() {
  return RuntimeResult::Failure("mihomo_job_failed", "Unable to supervise the VPN process.");
}

RuntimeResult MihomoStartFailed(std::uint32_t system_error) {
  return RuntimeResult::Failure("mihomo_start_failed", "Unable to start Mihomo for Windows VPN.",
                                std::to_string(system_error));
}

RuntimeResult MihomoUntrusted(const std::filesystem::path& path) {
  return RuntimeResult::Failure(kMihomoUntrustedCode,
                                "Mihomo was not started: " + path.string() +
                                    " must belong to root, be writable by root only and not be a "
                                    "symbolic link.");
}

RuntimeResult MihomoExited(std::uint32_t exit_code) {
  return RuntimeResult::Failure("mihomo_exited", "Mihomo exited immediately after startup.",
                                std::to_string(exit_code));
}

}  // namespace yunfan
