#include "journal/journal_schema.h"

#include <sqlite3.h>

#include <string>

#include "journal/journal.h"

namespace journal {

namespace {

// Step i takes a file from version i to version i + 1. Times are milliseconds since the epoch (UTC).
const char* const kMigrations[] = {
    // 0 -> 1
    "CREATE TABLE claims("
    " id INTEGER PRIMARY KEY,"
    " destination TEXT NOT NULL,"
    " request_file TEXT NOT NULL,"
    " extension TEXT NOT NULL,"
    " instance TEXT,"
    " taken_at INTEGER NOT NULL,"
    " sent_at INTEGER,"
    " finished_at INTEGER,"
    " published_at INTEGER,"
    " office_sequence TEXT,"
    " provider TEXT,"
    " office TEXT,"
    " cdanet_version INTEGER,"
    " transaction_code TEXT,"
    " attempts INTEGER NOT NULL DEFAULT 0,"
    " message_id TEXT,"
    " result_code INTEGER,"
    " result_text TEXT,"
    " response_code TEXT,"
    " call_ms INTEGER,"
    " outcome TEXT NOT NULL);"
    "CREATE INDEX claims_taken_at ON claims(taken_at);"
    "CREATE INDEX claims_request_file ON claims(request_file);",
    // 1 -> 2
    "ALTER TABLE claims ADD COLUMN reconciled_at INTEGER;"
    "ALTER TABLE claims ADD COLUMN reconcile_note TEXT;"
    // Only the unsettled unknown outcomes are indexed: the index costs the writers nothing for
    // the other claims.
    "CREATE INDEX claims_unsettled ON claims(taken_at)"
    " WHERE outcome IN ('unknown', 'timeout') AND reconciled_at IS NULL;"
    "CREATE TABLE messages(claim_id INTEGER PRIMARY KEY, request BLOB, response BLOB);"
    "CREATE TABLE maintenance(name TEXT PRIMARY KEY, at INTEGER NOT NULL);",
    // 2 -> 3
    // Every claim's first write paid for two more B-tree pages in each of its commits; only the
    // operator's queries, the daily pruning and the recovery after a crash read these indexes, and
    // a scan serves them (recovery scans from the newest row back and stops at the claim it seeks).
    "DROP INDEX IF EXISTS claims_taken_at;"
    "DROP INDEX IF EXISTS claims_request_file;",
};
static_assert(sizeof kMigrations / sizeof kMigrations[0] == kSchemaVersion, "one step per schema version");

}  // namespace

const char kClaimColumns[] =
    "id, destination, request_file, extension, instance, taken_at, sent_at, finished_at, published_at,"
    " office_sequence, provider, office, cdanet_version, transaction_code, attempts, message_id,"
    " result_code, result_text, response_code, call_ms, outcome, reconciled_at, reconcile_note";

const char kUnreconciledUnknown[] = "outcome IN ('unknown', 'timeout') AND reconciled_at IS NULL";

int readSchemaVersion(Database& db, int* error) {
  Statement statement;
  *error = db.prepare("PRAGMA user_version", &statement);
  if (*error != SQLITE_OK) return -1;
  *error = statement.step();
  if (*error != SQLITE_ROW) return -1;
  *error = SQLITE_OK;
  return static_cast<int>(statement.integer(0));
}

int migrateSchema(Database& db) {
  int error = SQLITE_OK;
  int version = readSchemaVersion(db, &error);
  if (version < 0) return error;
  if (version == kSchemaVersion) return SQLITE_OK;
  if (version > kSchemaVersion) return SQLITE_MISMATCH;
  // Another instance may be migrating at the same moment: the version is read again under the lock.
  if ((error = db.execute("BEGIN IMMEDIATE")) != SQLITE_OK) return error;
  version = readSchemaVersion(db, &error);
  if (version > kSchemaVersion) error = SQLITE_MISMATCH;
  for (int step = version; error == SQLITE_OK && step < kSchemaVersion; ++step) {
    error = db.execute(kMigrations[step]);
    // PRAGMA takes no bound parameters; the value is our own constant.
    if (error == SQLITE_OK) error = db.execute("PRAGMA user_version = " + std::to_string(step + 1));
  }
  if (error == SQLITE_OK) return db.execute("COMMIT");
  db.execute("ROLLBACK");
  return error;
}

}  // namespace journal
