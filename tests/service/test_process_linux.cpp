/*
 * Runs a child program with its stdin and stdout on two pipes and talks to it one text line at a
 * time. The constructor builds the argument and environment lists, forks and keeps the parent's
 * pipe ends; Ask writes a line and leaves the answer to ReadLine, which saves bytes past the
 * newline for the next call. Signal, WaitForExit and the destructor share pid_ and reaped_, so a
 * child already collected is not signalled again.
 */
#include "test_process_linux.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <thread>

namespace yunfan::testing {

TestProcess::TestProcess(const std::filesystem::path& program, std::vector<std::string> arguments,
                         const std::map<std::string, std::string>& extra_environment,
                         std::optional<uid_t> user) {
  std::array<int, 2> to_child{};
  std::array<int, 2> from_child{};
  // O_CLOEXEC keeps the original pipe ends out of the executed program, while the copies that dup2
  // puts on 0 and 1 stay open. A child still holding the write end of its own stdin would never
  // see end of file there.
  if (::pipe2(to_child.data(), O_CLOEXEC) != 0 || ::pipe2(from_child.data(), O_CLOEXEC) != 0) {
    return;
  }
  arguments.insert(arguments.begin(), program.string());
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  // Made before the fork: between fork and exec only async-signal-safe calls may run.
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    // An inherited variable that extra_environment also names is dropped, so the child gets one
    // value: with HOME in the map, "HOME=/root" is cut to "HOME" and skipped.
    if (!extra_environment.contains(text.substr(0, text.find('=')))) environment.push_back(text);
  }
  for (const auto& [name, value] : extra_environment) environment.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(to_child[0], 0);
    ::dup2(from_child[1], 1);
    // Groups and gid change before the uid, because an ordinary user may no longer change them.
    if (user && (::setgroups(0, nullptr) != 0 || ::setgid(*user) != 0 || ::setuid(*user) != 0)) {
      ::_exit(126);
    }
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(to_child[0]);
  ::close(from_child[1]);
  input_ = to_child[1];
  output_ = from_child[0];
}

TestProcess::~TestProcess() {
  if (pid_ > 0 && !reaped_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (input_ >= 0) ::close(input_);
  if (output_ >= 0) ::close(output_);
}

std::string TestProcess::Ask(const std::string& line, std::chrono::milliseconds timeout) {
  const std::string text = line + "\n";
  if (::write(input_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    return "<no answer>";
  }
  return ReadLine(timeout);
}

std::string TestProcess::ReadLine(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // A read may bring half a line or several, and each poll gets only the time left.
  while (buffered_.find('\n') == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd entry{.fd = output_, .events = POLLIN, .revents = 0};
    if (left.count() <= 0 || ::poll(&entry, 1, static_cast<int>(left.count())) <= 0) {
      return "<no answer>";
    }
    std::array<char, 1024> buffer{};
    const ssize_t count = ::read(output_, buffer.data(), buffer.size());
    if (count <= 0) return "<no answer>";
    buffered_.append(buffer.data(), static_cast<std::size_t>(count));
  }
  const auto end = buffered_.find('\n');
  std::string line = buffered_.substr(0, end);
  buffered_.erase(0, end + 1);
  return line;
}

void TestProcess::Signal(int signal_number) {
  if (pid_ > 0 && !reaped_) ::kill(pid_, signal_number);
}

int TestProcess::WaitForExit(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  int status = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    // The raw wait status is returned: exit code 3 arrives as 768 and needs WEXITSTATUS.
    if (done == pid_) {
      reaped_ = true;
      return status;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return -1;
}

}  // namespace yunfan::testing
