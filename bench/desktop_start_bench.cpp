// Times the desktop program from its start to its first shown window (its recovery watcher
// included) and reads its resident memory after 5 s idle, window shown and then hidden. Runs
// the program with the test hook that reports the window's showing, offscreen, in a private
// HOME and XDG_RUNTIME_DIR. Prints medians; not a test.
//
//   build/linux-release/bench/desktop_start_bench [runs]

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "desktop/program_process_linux.h"
#include "program_measures_linux.h"
#include "support/temporary_directory.h"

using Clock = std::chrono::steady_clock;
using std::chrono::seconds;
using yunfan::testing::ProgramProcess;
using namespace yunfan::bench;

// Every run shares one home, so whatever a run leaves there is met by the next. The environment is
// set before the first program starts and stays the same for both the timing runs and the memory
// reading.
int main(int argc, char** argv) {
  // Text that is not a number makes atoi return 0, which is raised to 1, so the sample vectors are
  // never empty when the median and extremes are taken.
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  yunfan::testing::TemporaryDirectory home;
  std::filesystem::create_directories(home.path() / "run");
  // The XDG specification wants the runtime directory open to its owner alone, while
  // create_directories follows the umask.
  std::filesystem::permissions(home.path() / "run", std::filesystem::perms::owner_all);
  ::setenv("HOME", home.path().c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", (home.path() / "run").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home.path() / "config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home.path() / "data").c_str(), 1);
  ::setenv("GSETTINGS_BACKEND", "keyfile", 1);
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");

  std::vector<double> shown_ms;
  std::vector<double> painted_ms;
  for (int run = 0; run < runs; ++run) {
    // Read before the process is created, so the cost of spawning it counts.
    const auto started = Clock::now();
    ProgramProcess program(TEST_HOST_PATH, {});
    if (!program.WaitForLine("shown", seconds(30))) {
      std::fprintf(stderr, "the window was not shown\n");
      return 1;
    }
    shown_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - started).count());
    if (!program.WaitForLine("painted", seconds(30))) {
      std::fprintf(stderr, "the window was not painted\n");
      return 1;
    }
    // Counted from the same start as the shown time, not from the showing: shown at 180 ms and
    // painted 30 ms later records 210.
    painted_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - started).count());
    // Stopping comes after both samples, so shutdown is not timed.
    StopProgram(program);
  }
  // With an even count the median is the upper middle sample: of 10 runs, the sixth smallest.
  const auto report = [runs](const char* what, const std::vector<double>& samples) {
    std::printf("start to %s: median %.1f ms (min %.1f, max %.1f, %d runs)\n", what,
                Median(samples), *std::min_element(samples.begin(), samples.end()),
                *std::max_element(samples.begin(), samples.end()), runs);
  };
  report("window shown", shown_ms);
  report("first frame painted", painted_ms);

  ProgramProcess program(TEST_HOST_PATH, {});
  if (!program.WaitForLine("shown", seconds(30))) return 1;
  std::this_thread::sleep_for(seconds(5));
  const double shown = ResidentMiB(program.pid());
  program.Send("hide");
  if (!program.WaitForLine("hidden", seconds(10))) return 1;
  // The idle time starts once the program has confirmed the hiding.
  std::this_thread::sleep_for(seconds(5));
  const double hidden = ResidentMiB(program.pid());
  const auto watcher = yunfan::testing::FindWatcherOf(program.pid());
  // A printed watcher figure of 0.0 can mean that none was found.
  const double watcher_mib = watcher ? ResidentMiB(*watcher) : 0;
  std::printf("resident after 5 s idle: shown %.1f MiB, hidden %.1f MiB (watcher %.1f MiB)\n",
              shown, hidden, watcher_mib);
  StopProgram(program);
  return 0;
}
