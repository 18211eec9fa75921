#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace yunfan::testing {

// A child process of the test with its stdin and stdout on pipes: asked a line, it answers one.
// Killed (and reaped) when destroyed.
class TestProcess {
 public:
  // `user`: the account it runs as (its uid and gid, no supplementary groups), as a real second
  // user would; the test's own when empty.
  TestProcess(const std::filesystem::path& program, std::vector<std::string> arguments,
              const std::map<std::string, std::string>& extra_environment,
              std::optional<uid_t> user = std::nullopt);
  ~TestProcess();
  TestProcess(const TestProcess&) = delete;
  TestProcess& operator=(const TestProcess&) = delete;

  pid_t pid() const { return pid_; }

  // Sends `line` and returns the next output line, or "<no answer>" after `timeout`.
  std::string Ask(const std::string& line,
                  std::chrono::milliseconds timeout = std::chrono::milliseconds(60000));

  // The next output line, or "<no answer>" after `timeout`.
  std::string ReadLine(std::chrono::milliseconds timeout);

  void Signal(int signal_number);

  // Waits up to `timeout` for the process to end; its exit status, or -1 if it did not.
  int WaitForExit(std::chrono::milliseconds timeout);

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  std::string buffered_;
  bool reaped_ = false;
};

}  // namespace yunfan::testing
