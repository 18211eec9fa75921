#include "engine/platform/kill_own_process.h"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>

namespace yunfan {

void KillOwnProcess() {
  ::kill(::getpid(), SIGKILL);
  std::abort();  // never reached: SIGKILL cannot be caught
}

void UnsetEnvironmentVariable(const char* name) {
  ::unsetenv(name);
}

}  // namespace yunfan
