/*
 * Watches a process through its own handle with a wait of zero length, so asking does not block. A
 * watch that is empty, whether default-made, not opened or moved from, answers that nothing runs.
 */
#include <windows.h>

#include "engine/platform/handles_win.h"
#include "engine/platform/process_watch.h"

namespace yunfan {

class ProcessWatch::Platform {
 public:
  UniqueHandle process;
};

ProcessWatch::ProcessWatch() = default;
// The destructor needs the complete Platform, so it is defaulted below that class.
ProcessWatch::~ProcessWatch() = default;
ProcessWatch::ProcessWatch(ProcessWatch&&) noexcept = default;
ProcessWatch& ProcessWatch::operator=(ProcessWatch&&) noexcept = default;

ProcessWatch ProcessWatch::Open(std::uint32_t process_id) {
  ProcessWatch watch;
  if (process_id == 0) return watch;
  // Waiting is all the watcher may do with the process.
  UniqueHandle process(::OpenProcess(SYNCHRONIZE, /*bInheritHandle=*/FALSE, process_id));
  if (!process) return watch;
  watch.platform_ = std::make_unique<Platform>();
  watch.platform_->process = std::move(process);
  return watch;
}

bool ProcessWatch::valid() const {
  return platform_ != nullptr;
}

bool ProcessWatch::Alive() const {
  // The handle stays unsignaled while the process runs, so the wait times out; an exit or a failed
  // wait gives false.
  return platform_ && ::WaitForSingleObject(platform_->process.get(), 0) == WAIT_TIMEOUT;
}

}  // namespace yunfan
