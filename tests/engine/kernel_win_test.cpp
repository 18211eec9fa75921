/*
 * Checks the Windows side of kernel supervision and the choice of a local port. The supervision
 * tests launch a child in a KernelHome and compare what it recorded, or query the process itself.
 * The owner's death needs a second process, so one test starts this same executable again with a
 * filter for the helper test, passes the home folder in an environment variable and reads the
 * kernel's id from a file the helper writes. The port test holds real sockets, with Winsock
 * started by its fixture. winsock2.h stands first because windows.h would otherwise bring in the
 * older, clashing winsock.h.
 */
#include <winsock2.h>

#include <gtest/gtest.h>

#include <array>
#include <fstream>

#include "engine/kernel/local_port.h"
#include "engine/kernel/mihomo_process.h"
#include "engine/platform/handles_win.h"
#include "kernel_home.h"
#include "process_wait.h"
#include "support/runtime_result_printer.h"

namespace yunfan {
namespace {

using testing::KernelHome;
using testing::ProcessEnds;
using testing::WaitForLines;

// Doubles as the switch for the helper test: unset, the helper skips itself; set, it names the
// home to launch from.
constexpr wchar_t kSupervisorHomeVariable[] = L"YUNFAN_SUPERVISOR_HOME";

// Adds quotes without escaping anything, which is enough because a Windows path cannot contain a
// quote.
std::string Quoted(const std::filesystem::path& path) {
  return "\"" + path.string() + "\"";
}

TEST(KernelSupervisionWin, QuotesEveryPathOnTheCommandLine) {
  KernelHome home;
  home.SetSwitches({"test_exit=0", "no_listen=1"});
  ASSERT_EQ(CheckMihomoConfig(home.mihomo(), home.config()), RuntimeResult::Success());
  // Compares the whole line as one string, so a missing quote around the program or either path
  // shows up even when the path has no space in it.
  EXPECT_EQ(
      home.Started("started-test", "command_line").at(0),
      Quoted(home.mihomo()) + " -d " + Quoted(home.path()) + " -t -f " + Quoted(home.config()));

  MihomoProcess process;
  ASSERT_TRUE(process.LaunchMihomo(home.mihomo(), home.config()).ok);
  ASSERT_TRUE(WaitForLines(home.path() / "fake-kernel.pid"));
  EXPECT_EQ(home.Started("started-run", "command_line").at(0),
            Quoted(home.mihomo()) + " -d " + Quoted(home.path()) + " -f " + Quoted(home.config()));
}

TEST(KernelSupervisionWin, ReportsTheWholeUnsignedExitCode) {
  KernelHome home;
  // 4294967295 is 0xFFFFFFFF, the largest exit code. Read as a signed int it would be reported as
  // "-1".
  home.SetSwitches({"test_exit=4294967295"});
  EXPECT_EQ(CheckMihomoConfig(home.mihomo(), home.config()).details, "4294967295");
}

TEST(KernelSupervisionWin, RunsTheInstanceInAKillOnCloseJob) {
  KernelHome home;
  home.SetSwitches({"no_listen=1"});
  MihomoProcess process;
  ASSERT_TRUE(process.LaunchMihomo(home.mihomo(), home.config()).ok);
  const UniqueHandle instance(
      ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, process.process_id()));
  ASSERT_TRUE(instance);
  BOOL in_job = FALSE;
  // A null job handle asks whether the process is in any job at all. That closing the job ends the
  // kernel is shown by KillsTheKernelWhenItsOwnerDies.
  ASSERT_TRUE(::IsProcessInJob(instance.get(), nullptr, &in_job));
  EXPECT_TRUE(in_job);
}

// Keeps Winsock started for the length of each test. Sockets held in locals of the test body are
// destroyed before TearDown runs.
class Winsock : public ::testing::Test {
 protected:
  void SetUp() override {
    WSADATA data{};
    ASSERT_EQ(::WSAStartup(MAKEWORD(2, 2), &data), 0);
  }
  void TearDown() override { ::WSACleanup(); }

  // A TCP socket bound to 127.0.0.1:`port`, optionally allowing address reuse; empty if the
  // bind fails.
  static UniqueSocket Bind(std::uint16_t port, bool reuse_address) {
    UniqueSocket socket(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    const BOOL on = TRUE;
    if (reuse_address) {
      ::setsockopt(socket.get(), SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on),
                   sizeof(on));
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(socket.get(), 1) != 0) {
      return UniqueSocket();
    }
    return socket;
  }
};

TEST_F(Winsock, PicksThePreferredPortOnlyWhileNobodyHoldsIt) {
  // The probing socket is a temporary, gone at the end of this condition, so it does not hold the
  // port when PickLocalPort runs.
  if (!Bind(kPreferredLocalPort, false)) GTEST_SKIP() << "port 17997 is in use on this machine";
  EXPECT_EQ(PickLocalPort(), kPreferredLocalPort);

  // On Windows a bind with SO_REUSEADDR can succeed on a port whose holder set it too. The second
  // round would catch a picker that takes such a port for a free one.
  for (const bool reuse_address : {false, true}) {
    SCOPED_TRACE(reuse_address ? "holder allows address reuse" : "plain holder");
    const auto holder = Bind(kPreferredLocalPort, reuse_address);
    ASSERT_TRUE(holder);
    const auto port = PickLocalPort();
    EXPECT_NE(port, 0u);
    EXPECT_NE(port, kPreferredLocalPort);
  }
}

// Acts as the supervising process of the next test when started by it; skipped otherwise.
TEST(KernelSupervisorHelper, LaunchesAndWaitsToBeKilled) {
  std::array<wchar_t, MAX_PATH> home{};
  // A result of 0 covers a variable that is not set, which is the case in an ordinary run of all
  // tests.
  if (::GetEnvironmentVariableW(kSupervisorHomeVariable, home.data(), MAX_PATH) == 0) {
    GTEST_SKIP() << "runs only as the child of KillsTheKernelWhenItsOwnerDies";
  }
  const std::filesystem::path directory(home.data());
  MihomoProcess process;
  ASSERT_TRUE(process.LaunchMihomo(directory / "mihomo.exe", directory / "mihomo.yaml").ok);
  // Written after the launch has succeeded, so the file tells the waiting parent that the kernel
  // exists and which id it has.
  std::ofstream(directory / "kernel.pid") << process.process_id() << '\n';
  ::Sleep(30000);
}

TEST(KernelSupervisionWin, KillsTheKernelWhenItsOwnerDies) {
  KernelHome home;
  home.SetSwitches({"no_listen=1"});
  std::array<wchar_t, MAX_PATH> self{};
  ASSERT_GT(::GetModuleFileNameW(nullptr, self.data(), MAX_PATH), 0u);
  // Kept in a std::wstring because CreateProcessW may write to the command line it is given.
  std::wstring command_line =
      L"\"" + std::wstring(self.data()) +
      L"\" --gtest_filter=KernelSupervisorHelper.LaunchesAndWaitsToBeKilled";
  // The child gets a copy of this process's environment, so the variable is set just before the
  // start and cleared right after it, before any assertion can leave the test.
  ASSERT_TRUE(::SetEnvironmentVariableW(kSupervisorHomeVariable, home.path().c_str()));
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION information{};
  const BOOL created = ::CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE, 0,
                                        nullptr, nullptr, &startup, &information);
  ::SetEnvironmentVariableW(kSupervisorHomeVariable, nullptr);
  ASSERT_TRUE(created);
  const UniqueHandle supervisor(information.hProcess);
  const UniqueHandle supervisor_thread(information.hThread);

  // The outcome is kept and asserted after the helper has been killed, so a failed launch does not
  // leave the helper sleeping.
  const bool launched = WaitForLines(home.path() / "kernel.pid");
  std::uint32_t kernel_id = 0;
  if (launched) std::ifstream(home.path() / "kernel.pid") >> kernel_id;
  // Opened while the kernel should still run, so the wait below concerns this very process and not
  // a later one with the same id.
  const ProcessHandle kernel = ProcessHandle::Open(kernel_id);
  ::TerminateProcess(supervisor.get(), 1);
  ::WaitForSingleObject(supervisor.get(), 5000);
  ASSERT_TRUE(launched);
  ASSERT_TRUE(kernel);
  EXPECT_TRUE(kernel.WaitForExit(std::chrono::milliseconds(5000)));
}

}  // namespace
}  // namespace yunfan
