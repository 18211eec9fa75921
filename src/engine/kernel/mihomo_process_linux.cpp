/*
 * Runs the kernel on Linux as a spawned child, either to test a configuration or as the
 * long-running instance. The instance sits in a holder that a launch empties, fills again and then
 * watches for the startup grace; the other methods read the same holder. An early exit goes
 * through the stop method, so a failed launch leaves the holder empty.
 */
#include <optional>

#include "engine/kernel/child_process_linux.h"
#include "engine/kernel/mihomo_process.h"
#include "engine/kernel/supervision_rules.h"

namespace yunfan {

RuntimeResult CheckMihomoConfig(const std::filesystem::path& mihomo_path,
                                const std::filesystem::path& config_path) {
  auto spawned = ChildProcess::Spawn(
      mihomo_path, MihomoArguments(KernelCommand::kTestConfig, mihomo_path, config_path),
      mihomo_path.parent_path());
  if (!spawned.child) return MihomoConfigCheckFailed(static_cast<std::uint32_t>(spawned.error));
  const auto exit_code = spawned.child->WaitForExit(kConfigCheckTimeout);
  if (!exit_code) {
    // Kills the group and not just the kernel, so processes it started in that group end with it.
    spawned.child->KillGroup(kStopTimeout);
    return MihomoConfigCheckTimeout();
  }
  if (*exit_code != 0) return MihomoConfigInvalid(*exit_code);
  return RuntimeResult::Success();
}

class MihomoProcess::Platform {
 public:
  std::optional<ChildProcess> child;
};

// The holder is made once and never replaced, so the other methods use platform_ without a null
// check; only the child in it may be absent.
MihomoProcess::MihomoProcess() : platform_(std::make_unique<Platform>()) {}

MihomoProcess::~MihomoProcess() {
  Stop();
}

RuntimeResult MihomoProcess::Launch(const std::filesystem::path& mihomo_path,
                                    const std::filesystem::path& config_path) {
  Stop();
  auto spawned = ChildProcess::Spawn(mihomo_path,
                                     MihomoArguments(KernelCommand::kRun, mihomo_path, config_path),
                                     mihomo_path.parent_path());
  if (!spawned.child) return MihomoStartFailed(static_cast<std::uint32_t>(spawned.error));
  platform_->child = std::move(spawned.child);
  // A death by signal counts as an exit too: a kernel ended by SIGSEGV, signal 11, during the
  // grace is reported with code 128 + 11 = 139.
  if (const auto exit_code = platform_->child->WaitForExit(kStartupGrace)) {
    Stop();
    return MihomoExited(*exit_code);
  }
  return RuntimeResult::Success();
}

void MihomoProcess::Stop() {
  if (!platform_->child) return;
  platform_->child->KillGroup(kStopTimeout);
  platform_->child.reset();
}

bool MihomoProcess::Alive() const {
  return platform_->child && !platform_->child->HasExited();
}

std::uint32_t MihomoProcess::process_id() const {
  return platform_->child ? static_cast<std::uint32_t>(platform_->child->pid()) : 0;
}

}  // namespace yunfan
