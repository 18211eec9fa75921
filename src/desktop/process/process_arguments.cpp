/*
 * Turns the command line into a process mode and, for the watcher, into the identity of the
 * process it guards. Mode selection checks only the switch, so malformed numbers still select the
 * watcher and are refused later by the parser.
 */
#include "desktop/process/process_arguments.h"

#include <limits>

namespace yunfan {
namespace {

// Digits only: no sign, no blanks, no empty text, no overflow of 64 bits.
std::optional<std::uint64_t> ParsePlainDecimal(const std::string& text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char character : text) {
    if (character < '0' || character > '9') return std::nullopt;
    const std::uint64_t digit = static_cast<std::uint64_t>(character - '0');
    // Tests before multiplying, since unsigned overflow would wrap silently. After
    // 1844674407370955161, a digit 5 passes and gives the 64-bit maximum, while a digit 6 lowers
    // the limit to 1844674407370955160 and is refused.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

ProcessMode SelectProcessMode(const CommandLine& command_line) {
  if (!command_line.arguments.empty() && command_line.arguments.front() == kWatchParentSwitch) {
    return ProcessMode::kWatcher;
  }
  if (command_line.raw == kRecoverProxySwitch) return ProcessMode::kRecoverProxy;
  return ProcessMode::kInteractive;
}

std::optional<ParentIdentity> ParseWatchParentArguments(const std::vector<std::string>& arguments) {
  if (arguments.size() != 3 || arguments[0] != kWatchParentSwitch) return std::nullopt;
  const auto process_id = ParsePlainDecimal(arguments[1]);
  const auto creation_time = ParsePlainDecimal(arguments[2]);
  if (!process_id || !creation_time) return std::nullopt;
  if (*process_id == 0 || *process_id > std::numeric_limits<std::uint32_t>::max()) {
    return std::nullopt;
  }
  return ParentIdentity{static_cast<std::uint32_t>(*process_id), *creation_time};
}

}  // namespace yunfan
