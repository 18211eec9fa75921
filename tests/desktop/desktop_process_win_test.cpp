// The desktop program's process logic under Wine: the real named mutex and events, the real
// watcher process and the real registry of the prefix, around a stand-in for the window.

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "engine/platform/file_journal_storage.h"
#include "engine/platform/handles_win.h"
#include "engine/platform/user_proxy_settings.h"
#include "engine/proxy/proxy_journal_path.h"
#include "engine/proxy/system_proxy_controller.h"
#include "support/scoped_local_app_data_win.h"
#include "support/temporary_directory.h"

namespace yunfan {
namespace {

using testing::ScopedLocalAppData;
using testing::TemporaryDirectory;

// An empty member stands for a value that is absent: SetProxy deletes it, and the comparison then
// tells absent from an empty text.
struct ProxyValues {
  std::optional<std::uint32_t> enable;
  std::optional<std::string> server;
  std::optional<std::string> auto_config;
  friend bool operator==(const ProxyValues&, const ProxyValues&) = default;
};

// The switch is off while both texts are set, so a restore has to bring back the texts and not
// merely turn the proxy off.
const ProxyValues kUserProxy = {0, "proxy.corp:8080", "http://wpad.corp/proxy.pac"};

// DRIVER_PATH is joined to the folder of the test executable, so a relative path does not depend
// on the working directory. An absolute one would replace the folder.
std::wstring DriverPath() {
  std::wstring own(MAX_PATH, L'\0');
  // GetModuleFileNameW returns the length without the terminator, which trims the buffer to the
  // path itself.
  own.resize(::GetModuleFileNameW(nullptr, own.data(), MAX_PATH));
  return (std::filesystem::path(own).parent_path() / DRIVER_PATH).wstring();
}

// A started driver; terminated if still running at the end.
class Driver {
 public:
  // The arguments are appended as they are after the quoted path, so they must bring their own
  // leading space, as in " --recover-proxy". An empty text gives a plain start.
  explicit Driver(const std::wstring& arguments) {
    // A modifiable string, because CreateProcessW may write into the command line it is given.
    std::wstring command_line = L"\"" + DriverPath() + L"\"" + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION started{};
    // A start refused under a loaded Wine once failed a CI run without saying why: try again a
    // few times, and say what Windows answered.
    for (int attempt = 0; attempt < 3 && !process_; ++attempt) {
      if (::CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                           nullptr, &startup, &started)) {
        process_.reset(started.hProcess);
        // The temporary closes the thread handle at once. The process handle is kept for waiting
        // and terminating, and the process id for the names of the driver's events.
        UniqueHandle(started.hThread).reset();
        id_ = started.dwProcessId;
        error_ = 0;
      } else {
        error_ = ::GetLastError();
        std::fprintf(stderr, "starting the driver failed: Windows error %lu\n", error_);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
      }
    }
  }
  ~Driver() {
    if (process_ && !ExitCode(std::chrono::milliseconds(0))) ::TerminateProcess(process_.get(), 9);
  }

  // Empty when the driver never started, is still running after the timeout, or could not be
  // waited for; Error tells the failures from a mere timeout. An ended process stays signalled, so
  // the code can be asked for again.
  std::optional<DWORD> ExitCode(std::chrono::milliseconds timeout) {
    if (!process_) return std::nullopt;
    const DWORD waited = ::WaitForSingleObject(process_.get(), static_cast<DWORD>(timeout.count()));
    if (waited == WAIT_FAILED) error_ = ::GetLastError();
    if (waited != WAIT_OBJECT_0) return std::nullopt;
    DWORD code = 0;
    ::GetExitCodeProcess(process_.get(), &code);
    return code;
  }

  bool WaitUntilConnected() { return WaitForEvent(L"Local\\Yunfan.TestDriver.Ready."); }
  // Opens the event instead of creating it, so this fails until the driver has made it. Call it
  // after WaitUntilConnected: the driver makes both events before it applies the proxy and sets
  // the first one afterwards.
  bool AskToExit() {
    UniqueHandle exit(
        ::OpenEventW(EVENT_MODIFY_STATE, FALSE,
                     (L"Local\\Yunfan.TestDriver.Exit." + std::to_wstring(id_)).c_str()));
    return exit && ::SetEvent(exit.get());
  }
  // Ends the driver without letting it run any cleanup. The kill matrix expects the same code 9
  // from a driver that dies at a fault point.
  void Kill() { ::TerminateProcess(process_.get(), 9); }
  // The system's error when starting or waiting for the driver failed, for failure messages.
  std::string Error() const {
    return error_ == 0 ? "none" : "Windows error " + std::to_string(error_);
  }

 private:
  // The driver creates its events only after its watcher confirmed, so poll for them.
  bool WaitForEvent(const std::wstring& prefix) {
    // Up to 300 rounds of 100 ms, about 30 s, for the event to appear.
    for (int attempt = 0; attempt < 300; ++attempt) {
      UniqueHandle event(::OpenEventW(SYNCHRONIZE, FALSE, (prefix + std::to_wstring(id_)).c_str()));
      // The event's existence is not enough, since the driver makes it before Apply; only its
      // signal says that the proxy is set.
      if (event) return ::WaitForSingleObject(event.get(), 30000) == WAIT_OBJECT_0;
      // Serves as the pause between rounds and ends the loop early when the driver is gone. The
      // test is whether there is a code at all, so an exit code of 0 counts too.
      if (ExitCode(std::chrono::milliseconds(100))) return false;
    }
    return false;
  }

  UniqueHandle process_;
  DWORD id_ = 0;
  DWORD error_ = 0;
};

// Each test starts from kUserProxy in the registry with a temporary folder as its local app data.
// The registry values outlive the process, so TearDown deletes them.
class DesktopProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    local_app_data_.Set(folder_.path());
    ASSERT_TRUE(settings_->WriteProxyEnable(*kUserProxy.enable));
    ASSERT_TRUE(settings_->WriteText(ProxyTextSetting::kProxyServer, *kUserProxy.server));
    ASSERT_TRUE(settings_->WriteText(ProxyTextSetting::kAutoConfigUrl, *kUserProxy.auto_config));
  }
  void TearDown() override {
    settings_->DeleteProxyEnable();
    settings_->DeleteText(ProxyTextSetting::kProxyServer);
    settings_->DeleteText(ProxyTextSetting::kAutoConfigUrl);
  }

  // The three values are read one after another, not as a snapshot. While a watcher is writing, a
  // mix of old and new can show, so callers that wait for a restore poll.
  ProxyValues Proxy() {
    return {settings_->ReadProxyEnable(), settings_->ReadText(ProxyTextSetting::kProxyServer),
            settings_->ReadText(ProxyTextSetting::kAutoConfigUrl)};
  }

  // Makes the registry match the values exactly, deleting what is absent. A failed ASSERT in here
  // returns from this function only, not from the calling test.
  void SetProxy(const ProxyValues& values) {
    ASSERT_TRUE(values.enable ? settings_->WriteProxyEnable(*values.enable)
                              : settings_->DeleteProxyEnable());
    for (const auto& [setting, value] :
         {std::pair{ProxyTextSetting::kProxyServer, values.server},
          std::pair{ProxyTextSetting::kAutoConfigUrl, values.auto_config}}) {
      ASSERT_TRUE(value ? settings_->WriteText(setting, *value) : settings_->DeleteText(setting));
    }
  }

  // True once the proxy is the user's again within 20 s.
  bool ProxyComesBack() {
    for (int attempt = 0; attempt < 200; ++attempt) {
      if (Proxy() == kUserProxy) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  // Declared before local_app_data_, so the folder outlives it: members are destroyed in reverse
  // order.
  TemporaryDirectory folder_;
  ScopedLocalAppData local_app_data_;
  std::unique_ptr<UserProxySettings> settings_ = CreateUserProxySettings();
};

TEST_F(DesktopProcess, WatcherRestoresTheProxyOfAKilledInstanceAndOthersKeepOut) {
  Driver running(L"");
  ASSERT_TRUE(running.WaitUntilConnected());
  const ProxyValues applied = Proxy();
  ASSERT_EQ(applied.enable, 1u);
  ASSERT_TRUE(std::filesystem::exists(ProxyJournalPath()));
  // The driver writes no such file itself. The test plants one beside the journal to see that
  // recovery removes it too.
  const auto config = ProxyJournalPath().parent_path() / "mihomo.yaml";
  std::ofstream(config) << "left over";

  Driver recover(L" --recover-proxy");
  EXPECT_EQ(recover.ExitCode(std::chrono::seconds(20)), 1u) << "the running instance owns it";
  EXPECT_EQ(Proxy(), applied);
  // A plain second start is no error and ends with 0, while the recovery run above has to report 1
  // because it could not take over.
  Driver second(L"");
  EXPECT_EQ(second.ExitCode(std::chrono::seconds(20)), 0u);
  EXPECT_EQ(running.ExitCode(std::chrono::milliseconds(0)), std::nullopt);

  running.Kill();
  EXPECT_TRUE(ProxyComesBack());
  EXPECT_FALSE(std::filesystem::exists(ProxyJournalPath()));
  EXPECT_FALSE(std::filesystem::exists(config));
}

TEST_F(DesktopProcess, NormalExitLeavesTheWatcherNothingToRestore) {
  Driver running(L"");
  ASSERT_TRUE(running.WaitUntilConnected());
  ASSERT_TRUE(running.AskToExit());
  EXPECT_EQ(running.ExitCode(std::chrono::seconds(20)), 0u);
  EXPECT_EQ(Proxy(), kUserProxy);
  EXPECT_FALSE(std::filesystem::exists(ProxyJournalPath()));

  // The mutex is free again: the watcher took it, found nothing and went.
  Driver recover(L" --recover-proxy");
  EXPECT_EQ(recover.ExitCode(std::chrono::seconds(20)), 0u);
}

TEST_F(DesktopProcess, RecoverProxyRestoresFromTheJournalAndSucceedsWithoutOne) {
  {
    // Apply without Restore, in the test's own process, leaves the changed settings and the
    // journal as a crashed run would.
    FileJournalStorage journal(ProxyJournalPath());
    SystemProxyController proxy(*settings_, journal);
    ASSERT_TRUE(proxy.Apply(17997).ok);
  }
  // Leaving the scope must not have restored anything, or the recovery run below would have
  // nothing to prove.
  ASSERT_NE(Proxy(), kUserProxy);
  Driver with_journal(L" --recover-proxy");
  EXPECT_EQ(with_journal.ExitCode(std::chrono::seconds(20)), 0u);
  EXPECT_EQ(Proxy(), kUserProxy);
  EXPECT_FALSE(std::filesystem::exists(ProxyJournalPath()));

  Driver without_journal(L" --recover-proxy");
  EXPECT_EQ(without_journal.ExitCode(std::chrono::seconds(20)), 0u);
  EXPECT_EQ(Proxy(), kUserProxy);
}

TEST_F(DesktopProcess, WatcherRefusesAParentItCannotVouchFor) {
  const std::wstring own = std::to_wstring(::GetCurrentProcessId());
  FILETIME created{}, exited{}, kernel{}, user{};
  ASSERT_TRUE(::GetProcessTimes(::GetCurrentProcess(), &created, &exited, &kernel, &user));
  // Joins the two 32-bit halves of the FILETIME into one number. The cast comes before the shift,
  // which would otherwise not fit: a high part of 1 and a low part of 5 give 4294967301.
  const std::wstring own_time = std::to_wstring(
      (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime);
  // The first four rows are malformed: a number is missing, the process id has a minus sign, or it
  // is 0. The last one names a live process but a wrong start time.
  const std::wstring cases[] = {
      L" --watch-parent",
      L" --watch-parent " + own,
      L" --watch-parent -" + own + L" " + own_time,
      L" --watch-parent 0 5",
      // Well formed, but the test is another executable than the watcher.
      L" --watch-parent " + own + L" " + own_time,
      L" --watch-parent " + own + L" 5",
  };
  for (const auto& arguments : cases) {
    SCOPED_TRACE(std::string(arguments.begin(), arguments.end()));
    Driver watcher(arguments);
    EXPECT_EQ(watcher.ExitCode(std::chrono::seconds(20)), 1u) << watcher.Error();
  }
  EXPECT_EQ(Proxy(), kUserProxy);
}

// The registry form of the kill matrix: the driver dies at each of the proxy controller's fault
// points (test builds), in its connect's Apply or its exit's Restore, or is killed while
// connected; the real watcher must bring back the exact registry values and remove the journal.
// Wine carries no kernel, probe or window, so the engine steps before Apply are Linux's alone.
TEST_F(DesktopProcess, KillMatrixInTheRegistry) {
  // Says how the driver meets its end: by itself before it reports ready, by itself after being
  // asked to exit, or by Kill while connected.
  enum class Reach { kInApply, kInRestore, kIdleConnected };
  struct Point {
    const char* name;
    Reach reach;
    const wchar_t* fault;
  };
  // An empty fault name means that no fault point is set. With two sets of starting values these
  // six points give twelve runs, and the user's change adds one idle run for each set, fourteen in
  // all.
  const Point points[] = {
      {"before the journal", Reach::kInApply, L"proxy-apply-before-journal"},
      {"after the journal, before the settings", Reach::kInApply, L"proxy-apply-after-journal"},
      {"apply: enable value written", Reach::kInApply, L"proxy-apply-between-keys"},
      {"after the settings", Reach::kInApply, L"proxy-apply-after-settings"},
      {"idle connected", Reach::kIdleConnected, L""},
      {"restore: all but the enable value", Reach::kInRestore, L"proxy-restore-between-keys"},
  };
  struct Start {
    const char* name;
    ProxyValues values;
  };
  const Start starts[] = {
      {"user PAC URL", kUserProxy},
      {"user manual", {1, "proxy.corp:3128", std::nullopt}},
  };
  // What the user switches to while connected. It differs from both starting sets, so a watcher
  // that put the old values back would be noticed.
  const ProxyValues user_change = {1, "elsewhere.corp:3128", std::nullopt};
  for (const Start& start : starts) {
    for (const Point& point : points) {
      for (const bool user_changes : {false, true}) {
        // Only the idle driver waits while the test edits the settings; at the other points it
        // dies by itself.
        if (user_changes && point.reach != Reach::kIdleConnected) continue;
        SCOPED_TRACE(std::string(point.name) + " / " + start.name +
                     (user_changes ? " / user changed it" : ""));
        SetProxy(start.values);
        ProxyValues expected = start.values;
        ::SetEnvironmentVariableW(L"YUNFAN_FAULT_POINT", *point.fault ? point.fault : nullptr);
        // A process gets its copy of the environment as it starts, so the fault point is set just
        // before this line and cleared right after. The recovery run further down then starts
        // without it.
        Driver driver(L"");
        ::SetEnvironmentVariableW(L"YUNFAN_FAULT_POINT", nullptr);
        if (point.reach != Reach::kInApply) {
          ASSERT_TRUE(driver.WaitUntilConnected());
          if (user_changes) {
            // From here on the user's own choice is what must survive, not the values from before
            // the connect.
            SetProxy(user_change);
            expected = user_change;
          }
          if (point.reach == Reach::kInRestore) {
            ASSERT_TRUE(driver.AskToExit());
          } else {
            driver.Kill();
          }
        }
        // Both Kill and a fault point end the driver with 9. Any other code means that it got past
        // the point or failed before it.
        ASSERT_EQ(driver.ExitCode(std::chrono::seconds(20)), 9u)
            << "the point was not reached; " << driver.Error();
        const auto died = std::chrono::steady_clock::now();
        bool restored = false;
        while (!restored && std::chrono::steady_clock::now() - died < std::chrono::seconds(20)) {
          // The settings and the journal are separate things to put right, so both must hold in
          // the same look. The 5 ms pause keeps the printed time fine-grained.
          restored = Proxy() == expected && !std::filesystem::exists(ProxyJournalPath());
          if (!restored) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        const double took =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - died)
                .count();
        EXPECT_TRUE(restored);
        std::printf("[ matrix   ] %-40s %-12s %-16s restored in %7.1f ms\n", point.name, start.name,
                    user_changes ? "user changed it" : "", took);
        std::fflush(stdout);
        // The watcher is done with the mutex: a recovery run gets it and finds nothing to do.
        Driver recover(L" --recover-proxy");
        EXPECT_EQ(recover.ExitCode(std::chrono::seconds(20)), 0u);
        EXPECT_EQ(Proxy(), expected);
      }
    }
  }
}

}  // namespace
}  // namespace yunfan
