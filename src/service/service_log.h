#pragma once

#include <string>

namespace yunfan {

// Leaves a line in the service's log, for an administrator to find: the journal through
// standard error under systemd, the Application event log on Windows. Never fails the caller.
void LogServiceEvent(const std::string& text);

}  // namespace yunfan
