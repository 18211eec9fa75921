/*
 * Keeps each account's list of devices within its DeviceLimit. BindDevice adds or refreshes a row,
 * DeviceMayConnect checks a bound device against the current limit, and RemoveDevice deletes it
 * along with its peers and revokes its sessions. The limit is looked up on each check, so a change
 * affects devices that are already bound.
 */
#include "devices.h"

#include <nlohmann/json.hpp>

#include "clock.h"
#include "database.h"
#include "log.h"
#include "membership.h"
#include "service_error.h"

namespace yunfan::devserver {

namespace {

constexpr char kDefaultName[] = "设备";

std::int64_t BoundCount(Context& context, const std::string& user_id) {
  Statement row = context.database.Query("SELECT COUNT(*) FROM devices WHERE user_id = ?", user_id);
  row.Step();
  return row.Integer(0);
}

}  // namespace

nlohmann::json ListDevices(Context& context, const Caller& caller) {
  // Times are whole seconds, so `rowid` settles the order of devices added within the same one.
  Statement rows = context.database.Query(
      "SELECT device_id, device_name, created_at, last_seen_at FROM devices WHERE user_id = ? "
      "ORDER BY created_at, rowid",
      caller.user_id);
  nlohmann::json devices = nlohmann::json::array();
  while (rows.Step()) {
    devices.push_back({{"device_id", rows.Text(0)},
                       {"device_name", rows.Text(1)},
                       {"is_current", rows.Text(0) == caller.device_id},
                       {"removal_pending", false},
                       {"created_at", IsoText(rows.Integer(2))},
                       {"last_seen_at", IsoText(rows.Integer(3))}});
  }
  return {{"max_devices", DeviceLimit(context, caller.user_id)}, {"devices", devices}};
}

bool BindDevice(Context& context, const std::string& user_id, const std::string& device_id,
                const std::optional<std::string>& device_name) {
  const std::int64_t now = Now(context.database);
  // Tries the update first, so a device already bound is refreshed without counting against the
  // limit. A missing name binds as NULL, and COALESCE then keeps the stored one.
  context.database.Execute(
      "UPDATE devices SET device_name = COALESCE(?, device_name), last_seen_at = ? WHERE user_id = "
      "? AND device_id = ?",
      device_name, now, user_id, device_id);
  if (context.database.Changes() > 0) return true;
  if (BoundCount(context, user_id) >= DeviceLimit(context, user_id)) return false;
  context.database.Execute(
      "INSERT INTO devices (user_id, device_id, device_name, created_at, last_seen_at) "
      "VALUES (?, ?, ?, ?, ?)",
      user_id, device_id, device_name.value_or(kDefaultName), now, now);
  LogLine("bound device " + device_id + " to " + user_id);
  return true;
}

bool DeviceMayConnect(Context& context, const std::string& user_id, const std::string& device_id) {
  // Counts the account's devices bound before this one, with `rowid` breaking ties. With a limit
  // of 3, the oldest three have counts 0, 1 and 2 and pass, while the fourth has 3 and is refused.
  // When a limit shrinks, the newest devices therefore lose access first.
  Statement row = context.database.Query(
      "SELECT COUNT(*) FROM devices AS earlier, devices AS this "
      "WHERE this.user_id = ?1 AND this.device_id = ?2 AND earlier.user_id = ?1 AND "
      "(earlier.created_at < this.created_at OR "
      "(earlier.created_at = this.created_at AND earlier.rowid < this.rowid))",
      user_id, device_id);
  // Needed because the count is also 0 for a device that is not bound, which would otherwise pass
  // as the oldest.
  Statement bound = context.database.Query(
      "SELECT 1 FROM devices WHERE user_id = ? AND device_id = ?", user_id, device_id);
  if (!bound.Step()) return false;
  row.Step();
  return row.Integer(0) < DeviceLimit(context, user_id);
}

void RemoveDevice(Context& context, const std::string& user_id, const std::string& device_id) {
  context.database.Execute("DELETE FROM devices WHERE user_id = ? AND device_id = ?", user_id,
                           device_id);
  // Has to come straight after the first DELETE, as the next one overwrites the count. Throwing
  // here leaves peers and sessions untouched.
  if (context.database.Changes() == 0) {
    throw ServiceError(404, "device_not_found", "No such device.");
  }
  context.database.Execute("DELETE FROM peers WHERE user_id = ? AND device_id = ?", user_id,
                           device_id);
  // Passing the device's address limits this to its own sessions; a null pointer would revoke all
  // of the account's.
  RevokeSessions(context, user_id, &device_id);
  LogLine("removed device " + device_id + " of " + user_id);
}

}  // namespace yunfan::devserver
