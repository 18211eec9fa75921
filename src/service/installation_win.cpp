/*
 * Registers or removes the service through the Windows service control manager, once the running
 * image proves to be the one in the install folder. Installing opens or creates the service,
 * rewrites its configuration, starts it and polls until it runs; removing asks it to stop, polls
 * until it has, then deletes it. Both paths return 0 or an error number and borrow the manager
 * handle that the entry function owns.
 */
#include <array>
#include <chrono>
#include <string>
#include <thread>

#include "engine/paths/runtime_paths.h"
#include "engine/platform/handles_win.h"
#include "service/client_check.h"
#include "service/installation.h"

namespace yunfan {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

constexpr wchar_t kServiceName[] = L"YunfanTun";
constexpr wchar_t kDisplayName[] = L"Yunfan TUN";
constexpr wchar_t kDescription[] = L"Yunfan virtual network adapter and connection recovery.";
constexpr milliseconds kStopWait{20000};
constexpr milliseconds kStartWait{10000};
constexpr milliseconds kStatusPause{100};

std::uint32_t LastError() {
  return static_cast<std::uint32_t>(::GetLastError());
}

// The full image path of this program; empty when it cannot be read.
std::filesystem::path ThisProgram() {
  // The size goes in as the buffer's capacity and comes back as the length without the NUL, hence
  // the resize below.
  std::wstring path(32768, L'\0');
  DWORD size = static_cast<DWORD>(path.size());
  if (!::QueryFullProcessImageNameW(::GetCurrentProcess(), 0, path.data(), &size)) return {};
  path.resize(size);
  return path;
}

bool QueryStatus(SC_HANDLE service, SERVICE_STATUS& status) {
  return ::QueryServiceStatus(service, &status) != FALSE;
}

// An exit code of 5 is passed on as 5, but 0 becomes 1062, since 0 would read as success to the
// caller.
std::uint32_t OwnExitCodeOr1062(const SERVICE_STATUS& status) {
  return status.dwWin32ExitCode != 0 ? status.dwWin32ExitCode : kInstallDidNotStart;
}

std::uint32_t Remove(SC_HANDLE manager) {
  const UniqueServiceHandle service(::OpenServiceW(manager, kServiceName, SERVICE_ALL_ACCESS));
  if (!service) {
    // Saved at once, before another call can replace the thread's last error. A missing service
    // counts as removed, so removing twice succeeds.
    const std::uint32_t error = LastError();
    return error == ERROR_SERVICE_DOES_NOT_EXIST ? 0 : error;
  }
  // The stop request's own result is ignored: a service already stopped rejects it, and the
  // polling below decides.
  SERVICE_STATUS status{};
  (void)::ControlService(service.get(), SERVICE_CONTROL_STOP, &status);
  const auto deadline = Clock::now() + kStopWait;
  bool stopped = false;
  while (true) {
    stopped = QueryStatus(service.get(), status) && status.dwCurrentState == SERVICE_STOPPED;
    if (stopped || Clock::now() >= deadline) break;
    std::this_thread::sleep_for(kStatusPause);
  }
  if (!stopped) return kInstallStopTimedOut;
  if (!::DeleteService(service.get())) return LastError();
  return 0;
}

std::uint32_t WaitUntilRunning(SC_HANDLE service) {
  SERVICE_STATUS status{};
  bool read = false;
  const auto deadline = Clock::now() + kStartWait;
  while (Clock::now() < deadline) {
    read = QueryStatus(service, status);
    if (!read) break;
    if (status.dwCurrentState == SERVICE_RUNNING) return 0;
    // Any state but pending, such as stopped, ends the wait at once instead of using up the ten
    // seconds.
    if (status.dwCurrentState != SERVICE_START_PENDING) return OwnExitCodeOr1062(status);
    std::this_thread::sleep_for(kStatusPause);
  }
  if (read && status.dwCurrentState == SERVICE_RUNNING) return 0;
  return read ? OwnExitCodeOr1062(status) : kInstallDidNotStart;
}

std::uint32_t Install(SC_HANDLE manager) {
  // Quoted so that a space in the folder cannot end the program's path early.
  const std::wstring command = L"\"" + ExpectedServicePath().native() + L"\"";
  UniqueServiceHandle service(::OpenServiceW(manager, kServiceName, SERVICE_ALL_ACCESS));
  if (!service) {
    // LocalSystem is the account when none is named.
    service.reset(::CreateServiceW(manager, kServiceName, kDisplayName, SERVICE_ALL_ACCESS,
                                   SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START,
                                   SERVICE_ERROR_NORMAL, command.c_str(),
                                   /*lpLoadOrderGroup=*/nullptr, /*lpdwTagId=*/nullptr,
                                   /*lpDependencies=*/nullptr, /*lpServiceStartName=*/nullptr,
                                   /*lpPassword=*/nullptr));
    if (!service) return LastError();
  }
  std::uint32_t result = 0;
  // Runs for a new service too; for an existing one it restores automatic start and the current
  // path.
  if (!::ChangeServiceConfigW(service.get(), SERVICE_NO_CHANGE, SERVICE_AUTO_START,
                              SERVICE_NO_CHANGE, command.c_str(), nullptr, nullptr, nullptr,
                              nullptr, nullptr, nullptr)) {
    result = LastError();
  }
  // The structure takes a non-const pointer, so the constant is copied into a writable string.
  std::wstring description_text = kDescription;
  SERVICE_DESCRIPTIONW description{description_text.data()};
  (void)::ChangeServiceConfig2W(service.get(), SERVICE_CONFIG_DESCRIPTION, &description);
  if (result == 0 && !::StartServiceW(service.get(), 0, nullptr)) {
    const std::uint32_t error = LastError();
    // Already running is no failure: a repeated install goes on to the wait and returns 0.
    if (error != ERROR_SERVICE_ALREADY_RUNNING) result = error;
  }
  if (result == 0) result = WaitUntilRunning(service.get());
  return result;
}

}  // namespace

std::filesystem::path ExpectedServicePath() {
  const auto folder = InstallDirectory();
  if (folder.empty()) return {};
  return folder / L"yunfan_service.exe";
}

std::uint32_t InstallOrRemove(InstallAction action) {
  const auto expected = ExpectedServicePath();
  const auto self = ThisProgram();
  // Empty paths are refused first, because two of them would compare as equal.
  if (expected.empty() || self.empty() || !SameProgramPath(self, expected)) {
    return kInstallWrongLocation;
  }
  const UniqueServiceHandle manager(
      ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT | SC_MANAGER_CREATE_SERVICE));
  if (!manager) return LastError();
  return action == InstallAction::kInstall ? Install(manager.get()) : Remove(manager.get());
}

}  // namespace yunfan
