// The whole product against the development account service: process start to the first frame
// of the signed-in home page (the stored session restored); resident, proportional (PSS) and
// private memory, shared libraries and fonts mapped, of the program and of its recovery watcher
// apart, first shown, hidden, connected shown and connected hidden; and CPU while hidden and
// connected for 30 s. Runs the desktop program with its test hook, offscreen, with the stand-in
// kernel, in a private HOME with a private session bus (Secret Service and dconf). Prints medians;
// not a test.
//
//   build/linux-release/bench/product_bench [start runs] [memory runs]

#include <signal.h>
#include <unistd.h>

#include <httplib.h>
#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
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

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  const int memory_runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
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
      "%.1f, %d runs)\n",
      Median(home_ms), *std::min_element(home_ms.begin(), home_ms.end()),
      *std::max_element(home_ms.begin(), home_ms.end()), runs);

  // Memory in the states a user leaves the program in, for the program and its watcher apart.
  struct State {
    const char* name;
    std::vector<MemoryFigures> client;
    std::vector<MemoryFigures> watcher;
  };
  State states[] = {{"first shown", {}, {}},
                    {"hidden", {}, {}},
                    {"connected shown", {}, {}},
                    {"connected hidden", {}, {}}};
  std::vector<double> cpu_samples;
  for (int run = 0; run < memory_runs; ++run) {
    ProgramProcess program(TEST_HOST_PATH, {});
    if (!program.WaitForLine("home-painted", seconds(60))) return 1;
    const auto watcher = yunfan::testing::FindWatcherOf(program.pid());
    const auto record = [&](State& state, seconds settle) {
      std::this_thread::sleep_for(settle);
      state.client.push_back(MemoryOf(program.pid()));
      state.watcher.push_back(watcher ? MemoryOf(*watcher) : MemoryFigures{});
    };
    record(states[0], seconds(5));
    program.Send("hide");
    if (!program.WaitForLine("hidden", seconds(10))) return 1;
    record(states[1], seconds(5));
    program.Send("show");
    if (!program.WaitForLine("shown", seconds(10))) return 1;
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
    record(states[2], seconds(10));
    program.Send("hide");
    if (!program.WaitForLine("hidden", seconds(10))) return 1;
    record(states[3], seconds(10));
    const double cpu_before = CpuSeconds(program.pid());
    const auto cpu_started = Clock::now();
    std::this_thread::sleep_for(seconds(30));
    cpu_samples.push_back((CpuSeconds(program.pid()) - cpu_before) /
                          std::chrono::duration<double>(Clock::now() - cpu_started).count() *
                          100.0);
    StopProgram(program);
  }
  std::printf("memory, medians of %d runs (MiB; libraries and fonts: files mapped):\n",
              memory_runs);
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
  std::printf("CPU hidden and connected over 30 s: median %.2f %% of one core\n",
              Median(cpu_samples));
  server.Kill();
  return 0;
}
