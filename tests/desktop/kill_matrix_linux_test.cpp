// The user's proxy survives every kill: the real yunfan_client (its test-hooked twin) dies by
// SIGKILL at each step of a connect and a disconnect, reached deterministically through the
// engine's fault points (test builds only) or by holding the party it waits on (the stand-in
// kernel testing its config or not listening, the probe host). Then its real watcher must put
// the user's exact settings back within a second, remove the journal and the kernel's config, and
// no kernel may be left; with the watcher killed too (a power cut), the next start must restore
// before it shows anything. Prints "point -> restored in ms" for each row.

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <thread>

#include "desktop/desktop_fixture_linux.h"
#include "desktop/program_process_linux.h"
#include "engine/platform/process_handle.h"
#include "support/scoped_environment_linux.h"

namespace yunfan {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;
using testing::ProgramProcess;
using testing::ProxyValues;

// How the program is brought to its point.
enum class Reach {
  kFaultInConnect,     // the named point kills it during the connect
  kFaultInDisconnect,  // connected first, then the named point kills it during the disconnect
  kKernelTestsConfig,  // killed while the stand-in kernel hangs in "-t"
  kListenerWait,       // killed while the stand-in kernel runs without listening
  kProbe,              // killed while the probe host holds the exit probe
  kIdleConnected,      // killed while connected and idle
};

struct Point {
  const char* name;
  Reach reach;
  const char* fault = "";  // YUNFAN_FAULT_POINT for the program
};

const Point kPoints[] = {
    {"kernel tests its config", Reach::kKernelTestsConfig},
    {"waiting for the listener", Reach::kListenerWait},
    {"during the exit probe", Reach::kProbe},
    {"before the journal", Reach::kFaultInConnect, "proxy-apply-before-journal"},
    {"after the journal, before the settings", Reach::kFaultInConnect, "proxy-apply-after-journal"},
    {"apply: enable value written", Reach::kFaultInConnect, "proxy-apply-between-keys"},
    {"apply: half the server written", Reach::kFaultInConnect, "proxy-server-half-written"},
    {"apply: GNOME's written, KDE's not", Reach::kFaultInConnect, "proxy-apply-before-plasma"},
    {"after the settings", Reach::kFaultInConnect, "proxy-apply-after-settings"},
    {"right after connected", Reach::kFaultInConnect, "engine-connected"},
    {"idle connected", Reach::kIdleConnected},
    // The first pass of the disconnect points is the one that opens the connect.
    {"disconnect: before the restore", Reach::kFaultInDisconnect,
     "engine-disconnect-before-restore@2"},
    {"restore: half the server written", Reach::kFaultInDisconnect, "proxy-server-half-written@2"},
    {"restore: KDE's back, GNOME's not", Reach::kFaultInDisconnect, "proxy-restore-after-plasma"},
    {"restore: all but the enable value", Reach::kFaultInDisconnect, "proxy-restore-between-keys"},
    {"disconnect: after the restore", Reach::kFaultInDisconnect,
     "engine-disconnect-after-restore@2"},
};

// The desktop session: on Plasma, KDE's settings change beside GNOME's; elsewhere the user's
// kioslaverc must not change at all.
enum class Session { kGnome, kPlasma };

struct StartState {
  const char* name;
  ProxyValues values;
  // What the user sets while connected in the rows that test a change of theirs: absent
  // entries are left as they are.
  ProxyValues change;
  std::string kioslaverc;
  std::string kioslaverc_change;
};

const StartState kStartStates[] = {
    {"user PAC URL",
     testing::kUserProxy,
     {.enable = 1, .server = "http=elsewhere.corp:3128", .auto_config = std::nullopt},
     "[Cache]\nCacheSize=5120\n\n[Proxy Settings]\n# by hand\n"
     "Proxy Config Script=http://wpad.corp/proxy.pac\nProxyType=2\n",
     "[Proxy Settings]\nProxyType=0\n"},
    {"user manual",
     {.enable = 1,
      .server = "http=proxy.corp:3128;https=proxy.corp:3129",
      .auto_config = std::nullopt},
     {.enable = 0, .server = std::nullopt, .auto_config = std::nullopt},
     "[Proxy Settings]\nNoProxyFor=.corp,10.0.0.0/8\nNoProxyFor[de]=lokal\nProxyType=1\n"
     "httpProxy=http://proxy.corp 3128\nhttpsProxy=http://proxy.corp 3129\n",
     "[Proxy Settings]\nProxyType=1\nhttpProxy=http://elsewhere.corp 3128\n"},
};

double MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

class KillMatrix : public testing::DesktopFixture {
 protected:
  struct Row {
    const Point& point;
    const StartState& start;
    bool user_changes = false;
    bool power_cut = false;
    Session session = Session::kPlasma;
  };

  static std::filesystem::path kioslaverc() { return home() / "config" / "kioslaverc"; }

  static void WriteKioslaverc(const std::string& text) {
    std::ofstream(kioslaverc(), std::ios::binary) << text;
  }

  static std::string ReadKioslaverc() {
    std::ifstream in(kioslaverc(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // Starts the test-hooked program in the row's session.
  static ProgramProcess* StartProgram(std::optional<ProgramProcess>& program, const Row& row,
                                      const char* fault) {
    testing::ScopedEnvironment environment;
    environment.Set("XDG_CURRENT_DESKTOP", row.session == Session::kPlasma ? "KDE" : "GNOME");
    if (*fault != '\0') environment.Set("YUNFAN_FAULT_POINT", fault);
    return &program.emplace(TEST_HOST_PATH, std::vector<std::string>{});
  }

  // Writes the values as the user would, from a fresh process, and returns what that process
  // then reads; "keep" leaves a value as it is.
  static ProxyValues SetProxy(const ProxyValues& values, bool keep_absent) {
    const auto word = [&](const std::optional<std::string>& value) {
      return value ? *value : keep_absent ? "keep" : "absent";
    };
    const std::optional<std::string> enable =
        values.enable ? std::optional(std::to_string(*values.enable)) : std::nullopt;
    ProgramProcess writer(PROXY_READER_PATH,
                          {word(enable), word(values.server), word(values.auto_config)});
    const auto next = [&]() -> std::optional<std::string> {
      auto line = writer.ReadLine(seconds(10));
      return line == "absent" ? std::nullopt : line;
    };
    ProxyValues read;
    if (const auto value = next()) read.enable = static_cast<std::uint32_t>(std::stoul(*value));
    read.server = next();
    read.auto_config = next();
    EXPECT_EQ(writer.WaitForExit(seconds(10)), 0);
    return read;
  }

  std::vector<pid_t> KernelProcesses() const {
    std::vector<pid_t> found;
    const auto kernel = kernel_home() / "mihomo";
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      const std::string name = entry.path().filename();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::error_code error;
      if (std::filesystem::read_symlink(entry.path() / "exe", error) == kernel) {
        found.push_back(std::stoi(name));
      }
    }
    return found;
  }

  static bool WaitForFile(const std::filesystem::path& file, milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!std::filesystem::exists(file)) {
      if (Clock::now() >= deadline) return false;
      std::this_thread::sleep_for(milliseconds(2));
    }
    return true;
  }

  static std::string NextJournalReport(ProgramProcess& program) {
    while (const auto line = program.ReadLine(seconds(20))) {
      if (line->rfind("journal ", 0) == 0) return *line;
    }
    return "no report";
  }

  // Brings a fresh program to the row's point and lets it die there. Returns the time of death
  // as this process saw it, or nothing (with a failure recorded) when the point was not reached.
  std::optional<Clock::time_point> KillAtPoint(const Row& row, ProgramProcess& program,
                                               ProxyValues& expected) {
    const Reach reach = row.point.reach;
    program.Send("connect");
    switch (reach) {
      case Reach::kKernelTestsConfig:
        if (!WaitForFile(kernel_home() / "started-test", seconds(20))) return std::nullopt;
        program.Kill();
        break;
      case Reach::kListenerWait:
        if (!WaitForFile(kernel_home() / "fake-kernel.pid", seconds(20))) return std::nullopt;
        program.Kill();
        break;
      case Reach::kProbe:
        if (!probe_host_.WaitForHeldRequest(seconds(20))) return std::nullopt;
        program.Kill();
        break;
      case Reach::kFaultInConnect:
        break;
      case Reach::kIdleConnected:
      case Reach::kFaultInDisconnect:
        if (!program.WaitForLine("reply connectReality ok", seconds(30))) return std::nullopt;
        if (row.user_changes) {
          expected = SetProxy(row.start.change, true);
          WriteKioslaverc(row.start.kioslaverc_change);
        }
        if (reach == Reach::kFaultInDisconnect) {
          program.Send("disconnect");
        } else {
          program.Send("tooltip");
          if (!program.WaitForLine("tooltip Yunfan - 已连接", seconds(10))) return std::nullopt;
          program.Kill();
        }
        break;
    }
    // A fault point's own kill ends it; the reports before tell nothing more.
    if (program.WaitForExit(seconds(30)) != 128 + SIGKILL) return std::nullopt;
    return Clock::now();
  }

  void RunRow(const Row& row) {
    const std::string title = std::string(row.point.name) + " / " + row.start.name +
                              (row.session == Session::kPlasma ? " / Plasma" : " / GNOME") +
                              (row.user_changes ? " / user changed it" : "") +
                              (row.power_cut ? " / power cut" : "");
    SCOPED_TRACE(title);
    ProxyValues expected = SetProxy(row.start.values, false);
    ASSERT_EQ(expected, row.start.values);
    WriteKioslaverc(row.start.kioslaverc);
    for (const char* left : {"started-test", "fake-kernel.pid"}) {
      std::filesystem::remove(kernel_home() / left);
    }
    SetKernelSwitches(row.point.reach == Reach::kKernelTestsConfig ? "test_hang=1\n"
                      : row.point.reach == Reach::kListenerWait    ? "no_listen=1\n"
                                                                   : "");
    if (row.point.reach == Reach::kProbe) probe_host_.Hold();

    std::optional<ProgramProcess> program;
    StartProgram(program, row, row.point.fault);
    ASSERT_EQ(NextJournalReport(*program), "journal absent");
    ASSERT_TRUE(program->WaitForLine("shown", seconds(20)));
    const auto watcher = testing::FindWatcherOf(program->pid());
    ASSERT_TRUE(watcher);
    const ProcessHandle watcher_end = ProcessHandle::Open(static_cast<std::uint32_t>(*watcher));
    ASSERT_TRUE(watcher_end);
    if (row.power_cut) {
      ::kill(*watcher, SIGKILL);
      ASSERT_TRUE(watcher_end.WaitForExit(seconds(10)));
    }

    const auto died = KillAtPoint(row, *program, expected);
    probe_host_.Release();
    ASSERT_TRUE(died) << "the point was not reached";

    double restored_ms = 0;
    std::optional<ProgramProcess> next;
    if (row.power_cut) {
      // Nobody restored: the next start must, before it shows anything.
      const auto started = Clock::now();
      StartProgram(next, row, "");
      EXPECT_EQ(NextJournalReport(*next), "journal absent");
      restored_ms = MillisecondsSince(started);
      EXPECT_TRUE(next->WaitForLine("shown", seconds(20)));
    } else {
      EXPECT_TRUE(watcher_end.WaitForExit(seconds(10))) << "the watcher did not end";
      restored_ms = MillisecondsSince(*died);
      EXPECT_LT(restored_ms, 1000);
    }
    EXPECT_EQ(Proxy(), expected);
    // KDE's keys are the user's again (or the change they made), and every other byte with them.
    EXPECT_EQ(ReadKioslaverc(), row.user_changes && row.session == Session::kPlasma
                                    ? row.start.kioslaverc_change
                                    : row.start.kioslaverc);
    EXPECT_FALSE(std::filesystem::exists(ProxyJournalPath()));
    // Only the watcher and a disconnect remove the kernel's config; after a power cut the next
    // start restores the proxy and leaves the config for the next connect to replace.
    if (!row.power_cut) {
      EXPECT_FALSE(std::filesystem::exists(runtime_folder() / "mihomo.yaml"));
    }
    // The kernel dies with the program; give the system the rest of the second to show it.
    while (!KernelProcesses().empty() && MillisecondsSince(*died) < 1000) {
      std::this_thread::sleep_for(milliseconds(5));
    }
    EXPECT_EQ(KernelProcesses(), std::vector<pid_t>{}) << "a kernel outlived the program";
    std::printf("[ matrix   ] %-40s %-6s %-12s %-18s %s %6.1f ms\n", row.point.name,
                row.session == Session::kPlasma ? "Plasma" : "GNOME", row.start.name,
                row.user_changes ? "user changed it"
                : row.power_cut  ? "power cut"
                                 : "",
                row.power_cut ? "restored at next start in" : "restored in", restored_ms);
    std::fflush(stdout);

    if (next) {
      const auto next_watcher = testing::FindWatcherOf(next->pid());
      next->Kill();
      next->WaitForExit(seconds(10));
      if (next_watcher) {
        EXPECT_TRUE(testing::ProcessEnds(*next_watcher, seconds(10)));
      }
    }
  }

  static const Point& PointNamed(const std::string& name) {
    for (const Point& point : kPoints) {
      if (point.name == name) return point;
    }
    throw std::invalid_argument(name);
  }
};

// One test per session and start state, each within the per-test time limit on a busy machine.
TEST_F(KillMatrix, OnPlasmaTheWatcherRestoresTheUsersExactPacSettingsAtEveryPoint) {
  for (const Point& point : kPoints) RunRow({.point = point, .start = kStartStates[0]});
}

TEST_F(KillMatrix, OnPlasmaTheWatcherRestoresTheUsersExactManualSettingsAtEveryPoint) {
  for (const Point& point : kPoints) RunRow({.point = point, .start = kStartStates[1]});
}

TEST_F(KillMatrix, OutsidePlasmaTheWatcherRestoresGnomesPacSettingsAndLeavesKdesAlone) {
  for (const Point& point : kPoints) {
    RunRow({.point = point, .start = kStartStates[0], .session = Session::kGnome});
  }
}

TEST_F(KillMatrix, OutsidePlasmaTheWatcherRestoresGnomesManualSettingsAndLeavesKdesAlone) {
  for (const Point& point : kPoints) {
    RunRow({.point = point, .start = kStartStates[1], .session = Session::kGnome});
  }
}

TEST_F(KillMatrix, TheUsersOwnChangeWhileConnectedIsNeverOverwritten) {
  for (const StartState& start : kStartStates) {
    for (const char* point : {"idle connected", "disconnect: before the restore"}) {
      RunRow({.point = PointNamed(point), .start = start, .user_changes = true});
    }
  }
}

TEST_F(KillMatrix, AfterAPowerCutTheNextStartRestoresBeforeShowingAnything) {
  for (const StartState& start : kStartStates) {
    for (const char* point : {"apply: half the server written", "idle connected",
                              "restore: all but the enable value"}) {
      RunRow({.point = PointNamed(point), .start = start, .power_cut = true});
    }
  }
}

}  // namespace
}  // namespace yunfan
