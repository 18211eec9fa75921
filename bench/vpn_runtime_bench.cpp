// Times the engine's connect and disconnect end to end with the stand-in kernel and the
// loopback probe host, and the cost of one State call. Prints medians; not a test.
//
//   build/linux/bench/vpn_runtime_bench [runs]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/runtime/vpn_runtime.h"
#include "fixtures/probe_host_linux.h"
#include "support/temporary_directory.h"

namespace {

using Clock = std::chrono::steady_clock;
using yunfan::EncodableMap;
using yunfan::EncodableValue;

double Median(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

double MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 20;
  yunfan::testing::TemporaryDirectory home;
  ::setenv("GSETTINGS_BACKEND", "keyfile", 1);
  ::setenv("XDG_CONFIG_HOME", (home.path() / "config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home.path() / "data").c_str(), 1);

  yunfan::testing::ProbeHost probe_host;
  if (!probe_host.running()) {
    std::fprintf(stderr, "the probe host could not start (is openssl installed?)\n");
    return 1;
  }
  const auto kernel_home = home.path() / "data" / "Yunfan" / "bin";
  std::filesystem::create_directories(kernel_home);
  std::filesystem::copy_file(FAKE_KERNEL_PATH, kernel_home / "mihomo");
  std::ofstream(kernel_home / "geoip.dat") << "geo";
  std::ofstream(kernel_home / "geosite.dat") << "geo";
  std::ofstream(kernel_home / "fake-kernel.conf") << "redirect_port=" << probe_host.port() << "\n";

  yunfan::EngineSettings settings;
  settings.probe_host = yunfan::testing::ProbeHost::kHost;
  settings.probe_extra_ca_file = yunfan::testing::ProbeHost::ca_file().string();
  yunfan::VpnRuntime runtime(yunfan::EngineMode::kDesktop, settings);
  const EncodableValue profile = EncodableMap{
      {"address", "vless.example.com"},
      {"port", 443},
      {"uuid", "0f8e6c58-3a1c-4d5e-9b7a-2c4d6e8f0a1b"},
      {"sni", "www.example.com"},
      {"public_key", "jNXHt1yRo0vDuchQlIP6Z0ZvjT3KtzVI-T4E7RoLJS0"},
  };

  std::vector<double> connects;
  std::vector<double> disconnects;
  for (int run = 0; run < runs; ++run) {
    auto start = Clock::now();
    const auto connected = runtime.Connect(&profile);
    connects.push_back(MillisecondsSince(start));
    if (!connected.ok) {
      std::fprintf(stderr, "connect failed: %s %s\n", connected.code.c_str(),
                   connected.details.c_str());
      return 1;
    }
    start = Clock::now();
    runtime.Disconnect();
    disconnects.push_back(MillisecondsSince(start));
  }

  constexpr int kStateCalls = 1'000'000;
  const auto start = Clock::now();
  std::size_t sink = 0;
  for (int i = 0; i < kStateCalls; ++i) sink += runtime.State().value.index();
  const double state_ns =
      std::chrono::duration<double, std::nano>(Clock::now() - start).count() / kStateCalls;

  std::printf("runs: %d\n", runs);
  std::printf("connect median: %.1f ms (target < 600 ms)\n", Median(connects));
  std::printf("disconnect median: %.1f ms (target < 150 ms)\n", Median(disconnects));
  std::printf("State when idle: %.0f ns per call (target < 2000 ns)%s\n", state_ns,
              sink == 0 ? " " : "");
  return 0;
}
