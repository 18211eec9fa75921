#pragma once

namespace yunfan {

// Ends this process at once, as an outside kill would: nothing runs after it.
[[noreturn]] void KillOwnProcess();

void UnsetEnvironmentVariable(const char* name);

}  // namespace yunfan
