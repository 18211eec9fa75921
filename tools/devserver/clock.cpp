/*
 * Provides the service's time as the machine clock plus an offset stored as text in the `settings`
 * table. AdvanceClock writes that offset and Now reads it afresh on each call, so a change takes
 * effect without a restart.
 */
#include "clock.h"

#include <chrono>
#include <ctime>

#include "database.h"

namespace yunfan::devserver {

namespace {

std::int64_t Offset(Database& database) {
  Statement row = database.Query("SELECT value FROM settings WHERE name = 'clock_offset'");
  // No row means the clock was never advanced, hence 0.
  return row.Step() ? std::stoll(row.Text(0)) : 0;
}

}  // namespace

std::int64_t MachineNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::int64_t Now(Database& database) {
  return MachineNow() + Offset(database);
}

std::optional<std::int64_t> AdvanceClock(Database& database, std::int64_t seconds) {
  std::int64_t offset = 0;
  // The builtin stores the sum in `offset` before the limit is tested, so the order of these
  // conditions matters. A stored 3600 advanced by 60 gives 3660.
  if (seconds < 0 || __builtin_add_overflow(Offset(database), seconds, &offset) ||
      offset > kMaxClockOffsetSeconds) {
    return std::nullopt;
  }
  database.Execute(
      "INSERT INTO settings (name, value) VALUES ('clock_offset', ?) "
      "ON CONFLICT (name) DO UPDATE SET value = excluded.value",
      std::to_string(offset));
  return offset;
}

std::string IsoText(std::int64_t seconds) {
  const std::time_t time = static_cast<std::time_t>(seconds);
  std::tm parts{};
  // gmtime_r fills a local struct, where gmtime would share one static buffer between threads.
  gmtime_r(&time, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

}  // namespace yunfan::devserver
