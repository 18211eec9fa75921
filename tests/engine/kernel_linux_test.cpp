#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "engine/kernel/child_process.h"
#include "engine/kernel/local_port.h"
#include "engine/kernel/mihomo_process.h"
#include "engine/platform/unique_fd.h"
#include "fixtures/instant_exit_kernel_linux.h"
#include "kernel_home.h"
#include "process_wait.h"
#include "support/runtime_result_printer.h"

namespace yunfan {
namespace {

using ::testing::IsSubsetOf;
using testing::KernelHome;
using testing::ProcessEnds;
using testing::WaitForLines;

// Whether `pid` has been reaped: it left no zombie behind.
bool Reaped(pid_t pid) {
  // A zombie keeps its /proc entry until its parent waits for it, so a missing entry means more
  // than that the process has ended.
  return !std::filesystem::exists("/proc/" + std::to_string(pid));
}

TEST(KernelSupervisionLinux, ReportsAnInstanceThatExitsAtOnceAndKeepsNothing) {
  KernelHome home;
  // The exit code 3 chosen here must come back as the detail of the failure below.
  testing::InstallInstantExitKernel(home.mihomo(), 3);
  MihomoProcess process;
  EXPECT_EQ(
      process.LaunchMihomo(home.mihomo(), home.config()),
      RuntimeResult::Failure("mihomo_exited", "Mihomo exited immediately after startup.", "3"));
  EXPECT_FALSE(process.MihomoAlive());
  EXPECT_EQ(process.process_id(), 0u);
}

TEST(KernelSupervisionLinux, LeaksNoDescriptorIntoTheKernel) {
  KernelHome home;
  home.SetSwitches({"no_listen=1"});
  MihomoProcess process;
  ASSERT_TRUE(process.LaunchMihomo(home.mihomo(), home.config()).ok);
  // The kernel starts in its own time, so wait for its pid file before reading the descriptors it
  // recorded.
  ASSERT_TRUE(WaitForLines(home.path() / "fake-kernel.pid"));
  // 0-2 are /dev/null; 3 is the stand-in's own listing of /proc/self/fd.
  EXPECT_THAT(home.Started("started-run", "fd"), IsSubsetOf({"0", "1", "2", "3"}));
}

TEST(KernelSupervisionLinux, ReapsAChildThatOutlivesItsStopBound) {
  KernelHome home;
  home.SetSwitches({"no_listen=1"});
  std::vector<pid_t> stopped;
  for (int round = 0; round < 3; ++round) {
    auto started = ChildProcess::Start(home.mihomo(), {"-d", home.path(), "-f", home.config()},
                                       home.path(), ChildSupervision::kKillWithEngine);
    ASSERT_TRUE(started.child);
    // Noted before Stop, since the child object is gone when the round ends.
    stopped.push_back(static_cast<pid_t>(started.child->process_id()));
    // No time to die: the child is still there when the bound is over.
    started.child->Stop(std::chrono::milliseconds(0));
  }
  for (const pid_t pid : stopped) {
    bool reaped = false;
    // Stop returned without waiting, so reaping happens later: poll for up to 500 times 10 ms,
    // about 5 seconds per child.
    for (int i = 0; i < 500 && !reaped; ++i) {
      reaped = Reaped(pid);
      if (!reaped) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(reaped) << pid << " is left a zombie";
  }
}

// Whether a socket without address reuse can bind 127.0.0.1:`port` right now.
bool PortBindable(std::uint16_t port) {
  // Closed on return, so the probe does not itself occupy the port when PickLocalPort runs.
  UniqueFd probe(::socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  return ::bind(probe.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
}

TEST(LocalPort, PrefersTheFixedPortAndFallsBackWhenItIsTaken) {
  // Earlier tests may leave 17997 in TIME_WAIT; then the fallback is what must happen.
  const bool preferred_free = PortBindable(17997);
  const auto first = PickLocalPort();
  if (preferred_free) {
    EXPECT_EQ(first, 17997u);
  } else {
    EXPECT_NE(first, 0u);
    EXPECT_NE(first, 17997u);
  }

  UniqueFd holder(::socket(AF_INET, SOCK_STREAM, 0));
  // Lets the holder bind 17997 even if earlier connections left it in TIME_WAIT.
  const int reuse = 1;
  ::setsockopt(holder.get(), SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof(reuse));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(17997);
  ASSERT_EQ(::bind(holder.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  // On Linux, two sockets that both allow reuse may bind the same port as long as neither listens,
  // so listening is what makes the port truly taken.
  ASSERT_EQ(::listen(holder.get(), 1), 0);

  const auto fallback = PickLocalPort();
  EXPECT_NE(fallback, 0u);
  EXPECT_NE(fallback, 17997u) << "a port held by a socket that allows reuse is still taken";
}

// Acts as the supervising process of the next test when started by it; skipped otherwise.
TEST(KernelSupervisorHelper, LaunchesAndWaitsToBeKilled) {
  const char* home = std::getenv("YUNFAN_SUPERVISOR_HOME");
  if (home == nullptr) GTEST_SKIP() << "runs only as the child of KillsTheKernelWithItsOwner";
  const std::filesystem::path directory(home);
  MihomoProcess process;
  ASSERT_TRUE(process.LaunchMihomo(directory / "mihomo", directory / "mihomo.yaml").ok);
  std::ofstream(directory / "kernel.pid") << process.process_id() << '\n';
  // Keeps the process, and with it the MihomoProcess, alive until the parent kills it. The limit
  // ends the helper even if no kill comes.
  std::this_thread::sleep_for(std::chrono::seconds(30));
}

TEST(KernelSupervisionLinux, KillsTheKernelWithItsOwner) {
  KernelHome home;
  home.SetSwitches({"no_listen=1"});
  const pid_t supervisor = ::fork();
  ASSERT_GE(supervisor, 0);
  // The child only sets the variable and replaces itself with a fresh copy of this binary. If that
  // fails, _exit leaves at once without running the exit handlers or remaining tests inherited
  // from the parent.
  if (supervisor == 0) {
    ::setenv("YUNFAN_SUPERVISOR_HOME", home.path().c_str(), 1);
    ::execl("/proc/self/exe", "engine_tests",
            "--gtest_filter=KernelSupervisorHelper.LaunchesAndWaitsToBeKilled",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Kept for later: asserting here would return before the supervisor is killed and reaped, and
  // leave it running.
  const bool launched = WaitForLines(home.path() / "kernel.pid");
  ::kill(supervisor, SIGKILL);
  ::waitpid(supervisor, nullptr, 0);
  ASSERT_TRUE(launched);
  std::ifstream file(home.path() / "kernel.pid");
  std::uint32_t kernel = 0;
  file >> kernel;
  // SIGKILL gave the supervisor no chance to run destructors, so the kernel can only have ended
  // through its tie to its owner. It is not a child of this process, so waitpid cannot watch it.
  EXPECT_TRUE(ProcessEnds(kernel));
}

}  // namespace
}  // namespace yunfan
