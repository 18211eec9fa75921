// Kernel supervision on both systems, with the stand-in kernel as a real child process.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "engine/kernel/controller_secret.h"
#include "engine/kernel/mihomo_process.h"
#include "kernel_home.h"
#include "process_wait.h"
#include "support/runtime_result_printer.h"

namespace yunfan {
namespace {

using ::testing::ElementsAre;
using testing::KernelHome;
using testing::ProcessEnds;
using testing::WaitForLines;

// Not found: ENOENT and ERROR_FILE_NOT_FOUND share the number.
constexpr char kFileNotFound[] = "2";

TEST(KernelSupervision, ReportsTheConfigTestOutcome) {
  KernelHome home;
  home.SetSwitches({"test_exit=0"});
  EXPECT_EQ(CheckMihomoConfig(home.mihomo(), home.config()), RuntimeResult::Success());
  // ElementsAre compares order and count too, so an added or swapped argument fails here.
  EXPECT_THAT(home.Started("started-test", "arg"),
              ElementsAre("-d", home.path().string(), "-t", "-f", home.config().string()));
  // equivalent() compares the folders themselves rather than their spelling, so a path that
  // reaches the home through a link still passes.
  EXPECT_TRUE(std::filesystem::equivalent(home.Started("started-test", "cwd").at(0), home.path()));

  home.SetSwitches({"test_exit=1"});
  EXPECT_EQ(CheckMihomoConfig(home.mihomo(), home.config()),
            RuntimeResult::Failure("mihomo_config_invalid", "Mihomo rejected the generated config.",
                                   "1"));

  EXPECT_EQ(CheckMihomoConfig(home.path() / "absent", home.config()),
            RuntimeResult::Failure("mihomo_config_check_failed",
                                   "Unable to validate Mihomo config.", kFileNotFound));
}

TEST(KernelSupervision, KillsAConfigTestThatHangs) {
  KernelHome home;
  home.SetSwitches({"test_hang=1"});
  EXPECT_EQ(
      CheckMihomoConfig(home.mihomo(), home.config()),
      RuntimeResult::Failure("mihomo_config_check_timeout", "Mihomo config validation timed out."));
  // Reporting the timeout is not enough: the hung child must be gone as well. Its id comes from
  // its own start record, since CheckMihomoConfig does not hand one out.
  EXPECT_TRUE(ProcessEnds(std::stoul(home.Started("started-test", "pid").at(0))));
}

TEST(KernelSupervision, LaunchesWatchesAndStopsTheInstance) {
  KernelHome home;
  home.SetSwitches({"no_listen=1"});
  MihomoProcess process;
  ASSERT_EQ(process.LaunchMihomo(home.mihomo(), home.config()), RuntimeResult::Success());
  EXPECT_TRUE(process.MihomoAlive());
  // The child writes its records in its own time, so reading them straight after the launch could
  // find nothing.
  ASSERT_TRUE(WaitForLines(home.path() / "fake-kernel.pid"));
  const std::uint32_t process_id = process.process_id();
  EXPECT_EQ(home.Started("started-run", "pid").at(0), std::to_string(process_id));
  EXPECT_THAT(home.Started("started-run", "arg"),
              ElementsAre("-d", home.path().string(), "-f", home.config().string()));
  EXPECT_TRUE(std::filesystem::equivalent(home.Started("started-run", "cwd").at(0), home.path()));
  // Taken while the instance runs, because it must still answer after StopMihomo has reset
  // process_id() to 0.
  const ProcessHandle watch = process.Watch();
  // A zero timeout makes this a poll: false means the process is still running.
  EXPECT_FALSE(watch.WaitForExit(std::chrono::milliseconds(0)));

  process.StopMihomo();
  EXPECT_FALSE(process.MihomoAlive());
  EXPECT_EQ(process.process_id(), 0u);
  EXPECT_TRUE(watch.WaitForExit(std::chrono::milliseconds(0))) << "stopping waits for the end";
  process.StopMihomo();  // nothing running: a no-op
  EXPECT_EQ(process.process_id(), 0u);
  EXPECT_FALSE(process.Watch());
}

// An instance that exits at once: kernel_linux_test.cpp. Under Wine a process start alone can
// outlast the start-up grace on a busy machine, so it cannot be shown there reliably.
TEST(KernelSupervision, ReportsAnInstanceThatCannotStartAndKeepsNothing) {
  KernelHome home;
  MihomoProcess process;
  EXPECT_EQ(process.LaunchMihomo(home.path() / "absent", home.config()),
            RuntimeResult::Failure("mihomo_start_failed", "Unable to start Mihomo for Windows VPN.",
                                   kFileNotFound));
  // A failed launch must leave the object as it is before any launch, with no process and id 0.
  EXPECT_FALSE(process.MihomoAlive());
  EXPECT_EQ(process.process_id(), 0u);
}

TEST(KernelSupervision, StoppingEndsWhatTheKernelStarted) {
  KernelHome home;
  home.SetSwitches({"no_listen=1", "spawn_child=1"});
  MihomoProcess process;
  ASSERT_TRUE(process.LaunchMihomo(home.mihomo(), home.config()).ok);
  ASSERT_TRUE(WaitForLines(home.path() / "child.pid"));
  std::ifstream file(home.path() / "child.pid");
  std::uint32_t child = 0;
  file >> child;
  // A failed read leaves 0 here, and the checks below would then ask about a process that nobody
  // recorded.
  ASSERT_NE(child, 0u);
  // Shows the child alive before the stop. Without this, a child that had died by itself would let
  // the last check pass.
  EXPECT_FALSE(ProcessEnds(child, std::chrono::milliseconds(0)));

  process.StopMihomo();
  EXPECT_TRUE(ProcessEnds(child));
}

TEST(ControllerSecret, IsFreshLowerCaseHexEveryTime) {
  const auto first = CreateControllerSecret();
  const auto second = CreateControllerSecret();
  ASSERT_TRUE(first && second);
  // 32 hex digits carry 128 bits. regex_match has to cover the whole string, so a longer secret or
  // an upper-case digit fails.
  const std::regex format("[0-9a-f]{32}");
  EXPECT_TRUE(std::regex_match(*first, format)) << *first;
  EXPECT_TRUE(std::regex_match(*second, format)) << *second;
  EXPECT_NE(*first, *second);
}

}  // namespace
}  // namespace yunfan
