#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/platform/unique_fd.h"

namespace yunfan::testing {

// A program started for a test with the test's environment, its standard input and output on
// pipes; killed and reaped when the object goes.
class ProgramProcess {
 public:
  ProgramProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments);
  ~ProgramProcess();
  ProgramProcess(const ProgramProcess&) = delete;
  ProgramProcess& operator=(const ProgramProcess&) = delete;

  pid_t pid() const { return pid_; }
  bool started() const { return pid_ > 0; }

  // The exit code, or nothing when the program has not ended within `timeout` (or died by a
  // signal, reported as 128 + signal).
  std::optional<int> WaitForExit(std::chrono::milliseconds timeout);

  // Reads output lines until one equals `line`; false when the program ended or `timeout`
  // passed first.
  bool WaitForLine(const std::string& line, std::chrono::milliseconds timeout);

  // The next output line, or nothing when the program ended or `timeout` passed first.
  std::optional<std::string> ReadLine(std::chrono::milliseconds timeout);

  void Send(const std::string& line);
  void Kill();

 private:
  pid_t pid_ = -1;
  UniqueFd pidfd_;
  UniqueFd input_;
  UniqueFd output_;
  std::string buffered_;
  std::optional<int> exit_code_;
};

// True once the process is gone (or a zombie) within `timeout`.
bool ProcessEnds(pid_t pid, std::chrono::milliseconds timeout);

// The id of the watcher guarding `parent`, found by its command line.
std::optional<pid_t> FindWatcherOf(pid_t parent);

}  // namespace yunfan::testing
