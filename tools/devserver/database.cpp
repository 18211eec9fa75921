/*
 * Wraps SQLite so that handles, statements and transactions are released by destructors and
 * failures become DatabaseError. Database::Query prepares a Statement and binds its values in
 * order; the caller then steps through the rows, while Execute runs it to the end. A Transaction
 * holds the connection's mutex throughout, so threads sharing the connection take turns.
 * Statements must be destroyed before their Database, since sqlite3_close refuses while any
 * remain.
 */
#include "database.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

namespace yunfan::devserver {

namespace {

// The pay and mint-redeem commands write the same file from another process.
constexpr int kBusyTimeoutMilliseconds = 5000;

[[noreturn]] void Fail(sqlite3* database, std::string_view what) {
  throw DatabaseError(std::string(what) + ": " + sqlite3_errmsg(database));
}

}  // namespace

Statement::Statement(sqlite3* database, std::string_view sql) : database_(database) {
  if (sqlite3_prepare_v2(database, sql.data(), static_cast<int>(sql.size()), &statement_,
                         nullptr) != SQLITE_OK) {
    Fail(database, "prepare");
  }
}

Statement::~Statement() {
  sqlite3_finalize(statement_);
}

Statement::Statement(Statement&& other) noexcept
    : database_(other.database_), statement_(other.statement_), next_index_(other.next_index_) {
  // Leaves the source with null, which sqlite3_finalize ignores, so the statement is finalized
  // once.
  other.statement_ = nullptr;
}

Statement& Statement::Bind(std::string_view value) {
  // SQLITE_TRANSIENT makes SQLite copy the text, because arguments such as a temporary TokenHash
  // result are gone before Step runs. Parameter indexes start at 1.
  if (sqlite3_bind_text(statement_, next_index_++, value.data(), static_cast<int>(value.size()),
                        SQLITE_TRANSIENT) != SQLITE_OK) {
    Fail(database_, "bind");
  }
  return *this;
}

Statement& Statement::Bind(std::int64_t value) {
  if (sqlite3_bind_int64(statement_, next_index_++, value) != SQLITE_OK) Fail(database_, "bind");
  return *this;
}

Statement& Statement::Bind(std::nullopt_t) {
  if (sqlite3_bind_null(statement_, next_index_++) != SQLITE_OK) Fail(database_, "bind");
  return *this;
}

bool Statement::Step() {
  const int result = sqlite3_step(statement_);
  if (result == SQLITE_ROW) return true;
  if (result == SQLITE_DONE) return false;
  Fail(database_, "step");
}

void Statement::Run() {
  while (Step()) {
  }
}

std::string Statement::Text(int column) const {
  const auto* text = sqlite3_column_text(statement_, column);
  // SQL NULL becomes an empty string here and 0 in Integer; callers that must tell them apart use
  // the Optional variants.
  if (text == nullptr) return {};
  // The byte count is asked for after the text, as SQLite may convert the value first; using it
  // also keeps embedded NULs.
  return std::string(reinterpret_cast<const char*>(text),
                     static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)));
}

std::optional<std::string> Statement::OptionalText(int column) const {
  if (sqlite3_column_type(statement_, column) == SQLITE_NULL) return std::nullopt;
  return Text(column);
}

std::int64_t Statement::Integer(int column) const {
  return sqlite3_column_int64(statement_, column);
}

std::optional<std::int64_t> Statement::OptionalInteger(int column) const {
  if (sqlite3_column_type(statement_, column) == SQLITE_NULL) return std::nullopt;
  return Integer(column);
}

Database::Database(const std::string& path) {
  // The file holds password hashes and the mailed codes: readable by its owner only. SQLite gives
  // its journal files the same permissions.
  if (path != ":memory:" && !path.empty()) {
    // Creating the file before SQLite opens it fixes its mode from the start; 0600 applies only to
    // a new file.
    const int descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (descriptor < 0) throw DatabaseError("cannot create " + path);
    ::close(descriptor);
  }
  if (sqlite3_open_v2(path.c_str(), &handle_,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                      nullptr) != SQLITE_OK) {
    const std::string message = handle_ != nullptr ? sqlite3_errmsg(handle_) : "out of memory";
    // SQLite can hand back a handle even when opening fails, and a throwing constructor never
    // reaches the destructor, so it is closed here.
    sqlite3_close(handle_);
    throw DatabaseError("open " + path + ": " + message);
  }
  sqlite3_busy_timeout(handle_, kBusyTimeoutMilliseconds);
  ExecuteScript("PRAGMA foreign_keys = ON; PRAGMA journal_mode = WAL;");
}

Database::~Database() {
  sqlite3_close(handle_);
}

void Database::ExecuteScript(const std::string& sql) {
  char* error = nullptr;
  if (sqlite3_exec(handle_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    const std::string message = error != nullptr ? error : "unknown error";
    sqlite3_free(error);
    throw DatabaseError("exec: " + message);
  }
}

std::int64_t Database::LastInsertId() const {
  return sqlite3_last_insert_rowid(handle_);
}

// Counts rows of the latest INSERT, UPDATE or DELETE, so read it before running another.
int Database::Changes() const {
  return sqlite3_changes(handle_);
}

// The mutex is taken before BEGIN and released only after the destructor body, so a ROLLBACK still
// runs under it. It is not recursive: a thread must not open a second Transaction while it holds
// one.
Transaction::Transaction(Database& database) : database_(database), lock_(database.Mutex()) {
  // IMMEDIATE takes the write lock now, so a concurrent command waits instead of failing later.
  database_.ExecuteScript("BEGIN IMMEDIATE");
}

Transaction::~Transaction() {
  if (done_) return;
  try {
    database_.ExecuteScript("ROLLBACK");
  } catch (const DatabaseError&) {
  }
}

void Transaction::Commit() {
  database_.ExecuteScript("COMMIT");
  // Set only after COMMIT succeeds, so a failed commit is still rolled back by the destructor.
  done_ = true;
}

}  // namespace yunfan::devserver
