// Times the engine's connect and disconnect end to end with the stand-in kernel and the
// loopback probe host, and the cost of one State call, idle and while a connect runs on another
// thread (as the user interface polls it). Prints medians and percentiles; not a test.
// "soak" instead runs that many connect/disconnect cycles (1000 unless given) in a Plasma
// session and reports how much the process grew: PSS, open descriptors and threads, and the heap
// the allocator holds against what is in use, every 100 cycles, so that a leak (in use grows)
// can be told from the allocator keeping freed pages (held grows, in use does not).
//
//   build/linux-release/bench/vpn_runtime_bench [runs]
//   build/linux-release/bench/vpn_runtime_bench soak [cycles]

#include <glib.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/runtime/vpn_runtime.h"
#include "fixtures/probe_host_linux.h"
#include "program_measures_linux.h"
#include "support/temporary_directory.h"

namespace {

using Clock = std::chrono::steady_clock;
using yunfan::EncodableMap;
using yunfan::EncodableValue;
using yunfan::bench::Median;

double Percentile(std::vector<double> samples, double fraction) {
  std::sort(samples.begin(), samples.end());
  const auto index = static_cast<std::size_t>(fraction * static_cast<double>(samples.size() - 1));
  return samples[index];
}

double MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The heap of every arena, from malloc_info's totals: what the allocator holds from the system
// (including large blocks mapped on their own) and the part of it in use.
struct Heap {
  double held_mib = 0;
  double in_use_mib = 0;
};

Heap OwnHeap() {
  char* text = nullptr;
  std::size_t size = 0;
  {
    const std::unique_ptr<FILE, int (*)(FILE*)> stream(::open_memstream(&text, &size),
                                                       &std::fclose);
    if (!stream) return {};
    ::malloc_info(0, stream.get());
  }
  // Closing the stream hands its buffer over to us.
  const std::unique_ptr<char, void (*)(void*)> owned(text, &std::free);
  const std::string xml(text == nullptr ? "" : text, size);
  // The totals over all arenas follow the last arena's own figures.
  const auto last_heap = xml.rfind("</heap>");
  const std::string totals = xml.substr(last_heap == std::string::npos ? 0 : last_heap);
  const auto size_of = [&](const std::string& element) {
    const auto at = totals.find(element);
    if (at == std::string::npos) return 0.0;
    const auto value = totals.find("size=\"", at) + 6;
    return std::stod(totals.substr(value)) / (1024.0 * 1024.0);
  };
  const double mapped = size_of("<total type=\"mmap\"");
  const double held = size_of("<system type=\"current\"") + mapped;
  // Free chunks: fast bins and the rest (bins and each arena's top chunk).
  const double free = size_of("<total type=\"fast\"") + size_of("<total type=\"rest\"");
  return {held, held - free};
}

// The process's own footprint with its heap.
struct Measure {
  yunfan::bench::Footprint footprint;
  Heap heap;
};

Measure Now() {
  return {yunfan::bench::FootprintOf(::getpid()), OwnHeap()};
}

void PrintGrowth(const char* since, const Measure& before, const Measure& after) {
  yunfan::bench::PrintGrowth(since, before.footprint, after.footprint);
  std::printf("  heap in use %+.2f MiB, held by the allocator %+.2f MiB\n",
              after.heap.in_use_mib - before.heap.in_use_mib,
              after.heap.held_mib - before.heap.held_mib);
}

// Growth over `cycles` connects and disconnects, measured after a few to let caches settle, and
// again from cycle 200, by when the allocator's arenas have reached their high water.
int Soak(yunfan::VpnRuntime& runtime, const EncodableValue& profile, int cycles) {
  constexpr int kWarmUp = 20;
  constexpr int kSettled = 200;
  Measure before;
  Measure settled;
  const auto started = Clock::now();
  for (int cycle = 0; cycle < kWarmUp + cycles; ++cycle) {
    if (cycle == kWarmUp) before = Now();
    if (cycle == kWarmUp + kSettled) settled = Now();
    if (cycle > kWarmUp && (cycle - kWarmUp) % 100 == 0) {
      const Measure now = Now();
      std::printf(
          "  cycle %4d: PSS %.2f MiB, private %.2f MiB, heap in use %.2f of %.2f MiB "
          "held, descriptors %d, threads %d, load %.1f\n",
          cycle - kWarmUp, now.footprint.proportional_mib, now.footprint.private_mib,
          now.heap.in_use_mib, now.heap.held_mib, now.footprint.descriptors, now.footprint.threads,
          yunfan::bench::LoadAverage());
      std::fflush(stdout);
    }
    const auto connected = runtime.Connect(&profile);
    const auto disconnected = runtime.Disconnect();
    // The program's event loop runs GLib's default context, which takes the settings backend's
    // change notifications; in a process that never runs it they queue up without end.
    while (g_main_context_iteration(nullptr, /*may_block=*/FALSE)) {
    }
    if (!connected.ok || !disconnected.ok) {
      std::fprintf(stderr, "cycle %d failed: %s %s\n", cycle, connected.code.c_str(),
                   disconnected.code.c_str());
      return 1;
    }
  }
  const Measure after = Now();
  std::printf("soak: %d connect/disconnect cycles in %.0f s (after %d to warm up), load %.1f\n",
              cycles, std::chrono::duration<double>(Clock::now() - started).count(), kWarmUp,
              yunfan::bench::LoadAverage());
  PrintGrowth("the warm-up", before, after);
  if (cycles > kSettled) PrintGrowth("cycle 200", settled, after);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool soak = argc > 1 && std::string(argv[1]) == "soak";
  const int runs = soak       ? (argc > 2 ? std::atoi(argv[2]) : 1000)
                   : argc > 1 ? std::atoi(argv[1])
                              : 20;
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
  // The soak goes through KDE's settings too, with their file and journal lines.
  if (soak) ::setenv("XDG_CURRENT_DESKTOP", "KDE", 1);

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

  if (soak) return Soak(runtime, profile, runs);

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

  // State from this thread while another one connects: the lock is taken, so State must answer
  // from the published value at once.
  std::vector<double> busy_state_ns;
  busy_state_ns.reserve(4'000'000);
  for (int run = 0; run < std::max(runs / 4, 1); ++run) {
    std::atomic<bool> connecting{true};
    std::thread worker([&] {
      runtime.Connect(&profile);
      connecting = false;
    });
    while (runtime.State().value != EncodableValue("connecting") && connecting) {
    }
    while (connecting) {
      const auto call = Clock::now();
      sink += runtime.State().value.index();
      busy_state_ns.push_back(
          std::chrono::duration<double, std::nano>(Clock::now() - call).count());
    }
    worker.join();
    runtime.Disconnect();
  }

  std::printf("runs: %d, load %.1f\n", runs, yunfan::bench::LoadAverage());
  std::printf("connect median: %.1f ms (target < 600 ms)\n", Median(connects));
  std::printf("disconnect median: %.1f ms (target < 150 ms)\n", Median(disconnects));
  std::printf("connect beyond the kernel's 250 ms start-up grace: %.1f ms (target < 40 ms)\n",
              Median(connects) - 250.0);
  std::printf("State when idle: %.0f ns per call (target < 2000 ns)%s\n", state_ns,
              sink == 0 ? " " : "");
  std::printf(
      "State during a connect: p50 %.0f ns, p99.9 %.0f ns over %zu calls (target < 1000 ns)\n",
      Percentile(busy_state_ns, 0.5), Percentile(busy_state_ns, 0.999), busy_state_ns.size());
  return 0;
}
