#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "engine/kernel/child_process.h"
#include "engine/platform/system_owned_file_linux.h"
#include "engine/platform/unique_fd.h"

namespace yunfan {

namespace {

// Bounds the wait for the child to reach exec; it only has to set itself up.
constexpr std::chrono::milliseconds kExecTimeout{5000};

// PR_SET_PDEATHSIG fires when the *thread* that forked exits, not the process. Workers come and
// go, so every child is forked from this one thread, which lives as long as the process.
class LauncherThread {
 public:
  static LauncherThread& Instance() {
    static LauncherThread instance;
    return instance;
  }

  template <typename Result>
  Result Run(std::function<Result()> task) {
    std::packaged_task<Result()> packaged(std::move(task));
    auto future = packaged.get_future();
    {
      std::lock_guard lock(mutex_);
      tasks_.emplace_back([&packaged] { packaged(); });
    }
    wakeup_.notify_one();
    return future.get();
  }

 private:
  LauncherThread() : thread_([this] { Loop(); }) {}
  ~LauncherThread() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wakeup_.notify_one();
    thread_.join();
  }

  void Loop() {
    std::unique_lock lock(mutex_);
    while (true) {
      wakeup_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
      if (tasks_.empty()) return;
      auto task = std::move(tasks_.front());
      tasks_.pop_front();
      lock.unlock();
      task();
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wakeup_;
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;
  std::thread thread_;
};

int PidfdOpen(pid_t pid) {
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

std::uint32_t ExitCodeOf(int status) {
  if (WIFEXITED(status)) return static_cast<std::uint32_t>(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return 128u + static_cast<std::uint32_t>(WTERMSIG(status));
  return 1;
}

// Polls `fd` for input for up to `timeout`, resuming after signals; true when it is readable.
bool WaitReadable(int fd, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd entry{.fd = fd, .events = POLLIN, .revents = 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
    if (ready > 0) return true;
    if (ready == 0 || errno != EINTR) return false;
  }
}

// Tells the parent why the child could not start, then ends the child.
[[noreturn]] void FailToParent(int error_pipe) {
  const int error = errno;
  [[maybe_unused]] auto ignored = ::write(error_pipe, &error, sizeof(error));
  ::_exit(127);
}

// Closes every descriptor above the standard streams but `kept` and `also_kept` (-1: none).
// Async-signal-safe.
void CloseDescriptorsExcept(int kept, int also_kept) {
  const int keep[2] = {std::min(kept, also_kept), std::max(kept, also_kept)};
  unsigned int next = STDERR_FILENO + 1;
  for (const int descriptor : keep) {
    if (descriptor < static_cast<int>(next)) continue;
    if (static_cast<unsigned int>(descriptor) > next) {
      ::syscall(SYS_close_range, next, static_cast<unsigned int>(descriptor) - 1, 0);
    }
    next = static_cast<unsigned int>(descriptor) + 1;
  }
  ::syscall(SYS_close_range, next, ~0u, 0);
}

// Runs in the child between fork and exec: async-signal-safe calls only. With `program_fd`
// (not -1) the child runs that open file rather than whatever `program` names by then.
[[noreturn]] void ExecChild(pid_t parent, int error_pipe, int null_fd, const char* program,
                            int program_fd, char* const* argv, const char* working_directory) {
  auto fail = [error_pipe]() { FailToParent(error_pipe); };
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail();
  // The parent may have died before the line above took effect; nobody would kill us then.
  if (::getppid() != parent) ::_exit(127);
  if (::setpgid(0, 0) != 0) fail();
  sigset_t all_signals;
  ::sigemptyset(&all_signals);
  ::sigprocmask(SIG_SETMASK, &all_signals, nullptr);
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    ::sigaction(signal_number, &default_action, nullptr);
  }
  if (::dup2(null_fd, STDIN_FILENO) < 0 || ::dup2(null_fd, STDOUT_FILENO) < 0 ||
      ::dup2(null_fd, STDERR_FILENO) < 0) {
    fail();
  }
  if (::chdir(working_directory) != 0) fail();
  // Nothing of ours leaks into the child but the pipe and the program, which close at exec.
  CloseDescriptorsExcept(error_pipe, program_fd);
  if (program_fd >= 0) {
    // The checked file itself, even if its path now leads elsewhere. A binary needs no path to
    // itself, unlike a script, so the descriptor may close at exec.
    ::syscall(SYS_execveat, program_fd, "", argv, environ, AT_EMPTY_PATH);
  } else {
    ::execv(program, argv);
  }
  FailToParent(error_pipe);
}

// Children that did not die within their stop bound: killed, but not yet reaped. One thread waits
// on their pidfds for as long as the process lives and reaps each once it is gone, so none is
// left a zombie.
class Reaper {
 public:
  static Reaper& Instance() {
    static Reaper instance;
    return instance;
  }

  void Adopt(pid_t pid, UniqueFd pidfd) {
    {
      std::lock_guard lock(mutex_);
      arrivals_.emplace_back(pid, std::move(pidfd));
    }
    Wake();
  }

 private:
  Reaper() : wakeup_(::eventfd(0, EFD_CLOEXEC)), thread_([this] { Loop(); }) {}
  ~Reaper() {
    stopping_ = true;
    Wake();
    thread_.join();
  }

  void Wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] auto ignored = ::write(wakeup_.get(), &one, sizeof(one));
  }

  void Loop() {
    std::vector<std::pair<pid_t, UniqueFd>> waiting;
    while (!stopping_) {
      std::vector<pollfd> entries{{.fd = wakeup_.get(), .events = POLLIN, .revents = 0}};
      for (const auto& child : waiting) {
        entries.push_back({.fd = child.second.get(), .events = POLLIN, .revents = 0});
      }
      if (::poll(entries.data(), entries.size(), -1) < 0) continue;
      if (entries[0].revents != 0) {
        std::uint64_t count = 0;
        [[maybe_unused]] auto ignored = ::read(wakeup_.get(), &count, sizeof(count));
        std::lock_guard lock(mutex_);
        for (auto& arrival : arrivals_) waiting.push_back(std::move(arrival));
        arrivals_.clear();
      }
      std::erase_if(waiting, [](const std::pair<pid_t, UniqueFd>& child) {
        if (!WaitReadable(child.second.get(), std::chrono::milliseconds(0))) return false;
        ::kill(-child.first, SIGKILL);  // whatever the leader left behind in its group
        return ::waitpid(child.first, nullptr, WNOHANG) == child.first;
      });
    }
  }

  std::mutex mutex_;
  std::vector<std::pair<pid_t, UniqueFd>> arrivals_;
  UniqueFd wakeup_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

struct Spawned {
  pid_t pid = -1;
  UniqueFd pidfd;
  int error = 0;           // errno when `pidfd` is empty
  bool untrusted = false;  // the program failed its check and was not started
};

Spawned SpawnFailure(int error) {
  Spawned failed;
  failed.error = error;
  return failed;
}

// Runs on the launcher thread.
// The program opened for running, after checking that only root can change it or anything on
// its way; empty (the check failed) otherwise. Opened without following a final link, and
// examined through the descriptor, so the file checked is the file run.
UniqueFd OpenRootOwnedProgram(const std::filesystem::path& program) {
  if (FirstUnprotectedComponent(program.parent_path())) return UniqueFd();
  UniqueFd file(::open(program.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  struct stat status {};
  if (!file || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
      !OnlyRootCanChange(status)) {
    return UniqueFd();
  }
  return file;
}

Spawned SpawnHere(const std::filesystem::path& program,
                  const std::vector<std::filesystem::path>& arguments,
                  const std::filesystem::path& working_directory, ProgramTrust trust) {
  // Everything the child needs is prepared before fork: it may not allocate.
  std::vector<std::string> strings;
  strings.reserve(arguments.size() + 1);
  strings.push_back(program.string());
  for (const auto& argument : arguments) strings.push_back(argument.string());
  std::vector<char*> argv;
  for (auto& text : strings) argv.push_back(text.data());
  argv.push_back(nullptr);
  const std::string directory = working_directory.string();
  UniqueFd program_fd;
  if (trust == ProgramTrust::kRootOwned) {
    program_fd = OpenRootOwnedProgram(program);
    if (!program_fd) {
      Spawned untrusted;
      untrusted.untrusted = true;
      return untrusted;
    }
  }

  UniqueFd null_fd(::open("/dev/null", O_RDWR | O_CLOEXEC));
  if (!null_fd) return SpawnFailure(errno);
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return SpawnFailure(errno);
  UniqueFd read_end(pipe_fds[0]);
  UniqueFd write_end(pipe_fds[1]);

  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) return SpawnFailure(errno);
  if (pid == 0) {
    ExecChild(parent, write_end.get(), null_fd.get(), strings[0].c_str(),
              program_fd ? program_fd.get() : -1, argv.data(), directory.c_str());
  }
  write_end.reset();
  // Also from this side, so the group exists before anyone signals it.
  ::setpgid(pid, pid);

  auto reap = [pid] {
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  };
  int child_error = 0;
  if (!WaitReadable(read_end.get(), kExecTimeout)) {
    reap();
    return SpawnFailure(ETIMEDOUT);
  }
  const ssize_t count = ::read(read_end.get(), &child_error, sizeof(child_error));
  if (count > 0) {
    reap();
    return SpawnFailure(count == sizeof(child_error) ? child_error : EIO);
  }
  UniqueFd pidfd(PidfdOpen(pid));
  if (!pidfd) {
    const int error = errno;
    reap();
    return SpawnFailure(error);
  }
  Spawned spawned;
  spawned.pid = pid;
  spawned.pidfd = std::move(pidfd);
  return spawned;
}

}  // namespace

struct ChildProcess::Platform {
  pid_t pid = -1;
  UniqueFd pidfd;
  std::optional<std::uint32_t> exit_code;
};

// Linux binds every child to the engine, whatever `supervision` asks.
ChildProcess::StartResult ChildProcess::Start(const std::filesystem::path& program,
                                              const std::vector<std::filesystem::path>& arguments,
                                              const std::filesystem::path& working_directory,
                                              ChildSupervision /*supervision*/,
                                              ProgramTrust trust) {
  Spawned spawned = LauncherThread::Instance().Run<Spawned>(
      [&] { return SpawnHere(program, arguments, working_directory, trust); });
  if (spawned.untrusted) return {std::nullopt, ChildStartFailure::kUntrusted, 0};
  if (!spawned.pidfd) {
    return {std::nullopt, ChildStartFailure::kCreate, static_cast<std::uint32_t>(spawned.error)};
  }
  auto platform = std::make_unique<Platform>();
  platform->pid = spawned.pid;
  platform->pidfd = std::move(spawned.pidfd);
  return {ChildProcess(std::move(platform)), ChildStartFailure::kNone, 0};
}

ChildProcess::ChildProcess(std::unique_ptr<Platform> platform) : platform_(std::move(platform)) {}
ChildProcess::ChildProcess(ChildProcess&& other) noexcept = default;

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    Stop(kDefaultStopTimeout);
    platform_ = std::move(other.platform_);
  }
  return *this;
}

ChildProcess::~ChildProcess() {
  Stop(kDefaultStopTimeout);
}

std::uint32_t ChildProcess::process_id() const {
  return platform_ ? static_cast<std::uint32_t>(platform_->pid) : 0;
}

bool ChildProcess::Exited() const {
  if (!platform_ || platform_->exit_code) return true;
  return WaitReadable(platform_->pidfd.get(), std::chrono::milliseconds(0));
}

std::optional<std::uint32_t> ChildProcess::WaitForExit(std::chrono::milliseconds timeout) {
  if (!platform_) return std::nullopt;
  if (platform_->exit_code) return platform_->exit_code;
  if (!WaitReadable(platform_->pidfd.get(), timeout)) return std::nullopt;
  // Until the leader is reaped its pid still names the group: end whatever it left behind.
  ::kill(-platform_->pid, SIGKILL);
  int status = 0;
  if (::waitpid(platform_->pid, &status, WNOHANG) != platform_->pid) return std::nullopt;
  platform_->exit_code = ExitCodeOf(status);
  return platform_->exit_code;
}

void ChildProcess::Stop(std::chrono::milliseconds timeout, std::uint32_t /*exit_code*/) {
  if (!platform_) return;
  // Once reaped, the pid may belong to a stranger: signal only a child not yet reaped.
  if (!platform_->exit_code) {
    ::kill(-platform_->pid, SIGKILL);
    ::kill(platform_->pid, SIGKILL);
    // A child stuck in the kernel (an uninterruptible wait) dies only once it returns there.
    if (!WaitForExit(timeout)) {
      Reaper::Instance().Adopt(platform_->pid, std::move(platform_->pidfd));
    }
  }
  platform_.reset();
}

ProcessHandle ChildProcess::Watch() const {
  // Until it is reaped, the child's pid cannot pass to another process.
  if (!platform_ || platform_->exit_code) return {};
  return ProcessHandle::Open(process_id());
}

}  // namespace yunfan
