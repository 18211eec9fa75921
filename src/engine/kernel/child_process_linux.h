#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include "engine/platform/unique_fd.h"

namespace yunfan {

// A child started in its own process group that the kernel kills when this process dies. It
// inherits no descriptor but /dev/null as its standard streams. Destroying the object kills the
// group and reaps the child.
class ChildProcess {
 public:
  struct SpawnResult;

  // Starts `program` with `arguments` (no shell) in `working_directory`. On failure the result
  // holds the errno of the step that failed.
  static SpawnResult Spawn(const std::filesystem::path& program,
                           const std::vector<std::filesystem::path>& arguments,
                           const std::filesystem::path& working_directory);

  ChildProcess(ChildProcess&& other) noexcept
      : pid_(std::exchange(other.pid_, -1)),
        pidfd_(std::move(other.pidfd_)),
        exit_code_(std::exchange(other.exit_code_, std::nullopt)) {}
  ChildProcess& operator=(ChildProcess&&) noexcept;
  ~ChildProcess();

  pid_t pid() const { return pid_; }

  // Whether the child has exited (without reaping it).
  bool HasExited() const;

  // Waits up to `timeout` for the child to exit and reaps it. The exit code, 128 + signal for a
  // signal death, or nothing when it is still running.
  std::optional<std::uint32_t> WaitForExit(std::chrono::milliseconds timeout);

  // Kills the whole process group and reaps the child, waiting up to `timeout`.
  void KillGroup(std::chrono::milliseconds timeout);

 private:
  ChildProcess(pid_t pid, UniqueFd pidfd) : pid_(pid), pidfd_(std::move(pidfd)) {}
  static SpawnResult SpawnHere(const std::filesystem::path& program,
                               const std::vector<std::filesystem::path>& arguments,
                               const std::filesystem::path& working_directory);

  pid_t pid_ = -1;
  UniqueFd pidfd_;
  std::optional<std::uint32_t> exit_code_;
};

struct ChildProcess::SpawnResult {
  std::optional<ChildProcess> child;
  int error = 0;  // errno when `child` is empty
};

}  // namespace yunfan
