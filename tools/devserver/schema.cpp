/*
 * Brings a database file to the current table layout inside one transaction. The version number
 * kept in the file says how many migration scripts it has been through; MigrateSchema runs the
 * remaining ones in order and then stores the new number. The first script creates the tables, the
 * plans and the initial release. The countries are inserted from code instead, because each row
 * needs a newly made key.
 */
#include "schema.h"

#include <stdexcept>
#include <string>

#include "crypto.h"
#include "database.h"

namespace yunfan::devserver {

namespace {

// Each entry upgrades the file by one version; PRAGMA user_version records how far it is.
constexpr const char* kMigrations[] = {
    R"sql(
CREATE TABLE settings (name TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE users (
  id TEXT PRIMARY KEY,
  email TEXT NOT NULL UNIQUE,
  password_hash TEXT NOT NULL,
  status TEXT NOT NULL DEFAULT 'active',
  plan_id TEXT,
  expires_at INTEGER,
  free_week_claimed_at INTEGER,
  created_at INTEGER NOT NULL);
CREATE TABLE mail_codes (
  email TEXT NOT NULL,
  purpose TEXT NOT NULL CHECK (purpose IN ('registration', 'password_reset')),
  code_hash TEXT NOT NULL,
  expires_at INTEGER NOT NULL,
  attempts INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (email, purpose));
CREATE TABLE outbox (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  recipient TEXT NOT NULL,
  purpose TEXT NOT NULL,
  code TEXT NOT NULL,
  sent_at INTEGER NOT NULL);
CREATE TABLE sessions (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  user_id TEXT NOT NULL REFERENCES users (id),
  device_id TEXT NOT NULL,
  access_hash TEXT NOT NULL UNIQUE,
  access_expires_at INTEGER NOT NULL,
  refresh_hash TEXT NOT NULL UNIQUE,
  refresh_expires_at INTEGER NOT NULL,
  revoked_at INTEGER);
CREATE TABLE spent_refresh_tokens (
  hash TEXT PRIMARY KEY,
  session_id INTEGER NOT NULL REFERENCES sessions (id));
CREATE TABLE plans (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  duration_days INTEGER NOT NULL,
  price_cents INTEGER NOT NULL,
  max_devices INTEGER NOT NULL,
  position INTEGER NOT NULL);
CREATE TABLE orders (
  id TEXT PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES users (id),
  request_id TEXT NOT NULL,
  plan_id TEXT NOT NULL REFERENCES plans (id),
  status TEXT NOT NULL CHECK (status IN ('pending', 'paid', 'expired', 'review')),
  address TEXT NOT NULL,
  amount_units TEXT NOT NULL,
  received_units TEXT NOT NULL DEFAULT '0',
  created_at INTEGER NOT NULL,
  expires_at INTEGER NOT NULL,
  paid_at INTEGER,
  UNIQUE (user_id, request_id));
CREATE TABLE redeem_codes (
  code_hash TEXT PRIMARY KEY,
  days INTEGER NOT NULL,
  created_at INTEGER NOT NULL,
  redeemed_by TEXT REFERENCES users (id),
  redeemed_at INTEGER);
CREATE TABLE devices (
  user_id TEXT NOT NULL REFERENCES users (id),
  device_id TEXT NOT NULL,
  device_name TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  last_seen_at INTEGER NOT NULL,
  PRIMARY KEY (user_id, device_id));
CREATE TABLE countries (
  code TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  flag_emoji TEXT NOT NULL,
  premium_only INTEGER NOT NULL,
  online_count INTEGER NOT NULL,
  server_address TEXT NOT NULL,
  server_port INTEGER NOT NULL,
  sni TEXT NOT NULL,
  public_key TEXT NOT NULL,
  video_routing INTEGER NOT NULL,
  position INTEGER NOT NULL);
CREATE TABLE peers (
  user_id TEXT NOT NULL REFERENCES users (id),
  device_id TEXT NOT NULL,
  peer_id TEXT NOT NULL UNIQUE,
  uuid TEXT NOT NULL,
  short_id TEXT NOT NULL,
  PRIMARY KEY (user_id, device_id));

INSERT INTO plans VALUES
  ('monthly', '月度会员', 30, 990, 2, 1),
  ('quarterly', '季度会员', 90, 2690, 3, 2),
  ('yearly', '年度会员', 365, 8990, 5, 3);
INSERT INTO settings VALUES ('release_version_code', '1'), ('release_version_name', '0.0.1');
)sql",
};

// The rows below fill these fields by position, so a new field has to be added at the same place
// in each row. The order of the rows becomes the countries' position.
struct SeedCountry {
  const char* code;
  const char* name;
  const char* flag;
  bool premium_only;
  int online_count;
  bool video_routing;
};

// Addresses under the reserved ".invalid" name: nothing real is ever reached by mistake.
constexpr SeedCountry kCountries[] = {
    {"HK", "香港", "🇭🇰", false, 128, true},   {"JP", "日本", "🇯🇵", false, 96, true},
    {"SG", "新加坡", "🇸🇬", false, 64, false}, {"US", "美国", "🇺🇸", false, 210, true},
    {"TW", "台湾", "🇹🇼", true, 40, false},    {"GB", "英国", "🇬🇧", true, 22, false},
};

// The INSERT names no columns, so its eleven values must follow the column order of the countries
// table: ten are bound and the port is written in the statement.
void SeedCountries(Database& database) {
  int position = 0;
  for (const SeedCountry& country : kCountries) {
    std::string lower(country.code);
    // Works for the capital letters A to Z only: 'H' is 72, and 72 - 65 + 97 gives 104, 'h'. "HK"
    // thus becomes hk.exit.yunfan-dev.invalid.
    for (char& c : lower) c = static_cast<char>(c - 'A' + 'a');
    // The key function is called once per row, so countries do not share one key value. The
    // position is raised before use and therefore runs from 1 for HK to 6 for GB.
    database.Execute("INSERT INTO countries VALUES (?, ?, ?, ?, ?, ?, 443, ?, ?, ?, ?)",
                     country.code, country.name, country.flag, country.premium_only ? 1 : 0,
                     country.online_count, lower + ".exit.yunfan-dev.invalid", "www.microsoft.com",
                     NewX25519PublicKey(), country.video_routing ? 1 : 0, ++position);
  }
}

}  // namespace

void MigrateSchema(Database& database) {
  // Covers the scripts, the seed rows and the version number together. If a step throws, Commit is
  // not reached and the file does not end up between two versions.
  Transaction transaction(database);
  // SQLite reports 0 for a new file. The lambda ends the statement's life before the scripts
  // start, so no open read is left while tables change.
  const std::int64_t version = [&] {
    Statement row = database.Query("PRAGMA user_version");
    row.Step();
    return row.Integer(0);
  }();
  // Appending a script raises the latest version by itself; with one entry it is 1.
  constexpr std::int64_t kLatest = std::size(kMigrations);
  // Checked before anything is written. A file at version 2 opened by a program that knows 1 is
  // refused, since its layout is unknown here.
  if (version > kLatest) {
    throw std::runtime_error("the database was written by a newer yunfan_devserver (schema " +
                             std::to_string(version) + ")");
  }
  // The version is also the index of the first script still to run: a file at 0 starts with entry
  // 0, and a file at 1 skips the loop. Entries must therefore keep their place and new ones go at
  // the end; editing an old entry does not change files that have already passed it.
  for (std::int64_t next = version; next < kLatest; ++next) {
    database.ExecuteScript(kMigrations[next]);
    // Runs directly after the first script, while the countries table still has the columns that
    // SeedCountries expects, even if a later script alters them.
    if (next == 0) SeedCountries(database);
  }
  database.ExecuteScript("PRAGMA user_version = " + std::to_string(kLatest));
  transaction.Commit();
}

}  // namespace yunfan::devserver
