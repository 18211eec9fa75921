/*
 * Runs the kernel on Windows through the Win32 process calls, for the configuration test and for
 * the supervised run. The test waits for the process and turns its exit code into a result. The
 * run builds a job, starts the kernel suspended, puts it in the job, resumes it and watches it for
 * the startup grace. Each failure in a launch goes through the stop method, which clears job,
 * process and id together.
 */
#include <string>

#include "engine/kernel/mihomo_command_line_win.h"
#include "engine/kernel/mihomo_process.h"
#include "engine/kernel/supervision_rules.h"
#include "engine/platform/handles_win.h"

namespace yunfan {
namespace {

// No console window flashes up for the kernel, which has no user-facing output.
constexpr DWORD kKernelCreationFlags = CREATE_NO_WINDOW;
constexpr DWORD kTestExitCodeOnTimeout = 1;
// Not zero, so a test whose exit code cannot be read is never taken for a valid configuration.
constexpr DWORD kExitCodeUnreadable = 1;

// Expects a duration that is not negative: 10 s becomes 10000, but -1 ms would become 0xFFFFFFFF,
// which is INFINITE.
DWORD Milliseconds(std::chrono::milliseconds duration) {
  return static_cast<DWORD>(duration.count());
}

// Owns both handles that CreateProcessW hands out. An empty `process` is the sign of failure.
struct StartedProcess {
  UniqueHandle process;
  UniqueHandle thread;
  DWORD process_id = 0;
  DWORD error = 0;  // the creation's error when `process` is empty
};

// Starts the kernel with no inherited handles, no environment override and the folder of the
// executable as its working directory.
StartedProcess StartKernel(KernelCommand command, const std::filesystem::path& mihomo_path,
                           const std::filesystem::path& config_path, DWORD extra_flags) {
  // CreateProcessW may write into this buffer, so it has to be a modifiable string and not a
  // literal.
  std::wstring command_line = MihomoCommandLine(command, mihomo_path, config_path);
  const std::wstring home = mihomo_path.parent_path().wstring();
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION information{};
  StartedProcess started;
  if (!::CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, /*bInheritHandles=*/FALSE,
                        kKernelCreationFlags | extra_flags, nullptr, home.c_str(), &startup,
                        &information)) {
    // Read at once, before another system call can replace the thread's last error.
    started.error = ::GetLastError();
    return started;
  }
  started.process.reset(information.hProcess);
  started.thread.reset(information.hThread);
  started.process_id = information.dwProcessId;
  return started;
}

// Call it only once the process has ended: for a running one the system reports STILL_ACTIVE, 259,
// which would pass for an exit code.
DWORD ExitCodeOf(HANDLE process) {
  DWORD exit_code = 0;
  return ::GetExitCodeProcess(process, &exit_code) ? exit_code : kExitCodeUnreadable;
}

}  // namespace

RuntimeResult CheckMihomoConfig(const std::filesystem::path& mihomo_path,
                                const std::filesystem::path& config_path) {
  auto started = StartKernel(KernelCommand::kTestConfig, mihomo_path, config_path, 0);
  if (!started.process) return MihomoConfigCheckFailed(started.error);
  // The test does not start suspended, so nothing needs its thread handle; closing it leaves the
  // thread running.
  started.thread.reset();
  if (::WaitForSingleObject(started.process.get(), Milliseconds(kConfigCheckTimeout)) !=
      WAIT_OBJECT_0) {
    ::TerminateProcess(started.process.get(), kTestExitCodeOnTimeout);
    return MihomoConfigCheckTimeout();
  }
  const DWORD exit_code = ExitCodeOf(started.process.get());
  if (exit_code != 0) return MihomoConfigInvalid(exit_code);
  return RuntimeResult::Success();
}

class MihomoProcess::Platform {
 public:
  // Kept open as long as the kernel should live, because closing it is what ends the kernel.
  UniqueHandle job;
  UniqueHandle process;
  DWORD process_id = 0;
};

MihomoProcess::MihomoProcess() : platform_(std::make_unique<Platform>()) {}

MihomoProcess::~MihomoProcess() {
  Stop();
}

RuntimeResult MihomoProcess::Launch(const std::filesystem::path& mihomo_path,
                                    const std::filesystem::path& config_path) {
  Stop();
  platform_->job.reset(::CreateJobObjectW(nullptr, nullptr));
  // Closing the job, also when this process dies, ends the kernel: it never outlives us.
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!platform_->job ||
      !::SetInformationJobObject(platform_->job.get(), JobObjectExtendedLimitInformation, &limits,
                                 sizeof(limits))) {
    // The job may exist although its limit could not be set; this closes it.
    Stop();
    return MihomoJobFailed();
  }

  // Suspended until it is in the job, so it cannot start anything outside the job first.
  auto started = StartKernel(KernelCommand::kRun, mihomo_path, config_path, CREATE_SUSPENDED);
  if (!started.process) {
    Stop();
    return MihomoStartFailed(started.error);
  }
  // Stored before the next steps, so that Stop can end a kernel that is still suspended or did not
  // get into the job.
  platform_->process = std::move(started.process);
  platform_->process_id = started.process_id;
  // The order matters: the thread is resumed only once the assignment has succeeded. ResumeThread
  // returns the earlier suspend count, here 1, and -1 as a DWORD on failure.
  if (!::AssignProcessToJobObject(platform_->job.get(), platform_->process.get()) ||
      ::ResumeThread(started.thread.get()) == static_cast<DWORD>(-1)) {
    started.thread.reset();
    Stop();
    return MihomoJobFailed();
  }
  started.thread.reset();

  if (::WaitForSingleObject(platform_->process.get(), Milliseconds(kStartupGrace)) ==
      WAIT_OBJECT_0) {
    // Has to be read before Stop closes the process handle.
    const DWORD exit_code = ExitCodeOf(platform_->process.get());
    Stop();
    return MihomoExited(exit_code);
  }
  return RuntimeResult::Success();
}

// Also serves a half-finished launch, which may hold a job without a process or neither. Closing
// the job ends the kernel and what it started in the job; TerminateProcess covers a kernel that
// never got into it.
void MihomoProcess::Stop() {
  platform_->job.reset();
  if (platform_->process) {
    ::TerminateProcess(platform_->process.get(), 0);
    ::WaitForSingleObject(platform_->process.get(), Milliseconds(kStopTimeout));
    platform_->process.reset();
  }
  platform_->process_id = 0;
}

// A zero timeout only asks for the state. The process handle is signalled once the kernel has
// ended, so WAIT_TIMEOUT means it still runs; a failed wait counts as not alive.
bool MihomoProcess::Alive() const {
  return platform_->process && ::WaitForSingleObject(platform_->process.get(), 0) == WAIT_TIMEOUT;
}

std::uint32_t MihomoProcess::process_id() const {
  return platform_->process_id;
}

}  // namespace yunfan
