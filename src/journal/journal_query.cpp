/*
 * Reads and updates the claims table of the journal's SQLite database for the journal command.
 * open checks the file and its schema version. list and summary then build one filtered query
 * through prepareFiltered and turn its rows into Values by the kinds in kColumns. reconcile writes
 * the operator's note onto a single unreconciled unknown claim and, when no row changes, asks the
 * table why. Schema version 0 counts as an empty journal: list and summary return no rows, and
 * reconcile reports that the claim is missing.
 */
#include "journal/journal_query.h"

#include <sqlite3.h>

#include "journal/journal.h"
#include "journal/journal_schema.h"
#include "platform/file_system.h"

namespace journal {

// list reads result column i with kColumns[i].kind, so kClaimColumns must select the columns in
// exactly this order.
const Column kColumns[] = {
    {"id", Value::kInteger},          {"destination", Value::kText},    {"request_file", Value::kText},
    {"extension", Value::kText},      {"instance", Value::kText},       {"taken_at", Value::kTime},
    {"sent_at", Value::kTime},        {"finished_at", Value::kTime},    {"published_at", Value::kTime},
    {"office_sequence", Value::kText}, {"provider", Value::kText},      {"office", Value::kText},
    {"cdanet_version", Value::kInteger}, {"transaction_code", Value::kText}, {"attempts", Value::kInteger},
    {"message_id", Value::kText},     {"result_code", Value::kInteger}, {"result_text", Value::kText},
    {"response_code", Value::kText},  {"call_ms", Value::kInteger},     {"outcome", Value::kText},
    {"reconciled_at", Value::kTime},  {"reconcile_note", Value::kText},
};
const int kColumnCount = sizeof kColumns / sizeof kColumns[0];

namespace {


// SQL NULL stays kNull whatever the column's kind; time columns are read as integers, like integer
// columns.
Value valueOf(const Statement& statement, int column, Value::Kind kind) {
  Value value;
  if (statement.isNull(column)) return value;
  value.kind = kind;
  if (kind == Value::kText) {
    value.text = statement.text(column);
  } else {
    value.integer = statement.integer(column);
  }
  return value;
}

}  // namespace

int JournalReader::open(platform::FileSystem& fs, const std::string& path, bool forReconciling, std::string* problem) {
  // SQLite would create a missing file on a read-write open; a missing journal is reported instead.
  platform::FileInfo info;
  // Anything that is not a regular file, a directory for example, is reported as a missing
  // journal.
  if (fs.stat(path, &info) != 0 || info.type != platform::FileInfo::kRegular) {
    *problem = "no journal file " + path;
    return SQLITE_CANTOPEN;
  }
  int code = db_.open(path, forReconciling ? Database::Mode::kReadWrite : Database::Mode::kReadOnly);
  if (code != SQLITE_OK) {
    *problem = "couldn't open journal " + path + ": " + resultText(code);
    return code;
  }
  // Waits up to kClaimBudgetMs for a lock held by another connection before a query gives up.
  db_.setBusyTimeout(kClaimBudgetMs);
  version_ = readSchemaVersion(db_, &code);
  if (code != SQLITE_OK) {
    *problem = "couldn't read journal " + path + ": " + db_.errorText();
    return code;
  }
  // Version 0 passes as a journal with nothing in it. Any other version but kSchemaVersion is
  // refused, with a migration hint when it is older.
  if (version_ != 0 && version_ != kSchemaVersion) {
    *problem = "journal " + path + " has schema version " + std::to_string(version_) + ", this program reads " +
               std::to_string(kSchemaVersion) + (version_ < kSchemaVersion ? " (the driver migrates it when it starts)" : "");
    return SQLITE_MISMATCH;
  }
  return SQLITE_OK;
}

int JournalReader::prepareFiltered(const std::string& head, const Filter& filter, const std::string& tail,
                                   Statement* statement, std::string* problem) {
  // The conditions are fixed texts; every value is a bound parameter.
  std::string sql = head + " WHERE 1";
  if (filter.sinceMs >= 0) sql += " AND taken_at >= :since";
  if (filter.untilMs >= 0) sql += " AND taken_at < :until";
  if (!filter.destination.empty()) sql += " AND destination = :destination";
  // Leading zeros are ignored on both sides, so "00123" matches a stored "123".
  if (!filter.officeSequence.empty()) sql += " AND ltrim(office_sequence, '0') = ltrim(:sequence, '0')";
  if (!filter.provider.empty()) sql += " AND provider = :provider";
  if (!filter.office.empty()) sql += " AND office = :office";
  if (filter.byResult) sql += " AND result_code = :result";
  if (filter.unknownOnly) sql += std::string(" AND ") + kUnreconciledUnknown;
  if (filter.failedOnly) sql += " AND result_code IS NOT NULL AND result_code <> 0";
  sql += " " + tail;
  const int code = db_.prepare(sql, statement);
  if (code != SQLITE_OK) {
    *problem = "couldn't query the journal: " + db_.errorText();
    return code;
  }
  const struct {
    const char* name;
    bool used;
    const std::string text;
    std::int64_t number;
  } parameters[] = {
      {":since", filter.sinceMs >= 0, std::string(), filter.sinceMs},
      {":until", filter.untilMs >= 0, std::string(), filter.untilMs},
      {":destination", !filter.destination.empty(), filter.destination, 0},
      {":sequence", !filter.officeSequence.empty(), filter.officeSequence, 0},
      {":provider", !filter.provider.empty(), filter.provider, 0},
      {":office", !filter.office.empty(), filter.office, 0},
      {":result", filter.byResult, std::string(), filter.resultCode},
  };
  // Only used parameters take an index. With just destination and result set, destination binds to
  // 1 and result to 2.
  int index = 1;
  for (const auto& parameter : parameters) {
    if (!parameter.used) continue;
    // Parameters are numbered in the order they appear, which is this table's order.
    if (parameter.text.empty()) {
      statement->bind(index, parameter.number);
    } else {
      statement->bind(index, parameter.text);
    }
    ++index;
  }
  return SQLITE_OK;
}

int JournalReader::list(const Filter& filter, std::vector<ClaimRow>* rows, std::string* problem) {
  rows->clear();
  if (version_ == 0) return SQLITE_OK;  // created, nothing journaled yet
  Statement statement;
  int code = prepareFiltered(std::string("SELECT ") + kClaimColumns + " FROM claims", filter,
                             "ORDER BY taken_at DESC, id DESC", &statement, problem);
  if (code != SQLITE_OK) return code;
  while ((code = statement.step()) == SQLITE_ROW) {
    ClaimRow row;
    for (int column = 0; column < kColumnCount; ++column) {
      row.values.push_back(valueOf(statement, column, kColumns[column].kind));
    }
    rows->push_back(std::move(row));
  }
  // Any result other than SQLITE_DONE ends the loop as a read error.
  if (code != SQLITE_DONE) {
    *problem = "couldn't read the journal: " + db_.errorText();
    return code;
  }
  return SQLITE_OK;
}

int JournalReader::summary(const Filter& filter, std::vector<SummaryRow>* rows, std::string* problem) {
  rows->clear();
  if (version_ == 0) return SQLITE_OK;
  Statement statement;
  // Each group takes one of its result texts through max(); NULL result codes form one group,
  // which SQLite sorts first.
  int code = prepareFiltered("SELECT destination, result_code, max(result_text), count(*) FROM claims", filter,
                             "GROUP BY destination, result_code ORDER BY destination, result_code", &statement,
                             problem);
  if (code != SQLITE_OK) return code;
  while ((code = statement.step()) == SQLITE_ROW) {
    SummaryRow row;
    row.destination = statement.text(0);
    row.resultCode = valueOf(statement, 1, Value::kInteger);
    row.resultText = statement.text(2);
    row.count = statement.integer(3);
    rows->push_back(std::move(row));
  }
  if (code != SQLITE_DONE) {
    *problem = "couldn't read the journal: " + db_.errorText();
    return code;
  }
  return SQLITE_OK;
}

bool JournalReader::reconcile(std::int64_t id, const std::string& note, std::int64_t nowMs, std::string* problem) {
  Statement update;
  if (version_ == 0 ||
      db_.prepare(std::string("UPDATE claims SET reconciled_at = ?2, reconcile_note = ?3 WHERE id = ?1 AND ") +
                      kUnreconciledUnknown,
                  &update) != SQLITE_OK) {
    *problem = version_ == 0 ? "claim " + std::to_string(id) + " is not in the journal"
                             : "couldn't update the journal: " + db_.errorText();
    return false;
  }
  // ?1 is the id, ?2 the time and ?3 the note, matching the placeholders in the UPDATE.
  const int code = update.bind(1, id).bind(2, nowMs).bind(3, note).run();
  if (code != SQLITE_DONE) {
    *problem = "couldn't update the journal: " + db_.errorText();
    return false;
  }
  // When no row was changed, the follow-up query tells apart a missing claim, one already
  // reconciled and one whose outcome was not unknown.
  if (db_.changes() == 1) return true;
  Statement find;
  db_.prepare("SELECT outcome, reconciled_at FROM claims WHERE id = ?1", &find);
  if (find.bind(1, id).step() != SQLITE_ROW) {
    *problem = "claim " + std::to_string(id) + " is not in the journal";
  } else if (!find.isNull(1)) {
    *problem = "claim " + std::to_string(id) + " was reconciled already";
  } else {
    *problem = "claim " + std::to_string(id) + " has no unknown outcome (it ended " + find.text(0) + ")";
  }
  return false;
}

}  // namespace journal
