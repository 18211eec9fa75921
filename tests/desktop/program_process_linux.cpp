/*
 * Runs a program as a child with pipes on its standard input and output, and looks up other
 * processes through /proc. The constructor spawns the child and opens a pidfd, which WaitForExit
 * polls before it reaps. Output gathers in one buffer that ReadLine cuts into lines and
 * WaitForLine searches. Once the exit code is stored, the process id is no longer signalled or
 * waited for, as the system may give it to another process.
 */
#include "desktop/program_process_linux.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <thread>

extern char** environ;

namespace yunfan::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Never negative, because poll takes a negative timeout as waiting without end.
int RemainingMs(Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// A file that cannot be opened gives an empty string, which ProcessEnds takes as a process that is
// gone.
std::string ReadWholeFile(const std::string& path) {
  std::ifstream file(path);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

}  // namespace

ProgramProcess::ProgramProcess(const std::filesystem::path& program,
                               const std::vector<std::string>& arguments) {
  int input[2];
  int output[2];
  // Close-on-exec keeps the original descriptors out of the child, leaving it only the copies made
  // by dup2. Otherwise it would hold a write end of its own input and never see that input end.
  if (::pipe2(input, O_CLOEXEC) != 0) return;
  if (::pipe2(output, O_CLOEXEC) != 0) {
    ::close(input[0]);
    ::close(input[1]);
    return;
  }
  input_.reset(input[1]);
  output_.reset(output[0]);
  // The child's ends close here when the constructor returns, so that reading the output can reach
  // its end once the child is gone.
  UniqueFd child_input(input[0]);
  UniqueFd child_output(output[1]);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, child_input.get(), STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, child_output.get(), STDOUT_FILENO);
  std::vector<std::string> words{program.string()};
  words.insert(words.end(), arguments.begin(), arguments.end());
  // These pointers lead into `words`, which must stay unchanged until the spawn.
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  // A pidfd turns readable when the process ends, which gives a wait with a timeout that waitpid
  // lacks.
  if (pid_ > 0) pidfd_.reset(static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0)));
}

ProgramProcess::~ProgramProcess() {
  if (pid_ > 0 && !exit_code_) {
    Kill();
    WaitForExit(std::chrono::seconds(10));
  }
}

std::optional<int> ProgramProcess::WaitForExit(std::chrono::milliseconds timeout) {
  if (exit_code_ || pid_ <= 0) return exit_code_;
  pollfd ended{pidfd_.get(), POLLIN, 0};
  if (::poll(&ended, 1, static_cast<int>(timeout.count())) != 1) return std::nullopt;
  int status = 0;
  if (::waitpid(pid_, &status, 0) != pid_) return std::nullopt;
  // A program killed by SIGKILL, signal 9, gives 137.
  exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return exit_code_;
}

// Lines read before the match are dropped, so wait for lines in the order they are printed. All
// reads share one deadline.
bool ProgramProcess::WaitForLine(const std::string& line, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (const auto next = ReadLine(std::chrono::milliseconds(RemainingMs(deadline)))) {
    if (*next == line) return true;
  }
  return false;
}

// Buffered lines come first, even with no time left. If one read brings "a\nb", "a" is returned
// and "b" waits for its newline; text without one is not returned when the output ends.
std::optional<std::string> ProgramProcess::ReadLine(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (true) {
    if (const auto end = buffered_.find('\n'); end != std::string::npos) {
      std::string next = buffered_.substr(0, end);
      buffered_.erase(0, end + 1);
      return next;
    }
    pollfd readable{output_.get(), POLLIN, 0};
    if (::poll(&readable, 1, RemainingMs(deadline)) != 1) return std::nullopt;
    char bytes[512];
    const ssize_t count = ::read(output_.get(), bytes, sizeof(bytes));
    if (count <= 0) return std::nullopt;
    buffered_.append(bytes, static_cast<std::size_t>(count));
  }
}

void ProgramProcess::Send(const std::string& line) {
  const std::string text = line + "\n";
  [[maybe_unused]] const auto written = ::write(input_.get(), text.data(), text.size());
}

void ProgramProcess::Kill() {
  if (pid_ > 0 && !exit_code_) ::kill(pid_, SIGKILL);
}

bool ProcessEnds(pid_t pid, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  // Looks at least once, even with a zero timeout.
  do {
    const auto stat = ReadWholeFile("/proc/" + std::to_string(pid) + "/stat");
    // The state letter follows the name's closing parenthesis; Z marks a zombie, ended but not yet
    // reaped.
    if (stat.empty() || stat.find(") Z ") != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } while (Clock::now() < deadline);
  return false;
}

std::optional<pid_t> FindWatcherOf(pid_t parent) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string command_line = ReadWholeFile("/proc/" + name + "/cmdline");
    // The kernel ends each argument with a null byte. As spaces, these delimit the number, so a
    // search for parent 12 does not match 123.
    for (auto& character : command_line) {
      if (character == '\0') character = ' ';
    }
    if (command_line.find(" --watch-parent " + std::to_string(parent) + " ") != std::string::npos) {
      return static_cast<pid_t>(std::stoi(name));
    }
  }
  return std::nullopt;
}

}  // namespace yunfan::testing
