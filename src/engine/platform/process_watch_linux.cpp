/*
 * Watches a process through its own pidfd, opened once from the id and then polled without
 * waiting. When opening fails the watch stays empty, and an empty watch reports that nothing runs.
 */
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "engine/platform/process_watch.h"
#include "engine/platform/unique_fd.h"

namespace yunfan {

class ProcessWatch::Platform {
 public:
  UniqueFd pidfd;
};

ProcessWatch::ProcessWatch() = default;
// Defaulted here, where Platform is complete, because unique_ptr must be able to delete it.
ProcessWatch::~ProcessWatch() = default;
ProcessWatch::ProcessWatch(ProcessWatch&&) noexcept = default;
ProcessWatch& ProcessWatch::operator=(ProcessWatch&&) noexcept = default;

ProcessWatch ProcessWatch::Open(std::uint32_t process_id) {
  ProcessWatch watch;
  if (process_id == 0) return watch;
  UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(process_id), 0)));
  if (!pidfd) return watch;
  // Made only after the pidfd is open, so valid() needs to test nothing but the pointer.
  watch.platform_ = std::make_unique<Platform>();
  watch.platform_->pidfd = std::move(pidfd);
  return watch;
}

bool ProcessWatch::valid() const {
  return platform_ != nullptr;
}

bool ProcessWatch::Alive() const {
  if (!platform_) return false;
  // A pidfd becomes readable when its process exits, zombie or not.
  pollfd entry{.fd = platform_->pidfd.get(), .events = POLLIN, .revents = 0};
  // Zero means no event yet; an exit (1) or a poll error (-1) gives false.
  return ::poll(&entry, 1, /*timeout=*/0) == 0;
}

}  // namespace yunfan
