// A small RAII layer over SQLite's C API: one connection, prepared statements, and the library's
// result codes as the error values (SQLITE_OK, SQLITE_ROW, SQLITE_DONE, SQLITE_BUSY...). Only
// prepared statements with bound parameters reach the database; no SQL is built from values.
//
// Nothing here throws. A connection and its statements are used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace journal {

class Statement;

class Database {
 public:
  enum class Mode { kReadWrite, kReadOnly };

  Database() = default;
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Opens an existing file (never through a symbolic link); no file is created here, so that the
  // caller decides its mode. Returns an SQLite result code.
  int open(const std::string& path, Mode mode);
  void close();
  bool isOpen() const { return db_ != nullptr; }

  // Runs statements that take no parameters and return no rows that matter (schema, pragmas).
  int execute(const std::string& sql);
  // Prepares `sql` into *statement.
  int prepare(const std::string& sql, Statement* statement);
  // How long a statement waits for another connection's lock before SQLITE_BUSY.
  void setBusyTimeout(int milliseconds);
  std::int64_t lastInsertId() const;
  int changes() const;
  // The connection's last error message ("not an error" when none).
  std::string errorText() const;
  // Waits the given number of milliseconds (SQLite's own sleep).
  static void pause(int milliseconds);

 private:
  sqlite3* db_ = nullptr;
};

class Statement {
 public:
  Statement() = default;
  ~Statement();
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Parameters are numbered from 1. An empty optional text binds NULL when `nullWhenEmpty`.
  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, const std::string& value, bool nullWhenEmpty = false);
  Statement& bindBlob(int index, const std::string& value);
  Statement& bindNull(int index);

  // SQLITE_ROW while rows come, SQLITE_DONE at the end, or an error.
  int step();
  // Runs to the end: SQLITE_DONE, or the error that stopped it. The statement is reset afterwards.
  int run();
  // Ready for the next bindings and run.
  void reset();

  bool isNull(int column) const;
  std::int64_t integer(int column) const;
  std::string text(int column) const;

 private:
  friend class Database;
  sqlite3_stmt* statement_ = nullptr;
};

// The library's English text of a result code.
std::string resultText(int code);

}  // namespace journal
