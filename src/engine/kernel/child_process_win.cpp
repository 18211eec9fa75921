#include <string>

#include "engine/kernel/child_process.h"
#include "engine/platform/handles_win.h"

namespace yunfan {
namespace {

// No console window flashes up for a child, which has no user-facing output.
constexpr DWORD kCreationFlags = CREATE_NO_WINDOW;
constexpr DWORD kExitCodeUnreadable = 1;

DWORD Milliseconds(std::chrono::milliseconds duration) {
  return static_cast<DWORD>(duration.count());
}

// The program and every path in double quotes, unescaped (Windows paths cannot hold a quote);
// options stay bare: "EXE" -d "HOME" -f "CONFIG".
std::wstring CommandLine(const std::filesystem::path& program,
                         const std::vector<std::filesystem::path>& arguments) {
  std::wstring line = L"\"" + program.wstring() + L"\"";
  for (const auto& argument : arguments) {
    const std::wstring text = argument.wstring();
    line += text.starts_with(L"-") ? L" " + text : L" \"" + text + L"\"";
  }
  return line;
}

}  // namespace

struct ChildProcess::Platform {
  UniqueHandle job;
  UniqueHandle process;
  DWORD process_id = 0;
};

ChildProcess::StartResult ChildProcess::Start(const std::filesystem::path& program,
                                              const std::vector<std::filesystem::path>& arguments,
                                              const std::filesystem::path& working_directory,
                                              ChildSupervision supervision,
                                              ProgramTrust /*trust*/) {
  auto platform = std::make_unique<Platform>();
  DWORD extra_flags = 0;
  if (supervision == ChildSupervision::kKillWithEngine) {
    platform->job.reset(::CreateJobObjectW(nullptr, nullptr));
    // Closing the job, also when this process dies, ends the child: it never outlives us.
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!platform->job ||
        !::SetInformationJobObject(platform->job.get(), JobObjectExtendedLimitInformation, &limits,
                                   sizeof(limits))) {
      return {std::nullopt, ChildStartFailure::kSupervise, 0};
    }
    // Suspended until it is in the job, so it cannot start anything outside the job first.
    extra_flags = CREATE_SUSPENDED;
  }

  std::wstring command_line = CommandLine(program, arguments);
  const std::wstring directory = working_directory.wstring();
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION information{};
  // No application name (the command line names the program), nothing inherited, no
  // environment override.
  if (!::CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, /*bInheritHandles=*/FALSE,
                        kCreationFlags | extra_flags, nullptr, directory.c_str(), &startup,
                        &information)) {
    return {std::nullopt, ChildStartFailure::kCreate, ::GetLastError()};
  }
  platform->process.reset(information.hProcess);
  platform->process_id = information.dwProcessId;
  const UniqueHandle thread(information.hThread);
  ChildProcess child(std::move(platform));
  if (supervision == ChildSupervision::kKillWithEngine &&
      (!::AssignProcessToJobObject(child.platform_->job.get(), child.platform_->process.get()) ||
       ::ResumeThread(thread.get()) == static_cast<DWORD>(-1))) {
    return {std::nullopt, ChildStartFailure::kSupervise, 0};  // `child` ends with the job
  }
  return {std::move(child), ChildStartFailure::kNone, 0};
}

ChildProcess::ChildProcess(std::unique_ptr<Platform> platform) : platform_(std::move(platform)) {}
ChildProcess::ChildProcess(ChildProcess&& other) noexcept = default;

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    Stop(kDefaultStopTimeout);
    platform_ = std::move(other.platform_);
  }
  return *this;
}

ChildProcess::~ChildProcess() {
  Stop(kDefaultStopTimeout);
}

std::uint32_t ChildProcess::process_id() const {
  return platform_ ? platform_->process_id : 0;
}

bool ChildProcess::Exited() const {
  return !platform_ || ::WaitForSingleObject(platform_->process.get(), 0) != WAIT_TIMEOUT;
}

std::optional<std::uint32_t> ChildProcess::WaitForExit(std::chrono::milliseconds timeout) {
  if (!platform_ ||
      ::WaitForSingleObject(platform_->process.get(), Milliseconds(timeout)) != WAIT_OBJECT_0) {
    return std::nullopt;
  }
  DWORD exit_code = 0;
  return ::GetExitCodeProcess(platform_->process.get(), &exit_code) ? exit_code
                                                                    : kExitCodeUnreadable;
}

void ChildProcess::Stop(std::chrono::milliseconds timeout, std::uint32_t exit_code) {
  if (!platform_) return;
  platform_->job.reset();  // the kill-on-close limit ends the child and all it started
  ::TerminateProcess(platform_->process.get(), exit_code);
  ::WaitForSingleObject(platform_->process.get(), Milliseconds(timeout));
  platform_.reset();
}

ProcessHandle ChildProcess::Watch() const {
  // While this handle is open, the child's id cannot pass to another process.
  return platform_ ? ProcessHandle::Open(platform_->process_id) : ProcessHandle();
}

}  // namespace yunfan
