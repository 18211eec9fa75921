#pragma once

// What the benchmarks read about a program they started: medians, resident and private memory,
// CPU time, and a clean stop that waits for the recovery watcher too.

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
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

// What a process holds, from /proc/<pid>/smaps_rollup and /proc/<pid>/maps.
struct MemoryFigures {
  double resident_mib = 0;      // Rss
  double proportional_mib = 0;  // Pss: shared pages divided among the processes mapping them
  double private_mib = 0;       // Private_Clean + Private_Dirty
  int libraries = 0;            // distinct shared objects mapped
  int fonts = 0;                // distinct font files mapped
};

inline MemoryFigures MemoryOf(pid_t pid) {
  MemoryFigures figures;
  const std::string proc = "/proc/" + std::to_string(pid);
  std::ifstream rollup(proc + "/smaps_rollup");
  for (std::string line; std::getline(rollup, line);) {
    const auto colon = line.find(':');
    if (colon == std::string::npos || line.find(" kB") == std::string::npos) continue;
    const double mib = std::stod(line.substr(colon + 1)) / 1024.0;
    if (line.rfind("Rss:", 0) == 0) figures.resident_mib = mib;
    if (line.rfind("Pss:", 0) == 0) figures.proportional_mib = mib;
    if (line.rfind("Private_", 0) == 0) figures.private_mib += mib;
  }
  std::ifstream maps(proc + "/maps");
  std::vector<std::string> seen;
  for (std::string line; std::getline(maps, line);) {
    const auto slash = line.find('/');
    if (slash == std::string::npos) continue;
    const std::string file = line.substr(slash);
    if (std::find(seen.begin(), seen.end(), file) != seen.end()) continue;
    seen.push_back(file);
    const auto has = [&](const char* part) { return file.find(part) != std::string::npos; };
    if (has(".so")) ++figures.libraries;
    if (has(".ttf") || has(".otf") || has(".ttc") || has(".pfb") || has("/fonts/")) {
      ++figures.fonts;
    }
  }
  return figures;
}

// Descriptors a process holds open.
inline int OpenDescriptors(pid_t pid) {
  int count = 0;
  for ([[maybe_unused]] const auto& entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
    ++count;
  }
  return count;
}

// Threads of a process.
inline int Threads(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  }
  return 0;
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
