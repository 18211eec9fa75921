#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "engine/kernel/mihomo_process.h"
#include "engine/platform/handles_win.h"
#include "support/runtime_result_printer.h"
#include "support/temporary_directory.h"

namespace yunfan {
namespace {

using testing::TemporaryDirectory;

constexpr wchar_t kSupervisorHomeVariable[] = L"YUNFAN_SUPERVISOR_HOME";

std::vector<std::string> ReadLines(const std::filesystem::path& path) {
  std::ifstream file(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  return lines;
}

// Waits (bounded) until `path` holds at least `count` complete lines.
bool WaitForLines(const std::filesystem::path& path, std::size_t count) {
  for (int i = 0; i < 1000; ++i) {
    if (ReadLines(path).size() >= count) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// True once the process ends (waits up to 5 s).
bool ProcessEnds(DWORD process_id) {
  const UniqueHandle process(::OpenProcess(SYNCHRONIZE, FALSE, process_id));
  return !process || ::WaitForSingleObject(process.get(), 5000) == WAIT_OBJECT_0;
}

std::string Quoted(const std::filesystem::path& path) {
  return "\"" + path.string() + "\"";
}

class KernelSupervision : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::copy_file(KERNEL_STUB_PATH, mihomo()); }

  void SetMode(const char* file, const std::string& mode) {
    std::ofstream(home_.path() / file) << mode << '\n';
  }

  std::filesystem::path mihomo() const { return home_.path() / "mihomo.exe"; }
  std::filesystem::path config() const { return home_.path() / "runtime" / "mihomo.yaml"; }

  TemporaryDirectory home_;
};

TEST_F(KernelSupervision, ReportsTheConfigTestOutcome) {
  EXPECT_EQ(CheckMihomoConfig(mihomo(), config()), RuntimeResult::Success());
  const auto lines = ReadLines(home_.path() / "started-test");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0],
            Quoted(mihomo()) + " -d " + Quoted(home_.path()) + " -t -f " + Quoted(config()));
  EXPECT_EQ(std::filesystem::path(lines[2]), home_.path());

  SetMode("stub-test", "exit 1");
  EXPECT_EQ(CheckMihomoConfig(mihomo(), config()),
            RuntimeResult::Failure("mihomo_config_invalid", "Mihomo rejected the generated config.",
                                   "1"));
  SetMode("stub-test", "exit 4294967295");
  EXPECT_EQ(CheckMihomoConfig(mihomo(), config()).details, "4294967295");

  EXPECT_EQ(
      CheckMihomoConfig(home_.path() / "absent.exe", config()),
      RuntimeResult::Failure("mihomo_config_check_failed", "Unable to validate Mihomo config.",
                             std::to_string(ERROR_FILE_NOT_FOUND)));
}

TEST_F(KernelSupervision, KillsAConfigTestThatHangs) {
  SetMode("stub-test", "hang");
  EXPECT_EQ(
      CheckMihomoConfig(mihomo(), config()),
      RuntimeResult::Failure("mihomo_config_check_timeout", "Mihomo config validation timed out."));
  const auto lines = ReadLines(home_.path() / "started-test");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(ProcessEnds(std::stoul(lines[1])));
}

TEST_F(KernelSupervision, RunsTheInstanceInAKillOnCloseJobAndStopsIt) {
  MihomoProcess process;
  ASSERT_EQ(process.Launch(mihomo(), config()), RuntimeResult::Success());
  EXPECT_TRUE(process.Alive());
  ASSERT_TRUE(WaitForLines(home_.path() / "started-run", 3));
  const auto lines = ReadLines(home_.path() / "started-run");
  EXPECT_EQ(lines[0], Quoted(mihomo()) + " -d " + Quoted(home_.path()) + " -f " + Quoted(config()));
  EXPECT_EQ(lines[1], std::to_string(process.process_id()));
  EXPECT_EQ(std::filesystem::path(lines[2]), home_.path());

  const DWORD process_id = process.process_id();
  const UniqueHandle instance(
      ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, process_id));
  ASSERT_TRUE(instance);
  BOOL in_job = FALSE;
  ASSERT_TRUE(::IsProcessInJob(instance.get(), nullptr, &in_job));
  EXPECT_TRUE(in_job);

  process.Stop();
  EXPECT_FALSE(process.Alive());
  EXPECT_EQ(process.process_id(), 0u);
  EXPECT_EQ(::WaitForSingleObject(instance.get(), 0), WAIT_OBJECT_0);
  process.Stop();  // nothing running: a no-op
  EXPECT_EQ(process.process_id(), 0u);
}

TEST_F(KernelSupervision, ReportsAnInstanceThatExitsAtOnceAndKeepsNothing) {
  SetMode("stub-run", "exit 3");
  MihomoProcess process;
  EXPECT_EQ(
      process.Launch(mihomo(), config()),
      RuntimeResult::Failure("mihomo_exited", "Mihomo exited immediately after startup.", "3"));
  EXPECT_FALSE(process.Alive());
  EXPECT_EQ(process.process_id(), 0u);

  EXPECT_EQ(process.Launch(home_.path() / "absent.exe", config()),
            RuntimeResult::Failure("mihomo_start_failed", "Unable to start Mihomo for Windows VPN.",
                                   std::to_string(ERROR_FILE_NOT_FOUND)));
  EXPECT_FALSE(process.Alive());
  EXPECT_EQ(process.process_id(), 0u);
}

// Acts as the supervising process of the next test when started by it; skipped otherwise.
TEST(KernelSupervisorHelper, LaunchesAndWaitsToBeKilled) {
  std::array<wchar_t, MAX_PATH> home{};
  if (::GetEnvironmentVariableW(kSupervisorHomeVariable, home.data(), MAX_PATH) == 0) {
    GTEST_SKIP() << "runs only as the child of KillsTheKernelWithItsOwner";
  }
  const std::filesystem::path directory(home.data());
  MihomoProcess process;
  ASSERT_TRUE(process.Launch(directory / "mihomo.exe", directory / "mihomo.yaml").ok);
  std::ofstream(directory / "kernel.pid") << process.process_id() << '\n';
  ::Sleep(30000);
}

TEST_F(KernelSupervision, KillsTheKernelWhenItsOwnerDies) {
  std::array<wchar_t, MAX_PATH> self{};
  ASSERT_GT(::GetModuleFileNameW(nullptr, self.data(), MAX_PATH), 0u);
  std::wstring command_line =
      L"\"" + std::wstring(self.data()) +
      L"\" --gtest_filter=KernelSupervisorHelper.LaunchesAndWaitsToBeKilled";
  ASSERT_TRUE(::SetEnvironmentVariableW(kSupervisorHomeVariable, home_.path().c_str()));
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION information{};
  const BOOL created = ::CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE, 0,
                                        nullptr, nullptr, &startup, &information);
  ::SetEnvironmentVariableW(kSupervisorHomeVariable, nullptr);
  ASSERT_TRUE(created);
  const UniqueHandle supervisor(information.hProcess);
  const UniqueHandle supervisor_thread(information.hThread);

  const bool launched = WaitForLines(home_.path() / "kernel.pid", 1);
  const auto kernel_id = launched ? std::stoul(ReadLines(home_.path() / "kernel.pid")[0]) : 0;
  const UniqueHandle kernel(::OpenProcess(SYNCHRONIZE, FALSE, kernel_id));
  ::TerminateProcess(supervisor.get(), 1);
  ::WaitForSingleObject(supervisor.get(), 5000);
  ASSERT_TRUE(launched);
  ASSERT_TRUE(kernel);

  EXPECT_EQ(::WaitForSingleObject(kernel.get(), 5000), WAIT_OBJECT_0);
}

}  // namespace
}  // namespace yunfan
