#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "engine/kernel/mihomo_process.h"
#include "support/runtime_result_printer.h"
#include "support/temporary_directory.h"

namespace yunfan {
namespace {

using ::testing::ElementsAre;
using ::testing::IsSubsetOf;
using testing::TemporaryDirectory;

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream file(path);
  std::stringstream contents;
  contents << file.rdbuf();
  return contents.str();
}

// Waits (bounded) until `path` exists and has a complete line.
bool WaitForLine(const std::filesystem::path& path) {
  for (int i = 0; i < 300; ++i) {
    const auto text = ReadFile(path);
    if (!text.empty() && text.back() == '\n') return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// True once `pid` is gone or a zombie awaiting its reaper (waits up to 3 s).
bool ProcessEnds(pid_t pid) {
  for (int i = 0; i < 300; ++i) {
    const auto stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    if (stat.empty() || stat.find(") Z ") != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

class KernelSupervision : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::copy_file(KERNEL_STUB_PATH, home_.path() / "mihomo"); }

  void SetMode(const char* file, const std::string& mode) {
    std::ofstream(home_.path() / file) << mode << '\n';
  }

  std::vector<std::string> StartLines(const char* file) {
    std::vector<std::string> lines;
    std::istringstream stream(ReadFile(home_.path() / file));
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
  }

  std::filesystem::path mihomo() const { return home_.path() / "mihomo"; }
  std::filesystem::path config() const { return home_.path() / "runtime" / "mihomo.yaml"; }

  TemporaryDirectory home_;
};

TEST_F(KernelSupervision, ReportsTheConfigTestOutcome) {
  EXPECT_EQ(CheckMihomoConfig(mihomo(), config()), RuntimeResult::Success());
  const auto lines = StartLines("started-test");
  ASSERT_GE(lines.size(), 6u);
  EXPECT_THAT(std::vector(lines.begin(), lines.begin() + 6),
              ElementsAre("-d", home_.path().string(), "-t", "-f", config().string(),
                          "cwd " + home_.path().string()));

  SetMode("stub-test", "exit 1");
  EXPECT_EQ(CheckMihomoConfig(mihomo(), config()),
            RuntimeResult::Failure("mihomo_config_invalid", "Mihomo rejected the generated config.",
                                   "1"));

  EXPECT_EQ(CheckMihomoConfig(home_.path() / "absent", config()),
            RuntimeResult::Failure("mihomo_config_check_failed",
                                   "Unable to validate Mihomo config.", std::to_string(ENOENT)));
}

TEST_F(KernelSupervision, KillsAConfigTestThatHangs) {
  SetMode("stub-test", "hang");
  EXPECT_EQ(
      CheckMihomoConfig(mihomo(), config()),
      RuntimeResult::Failure("mihomo_config_check_timeout", "Mihomo config validation timed out."));
}

TEST_F(KernelSupervision, StartsStopsAndLeaksNoDescriptor) {
  MihomoProcess process;
  ASSERT_EQ(process.Launch(mihomo(), config()), RuntimeResult::Success());
  EXPECT_TRUE(process.Alive());
  const auto pid = static_cast<pid_t>(process.process_id());
  ASSERT_GT(pid, 0);

  ASSERT_TRUE(WaitForLine(home_.path() / "started-run"));
  const auto lines = StartLines("started-run");
  EXPECT_THAT(std::vector(lines.begin(), lines.begin() + 4),
              ElementsAre("-d", home_.path().string(), "-f", config().string()));
  std::vector<std::string> descriptors;
  for (const auto& line : lines) {
    if (line.rfind("fd ", 0) == 0) descriptors.push_back(line.substr(3));
  }
  // 0-2 are /dev/null; 3 is the stub's own listing of /proc/self/fd.
  EXPECT_THAT(descriptors, IsSubsetOf({"0", "1", "2", "3"}));

  process.Stop();
  EXPECT_FALSE(process.Alive());
  EXPECT_EQ(process.process_id(), 0u);
  EXPECT_TRUE(ProcessEnds(pid));
  process.Stop();  // nothing running: a no-op
  EXPECT_EQ(process.process_id(), 0u);
}

TEST_F(KernelSupervision, ReportsAnInstanceThatExitsAtOnce) {
  SetMode("stub-run", "exit 3");
  MihomoProcess process;
  EXPECT_EQ(
      process.Launch(mihomo(), config()),
      RuntimeResult::Failure("mihomo_exited", "Mihomo exited immediately after startup.", "3"));
  EXPECT_FALSE(process.Alive());
  EXPECT_EQ(process.process_id(), 0u);

  EXPECT_EQ(process.Launch(home_.path() / "absent", config()).code, "mihomo_start_failed");
  EXPECT_EQ(process.process_id(), 0u);
}

TEST_F(KernelSupervision, StoppingKillsTheWholeProcessGroup) {
  SetMode("stub-run", "group");
  MihomoProcess process;
  ASSERT_TRUE(process.Launch(mihomo(), config()).ok);
  ASSERT_TRUE(WaitForLine(home_.path() / "grandchild.pid"));
  const pid_t grandchild = std::stoi(ReadFile(home_.path() / "grandchild.pid"));

  process.Stop();
  EXPECT_TRUE(ProcessEnds(grandchild));
}

// Acts as the supervising process of the next test when started by it; skipped otherwise.
TEST(KernelSupervisorHelper, LaunchesAndWaitsToBeKilled) {
  const char* home = std::getenv("YUNFAN_SUPERVISOR_HOME");
  if (home == nullptr) GTEST_SKIP() << "runs only as the child of KillsTheKernelWithItsOwner";
  MihomoProcess process;
  ASSERT_TRUE(process.Launch(std::filesystem::path(home) / "mihomo", "mihomo.yaml").ok);
  std::ofstream(std::filesystem::path(home) / "kernel.pid") << process.process_id() << '\n';
  std::this_thread::sleep_for(std::chrono::seconds(30));
}

TEST_F(KernelSupervision, KillsTheKernelWithItsOwner) {
  const pid_t supervisor = ::fork();
  ASSERT_GE(supervisor, 0);
  if (supervisor == 0) {
    ::setenv("YUNFAN_SUPERVISOR_HOME", home_.path().c_str(), 1);
    ::execl("/proc/self/exe", "engine_tests",
            "--gtest_filter=KernelSupervisorHelper.LaunchesAndWaitsToBeKilled",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  const bool launched = WaitForLine(home_.path() / "kernel.pid");
  ::kill(supervisor, SIGKILL);
  ::waitpid(supervisor, nullptr, 0);
  ASSERT_TRUE(launched);

  EXPECT_TRUE(ProcessEnds(std::stoi(ReadFile(home_.path() / "kernel.pid"))));
}

}  // namespace
}  // namespace yunfan
