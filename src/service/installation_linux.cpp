#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "engine/kernel/kernel_files.h"
#include "engine/paths/platform_paths.h"
#include "engine/paths/runtime_paths.h"
#include "engine/platform/unique_fd.h"
#include "service/installation.h"
#include "service/polkit_policy.h"

namespace yunfan {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

constexpr char kUnitName[] = "yunfan-tun.service";
constexpr char kUnitPath[] = "/etc/systemd/system/yunfan-tun.service";
// polkit reads actions only from here; the file's text is src/service/org.yunfan.tun.policy.
constexpr char kPolicyPath[] = "/usr/share/polkit-1/actions/org.yunfan.tun.policy";
// By absolute path, never through PATH: the installer runs as root.
constexpr std::array kSystemctlPaths = {"/usr/bin/systemctl", "/bin/systemctl"};
// No caller's environment reaches systemctl: variables such as SYSTEMD_* change what it does.
constexpr std::array kSystemctlEnvironment = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "LANG=C",
                                              static_cast<const char*>(nullptr)};
constexpr milliseconds kCommandTimeout{25000};
constexpr milliseconds kStartWait{10000};
constexpr milliseconds kStopWait{20000};
constexpr milliseconds kStatusPause{100};

// A systemctl step that could not be carried out (systemd unreachable, unit refused).
constexpr std::uint32_t kManagerCallFailed = 1;
// The unit file could not be written or deleted.
constexpr std::uint32_t kUnitFileFailed = 31;

// Each setting keeps from the service what it does not need: it configures the network (TUN
// adapter, routes, DNS on port 53), reads the peer's program (/proc/PID/exe of another account
// needs ptrace read access), talks to polkit and logind over the system bus, and writes only its
// data folder and its socket folder. The kernel runs under the same limits.
constexpr const char* kHardening[] = {
    // Only what TUN and the peer check need; no other root power survives, even through exec.
    "CapabilityBoundingSet=CAP_NET_ADMIN CAP_NET_RAW CAP_NET_BIND_SERVICE CAP_SYS_PTRACE",
    "NoNewPrivileges=yes",
    // The whole file system read-only, the users' homes hidden, a private /tmp; writable only:
    "ProtectSystem=strict",
    "ProtectHome=yes",
    "PrivateTmp=yes",
    "StateDirectory=yunfan-tun",  // /var/lib/yunfan-tun: runtime config and the kernel's home
    "StateDirectoryMode=0700",
    "RuntimeDirectory=yunfan",  // /run/yunfan: the socket, which every account may reach
    "RuntimeDirectoryMode=0755",
    "UMask=0077",
    // No devices but the TUN device (and the harmless pseudo devices).
    "PrivateDevices=yes",
    "BindPaths=-/dev/net/tun",  // "-": a machine without it still starts the service
    "DeviceAllow=/dev/net/tun rw",
    "RestrictAddressFamilies=AF_UNIX AF_INET AF_INET6 AF_NETLINK",
    "SystemCallArchitectures=native",
    "SystemCallFilter=@system-service",
    "SystemCallFilter=~@privileged",
    "SystemCallErrorNumber=EPERM",
    "ProtectKernelModules=yes",
    "ProtectKernelTunables=yes",
    "ProtectKernelLogs=yes",
    "ProtectControlGroups=yes",
    "ProtectClock=yes",
    "ProtectHostname=yes",
    "PrivateMounts=yes",
    "RestrictNamespaces=yes",
    "RestrictRealtime=yes",
    "RestrictSUIDSGID=yes",
    "LockPersonality=yes",
    "MemoryDenyWriteExecute=yes",
    "KeyringMode=private",
};

std::string UnitText() {
  std::string text =
      "# Written by yunfan_service --install and removed by yunfan_service --remove.\n"
      "[Unit]\n"
      "Description=Yunfan TUN (Yunfan virtual network adapter and connection recovery.)\n"
      "\n"
      "[Service]\n"
      "Type=simple\n"
      "ExecStart=\"" +
      ExpectedServicePath().string() +
      "\"\n"
      "User=root\n"
      "TimeoutStopSec=15\n";
  for (const char* setting : kHardening) text += std::string(setting) + "\n";
  text +=
      "\n"
      "[Install]\n"
      "WantedBy=multi-user.target\n";
  return text;
}

struct CommandResult {
  bool exited_zero = false;
  std::string output;
};

bool WaitForChild(pid_t pid, milliseconds timeout, int* status) {
  UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  if (pidfd) {
    pollfd entry{.fd = pidfd.get(), .events = POLLIN, .revents = 0};
    if (::poll(&entry, 1, static_cast<int>(timeout.count())) <= 0) ::kill(pid, SIGKILL);
  }
  while (::waitpid(pid, status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

// Runs systemctl with `arguments`, its output captured, within `kCommandTimeout`.
CommandResult RunSystemctl(std::vector<std::string> arguments) {
  const char* systemctl = nullptr;
  for (const char* candidate : kSystemctlPaths) {
    if (::access(candidate, X_OK) == 0) {
      systemctl = candidate;
      break;
    }
  }
  if (systemctl == nullptr) return {};
  arguments.insert(arguments.begin(), systemctl);
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  std::array<int, 2> pipe_fds{};
  if (::pipe2(pipe_fds.data(), O_CLOEXEC) != 0) return {};
  UniqueFd read_end(pipe_fds[0]);
  UniqueFd write_end(pipe_fds[1]);
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_adddup2(&actions, write_end.get(), 1);
  ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, systemctl, &actions, nullptr, argv.data(),
                                    const_cast<char* const*>(kSystemctlEnvironment.data()));
  ::posix_spawn_file_actions_destroy(&actions);
  write_end.reset();
  if (spawned != 0) return {};

  CommandResult result;
  const auto deadline = Clock::now() + kCommandTimeout;
  std::array<char, 512> buffer{};
  while (Clock::now() < deadline) {
    pollfd entry{.fd = read_end.get(), .events = POLLIN, .revents = 0};
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
    if (::poll(&entry, 1, static_cast<int>(std::max<milliseconds::rep>(left.count(), 0))) <= 0) {
      break;
    }
    const ssize_t count = ::read(read_end.get(), buffer.data(), buffer.size());
    if (count <= 0) break;
    result.output.append(buffer.data(), static_cast<std::size_t>(count));
  }
  int status = 0;
  const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
  if (!WaitForChild(pid, std::max(left, milliseconds(0)), &status)) return {};
  result.exited_zero = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return result;
}

std::string FirstLine(const std::string& text) {
  return text.substr(0, text.find('\n'));
}

// "active", "activating", "inactive", "failed", ...; empty when systemd cannot say.
std::string ActiveState() {
  return FirstLine(RunSystemctl({"is-active", kUnitName}).output);
}

bool StillRunning(const std::string& state) {
  return state == "active" || state == "activating" || state == "deactivating" ||
         state == "reloading";
}

// The exit code the service's own process ended with, or 1062 when it reported none.
std::uint32_t OwnExitCodeOr1062() {
  const std::string text =
      FirstLine(RunSystemctl({"show", "-p", "ExecMainStatus", "--value", kUnitName}).output);
  const std::uint32_t code = text.empty() ? 0 : static_cast<std::uint32_t>(std::stoul(text));
  return code != 0 ? code : kInstallDidNotStart;
}

// Writes a file that every account may read (systemd's and polkit's configuration), whole.
bool WriteReadableFile(const std::string& path, const std::string& text) {
  const std::string temporary = path + ".tmp";
  UniqueFd file(
      ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644));
  if (!file) return false;
  const bool written =
      ::fchmod(file.get(), 0644) == 0 &&
      ::write(file.get(), text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
      ::fsync(file.get()) == 0;
  file.reset();
  if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

std::uint32_t Install() {
  // Root will run this kernel: refuse to set up a service around files anyone else could swap.
  const RuntimeResult kernel = CheckKernelFiles(InstallDirectory() / kMihomoFileName);
  if (!kernel.ok) {
    std::fprintf(stderr, "yunfan_service: %s\n", kernel.message.c_str());
    return kInstallKernelUntrusted;
  }
  // The action first: a service that starts without it refuses every client.
  std::error_code error;
  std::filesystem::create_directories(std::filesystem::path(kPolicyPath).parent_path(), error);
  if (!WriteReadableFile(kPolicyPath, kPolkitPolicyText)) return kUnitFileFailed;
  if (!WriteReadableFile(kUnitPath, UnitText())) return kUnitFileFailed;
  std::uint32_t result = 0;
  if (!RunSystemctl({"daemon-reload"}).exited_zero) result = kManagerCallFailed;
  // Enabling is the automatic start; it is done even when systemd could not reload, as the
  // service manager's reconfiguration is.
  if (!RunSystemctl({"enable", kUnitName}).exited_zero && result == 0) result = kManagerCallFailed;
  if (result != 0) return result;
  // Starting an active unit is no error, so a second install finds it running and succeeds.
  if (!RunSystemctl({"start", "--no-block", kUnitName}).exited_zero) return kManagerCallFailed;
  const auto deadline = Clock::now() + kStartWait;
  std::string state = ActiveState();
  while (state == "activating" && Clock::now() < deadline) {
    std::this_thread::sleep_for(kStatusPause);
    state = ActiveState();
  }
  // A service that exits at once may still read "active" for a moment: look once more.
  if (state == "active") {
    std::this_thread::sleep_for(kStatusPause);
    state = ActiveState();
  }
  return state == "active" ? 0 : OwnExitCodeOr1062();
}

std::uint32_t Remove() {
  if (::access(kUnitPath, F_OK) != 0) return 0;  // not installed: nothing to remove
  (void)RunSystemctl({"stop", "--no-block", kUnitName});
  const auto deadline = Clock::now() + kStopWait;
  while (StillRunning(ActiveState())) {
    if (Clock::now() >= deadline) return kInstallStopTimedOut;
    std::this_thread::sleep_for(kStatusPause);
  }
  (void)RunSystemctl({"disable", kUnitName});
  if (::unlink(kUnitPath) != 0 && errno != ENOENT) return kUnitFileFailed;
  (void)RunSystemctl({"daemon-reload"});
  // Only after the service is gone: while it runs it still asks polkit about this action.
  if (::unlink(kPolicyPath) != 0 && errno != ENOENT) return kUnitFileFailed;
  return 0;
}

bool RunsFromExpectedPath() {
  std::error_code error;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  return !error && self == ExpectedServicePath();
}

}  // namespace

std::filesystem::path ExpectedServicePath() {
  return InstallDirectory() / "yunfan_service";
}

std::uint32_t InstallOrRemove(InstallAction action) {
  if (!RunsFromExpectedPath()) return kInstallWrongLocation;
  return action == InstallAction::kInstall ? Install() : Remove();
}

}  // namespace yunfan
