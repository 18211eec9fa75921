#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "desktop/process/instance_paths_linux.h"
#include "desktop/process/process_arguments.h"
#include "desktop/process/proxy_recovery.h"
#include "desktop/process/recovery_watcher.h"
#include "desktop/process/recovery_watcher_linux.h"
#include "desktop/process/single_instance.h"
#include "engine/platform/process_start_time_linux.h"
#include "engine/platform/unique_fd.h"

extern char** environ;

namespace yunfan {
namespace {

constexpr int kConfirmWaitMs = 5000;
constexpr int kLockWaitAfterParentMs = 15000;

// The watcher's ready signal, named like the Windows event: a FIFO the parent reads, which the
// watcher can only open for writing while the parent is there to read it.
std::filesystem::path ReadySignalPath(pid_t process_id, std::uint64_t creation_time) {
  const auto directory = InstanceDirectory();
  if (directory.empty()) return directory;
  return directory /
         ("recovery." + std::to_string(process_id) + "." + std::to_string(creation_time));
}

// Starts the watcher in a session of its own, so a terminal's Ctrl+C that ends the
// interactive process leaves its watcher to clean up; its output goes nowhere and it inherits
// no other descriptor.
pid_t SpawnWatcher(const std::filesystem::path& executable, pid_t process_id,
                   std::uint64_t creation_time) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  for (int fd = 0; fd <= 2; ++fd) {
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  }
  // Nothing else is inherited: a descriptor the starter holds (a lock, a pipe) would otherwise
  // live on in the watcher for as long as the program runs.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  sigset_t no_signals;
  sigemptyset(&no_signals);
  sigset_t default_signals;
  sigfillset(&default_signals);
  posix_spawnattr_setsigmask(&attributes, &no_signals);
  posix_spawnattr_setsigdefault(&attributes, &default_signals);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::string path = executable.string();
  std::string watch = kWatchParentSwitch;
  std::string id = std::to_string(process_id);
  std::string time = std::to_string(creation_time);
  char* argv[] = {path.data(), watch.data(), id.data(), time.data(), nullptr};
  pid_t child = -1;
  const int error = posix_spawn(&child, path.c_str(), &actions, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return error == 0 ? child : -1;
}

// Replaces this process with the light watcher beside `executable`, passing `executable` as its
// program name: the parent must be running it. Returns only when that was not possible.
void ExecLightWatcher(const std::filesystem::path& executable,
                      const std::vector<std::string>& arguments) {
  const std::filesystem::path light = executable.parent_path() / kLightWatcherName;
  if (executable.empty() || ::access(light.c_str(), X_OK) != 0) return;
  std::string program = executable.string();
  std::vector<std::string> copies = arguments;
  std::vector<char*> argv = {program.data()};
  for (std::string& argument : copies) argv.push_back(argument.data());
  argv.push_back(nullptr);
  ::execv(light.c_str(), argv.data());
}

bool WaitForConfirmation(int ready_fd, int watcher_fd) {
  pollfd fds[] = {{ready_fd, POLLIN, 0}, {watcher_fd, POLLIN, 0}};
  int result;
  do {
    result = ::poll(fds, 2, kConfirmWaitMs);
  } while (result < 0 && errno == EINTR);
  if (result <= 0 || (fds[0].revents & POLLIN) == 0) return false;
  char byte = 0;
  return ::read(ready_fd, &byte, 1) == 1;
}

}  // namespace

bool StartRecoveryWatcher() {
  const pid_t process_id = ::getpid();
  const auto executable = ProcessExecutable(process_id);
  const std::uint64_t creation_time = ReadProcessStartTime(process_id);
  if (executable.empty() || creation_time == 0) return false;

  const auto ready_path = ReadySignalPath(process_id, creation_time);
  if (ready_path.empty()) return false;
  ::unlink(ready_path.c_str());
  if (::mkfifo(ready_path.c_str(), 0600) != 0) return false;
  UniqueFd ready(::open(ready_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  bool confirmed = false;
  if (ready) {
    const pid_t watcher = SpawnWatcher(executable, process_id, creation_time);
    if (watcher > 0) {
      UniqueFd watcher_fd(OpenProcessFd(watcher));
      confirmed = watcher_fd && WaitForConfirmation(ready.get(), watcher_fd.get());
      if (!confirmed) {
        ::kill(watcher, SIGKILL);
        ::waitpid(watcher, nullptr, 0);
      }
    }
  }
  ::unlink(ready_path.c_str());
  return confirmed;
}

int RunRecoveryWatcher(const std::vector<std::string>& arguments) {
  // The watcher lives as long as the program: it must not keep the toolkit's libraries, fonts
  // and their relocated pages for all that time only because the executable links them.
  const auto executable = ProcessExecutable(::getpid());
  ExecLightWatcher(executable, arguments);
  return WatchParent(arguments, executable);
}

int WatchParent(const std::vector<std::string>& arguments,
                const std::filesystem::path& parent_image) {
  const auto parent = ParseWatchParentArguments(arguments);
  if (!parent || parent->process_id > static_cast<std::uint32_t>(INT32_MAX)) return 1;
  const auto parent_id = static_cast<pid_t>(parent->process_id);

  // Open the process first: a start time read afterwards belongs to the process the
  // descriptor holds, so a reused id cannot slip in between.
  UniqueFd parent_fd(OpenProcessFd(parent_id));
  if (!parent_fd) return 1;
  const auto parent_executable = ProcessExecutable(parent_id);
  if (parent_executable.empty() || ReadProcessStartTime(parent_id) != parent->creation_time ||
      parent_executable != parent_image) {
    return 1;
  }

  {
    const auto ready_path = ReadySignalPath(parent_id, parent->creation_time);
    if (ready_path.empty()) return 1;
    UniqueFd ready(::open(ready_path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
    if (!ready) return 1;
    const char byte = 1;
    if (::write(ready.get(), &byte, 1) != 1) return 1;
  }

  pollfd ended{parent_fd.get(), POLLIN, 0};
  int result;
  do {
    result = ::poll(&ended, 1, /*timeout=*/-1);
  } while (result < 0 && errno == EINTR);
  if (result != 1) return 1;
  parent_fd.reset();

  // A new interactive instance that took the lock restores the proxy itself as it starts.
  SingleInstance instance;
  if (!instance.ClaimExisting(kLockWaitAfterParentMs)) return 1;
  const bool restored = RestoreUserProxy();
  if (restored) DeleteLeftOverKernelConfig();
  instance.Release();
  return restored ? 0 : 1;
}

}  // namespace yunfan
