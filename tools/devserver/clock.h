#pragma once

#include <cstdint>
#include <string>

namespace yunfan::devserver {

class Database;

// Seconds since the Unix epoch by this machine's clock, as a client on the machine sees them.
std::int64_t MachineNow();

// Seconds since the Unix epoch as the service sees them: the system time plus an offset kept in
// the database, so tests (and the pay command in another process) can move time forward alike.
std::int64_t Now(Database& database);

// Moves the service's time forward by `seconds` (not backward); returns the new offset.
std::int64_t AdvanceClock(Database& database, std::int64_t seconds);

// "2026-12-14T08:20:14Z".
std::string IsoText(std::int64_t seconds);

}  // namespace yunfan::devserver
