/*
 * Turns the fate of a child process into runtime results, for a one-shot configuration test and
 * for a supervised long run. Both use the same home folder as argument and as working directory.
 * The long-run object owns at most one child: a launch stops the old one, starts the next and
 * keeps it only if it outlives the startup grace.
 */
#include "engine/kernel/mihomo_process.h"

#include "engine/kernel/child_process.h"
#include "engine/kernel/supervision_rules.h"

namespace yunfan {
namespace {

// The exit code a configuration test gets when it is ended for taking too long.
constexpr std::uint32_t kTestExitCodeOnTimeout = 1;

std::filesystem::path HomeOf(const std::filesystem::path& mihomo_path,
                             const KernelOptions& options) {
  return options.home.empty() ? mihomo_path.parent_path() : options.home;
}

}  // namespace

RuntimeResult CheckMihomoConfig(const std::filesystem::path& mihomo_path,
                                const std::filesystem::path& config_path,
                                const KernelOptions& options) {
  const auto home = HomeOf(mihomo_path, options);
  auto started = ChildProcess::Start(mihomo_path,
                                     MihomoArguments(KernelCommand::kTestConfig, home, config_path),
                                     home, ChildSupervision::kNone, options.trust);
  // Tested before the missing child, so that a refused program is reported as untrusted and not as
  // a failed check.
  if (started.failure == ChildStartFailure::kUntrusted) return MihomoUntrusted(mihomo_path);
  if (!started.child) return MihomoConfigCheckFailed(started.error);
  const auto exit_code = started.child->WaitForExit(kConfigCheckTimeout);
  // Empty means that no exit was seen in time. Code 0 is a real result, so the optional is tested
  // here and its value below.
  if (!exit_code) {
    started.child->Stop(kStopTimeout, kTestExitCodeOnTimeout);
    return MihomoConfigCheckTimeout();
  }
  if (*exit_code != 0) return MihomoConfigInvalid(*exit_code);
  return RuntimeResult::Success();
}

MihomoProcess::MihomoProcess() = default;

MihomoProcess::~MihomoProcess() {
  StopMihomo();
}

RuntimeResult MihomoProcess::LaunchMihomo(const std::filesystem::path& mihomo_path,
                                          const std::filesystem::path& config_path,
                                          const KernelOptions& options) {
  // Comes before the start, so this object never runs two kernels at once; a launch that then
  // fails leaves the old one stopped too.
  StopMihomo();
  const auto home = HomeOf(mihomo_path, options);
  auto started =
      ChildProcess::Start(mihomo_path, MihomoArguments(KernelCommand::kRun, home, config_path),
                          home, ChildSupervision::kKillWithEngine, options.trust);
  switch (started.failure) {
    case ChildStartFailure::kNone:
      break;
    case ChildStartFailure::kCreate:
      return MihomoStartFailed(started.error);
    case ChildStartFailure::kSupervise:
      return MihomoJobFailed();
    case ChildStartFailure::kUntrusted:
      return MihomoUntrusted(mihomo_path);
  }
  // Relies on Start filling `child` whenever it reports kNone.
  child_ = std::make_unique<ChildProcess>(std::move(*started.child));
  // Any exit within the grace is a failed launch, even with code 0. The code is a copy, so it
  // stays valid after StopMihomo destroys the child.
  if (const auto exit_code = child_->WaitForExit(kStartupGrace)) {
    StopMihomo();
    return MihomoExited(*exit_code);
  }
  return RuntimeResult::Success();
}

void MihomoProcess::StopMihomo() {
  if (!child_) return;
  child_->Stop(kStopTimeout);
  // Makes a second call do nothing, so the destructor can follow an explicit stop.
  child_.reset();
}

// A kernel that quit by itself stays in child_ until it is stopped, so holding a child does not
// prove that it runs.
bool MihomoProcess::MihomoAlive() const {
  return child_ && !child_->Exited();
}

std::uint32_t MihomoProcess::process_id() const {
  return child_ ? child_->process_id() : 0;
}

ProcessHandle MihomoProcess::Watch() const {
  return child_ ? child_->Watch() : ProcessHandle();
}

}  // namespace yunfan
