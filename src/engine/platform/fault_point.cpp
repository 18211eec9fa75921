/*
 * Kills the process on the chosen pass of one named point. The target is taken from the
 * environment once, and passes of other names are not counted.
 */
#include "engine/platform/fault_point.h"

#include <atomic>
#include <cstdlib>
#include <string>

#include "engine/platform/kill_own_process.h"

namespace yunfan {
namespace {

struct Target {
  std::string name;
  int pass = 1;
};

// Taken before main, ahead of any thread or child process.
Target TakeTargetFromEnvironment() {
  const char* value = std::getenv("YUNFAN_FAULT_POINT");
  if (value == nullptr) return {};
  Target target{value};
  if (const auto at = target.name.find('@'); at != std::string::npos) {
    // Must run before the erase, which cuts the number off the name.
    target.pass = std::atoi(target.name.c_str() + at + 1);
    target.name.erase(at);
  }
  UnsetEnvironmentVariable("YUNFAN_FAULT_POINT");
  return target;
}

const Target kTarget = TakeTargetFromEnvironment();
std::atomic<int> passes{0};

}  // namespace

void ReachFaultPoint(const char* name) {
  if (kTarget.name.empty() || kTarget.name != name) return;
  // fetch_add returns the count before this pass, hence the + 1: with pass 2, the first call
  // compares 1 and goes on, the second compares 2 and kills.
  if (passes.fetch_add(1) + 1 == kTarget.pass) KillOwnProcess();
}

}  // namespace yunfan
