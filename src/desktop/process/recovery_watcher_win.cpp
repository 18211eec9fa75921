/*
 * Implements both ends of the Windows recovery watcher. The parent creates a named event, starts
 * its own executable with its process id and creation time, and succeeds only if the event is set
 * in time. The child opens that process, checks its identity, sets the event and waits for the
 * process to end. It then claims the single-instance lock, restores the proxy and deletes the
 * left-over configuration. Both ends must build the event name from the same two numbers.
 */
#include "desktop/process/recovery_watcher.h"

#include <string>

#include "desktop/process/process_arguments.h"
#include "desktop/process/proxy_recovery.h"
#include "desktop/process/single_instance.h"
#include "engine/platform/handles_win.h"

namespace yunfan {
namespace {

constexpr DWORD kConfirmWaitMs = 5000;
constexpr int kLockWaitAfterParentMs = 15000;
constexpr DWORD kLongPathCharacters = 32767;

// Id 1234 and time 5678 give Local\Yunfan.Recovery.1234.5678; the Local prefix keeps the name
// within the logon session.
std::wstring ReadyEventName(DWORD process_id, std::uint64_t creation_time) {
  return L"Local\\Yunfan.Recovery." + std::to_wstring(process_id) + L"." +
         std::to_wstring(creation_time);
}

// Empty on failure or truncation.
std::wstring OwnExecutablePath() {
  std::wstring path(kLongPathCharacters, L'\0');
  const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), kLongPathCharacters);
  // A truncated path is reported as a length equal to the buffer size, not as zero.
  if (length == 0 || length >= kLongPathCharacters) return {};
  path.resize(length);
  return path;
}

std::wstring ProcessImagePath(HANDLE process) {
  std::wstring path(kLongPathCharacters, L'\0');
  DWORD length = kLongPathCharacters;
  if (!::QueryFullProcessImageNameW(process, 0, path.data(), &length)) return {};
  path.resize(length);
  return path;
}

// The creation FILETIME as one 64-bit number; 0 when it cannot be read.
std::uint64_t CreationTime(HANDLE process) {
  FILETIME created{}, exited{}, kernel{}, user{};
  if (!::GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
  // The cast must come before the shift, because a 32-bit value cannot be shifted by 32. High 1
  // and low 2 give 4294967298.
  return (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

bool SamePathIgnoringCase(const std::wstring& left, const std::wstring& right) {
  return ::CompareStringOrdinal(left.c_str(), static_cast<int>(left.size()), right.c_str(),
                                static_cast<int>(right.size()), /*bIgnoreCase=*/TRUE) == CSTR_EQUAL;
}

}  // namespace

bool StartRecoveryWatcher() {
  const std::wstring executable = OwnExecutablePath();
  const DWORD process_id = ::GetCurrentProcessId();
  const std::uint64_t creation_time = CreationTime(::GetCurrentProcess());
  if (executable.empty() || creation_time == 0) return false;

  // Must exist before the child starts, because the child only opens this name and gives up when
  // it is missing.
  UniqueHandle ready(::CreateEventW(nullptr, /*bManualReset=*/TRUE, /*bInitialState=*/FALSE,
                                    ReadyEventName(process_id, creation_time).c_str()));
  if (!ready) return false;

  // The quotes keep a path with spaces as one argument. CreateProcessW may modify this text, so it
  // needs a writable buffer.
  std::wstring command_line = L"\"" + executable + L"\" --watch-parent " +
                              std::to_wstring(process_id) + L" " + std::to_wstring(creation_time);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION started{};
  if (!::CreateProcessW(executable.c_str(), command_line.data(), nullptr, nullptr,
                        /*bInheritHandles=*/FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                        &started)) {
    return false;
  }
  UniqueHandle watcher(started.hProcess);
  UniqueHandle(started.hThread).reset();

  // Including the watcher's handle ends the wait at once if it exits early. When both are
  // signalled the lower index is reported, so a confirmation still counts.
  const HANDLE waits[] = {ready.get(), watcher.get()};
  const DWORD result = ::WaitForMultipleObjects(2, waits, /*bWaitAll=*/FALSE, kConfirmWaitMs);
  if (result == WAIT_OBJECT_0) return true;
  ::TerminateProcess(watcher.get(), 1);
  return false;
}

int RunRecoveryWatcher(const std::vector<std::string>& arguments) {
  const auto parent = ParseWatchParentArguments(arguments);
  if (!parent) return 1;

  // While this handle is open the id cannot be reused, so the checks and the later wait concern
  // the same process.
  UniqueHandle process(
      ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, parent->process_id));
  if (!process) return 1;
  const std::wstring image = ProcessImagePath(process.get());
  if (image.empty() || CreationTime(process.get()) != parent->creation_time ||
      !SamePathIgnoringCase(image, OwnExecutablePath())) {
    return 1;
  }

  {
    UniqueHandle ready(
        ::OpenEventW(EVENT_MODIFY_STATE, FALSE,
                     ReadyEventName(parent->process_id, parent->creation_time).c_str()));
    if (!ready || !::SetEvent(ready.get())) return 1;
  }

  const DWORD ended = ::WaitForSingleObject(process.get(), INFINITE);
  process.reset();
  if (ended != WAIT_OBJECT_0) return 1;

  // A new interactive instance that took the mutex restores the proxy itself as it starts.
  SingleInstance instance;
  if (!instance.ClaimExisting(kLockWaitAfterParentMs)) return 1;
  const bool restored = RestoreUserProxy();
  if (restored) DeleteLeftOverKernelConfig();
  instance.Release();
  return restored ? 0 : 1;
}

}  // namespace yunfan
