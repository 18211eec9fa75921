#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace yunfan::devserver {

// Any failure of SQLite itself (the file, a constraint, a busy database).
class DatabaseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One prepared statement; bind values in order with Bind, then Step through the rows.
class Statement {
 public:
  Statement(sqlite3* database, std::string_view sql);
  ~Statement();
  Statement(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  Statement& operator=(Statement&&) = delete;

  Statement& Bind(std::string_view value);
  Statement& Bind(const std::string& value) { return Bind(std::string_view(value)); }
  Statement& Bind(const char* value) { return Bind(std::string_view(value)); }
  Statement& Bind(std::int64_t value);
  Statement& Bind(int value) { return Bind(static_cast<std::int64_t>(value)); }
  Statement& Bind(std::nullopt_t);
  template <typename T>
  Statement& Bind(const std::optional<T>& value) {
    return value ? Bind(*value) : Bind(std::nullopt);
  }

  // True while a row is available; raises DatabaseError on failure.
  bool Step();
  // Runs a statement that returns no rows.
  void Run();

  std::string Text(int column) const;
  std::optional<std::string> OptionalText(int column) const;
  std::int64_t Integer(int column) const;
  std::optional<std::int64_t> OptionalInteger(int column) const;

 private:
  sqlite3* database_;
  sqlite3_stmt* statement_ = nullptr;
  int next_index_ = 1;
};

// One SQLite connection shared by the server's threads: callers hold Lock() (through a
// Transaction) for every unit of work.
class Database {
 public:
  // Opens or creates the file, owner-only (":memory:" for a private in-memory database); raises
  // DatabaseError.
  explicit Database(const std::string& path);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  template <typename... Values>
  Statement Query(std::string_view sql, const Values&... values) {
    Statement statement(handle_, sql);
    (statement.Bind(values), ...);
    return statement;
  }
  template <typename... Values>
  void Execute(std::string_view sql, const Values&... values) {
    Query(sql, values...).Run();
  }
  // Runs several statements without parameters.
  void ExecuteScript(const std::string& sql);
  std::int64_t LastInsertId() const;
  int Changes() const;

  std::mutex& Mutex() { return mutex_; }

 private:
  sqlite3* handle_ = nullptr;
  std::mutex mutex_;
};

// Holds the connection for one unit of work and writes it atomically; rolls back unless
// committed. Other processes (the pay and mint-redeem commands) wait up to the busy time-out.
class Transaction {
 public:
  explicit Transaction(Database& database);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  void Commit();

 private:
  Database& database_;
  std::unique_lock<std::mutex> lock_;
  bool done_ = false;
};

}  // namespace yunfan::devserver
