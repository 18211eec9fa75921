#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace yunfan::devserver {

class Database;

// Seconds since the Unix epoch by this machine's clock, as a client on the machine sees them.
std::int64_t MachineNow();

// Seconds since the Unix epoch as the service sees them: the system time plus an offset kept in
// the database, so tests (and the pay command in another process) can move time forward alike.
std::int64_t Now(Database& database);

// How far the service's time may be ahead of the machine's in all: a century covers any test of
// memberships and tokens, and keeps every time the service computes from it far from overflowing.
inline constexpr std::int64_t kMaxClockOffsetSeconds = 100LL * 366 * 24 * 3600;

// Moves the service's time forward by `seconds`; returns the new offset. Nothing (and no change)
// when `seconds` is negative or the offset would pass `kMaxClockOffsetSeconds`.
std::optional<std::int64_t> AdvanceClock(Database& database, std::int64_t seconds);

// "2026-12-14T08:20:14Z".
std::string IsoText(std::int64_t seconds);

}  // namespace yunfan::devserver
