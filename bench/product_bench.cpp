// The whole product against the development account service: process start to the first frame
// of the signed-in home page (the stored session restored); resident, proportional (PSS) and
// private memory, shared libraries and fonts mapped, of the program and of its recovery watcher
// apart, first shown, hidden, after visiting every page, hidden again, connected shown and
// connected hidden, with the mappings that hold most of the program's memory; and CPU while
// hidden and connected for 30 s. Runs the desktop program with its test hook, offscreen, with the
// stand-in kernel, in a private HOME with a private session bus (Secret Service and dconf).
// Prints medians; not a test.
// "soak" instead visits that many pages (200 unless given), a tour of every page at a time, and
// reports how much the program grew: PSS, open descriptors and threads.
//
//   build/linux-release/bench/product_bench [start runs] [memory runs]
//   build/linux-release/bench/product_bench soak [visits]

#include <signal.h>
#include <unistd.h>

#include <httplib.h>
#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "desktop/program_process_linux.h"
#include "program_measures_linux.h"
#include "support/private_secret_service.h"
#include "support/temporary_directory.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::seconds;
using yunfan::testing::ProgramProcess;
using namespace yunfan::bench;

constexpr int kAccountPort = 18791;
constexpr int kProbePort = 18792;
const std::string kEmail = "bench@example.test";
const std::string kPassword = "correct-horse-1";

bool Register(httplib::Client& client) {
  const auto json = "application/json";
  if (!client.Post("/api/v1/auth/registration-code", nlohmann::json{{"email", kEmail}}.dump(),
                   json))
    return false;
  const auto mail = client.Get("/dev/mail?to=" + kEmail);
  if (!mail || mail->status != 200) return false;
  std::string code;
  const nlohmann::json mails = nlohmann::json::parse(mail->body);
  for (const nlohmann::json& message : mails.at("data")) {
    if (message.at("purpose") == "registration") code = message.at("code").get<std::string>();
  }
  const auto registered = client.Post("/api/v1/auth/register",
                                      nlohmann::json{{"email", kEmail},
                                                     {"password", kPassword},
                                                     {"verification_code", code},
                                                     {"device_id", "bench-device"},
                                                     {"device_name", "bench"}}
                                          .dump(),
                                      json);
  if (registered && registered->status / 100 == 2) return true;
  std::fprintf(stderr, "register: %d %s\n", registered ? registered->status : -1,
               registered ? registered->body.c_str() : "");
  return false;
}

bool WaitForTooltip(ProgramProcess& program, const std::string& text, seconds bound = seconds(60)) {
  const auto deadline = Clock::now() + bound;
  while (Clock::now() < deadline) {
    program.Send("tooltip");
    for (auto line = program.ReadLine(seconds(5)); line; line = program.ReadLine(seconds(1))) {
      if (*line == "tooltip " + text) return true;
      if (line->rfind("tooltip ", 0) == 0) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  return false;
}

// Sends "COMMAND NAME" and reads until its answer: true for "YES NAME", false for "missing NAME"
// or no answer.
bool Ask(ProgramProcess& program, const std::string& command, const std::string& yes,
         const std::string& name) {
  program.Send(command + " " + name);
  for (auto line = program.ReadLine(seconds(10)); line; line = program.ReadLine(seconds(10))) {
    if (*line == yes + " " + name) return true;
    if (*line == "missing " + name) return false;
  }
  return false;
}

// Pages build and load their data in their own time.
bool Eventually(const std::function<bool()>& check, seconds bound = seconds(30)) {
  const auto deadline = Clock::now() + bound;
  while (Clock::now() < deadline) {
    if (check()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// One step of the tour: the button a person taps and the page it leads to.
struct Visit {
  const char* button;
  const char* page;
};

// Every page of the signed-in program, ending at home. The plan card orders the plan, which opens
// its payment page.
constexpr Visit kTour[] = {
    {"地区", "CountrySelectionScreen"},
    {"套餐", "SubscriptionScreen"},
    {"我的订单 · 继续付款", "OrderListScreen"},
    {"返回", "SubscriptionScreen"},
    {"1个月 USDT 9.90", "PaymentScreen"},
    {"返回", "SubscriptionScreen"},
    {"账号", "AccountScreen"},
    {"设备管理", "DeviceScreen"},
    {"返回", "AccountScreen"},
    {"兑换券", "RedeemScreen"},
    {"连接", "HomeScreen"},
};
// Pages a tour opens; going back to a page already open is not counted.
constexpr int kPagesPerTour = 8;

bool VisitEveryPage(ProgramProcess& program) {
  for (const Visit& visit : kTour) {
    if (!Eventually([&] { return Ask(program, "click", "clicked", visit.button); }) ||
        !Eventually([&] { return Ask(program, "find", "found", visit.page); })) {
      std::fprintf(stderr, "the tour's \"%s\" did not lead to %s\n", visit.button, visit.page);
      return false;
    }
    // A person reads the page a moment, long enough for it to load what it shows.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  return true;
}

void PrintHolders(const char* state, const std::vector<Holder>& holders) {
  std::printf("  %s: the client's five largest holders (PSS / private MiB)\n", state);
  for (std::size_t i = 0; i < std::min<std::size_t>(5, holders.size()); ++i) {
    std::printf("    %-36s %6.1f %6.1f\n", holders[i].name.c_str(), holders[i].proportional_mib,
                holders[i].private_mib);
  }
}

// Tours every page until `visits` pages were opened, after one tour to warm up, and reports how
// the program grew, shown at home each time it is measured.
int Soak(int visits) {
  ProgramProcess program(TEST_HOST_PATH, {});
  if (!program.WaitForLine("home-painted", seconds(60)) || !VisitEveryPage(program)) return 1;
  std::this_thread::sleep_for(seconds(5));
  const Footprint before = FootprintOf(program.pid());
  const auto started = Clock::now();
  int visited = 0;
  for (int tour = 1; visited < visits; ++tour) {
    if (!VisitEveryPage(program)) return 1;
    visited += kPagesPerTour;
    if (tour % 5 == 0) {
      const MemoryFigures now = MemoryOf(program.pid());
      std::printf("  after %d visits: PSS %.2f MiB, private %.2f MiB, load %.1f\n", visited,
                  now.proportional_mib, now.private_mib, LoadAverage());
      std::fflush(stdout);
    }
  }
  std::this_thread::sleep_for(seconds(5));
  const Footprint after = FootprintOf(program.pid());
  std::printf("soak: %d page visits in %.0f s (after one tour of %d to warm up), load %.1f\n",
              visited, std::chrono::duration<double>(Clock::now() - started).count(), kPagesPerTour,
              LoadAverage());
  PrintGrowth("the warm-up tour", before, after);
  StopProgram(program);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool soak = argc > 1 && std::string(argv[1]) == "soak";
  const int visits = soak && argc > 2 ? std::max(1, std::atoi(argv[2])) : 200;
  const int runs = !soak && argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  const int memory_runs = !soak && argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  QCoreApplication application(argc, argv);
  // First, since it points HOME, the XDG folders and the session bus at a private home of its
  // own; the program's settings then go to dconf on that bus, as on a desktop.
  yunfan::testing::PrivateSecretService secrets;
  if (!secrets.error().isEmpty()) {
    std::fprintf(stderr, "%s\n", qPrintable(secrets.error()));
    return 1;
  }
  yunfan::testing::TemporaryDirectory home;
  const auto data = home.path() / "data";
  const auto kernel = data / "Yunfan" / "bin";
  std::filesystem::create_directories(kernel);
  std::filesystem::copy_file(FAKE_KERNEL_PATH, kernel / "mihomo");
  std::ofstream(kernel / "geoip.dat") << "geo";
  std::ofstream(kernel / "geosite.dat") << "geo";
  ::setenv("XDG_DATA_HOME", data.c_str(), 1);
  ::unsetenv("GSETTINGS_BACKEND");
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);

  const std::string base = "http://127.0.0.1:" + std::to_string(kAccountPort);
  ProgramProcess server(YUNFAN_DEVSERVER_PROGRAM,
                        {"--listen", "127.0.0.1:" + std::to_string(kAccountPort), "--db",
                         (home.path() / "devserver.sqlite3").string(), "--probe-listen",
                         "127.0.0.1:" + std::to_string(kProbePort)});
  httplib::Client client("127.0.0.1", kAccountPort);
  const auto ready = Clock::now() + seconds(10);
  while (!client.Get("/releases/windows/latest.json") && Clock::now() < ready)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  if (!Register(client)) {
    std::fprintf(stderr, "registration at the development service failed\n");
    return 1;
  }
  ::setenv("YUNFAN_ACCOUNT_BASE_URL", base.c_str(), 1);
  ::setenv("YUNFAN_WEB_HOST", base.c_str(), 1);
  ::setenv("YUNFAN_PROBE_HOST", ("127.0.0.1:" + std::to_string(kProbePort)).c_str(), 1);
  ::setenv("YUNFAN_TEST_PROBE_CA", (home.path() / "probe-ca.pem").c_str(), 1);

  {
    // Signs in once through the application so that every later start restores the session.
    ProgramProcess program(TEST_HOST_PATH, {});
    // After the restore found nothing: a sign-in during it would be refused as busy.
    program.WaitForLine("painted", seconds(30));
    std::this_thread::sleep_for(seconds(3));
    program.Send("login " + kEmail + " " + kPassword);
    if (!program.WaitForLine("home-painted", seconds(60))) {
      program.Send("status");
      const auto status = program.ReadLine(seconds(5));
      std::fprintf(stderr, "the first sign-in did not reach the home page (%s)\n",
                   status.value_or("no answer").c_str());
      return 1;
    }
    StopProgram(program);
  }
  if (soak) {
    const int result = Soak(visits);
    server.Kill();
    return result;
  }

  std::vector<double> home_ms;
  for (int run = 0; run < runs; ++run) {
    const auto started = Clock::now();
    ProgramProcess program(TEST_HOST_PATH, {});
    if (!program.WaitForLine("home-painted", seconds(60))) {
      std::fprintf(stderr, "the signed-in home page was not painted\n");
      return 1;
    }
    home_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - started).count());
    StopProgram(program);
  }
  std::printf(
      "start to the signed-in home page's first frame: median %.1f ms (min %.1f, max "
      "%.1f, %d runs, load %.1f)\n",
      Median(home_ms), *std::min_element(home_ms.begin(), home_ms.end()),
      *std::max_element(home_ms.begin(), home_ms.end()), runs, LoadAverage());

  // Memory in the states a user leaves the program in, for the program and its watcher apart.
  struct State {
    const char* name;
    std::vector<MemoryFigures> client;
    std::vector<MemoryFigures> watcher;
    std::vector<Holder> holders;  // of the last run
  };
  State states[] = {{"first shown", {}, {}, {}},        {"hidden", {}, {}, {}},
                    {"every page visited", {}, {}, {}}, {"home, hidden again", {}, {}, {}},
                    {"connected shown", {}, {}, {}},    {"connected hidden", {}, {}, {}}};
  std::vector<double> cpu_samples;
  std::vector<double> loads;
  for (int run = 0; run < memory_runs; ++run) {
    ProgramProcess program(TEST_HOST_PATH, {});
    if (!program.WaitForLine("home-painted", seconds(60))) return 1;
    const auto watcher = yunfan::testing::FindWatcherOf(program.pid());
    const auto record = [&](State& state, seconds settle) {
      std::this_thread::sleep_for(settle);
      state.client.push_back(MemoryOf(program.pid()));
      state.watcher.push_back(watcher ? MemoryOf(*watcher) : MemoryFigures{});
      state.holders = HoldersOf(program.pid());
    };
    const auto hide = [&] {
      program.Send("hide");
      return program.WaitForLine("hidden", seconds(10));
    };
    const auto show = [&] {
      program.Send("show");
      return program.WaitForLine("shown", seconds(10));
    };
    loads.push_back(LoadAverage());
    record(states[0], seconds(5));
    if (!hide()) return 1;
    record(states[1], seconds(5));
    if (!show() || !VisitEveryPage(program)) return 1;
    record(states[2], seconds(5));
    if (!hide()) return 1;
    record(states[3], seconds(5));
    if (!show()) return 1;
    std::this_thread::sleep_for(seconds(1));
    // The orb takes a tap once the catalogue is there; taps while it is busy are ignored.
    bool connected = false;
    for (int attempt = 0; attempt < 3 && !connected; ++attempt) {
      program.Send("tap");
      connected = WaitForTooltip(program, "Yunfan - 已连接", seconds(30));
    }
    if (!connected) {
      // What the window showed, for finding out why.
      program.Send("grab " +
                   (home.path().parent_path() / "product-bench-connect-failed.png").string());
      program.WaitForLine("grabbed", seconds(10));
      std::fprintf(stderr, "the orb did not connect\n");
      return 1;
    }
    record(states[4], seconds(10));
    if (!hide()) return 1;
    record(states[5], seconds(10));
    const double cpu_before = CpuSeconds(program.pid());
    const auto cpu_started = Clock::now();
    std::this_thread::sleep_for(seconds(30));
    cpu_samples.push_back((CpuSeconds(program.pid()) - cpu_before) /
                          std::chrono::duration<double>(Clock::now() - cpu_started).count() *
                          100.0);
    loads.push_back(LoadAverage());
    StopProgram(program);
  }
  std::printf(
      "memory, medians of %d runs at load %.1f-%.1f (MiB; libraries and fonts: files "
      "mapped):\n",
      memory_runs, *std::min_element(loads.begin(), loads.end()),
      *std::max_element(loads.begin(), loads.end()));
  std::printf("  %-18s %-8s %9s %9s %9s %10s %6s\n", "state", "process", "resident", "PSS",
              "private", "libraries", "fonts");
  for (const State& state : states) {
    for (const auto* figures : {&state.client, &state.watcher}) {
      const auto median = [&](auto field) {
        std::vector<double> values;
        for (const MemoryFigures& sample : *figures) values.push_back(field(sample));
        return Median(values);
      };
      std::printf("  %-18s %-8s %9.1f %9.1f %9.1f %10.0f %6.0f\n", state.name,
                  figures == &state.client ? "client" : "watcher",
                  median([](const MemoryFigures& m) { return m.resident_mib; }),
                  median([](const MemoryFigures& m) { return m.proportional_mib; }),
                  median([](const MemoryFigures& m) { return m.private_mib; }),
                  median([](const MemoryFigures& m) { return double(m.libraries); }),
                  median([](const MemoryFigures& m) { return double(m.fonts); }));
    }
  }
  for (const State& state : states) PrintHolders(state.name, state.holders);
  // Visiting pages must leave nothing behind once the user is home and the window hidden.
  std::vector<double> pss_left;
  std::vector<double> private_left;
  for (int run = 0; run < memory_runs; ++run) {
    pss_left.push_back(states[3].client[run].proportional_mib -
                       states[1].client[run].proportional_mib);
    private_left.push_back(states[3].client[run].private_mib - states[1].client[run].private_mib);
  }
  std::printf(
      "left behind by visiting every page, hidden at home: PSS %+.1f MiB, private %+.1f "
      "MiB (medians; target within 2 MB)\n",
      Median(pss_left), Median(private_left));
  std::printf("CPU hidden and connected over 30 s: median %.2f %% of one core\n",
              Median(cpu_samples));
  server.Kill();
  return 0;
}
