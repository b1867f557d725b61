#pragma once
// A small RAII layer over SQLite: one connection guarded by a mutex (the
// service's requests run on many threads), prepared statements with typed
// binding, and transactions that roll back when the work throws. Values
// from requests only ever reach SQL through bound parameters.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace drovan::server {

class Statement {
 public:
  Statement(sqlite3* db, std::string_view sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& bind(int index, std::int64_t v);
  Statement& bind(int index, std::string_view v);
  Statement& bind_blob(int index, std::string_view v);
  Statement& bind(int index, std::optional<std::int64_t> v);
  Statement& bind_null(int index);

  // Advances to the next row: true when there is one, false when done.
  bool step();
  // Runs a statement that returns no rows.
  void run();

  std::int64_t integer(int column) const;
  std::optional<std::int64_t> optional_integer(int column) const;
  std::string text(int column) const;
  std::optional<std::string> optional_text(int column) const;
  std::string blob(int column) const;

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

class Database {
 public:
  // Opens (creating when missing) the database file and applies `schema`.
  Database(const std::filesystem::path& file, std::string_view schema);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Runs `work` with the connection to itself; no transaction.
  template <class F>
  auto with(F&& work) {
    std::lock_guard lock(mutex_);
    return work(db_);
  }

  // Runs `work` inside BEGIN IMMEDIATE … COMMIT; an exception rolls back
  // and propagates.
  template <class F>
  auto transaction(F&& work) {
    std::lock_guard lock(mutex_);
    exec("BEGIN IMMEDIATE");
    try {
      if constexpr (std::is_void_v<decltype(work(db_))>) {
        work(db_);
        exec("COMMIT");
      } else {
        auto result = work(db_);
        exec("COMMIT");
        return result;
      }
    } catch (...) {
      exec_quietly("ROLLBACK");
      throw;
    }
  }


 private:
  void exec(const char* sql);
  void exec_quietly(const char* sql);

  sqlite3* db_ = nullptr;
  std::mutex mutex_;
};

// For use inside Database::with / transaction callbacks.
std::int64_t last_insert_id(sqlite3* db);
int changes(sqlite3* db);
// Rows changed through this connection since it opened: a counter that
// moves on every write, as this connection is the database's only writer.
std::int64_t total_changes(sqlite3* db);

}  // namespace drovan::server
