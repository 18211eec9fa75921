#include "engine/platform/kill_own_process.h"

#include <windows.h>

#include <cstdlib>

namespace yunfan {

void KillOwnProcess() {
  ::TerminateProcess(::GetCurrentProcess(), 9);  // as a kill from the task manager
  std::abort();                                  // never reached
}

void UnsetEnvironmentVariable(const char* name) {
  ::SetEnvironmentVariableA(name, nullptr);
  ::_putenv_s(name, "");
}

}  // namespace yunfan
