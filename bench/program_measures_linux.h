#pragma once

// What the benchmarks read about a program they started: medians, resident and private memory,
// CPU time, and a clean stop that waits for the recovery watcher too.

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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

// Where a process's proportional memory is, by mapping: the file's name, or the kernel's label
// ("[heap]", "[stack]"), or "[anonymous]" for unnamed mappings (thread arenas, large allocations,
// thread stacks). Largest first.
struct Holder {
  std::string name;
  double proportional_mib = 0;
  double private_mib = 0;
};

inline std::vector<Holder> HoldersOf(pid_t pid) {
  std::vector<Holder> holders;
  std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
  Holder* current = nullptr;
  for (std::string line; std::getline(smaps, line);) {
    const auto colon = line.find(':');
    // A mapping's header starts with its address range; its fields start with "Name:".
    if (colon == std::string::npos || line.find('-') < colon) {
      std::istringstream fields(line);
      std::string range, permissions, offset, device, inode, name;
      fields >> range >> permissions >> offset >> device >> inode >> name;
      if (name.empty()) name = "[anonymous]";
      name = name.substr(name.rfind('/') + 1);
      auto found = std::find_if(holders.begin(), holders.end(),
                                [&](const Holder& holder) { return holder.name == name; });
      if (found == holders.end()) found = holders.insert(holders.end(), Holder{name});
      current = &*found;
      continue;
    }
    if (current == nullptr || line.find(" kB") == std::string::npos) continue;
    const double mib = std::stod(line.substr(colon + 1)) / 1024.0;
    if (line.rfind("Pss:", 0) == 0) current->proportional_mib += mib;
    if (line.rfind("Private_", 0) == 0) current->private_mib += mib;
  }
  std::sort(holders.begin(), holders.end(), [](const Holder& left, const Holder& right) {
    return left.proportional_mib > right.proportional_mib;
  });
  return holders;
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

// What a soak watches grow: PSS (which also moves when other processes map or unmap the same
// libraries), private memory (which does not), open descriptors and threads.
struct Footprint {
  double proportional_mib = 0;
  double private_mib = 0;
  int descriptors = 0;
  int threads = 0;
};

inline Footprint FootprintOf(pid_t pid) {
  const MemoryFigures memory = MemoryOf(pid);
  return {memory.proportional_mib, memory.private_mib, OpenDescriptors(pid), Threads(pid)};
}

// Prints the growth from `before` to `after` against the targets (2 MB, 0, 0).
inline void PrintGrowth(const char* since, const Footprint& before, const Footprint& after) {
  std::printf(
      "  since %s: PSS %.2f -> %.2f MiB (growth %+.2f MiB, target <= 2), private %.2f -> "
      "%.2f MiB (%+.2f)\n",
      since, before.proportional_mib, after.proportional_mib,
      after.proportional_mib - before.proportional_mib, before.private_mib, after.private_mib,
      after.private_mib - before.private_mib);
  std::printf(
      "  descriptors %d -> %d (growth %d, target 0), threads %d -> %d (growth %d, target "
      "0)\n",
      before.descriptors, after.descriptors, after.descriptors - before.descriptors, before.threads,
      after.threads, after.threads - before.threads);
}

// The machine's load average over the last minute, which every figure is reported with.
inline double LoadAverage() {
  double load = 0;
  return ::getloadavg(&load, 1) == 1 ? load : -1;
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
