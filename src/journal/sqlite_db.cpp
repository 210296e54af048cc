/*
 * A thin RAII layer over SQLite: Database owns one connection, and Statement owns one prepared
 * statement, which Database::prepare fills through friendship. A caller prepares, binds, then
 * steps or runs; run and reset make the same statement ready for its next bindings. Calls on a
 * closed Database return SQLITE_MISUSE or a neutral value instead of reaching SQLite.
 */
#include "journal/sqlite_db.h"

#include <sqlite3.h>

namespace journal {

Database::~Database() { close(); }

int Database::open(const std::string& path, Mode mode) {
  // Closing first keeps a reopen from leaking the previous handle.
  close();
  // SQLITE_OPEN_CREATE is absent, so a missing file fails to open instead of being created.
  int flags = SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX;
  flags |= mode == Mode::kReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
  const int code = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
  if (code != SQLITE_OK) close();  // a handle is returned even on failure
  return code;
}

void Database::close() {
  if (db_ != nullptr) sqlite3_close_v2(db_);
  db_ = nullptr;
}

int Database::execute(const std::string& sql) {
  if (db_ == nullptr) return SQLITE_MISUSE;
  return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr);
}

int Database::prepare(const std::string& sql, Statement* statement) {
  *statement = Statement();
  if (db_ == nullptr) return SQLITE_MISUSE;
  return sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                            &statement->statement_, nullptr);
}

void Database::pause(int milliseconds) { sqlite3_sleep(milliseconds); }

void Database::setBusyTimeout(int milliseconds) {
  // SQLite turns the busy handler off for a timeout of zero or less, so 0 becomes 1 ms and a
  // handler stays installed.
  if (db_ != nullptr) sqlite3_busy_timeout(db_, milliseconds < 1 ? 1 : milliseconds);
}

std::int64_t Database::lastInsertId() const { return db_ ? sqlite3_last_insert_rowid(db_) : 0; }

int Database::changes() const { return db_ ? sqlite3_changes(db_) : 0; }

std::string Database::errorText() const { return db_ ? sqlite3_errmsg(db_) : "no database"; }

Statement::~Statement() { sqlite3_finalize(statement_); }

Statement::Statement(Statement&& other) noexcept : statement_(other.statement_) { other.statement_ = nullptr; }

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    sqlite3_finalize(statement_);
    statement_ = other.statement_;
    other.statement_ = nullptr;
  }
  return *this;
}

Statement& Statement::bind(int index, std::int64_t value) {
  sqlite3_bind_int64(statement_, index, value);
  return *this;
}

Statement& Statement::bind(int index, const std::string& value, bool nullWhenEmpty) {
  if (nullWhenEmpty && value.empty()) return bindNull(index);
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so `value` may go away once bind returns.
  sqlite3_bind_text(statement_, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
  return *this;
}

Statement& Statement::bindBlob(int index, const std::string& value) {
  sqlite3_bind_blob64(statement_, index, value.data(), value.size(), SQLITE_TRANSIENT);
  return *this;
}

Statement& Statement::bindNull(int index) {
  sqlite3_bind_null(statement_, index);
  return *this;
}

int Statement::step() { return statement_ ? sqlite3_step(statement_) : SQLITE_MISUSE; }

int Statement::run() {
  int code;
  while ((code = step()) == SQLITE_ROW) {
  }
  // The reset happens even after an error, and the code returned is that of the last step.
  reset();
  return code;
}

void Statement::reset() {
  sqlite3_reset(statement_);
  // Clearing the bindings keeps one run's values out of the next; unbound parameters read as NULL.
  sqlite3_clear_bindings(statement_);
}

bool Statement::isNull(int column) const { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }

std::int64_t Statement::integer(int column) const { return sqlite3_column_int64(statement_, column); }

std::string Statement::text(int column) const {
  // The bytes are read as a blob with an explicit size, so embedded NUL bytes survive; a NULL
  // column yields an empty string.
  const void* data = sqlite3_column_blob(statement_, column);
  const int size = sqlite3_column_bytes(statement_, column);
  return data ? std::string(static_cast<const char*>(data), static_cast<std::size_t>(size)) : std::string();
}

std::string resultText(int code) { return sqlite3_errstr(code); }

}  // namespace journal
