#pragma once

// What the benchmarks read about a program they started: medians, resident and private memory,
// CPU time, and a clean stop that waits for the recovery watcher too.

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "desktop/program_process_linux.h"

namespace yunfan::bench {

inline double Median(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

// VmRSS of a process in MiB.
inline double ResidentMiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

// The pages only this process holds (Private_Clean + Private_Dirty), in MiB: resident memory
// less the shared libraries' and fonts' pages that every process mapping them counts too.
inline double PrivateMiB(pid_t pid) {
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  double kib = 0;
  for (std::string line; std::getline(rollup, line);) {
    if (line.rfind("Private_", 0) == 0) kib += std::stod(line.substr(line.find(':') + 1));
  }
  return kib / 1024.0;
}

// User plus system CPU time of a process, in seconds.
inline double CpuSeconds(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  double ticks = 0;
  for (int index = 3; fields >> field; ++index) {
    if (index == 14 || index == 15) ticks += std::stod(field);
    if (index == 15) break;
  }
  return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Ends the program as the session would and waits until its watcher has gone too, so the
// next start finds the lock free.
inline void StopProgram(testing::ProgramProcess& program) {
  const auto watcher = testing::FindWatcherOf(program.pid());
  ::kill(program.pid(), SIGTERM);
  program.WaitForExit(std::chrono::seconds(20));
  if (watcher) testing::ProcessEnds(*watcher, std::chrono::seconds(20));
}

}  // namespace yunfan::bench
