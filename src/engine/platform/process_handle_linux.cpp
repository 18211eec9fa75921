/*
 * Holds a process through a pidfd and polls it to learn whether the process has ended, while the
 * program path and the start time come from /proc by process id. The handle's methods that use
 * /proc therefore look at the pidfd after reading and drop the result if the process has ended.
 * That order matters: a process still running after the read owned its id throughout it.
 */
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "engine/platform/process_handle.h"
#include "engine/platform/process_start_time_linux.h"
#include "engine/platform/unique_fd.h"

namespace yunfan {

struct ProcessHandle::Native {
  UniqueFd pidfd;
};

ProcessHandle::ProcessHandle() = default;
ProcessHandle::~ProcessHandle() = default;
ProcessHandle::ProcessHandle(ProcessHandle&& other) noexcept = default;
ProcessHandle& ProcessHandle::operator=(ProcessHandle&& other) noexcept = default;
ProcessHandle::ProcessHandle(std::uint32_t process_id, std::unique_ptr<Native> native)
    : process_id_(process_id), native_(std::move(native)) {}

ProcessHandle ProcessHandle::Open(std::uint32_t process_id) {
  if (process_id == 0) return {};
  UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(process_id), 0)));
  if (!pidfd) return {};
  return ProcessHandle(process_id, std::make_unique<Native>(Native{std::move(pidfd)}));
}

bool ProcessHandle::WaitForExit(std::chrono::milliseconds timeout) const {
  if (!native_) return true;
  // Fixed once, so that signals cannot stretch the wait: with 500 ms and an interruption after 200
  // ms, the next poll gets about 300 ms.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd entry{.fd = native_->pidfd.get(), .events = POLLIN, .revents = 0};
    // A negative timeout would make poll wait without limit, so a deadline already passed becomes
    // 0, which only looks.
    const int ready = ::poll(&entry, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
    // The pidfd becomes readable when the process ends.
    if (ready > 0) return true;
    // Only an interrupted poll is repeated; a timeout or another error reports that no exit was
    // seen.
    if (ready == 0 || errno != EINTR) return false;
  }
}

std::filesystem::path ProcessHandle::Executable() const {
  if (!native_) return {};
  std::error_code error;
  auto executable =
      std::filesystem::read_symlink("/proc/" + std::to_string(process_id_) + "/exe", error);
  // Read by id: had the process ended before, the id could name a newcomer by now.
  if (error || WaitForExit(std::chrono::milliseconds(0))) return {};
  return executable;
}

std::uint64_t ReadProcessStartTime(pid_t process_id) {
  std::ifstream file("/proc/" + std::to_string(process_id) + "/stat");
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // The name in parentheses may hold blanks and parentheses itself: fields follow the last ')'.
  const auto name_end = text.rfind(')');
  // A file that could not be opened leaves the text empty, which also ends here with 0.
  if (name_end == std::string::npos) return 0;
  // For "7 (a) b) S 1 ..." the split starts at " S 1 ...", so the first field read is "S".
  std::istringstream fields(text.substr(name_end + 1));
  std::string field;
  // Field 3 (state) is the first after the name; the start time is field 22.
  for (int index = 3; index <= 22; ++index) {
    // Each pass overwrites the field, so after 20 reads it holds field 22.
    if (!(fields >> field)) return 0;
  }
  std::uint64_t start_time = 0;
  const auto parsed = std::from_chars(field.data(), field.data() + field.size(), start_time);
  return parsed.ec == std::errc() ? start_time : 0;
}

std::uint64_t ProcessHandle::StartTime() const {
  if (!native_) return 0;
  const std::uint64_t start_time = ReadProcessStartTime(process_id_);
  // Read by id, as the executable is: only a process still running is the one held.
  if (WaitForExit(std::chrono::milliseconds(0))) return 0;
  return start_time;
}

ProcessHandle ProcessHandle::Duplicate() const {
  if (!native_) return {};
  // Copying the descriptor instead of opening the id again keeps the same process even if it has
  // ended meanwhile.
  UniqueFd copy(::fcntl(native_->pidfd.get(), F_DUPFD_CLOEXEC, 0));
  if (!copy) return {};
  return ProcessHandle(process_id_, std::make_unique<Native>(Native{std::move(copy)}));
}

}  // namespace yunfan
