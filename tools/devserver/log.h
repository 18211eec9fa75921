#pragma once

#include <string_view>

namespace yunfan::devserver {

// Writes one line to standard error, whole, even when several threads log at once.
void LogLine(std::string_view line);

}  // namespace yunfan::devserver
