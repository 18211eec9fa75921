#pragma once

#include <functional>

#include "desktop/process/process_arguments.h"

namespace yunfan {

inline constexpr char kMainWindowTitle[] = "Yunfan VPN";
inline constexpr char kWatcherStartFailure[] =
    "Unable to start network recovery. Please restart Yunfan.";

// The program's entry: picks the mode from the command line, keeps one interactive instance
// per user (a second start shows the first one's window), restores the proxy for
// "--recover-proxy" only as the lock's owner, and runs `run_interactive` only once the recovery
// watcher is running. Holds the single-instance lock until `run_interactive` returns. Returns
// the process exit code.
int RunDesktopProgram(const CommandLine& command_line, const std::function<int()>& run_interactive);

// Shows the one start-up failure message with caption "Yunfan VPN" and the error icon.
void ShowStartFailure(const char* text);

// Lets output reach the terminal the program was started from, where the platform needs help.
void PrepareConsole();

}  // namespace yunfan
