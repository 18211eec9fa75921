// The desktop program as a user runs it: the real yunfan_client (and its test-hooked twin, which
// can ask for a connect as the app would) in a private HOME and XDG_RUNTIME_DIR, with its real
// recovery watcher, the real GSettings proxy (keyfile backend) and the stand-in kernel.

#include <signal.h>

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QImage>
#include <algorithm>
#include <array>
#include <thread>

#include "desktop/desktop_fixture_linux.h"
#include "desktop/program_process_linux.h"

namespace yunfan {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using testing::kUserProxy;
using testing::ProgramProcess;
using testing::ProxyValues;

// There are two ways to know that a program is up. The one at TEST_HOST_PATH prints lines, so
// StartShown waits for "shown"; the one at YUNFAN_CLIENT_PATH prints nothing, so tests poll its
// control socket with WaitUntilServing.
class DesktopProgram : public testing::DesktopFixture {
 protected:
  std::unique_ptr<ProgramProcess> StartShown(const char* program,
                                             std::vector<std::string> arguments = {}) {
    auto process = std::make_unique<ProgramProcess>(program, arguments);
    // EXPECT, because ASSERT cannot be used in a function that returns a value. The process is
    // returned even when the window never showed.
    EXPECT_TRUE(process->WaitForLine("shown", seconds(20)));
    return process;
  }

  // Waits until the running instance answers on its control socket (the real program reports
  // nothing on its output).
  static bool WaitUntilServing() {
    for (int attempt = 0; attempt < 200; ++attempt) {
      // An empty command sends just a newline. Success means that the connection and the write
      // worked, not that an answer was read.
      if (SendToRunningInstance("")) return true;
      std::this_thread::sleep_for(milliseconds(100));
    }
    return false;
  }

  // Sends a line to the running instance's control socket, as a second start does.
  static bool SendToRunningInstance(const std::string& command) {
    // The socket path and the command travel as arguments of the script, so neither needs quoting
    // inside the Python text. A missing or refusing socket raises OSError and ends the script with
    // 1.
    ProgramProcess sender("/usr/bin/python3",
                          {"-c",
                           "import socket,sys\n"
                           "try:\n"
                           "  s=socket.socket(socket.AF_UNIX); s.connect(sys.argv[1])\n"
                           "  s.sendall(sys.argv[2].encode()+b'\\n')\n"
                           "except OSError: sys.exit(1)",
                           control_socket().string(), command});
    // A sender that has not ended within 10 s gives no code, which does not equal 0 and so counts
    // as a failure.
    return sender.WaitForExit(seconds(10)) == 0;
  }
};

TEST_F(DesktopProgram, SecondStartShowsTheRunningWindowAndExits) {
  auto first = StartShown(TEST_HOST_PATH);
  // Hidden first, so the "shown" awaited below can only come from the second start.
  first->Send("hide");
  ASSERT_TRUE(first->WaitForLine("hidden", seconds(10)));

  ProgramProcess second(YUNFAN_CLIENT_PATH, {});
  EXPECT_EQ(second.WaitForExit(seconds(20)), 0);
  EXPECT_TRUE(first->WaitForLine("shown", seconds(10)));
  EXPECT_EQ(first->WaitForExit(milliseconds(0)), std::nullopt) << "the first one keeps running";
}

TEST_F(DesktopProgram, RecoverProxyLeavesARunningInstanceAlone) {
  ProgramProcess running(YUNFAN_CLIENT_PATH, {});
  ASSERT_TRUE(WaitUntilServing());
  // Done only once the instance is serving, because an instance restores a left-over proxy while
  // it starts.
  LeaveProxyBehind();
  const ProxyValues applied = Proxy();

  ProgramProcess recover(YUNFAN_CLIENT_PATH, {"--recover-proxy"});
  EXPECT_EQ(recover.WaitForExit(seconds(20)), 1);
  EXPECT_EQ(Proxy(), applied);
  EXPECT_TRUE(std::filesystem::exists(ProxyJournalPath()));

  // Ends the instance through its own exit path, so its exit code can be checked as well.
  ASSERT_TRUE(SendToRunningInstance("exit"));
  EXPECT_EQ(running.WaitForExit(seconds(20)), 0);
}

TEST_F(DesktopProgram, RecoverProxyRestoresFromTheJournalAndSucceedsWithoutOne) {
  LeaveProxyBehind();
  ProgramProcess with_journal(YUNFAN_CLIENT_PATH, {"--recover-proxy"});
  EXPECT_EQ(with_journal.WaitForExit(seconds(20)), 0);
  EXPECT_EQ(Proxy(), kUserProxy);
  EXPECT_FALSE(std::filesystem::exists(ProxyJournalPath()));

  // The first run removed the journal, so this one finds none; that must count as success and
  // leave the proxy alone.
  ProgramProcess without_journal(YUNFAN_CLIENT_PATH, {"--recover-proxy"});
  EXPECT_EQ(without_journal.WaitForExit(seconds(20)), 0);
  EXPECT_EQ(Proxy(), kUserProxy);
}

TEST_F(DesktopProgram, ExtraTextBesideRecoverProxyStartsTheWindow) {
  // Only a command line of exactly one argument, spelled exactly so, asks for recovery. A second
  // argument, an empty one in front, or a space at either end makes it an ordinary start.
  const std::vector<std::vector<std::string>> command_lines = {{"--recover-proxy", "again"},
                                                               {"--recover-proxy "},
                                                               {" --recover-proxy"},
                                                               {"", "--recover-proxy"}};
  for (const auto& arguments : command_lines) {
    SCOPED_TRACE(arguments.size() == 1 ? "'" + arguments[0] + "'" : "two arguments");
    ProgramProcess interactive(YUNFAN_CLIENT_PATH, arguments);
    // A recovery run would end without ever serving, so an answering socket proves the ordinary
    // start. Each round ends its instance, or the next start would only hand over to it.
    ASSERT_TRUE(WaitUntilServing());
    ASSERT_TRUE(SendToRunningInstance("exit"));
    EXPECT_EQ(interactive.WaitForExit(seconds(20)), 0);
  }
}

TEST_F(DesktopProgram, WatcherWithBadNumbersEndsAtOnceWithoutAWindow) {
  const std::string own = std::to_string(::getpid());
  // Text that a lenient number parser would take, such as "+5" or " 5", must be refused too.
  // 4294967296 is 2^32 and 18446744073709551616 is 2^64, each one more than an unsigned number of
  // 32 or 64 bits can hold.
  const std::vector<std::vector<std::string>> command_lines = {
      {"--watch-parent"},
      {"--watch-parent", own},
      {"--watch-parent", own, "x"},
      {"--watch-parent", "-1", "5"},
      {"--watch-parent", "+5", "5"},
      {"--watch-parent", " 5", "5"},
      {"--watch-parent", "0", "5"},
      {"--watch-parent", "4294967296", "5"},
      {"--watch-parent", own, "18446744073709551616"},
      {"--watch-parent", own, "5", "extra"},
      // Numbers well formed, but this test is not a yunfan_client, nor started at time 5.
      {"--watch-parent", own, "5"},
  };
  for (const auto& arguments : command_lines) {
    std::string joined;
    // The brackets show where each argument begins and ends, so " 5" can be told from "5" in the
    // output.
    for (const auto& argument : arguments) joined += "[" + argument + "]";
    SCOPED_TRACE(joined);
    ProgramProcess watcher(YUNFAN_CLIENT_PATH, arguments);
    EXPECT_EQ(watcher.WaitForExit(seconds(10)), 1);
    EXPECT_FALSE(std::filesystem::exists(control_socket())) << "no window was set up";
  }
}

TEST_F(DesktopProgram, TheWatcherRunsWithoutTheToolkitUnderTheProgramsCommandLine) {
  auto program = StartShown(TEST_HOST_PATH);
  const auto watcher = testing::FindWatcherOf(program->pid());
  ASSERT_TRUE(watcher);
  const std::string proc = "/proc/" + std::to_string(*watcher);
  // The exe link names the file that really runs, whereas the command line below is whatever the
  // starter passed. The two differ on purpose here.
  EXPECT_EQ(std::filesystem::read_symlink(proc + "/exe").filename(), "yunfan_watcher");
  std::ifstream command_line(proc + "/cmdline");
  std::string program_name;
  // The arguments in cmdline are separated by NUL characters, so reading up to the first one gives
  // the program name.
  std::getline(command_line, program_name, '\0');
  EXPECT_EQ(program_name, std::filesystem::canonical(TEST_HOST_PATH).string());
  std::ifstream maps(proc + "/maps");
  // maps lists the files mapped into the process by path, so a loaded library would show up in one
  // of its lines.
  for (std::string line; std::getline(maps, line);) {
    EXPECT_EQ(line.find("libQt6"), std::string::npos) << line;
    EXPECT_EQ(line.find("/fonts/"), std::string::npos) << line;
    // The exit probe's HTTP library and the thirty-odd libraries behind it.
    EXPECT_EQ(line.find("libcurl"), std::string::npos) << line;
  }
}

TEST_F(DesktopProgram, WatcherRefusesARunningProgramStartedAtAnotherTime) {
  ProgramProcess running(YUNFAN_CLIENT_PATH, {});
  ASSERT_TRUE(WaitUntilServing());
  LeaveProxyBehind();
  const ProxyValues applied = Proxy();

  // The process id belongs to a real running client and only the start time 5 is wrong, so the
  // time alone must decide. An id by itself proves little, since the system reuses it.
  ProgramProcess watcher(YUNFAN_CLIENT_PATH,
                         {"--watch-parent", std::to_string(running.pid()), "5"});
  EXPECT_EQ(watcher.WaitForExit(seconds(10)), 1);
  EXPECT_EQ(Proxy(), applied) << "the refused watcher touched nothing";
  EXPECT_TRUE(std::filesystem::exists(ProxyJournalPath()));
}

TEST_F(DesktopProgram, WatcherRestoresTheUsersProxyWhenTheProgramIsKilledWhileConnected) {
  auto program = StartShown(TEST_HOST_PATH);
  // The lookup goes by the program's process id, so it is done while the program still lives.
  const auto watcher = testing::FindWatcherOf(program->pid());
  ASSERT_TRUE(watcher);
  program->Send("connect");
  ASSERT_TRUE(program->WaitForLine("reply connectReality ok", seconds(30)));
  // Without a changed proxy, the check after the kill would pass with nothing restored.
  ASSERT_NE(Proxy(), kUserProxy);
  std::ifstream pid_file(kernel_home() / "fake-kernel.pid");
  pid_t kernel = 0;
  // Read before the kill, so the test can later check that this very kernel has ended too.
  ASSERT_TRUE(pid_file >> kernel);

  program->Kill();
  ASSERT_TRUE(program->WaitForExit(seconds(10)));
  // Once the watcher has ended, its work is complete, so the proxy, the journal and the
  // configuration can be checked without polling.
  EXPECT_TRUE(testing::ProcessEnds(*watcher, seconds(20)));
  EXPECT_EQ(Proxy(), kUserProxy);
  EXPECT_FALSE(std::filesystem::exists(ProxyJournalPath()));
  EXPECT_FALSE(std::filesystem::exists(runtime_folder() / "mihomo.yaml"));
  EXPECT_TRUE(testing::ProcessEnds(kernel, seconds(5)));
}

TEST_F(DesktopProgram, ANewInstanceStartedRightAfterAKillFindsTheProxyRestored) {
  auto killed = StartShown(TEST_HOST_PATH);
  const auto watcher = testing::FindWatcherOf(killed->pid());
  ASSERT_TRUE(watcher);
  killed->Send("connect");
  ASSERT_TRUE(killed->WaitForLine("reply connectReality ok", seconds(30)));
  killed->Kill();
  ASSERT_TRUE(killed->WaitForExit(seconds(10)));

  // Whichever of the new instance and the old watcher takes the lock first restores.
  auto next = StartShown(TEST_HOST_PATH);
  // Read right after "shown" and without polling: the proxy must already be restored by the time
  // the new window appears, whichever process did it.
  EXPECT_EQ(Proxy(), kUserProxy);
  EXPECT_TRUE(testing::ProcessEnds(*watcher, seconds(20)));
  EXPECT_EQ(next->WaitForExit(milliseconds(0)), std::nullopt);
}

TEST_F(DesktopProgram, NormalExitDisconnectsAndLeavesTheWatcherNothingToDo) {
  auto program = StartShown(TEST_HOST_PATH);
  const auto watcher = testing::FindWatcherOf(program->pid());
  ASSERT_TRUE(watcher);
  program->Send("connect");
  ASSERT_TRUE(program->WaitForLine("reply connectReality ok", seconds(30)));

  // Goes through the control socket, so the program leaves by its normal exit with the tunnel
  // still up.
  ASSERT_TRUE(SendToRunningInstance("exit"));
  EXPECT_EQ(program->WaitForExit(seconds(20)), 0);
  EXPECT_EQ(Proxy(), kUserProxy) << "the engine restored it as the window went";
  EXPECT_FALSE(std::filesystem::exists(ProxyJournalPath()));
  // The watcher must notice the normal end as well and not linger.
  EXPECT_TRUE(testing::ProcessEnds(*watcher, seconds(20)));
}

// Nothing hosts a tray under the offscreen platform, as on stock GNOME.
TEST_F(DesktopProgram, ClosingWithoutATrayAsksBeforeEndingAConnectedTunnel) {
  auto program = StartShown(TEST_HOST_PATH);
  program->Send("connect");
  ASSERT_TRUE(program->WaitForLine("reply connectReality ok", seconds(30)));
  const ProxyValues connected = Proxy();
  ASSERT_NE(connected, kUserProxy);

  program->Send("close");
  // The question asks whether the VPN connection should be kept after the window closes. The two
  // answers used below mean "keep running in the background" and "disconnect and quit".
  ASSERT_TRUE(program->WaitForLine("asked 关闭窗口后 VPN 连接要保留吗？", seconds(10)));
  // When set, the variable names an existing folder that receives the picture; otherwise this step
  // is skipped.
  if (const char* keep = std::getenv("YUNFAN_KEEP_SCREENSHOTS")) {
    program->Send("grab " + (std::filesystem::path(keep) / "close_without_tray.png").string());
    ASSERT_TRUE(program->WaitForLine("grabbed", seconds(10)));
  }
  program->Send("answer 保持后台运行");
  ASSERT_TRUE(program->WaitForLine("hidden", seconds(10)));
  // Gives a wrong exit or disconnect half a second to happen before the two checks that neither
  // did.
  std::this_thread::sleep_for(milliseconds(500));
  EXPECT_EQ(program->WaitForExit(milliseconds(0)), std::nullopt) << "it runs in the background";
  EXPECT_EQ(Proxy(), connected) << "the tunnel stays up";

  // Starting the program again brings the window back.
  ASSERT_TRUE(SendToRunningInstance("show"));
  ASSERT_TRUE(program->WaitForLine("shown", seconds(10)));
  // The question must come up again after the earlier answer; this time the other answer ends the
  // program.
  program->Send("close");
  ASSERT_TRUE(program->WaitForLine("asked 关闭窗口后 VPN 连接要保留吗？", seconds(10)));
  program->Send("answer 断开并退出");
  EXPECT_EQ(program->WaitForExit(seconds(20)), 0);
  EXPECT_EQ(Proxy(), kUserProxy);
}

TEST_F(DesktopProgram, ClosingWithoutATrayAndWithoutATunnelQuitsAtOnce) {
  auto program = StartShown(TEST_HOST_PATH);
  // No answer is sent, so a question here would keep the program waiting and the exit below would
  // time out.
  program->Send("close");
  EXPECT_EQ(program->WaitForExit(seconds(20)), 0);
}

TEST_F(DesktopProgram, SigtermDisconnectsAndExits) {
  auto program = StartShown(TEST_HOST_PATH);
  program->Send("connect");
  ASSERT_TRUE(program->WaitForLine("reply connectReality ok", seconds(30)));

  ::kill(program->pid(), SIGTERM);
  // By default SIGTERM ends a process without any cleanup, so an exit code of 0 and the restored
  // proxy show that the program handles the signal.
  EXPECT_EQ(program->WaitForExit(seconds(20)), 0);
  EXPECT_EQ(Proxy(), kUserProxy);
}

TEST_F(DesktopProgram, DisconnectsWhenLogindAnnouncesSleepAndKeepsRunning) {
  // A private bus stands in for the system bus, with this test as logind.
  ProgramProcess bus("/usr/bin/dbus-daemon", {"--session", "--nofork", "--print-address=1"});
  // --print-address=1 makes the daemon write its address to standard output, where it is the first
  // line.
  const auto address = bus.ReadLine(seconds(10));
  ASSERT_TRUE(address);
  QDBusConnection logind =
      QDBusConnection::connectToBus(QString::fromStdString(*address), "logind");
  ASSERT_TRUE(logind.isConnected());
  // Owns logind's name before the program starts, so signals sent on this connection come from
  // that name's owner.
  ASSERT_TRUE(logind.registerService("org.freedesktop.login1"));
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address->c_str(), 1);
  // The program inherits the bus address at its start, so the variable is set only around this
  // line.
  auto program = StartShown(TEST_HOST_PATH);
  ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
  program->Send("connect");
  ASSERT_TRUE(program->WaitForLine("reply connectReality ok", seconds(30)));
  ASSERT_NE(Proxy(), kUserProxy);

  // logind sends PrepareForSleep with true before the machine sleeps and with false after it
  // wakes.
  const auto announce = [&](bool sleeping) {
    auto signal = QDBusMessage::createSignal("/org/freedesktop/login1",
                                             "org.freedesktop.login1.Manager", "PrepareForSleep");
    signal << sleeping;
    return logind.send(signal);
  };
  ASSERT_TRUE(announce(false));  // waking up changes nothing
  // That nothing happens cannot be polled for, so this waits a fixed time and then looks once.
  std::this_thread::sleep_for(milliseconds(300));
  EXPECT_NE(Proxy(), kUserProxy);
  ASSERT_TRUE(announce(true));
  bool restored = false;
  // Up to 100 rounds with a 100 ms pause, so at least 10 s for the disconnect, ending as soon as
  // the proxy is back.
  for (int attempt = 0; attempt < 100 && !restored; ++attempt) {
    std::this_thread::sleep_for(milliseconds(100));
    restored = Proxy() == kUserProxy;
  }
  EXPECT_TRUE(restored);
  EXPECT_FALSE(std::filesystem::exists(runtime_folder() / "mihomo.yaml"));
  EXPECT_EQ(program->WaitForExit(milliseconds(0)), std::nullopt);
  // Qt keeps a named connection until it is dropped by that name, even after the local object is
  // gone.
  QDBusConnection::disconnectFromBus("logind");
}

TEST_F(DesktopProgram, ShowsTheWindowAtItsSize) {
  auto program = StartShown(TEST_HOST_PATH);
  const auto picture = home() / "window.png";
  program->Send("grab " + picture.string());
  // The picture is read only after this line, which tells that the program has finished the grab.
  ASSERT_TRUE(program->WaitForLine("grabbed", seconds(10)));
  // Replaces a picture kept by an earlier run; without overwrite_existing, copy_file would throw
  // when the file is there.
  if (const char* keep = std::getenv("YUNFAN_KEEP_SCREENSHOTS")) {
    std::filesystem::copy_file(picture, std::filesystem::path(keep) / "desktop_window.png",
                               std::filesystem::copy_options::overwrite_existing);
  }

  const QImage image(QString::fromStdString(picture.string()));
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.size(), QSize(1280, 720));
  // The mounted application fills the window with its light paper background, edge to edge.
  for (const QPoint corner : {QPoint(20, 20), QPoint(1260, 700)}) {
    // Lightness runs from 0 to 255, so above 200 accepts any light shade without tying the test to
    // one colour. The points lie 20 pixels in from two opposite corners.
    EXPECT_GT(image.pixelColor(corner).lightness(), 200) << corner.x() << "," << corner.y();
  }
}

// Hidden, the window gives up the image behind it; shown again, the screen gets it whole.
TEST_F(DesktopProgram, AWindowShownAgainFromHiddenIsPaintedWhole) {
  auto program = StartShown(TEST_HOST_PATH);
  program->Send("hide");
  ASSERT_TRUE(program->WaitForLine("hidden", seconds(10)));
  program->Send("show");
  ASSERT_TRUE(program->WaitForLine("shown", seconds(10)));

  const auto picture = home() / "screen.png";
  bool whole = false;
  // "shown" may come before the picture has reached the screen, so this looks up to 50 times, 100
  // ms apart, and stops at the first whole one.
  for (int attempt = 0; attempt < 50 && !whole; ++attempt) {
    std::this_thread::sleep_for(milliseconds(100));
    program->Send("screen " + picture.string());
    ASSERT_TRUE(program->WaitForLine("grabbed", seconds(10)));
    const QImage image(QString::fromStdString(picture.string()));
    // The size is checked first, so the pixels are read only from an image that contains both
    // points. An unreadable picture has no size and counts as not whole.
    whole = image.size() == QSize(1280, 720) &&
            std::ranges::all_of(std::array{QPoint(20, 20), QPoint(1260, 700)},
                                [&](QPoint at) { return image.pixelColor(at).lightness() > 200; });
  }
  EXPECT_TRUE(whole) << "the screen did not get the window's paper background, edge to edge";
}

}  // namespace
}  // namespace yunfan
