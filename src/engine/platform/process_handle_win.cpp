/*
 * Holds a process through a kernel handle and uses that handle, not the process id, to wait and to
 * query the image name and times. An open handle keeps the process object in existence after exit,
 * so no answer can come from a newcomer with the same id.
 */
#include <string>

#include "engine/platform/handles_win.h"
#include "engine/platform/process_handle.h"

namespace yunfan {
namespace {

// Enough to wait for the end and to read the image name; nothing that could change the process.
constexpr DWORD kWatchRights = SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION;
// The longest Win32 path.
constexpr DWORD kImagePathCapacity = 32768;

}  // namespace

struct ProcessHandle::Native {
  UniqueHandle process;
};

ProcessHandle::ProcessHandle() = default;
ProcessHandle::~ProcessHandle() = default;
ProcessHandle::ProcessHandle(ProcessHandle&& other) noexcept = default;
ProcessHandle& ProcessHandle::operator=(ProcessHandle&& other) noexcept = default;
ProcessHandle::ProcessHandle(std::uint32_t process_id, std::unique_ptr<Native> native)
    : process_id_(process_id), native_(std::move(native)) {}

ProcessHandle ProcessHandle::Open(std::uint32_t process_id) {
  if (process_id == 0) return {};
  UniqueHandle process(::OpenProcess(kWatchRights, /*bInheritHandle=*/FALSE, process_id));
  if (!process) return {};
  return ProcessHandle(process_id, std::make_unique<Native>(Native{std::move(process)}));
}

bool ProcessHandle::WaitForExit(std::chrono::milliseconds timeout) const {
  if (!native_) return true;
  // The handle is signaled once the process ends. Only a timeout means it still runs, so a wait
  // that fails counts as ended too.
  return ::WaitForSingleObject(native_->process.get(), static_cast<DWORD>(timeout.count())) !=
         WAIT_TIMEOUT;
}

std::filesystem::path ProcessHandle::Executable() const {
  if (!native_ || WaitForExit(std::chrono::milliseconds(0))) return {};
  std::wstring path(kImagePathCapacity, L'\0');
  DWORD size = kImagePathCapacity;
  if (!::QueryFullProcessImageNameW(native_->process.get(), /*dwFlags=*/0, path.data(), &size)) {
    return {};
  }
  // The call replaced the capacity in size with the length written, without the terminating null,
  // so this cuts off the unused rest.
  path.resize(size);
  return path;
}

std::uint64_t ProcessHandle::StartTime() const {
  if (!native_) return 0;
  FILETIME created{};
  // GetProcessTimes fills all four times, though only the creation time is used.
  FILETIME exited{};
  FILETIME kernel{};
  FILETIME user{};
  if (!::GetProcessTimes(native_->process.get(), &created, &exited, &kernel, &user)) return 0;
  // FILETIME splits a 64-bit count into halves: high 1 and low 2 give 4294967298.
  return (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

ProcessHandle ProcessHandle::Duplicate() const {
  if (!native_) return {};
  HANDLE copy = nullptr;
  // Source and target are both this process. The rights are named again, so the copy gets the same
  // narrow set, and it works from the handle even if the process has ended.
  if (!::DuplicateHandle(::GetCurrentProcess(), native_->process.get(), ::GetCurrentProcess(),
                         &copy, kWatchRights, /*bInheritHandle=*/FALSE, /*dwOptions=*/0)) {
    return {};
  }
  return ProcessHandle(process_id_, std::make_unique<Native>(Native{UniqueHandle(copy)}));
}

}  // namespace yunfan
