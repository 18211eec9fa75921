#pragma once

namespace yunfan::devserver {

class Database;

// Creates the tables and the seed catalogue on first use and upgrades an older file; raises
// DatabaseError, or std::runtime_error for a file written by a newer version of this program.
void MigrateSchema(Database& database);

}  // namespace yunfan::devserver
