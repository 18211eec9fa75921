/*
 * Dispatches a start to the watcher, proxy recovery or the interactive program. The watcher
 * branches off before the instance lock is claimed, because the parent that starts it holds that
 * lock. The other two modes go on only as the lock's owner.
 */
#include "desktop/process/program_entry.h"

#include "desktop/process/proxy_recovery.h"
#include "desktop/process/recovery_watcher.h"
#include "desktop/process/single_instance.h"

namespace yunfan {
namespace {

// Gives an instance that is just closing time to drop the lock before it counts as running.
constexpr int kBusyLockWaitMs = 1000;

}  // namespace

int RunDesktopProgram(const CommandLine& command_line,
                      const std::function<int()>& run_interactive) {
  const ProcessMode mode = SelectProcessMode(command_line);
  if (mode == ProcessMode::kWatcher) return RunRecoveryWatcher(command_line.arguments);

  SingleInstance instance;
  switch (instance.Claim(kBusyLockWaitMs)) {
    case InstanceClaim::kFailed:
      return 1;
    case InstanceClaim::kOtherRunning:
      // The running instance owns the proxy: recovery must not touch it.
      if (mode == ProcessMode::kRecoverProxy) return 1;
      ShowRunningInstance();
      return 0;
    case InstanceClaim::kOwner:
      break;
  }
  if (mode == ProcessMode::kRecoverProxy) return RestoreUserProxy() ? 0 : 1;

  if (!StartRecoveryWatcher()) {
    ShowStartFailure(kWatcherStartFailure);
    return 1;
  }
  PrepareConsole();
  return run_interactive();
}

}  // namespace yunfan
