#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace yunfan {

// The program's command line: the split argument list without the program name, and the raw
// text after the program name (on Linux the arguments joined by single spaces).
struct CommandLine {
  std::vector<std::string> arguments;
  std::string raw;
};

enum class ProcessMode {
  kInteractive,   // the main window and its event loop
  kWatcher,       // guards a running interactive instance
  kRecoverProxy,  // puts the user's system proxy back and ends
};

inline constexpr char kWatchParentSwitch[] = "--watch-parent";
inline constexpr char kRecoverProxySwitch[] = "--recover-proxy";

// The watcher runs when the first argument is exactly the watch switch; proxy recovery only when
// the raw command line is exactly the recovery switch; anything else is interactive.
ProcessMode SelectProcessMode(const CommandLine& command_line);

// Who the watcher guards: the process id and the creation time, which tells the process apart
// from a later one that reuses the id.
struct ParentIdentity {
  std::uint32_t process_id = 0;
  std::uint64_t creation_time = 0;
};

// The identity from "--watch-parent" PID TIME, or nothing unless there are exactly those three
// arguments, both numbers are plain decimal digits within 64 bits and the id is 1..4294967295.
std::optional<ParentIdentity> ParseWatchParentArguments(const std::vector<std::string>& arguments);

}  // namespace yunfan

namespace yunfan {

// This process's command line (on Windows split by the system's rules from the UTF-16 command
// line, an argument that is not valid UTF-16 becoming empty; `argc`/`argv` are ignored there).
CommandLine CurrentCommandLine(int argc, char** argv);

}  // namespace yunfan
