// The journal on real SQLite files: the stages of a claim, recovery rows, the forward migration of
// a version-1 file, files set aside (corrupt, newer schema), pruning, a busy journal and the files
// it refuses.
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "journal/journal.h"
#include "journal/journal_query.h"
#include "journal/sqlite_db.h"
#include "platform/file_system.h"
#include "support/process_runner.h"

namespace {

using journal::ClaimRow;
using journal::Journal;
using journal::Outcome;
using journal::Value;

// One day in milliseconds (24 × 3600 × 1000 = 86,400,000), used to age rows against the days
// option: a row taken 11 × kDayMs before kNow is older than a 10-day window.
constexpr std::int64_t kDayMs = 24LL * 3600 * 1000;
// A fixed value rather than a clock reading, so every timestamp written to a row can be compared
// exactly.
const std::int64_t kNow = 1796000000000LL;  // a fixed moment in 2026

// One message the journal handed to its reporting callback; tests look for level 1 lines when a
// file is set aside and level 2 lines when the journal is busy or refused.
struct Line {
  int level;
  std::string text;
};

// Each test gets its own temporary directory, so the journal file, its WAL and SHM companions and
// any set-aside files start absent and never leak between tests.
class JournalTest : public ::testing::Test {
 protected:
  std::string path() const { return dir_.file("journal.db"); }

  // Opens the journal at journal.db in the test directory with instance "1@test", which the first
  // test expects to find in the instance column; every reported line is kept in lines_ for
  // logged() and allLines().
  bool open(Journal& journal, bool keepMessages = false, int days = journal::kDefaultDays) {
    Journal::Options options;
    options.path = path();
    options.keepMessages = keepMessages;
    options.days = days;
    options.instance = "1@test";
    return journal.open(options, [this](int level, const std::string& text) { lines_.push_back({level, text}); });
  }

  // Reads through a separate JournalReader, not the Journal under test, so the assertions see only
  // what reached the file; an open or list failure is recorded with its problem text and the rows
  // found so far are still returned.
  std::vector<ClaimRow> rows(const journal::Filter& filter = journal::Filter()) {
    journal::JournalReader reader;
    std::string problem;
    std::vector<ClaimRow> found;
    EXPECT_EQ(0, reader.open(platform::FileSystem::posix(), path(), false, &problem)) << problem;
    EXPECT_EQ(0, reader.list(filter, &found, &problem)) << problem;
    return found;
  }

  // Finds the named column's index in journal::kColumns, which indexes row.values the same way; an
  // unknown name fails the test and returns a static default Value so the caller can go on.
  static const Value& column(const ClaimRow& row, const std::string& name) {
    for (int i = 0; i < journal::kColumnCount; ++i) {
      if (name == journal::kColumns[i].name) return row.values[i];
    }
    static const Value none;
    ADD_FAILURE() << "no column " << name;
    return none;
  }
  static std::string text(const ClaimRow& row, const std::string& name) { return column(row, name).text; }
  static std::int64_t number(const ClaimRow& row, const std::string& name) { return column(row, name).integer; }
  // Tells a NULL column apart from an empty text or a zero, which text() and number() alone
  // cannot.
  static bool isNull(const ClaimRow& row, const std::string& name) {
    return column(row, name).kind == Value::kNull;
  }

  // One statement on the file through a connection of the test's own.
  void exec(const std::string& file, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(file.c_str(), &db));
    char* error = nullptr;
    // sqlite3_exec runs every statement in the string in turn, so one call can lay out a whole
    // schema; SQLite's error text is printed only when a statement fails.
    EXPECT_EQ(SQLITE_OK, sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error)) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
  }
  std::string scalar(const std::string& file, const std::string& sql) {
    sqlite3* db = nullptr;
    std::string result = "<none>";
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
      sqlite3_stmt* statement = nullptr;
      if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
          sqlite3_step(statement) == SQLITE_ROW) {
        const unsigned char* value = sqlite3_column_text(statement, 0);
        result = value ? reinterpret_cast<const char*>(value) : "<null>";
      }
      sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return result;
  }
  // Names, not paths, of the files the journal renamed out of the way; tests join them with
  // dir_.file() before opening them.
  std::vector<std::string> setAsideFiles() const {
    std::vector<std::string> names;
    platform::FileSystem::posix().listDirectory(dir_.path(), "journal.db.set-aside-*", &names);
    return names;
  }
  // True when any recorded line has exactly this level and contains the given part anywhere in its
  // text.
  bool logged(int level, const std::string& part) const {
    for (const Line& line : lines_) {
      if (line.level == level && line.text.find(part) != std::string::npos) return true;
    }
    return false;
  }
  // Every recorded line prefixed by its level, used as the failure message so a broken expectation
  // shows what the journal reported.
  std::string allLines() const {
    std::string all;
    for (const Line& line : lines_) all += std::to_string(line.level) + " " + line.text + "\n";
    return all;
  }

  testsupport::TempDir dir_;
  std::vector<Line> lines_;
};

// Example: taken("001", kNow) gives destination "D1", request file "/root/D1/input.001", extension
// "001" and taken_at kNow.
journal::TakenFacts taken(const std::string& extension, std::int64_t atMs, const std::string& destination = "D1") {
  return {destination, "/root/" + destination + "/input." + extension, extension, atMs};
}

TEST_F(JournalTest, EveryStageOfAnAnsweredClaimFillsItsRow) {
  Journal journal(platform::FileSystem::posix());
  ASSERT_TRUE(open(journal)) << allLines();
  EXPECT_EQ(journal::kSchemaVersion, journal.schemaVersion());
  journal.beginClaim();
  // The sent facts are, in order, sent_at, office sequence, provider, office, version number and
  // transaction code, as the column checks below confirm.
  const std::int64_t id = journal.sending(taken("001", kNow), {kNow + 10, "100427", "123456789", "0001", 4, "01"});
  ASSERT_NE(0, id);
  ASSERT_EQ(1u, rows().size());
  // rows() reads the file again on each call, so a pending row must already be committed while the
  // request is out.
  EXPECT_EQ("pending", text(rows()[0], "outcome")) << "visible while the request is out";
  EXPECT_TRUE(isNull(rows()[0], "finished_at"));

  journal::FinishedFacts finished;
  finished.finishedAtMs = kNow + 300;
  finished.attempts = 2;
  finished.messageId = "urn:uuid:1234";
  finished.resultCode = 0;
  finished.resultText = "Success";
  finished.responseCode = "21";
  finished.callMs = 250;
  finished.outcome = Outcome::kAnswered;
  finished.publishedAtMs = kNow + 320;
  finished.requestBody = "REQUEST BODY";
  finished.responseBody = "RESPONSE BODY";
  // The same id is passed back, so finished fills the row that sending created instead of adding
  // one; the count stays at 1.
  journal.finished(id, taken("001", kNow), finished);

  const std::vector<ClaimRow> found = rows();
  ASSERT_EQ(1u, found.size());
  const ClaimRow& row = found[0];
  const std::pair<const char*, std::string> texts[] = {
      {"destination", "D1"},       {"request_file", "/root/D1/input.001"}, {"extension", "001"},
      {"instance", "1@test"},      {"office_sequence", "100427"},          {"provider", "123456789"},
      {"office", "0001"},          {"transaction_code", "01"},             {"message_id", "urn:uuid:1234"},
      {"result_text", "Success"},  {"response_code", "21"},                {"outcome", "answered"},
  };
  for (const auto& expected : texts) EXPECT_EQ(expected.second, text(row, expected.first)) << expected.first;
  const std::pair<const char*, std::int64_t> numbers[] = {
      {"taken_at", kNow},      {"sent_at", kNow + 10}, {"finished_at", kNow + 300}, {"published_at", kNow + 320},
      {"cdanet_version", 4},   {"attempts", 2},        {"result_code", 0},          {"call_ms", 250},
  };
  for (const auto& expected : numbers) EXPECT_EQ(expected.second, number(row, expected.first)) << expected.first;
  EXPECT_TRUE(isNull(row, "reconciled_at"));
  // Both bodies were given, but with keepMessages left false none reaches the messages table.
  EXPECT_EQ("0", scalar(path(), "SELECT count(*) FROM messages")) << "no message bodies unless asked for";
  EXPECT_EQ("wal", scalar(path(), "PRAGMA journal_mode"));

  // Marked for sending, then the set-up failed before any attempt: refused, never sent.
  journal.beginClaim();
  const std::int64_t refused = journal.sending(taken("002", kNow + 1000), {kNow + 1010, "100428", "123456789", "0001", 4, "01"});
  journal::FinishedFacts setUpFailed;
  setUpFailed.attempts = 0;
  setUpFailed.resultCode = 1001;
  setUpFailed.outcome = Outcome::kRefused;
  journal.finished(refused, taken("002", kNow + 1000), setUpFailed);
  // With two rows in the file, index 0 must be the claim just written, so this relies on the
  // reader listing the newest claim first.
  const ClaimRow refusedRow = rows()[0];
  EXPECT_EQ("refused", text(refusedRow, "outcome"));
  // No attempt was made, so sent_at ends NULL even though sending was given kNow + 1010.
  EXPECT_TRUE(isNull(refusedRow, "sent_at"));
  EXPECT_EQ("123456789", text(refusedRow, "provider")) << "what the request said is kept";
  // publishedAtMs was left unset in setUpFailed, so the column stays NULL.
  EXPECT_TRUE(isNull(refusedRow, "published_at"));

  // Refused before the sending mark: the row is written whole at the end.
  journal.beginClaim();
  journal::FinishedFacts invalid;
  invalid.resultCode = 1034;
  invalid.outcome = Outcome::kRefused;
  invalid.officeSequence = "9";
  invalid.publishedAtMs = kNow + 2000;
  // Id 0 means no row exists for this claim yet: finished inserts a whole row, taking extension
  // and taken_at from the taken facts and the rest from the finished facts.
  journal.finished(0, taken("003", kNow + 1900), invalid);
  const ClaimRow invalidRow = rows()[0];
  EXPECT_EQ("003", text(invalidRow, "extension"));
  EXPECT_EQ(kNow + 1900, number(invalidRow, "taken_at"));
  EXPECT_EQ(1034, number(invalidRow, "result_code"));
  EXPECT_EQ("9", text(invalidRow, "office_sequence"));
  EXPECT_EQ(kNow + 2000, number(invalidRow, "published_at"));

  struct stat st;
  ASSERT_EQ(0, ::stat(path().c_str(), &st));
  // 0007 selects the permission bits for others; the next check allows no bit beyond
  // platform::kPatientFileMode.
  EXPECT_EQ(0u, st.st_mode & 0007) << "patient data: nothing for others";
  EXPECT_EQ(0u, st.st_mode & ~static_cast<unsigned>(platform::kPatientFileMode) & 0777);
}

TEST_F(JournalTest, MessageBodiesOnlyWhenKept) {
  Journal journal(platform::FileSystem::posix());
  // The second argument keeps message bodies, so the messages table is filled this time.
  ASSERT_TRUE(open(journal, true));
  journal.beginClaim();
  journal::FinishedFacts finished;
  finished.attempts = 1;
  // Eight bytes with a NUL in the middle; a stored length of 8 shows the whole body reached the
  // file, not just the text before the NUL.
  finished.requestBody = std::string("REQ\0UEST", 8);
  finished.responseBody = "RESPONSE";
  journal.finished(0, taken("002", kNow), finished);
  // The first claim written to a new file has id 1.
  const std::int64_t id = 1;
  EXPECT_EQ("8", scalar(path(), "SELECT length(request) FROM messages WHERE claim_id = " + std::to_string(id)));
  EXPECT_EQ("RESPONSE", scalar(path(), "SELECT response FROM messages"));
}

// What the scan after a crash tells the journal, with and without a row of the dead run.
TEST_F(JournalTest, RecoveryFillsTheRowOfTheClaimOrAddsOne) {
  Journal journal(platform::FileSystem::posix());
  ASSERT_TRUE(open(journal));
  // sentBefore matters only when rowBefore is set: it chooses whether the dead run reached sending
  // or stopped after taken.
  const struct {
    const char* extension;
    bool rowBefore;  // the dead run wrote the claim's row
    bool sentBefore;
    Outcome outcome;
    int resultCode;
    const char* expectedOutcome;
    std::int64_t expectedResult;  // -1: NULL
    bool published;
  } cases[] = {
      {"010", true, true, Outcome::kUnknown, 1042, "unknown", 1042, true},
      {"011", true, false, Outcome::kReleased, -1, "released", -1, false},
      {"012", true, true, Outcome::kRecovered, 0, "recovered", 0, true},
      {"013", false, false, Outcome::kUnknown, 1042, "unknown", 1042, true},
      {"014", false, false, Outcome::kReleased, -1, "released", -1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extension);
    std::int64_t id = 0;
    if (c.rowBefore) {
      journal.beginClaim();
      // Both calls return the row id, which the case later expects recovered to keep.
      id = c.sentBefore ? journal.sending(taken(c.extension, kNow), {kNow + 5, "77", "", "", 4, "01"})
                        : journal.taken(taken(c.extension, kNow));
    }
    journal::RecoveredFacts facts;
    facts.destination = "D1";
    // The destination, request file and extension match those of the row written above, which is
    // what lets recovered find that row instead of adding one.
    facts.requestFile = taken(c.extension, 0).requestFile;
    facts.extension = c.extension;
    facts.atMs = kNow + 1000;
    facts.outcome = c.outcome;
    facts.resultCode = c.resultCode;
    facts.officeSequence = "77";
    journal.recovered(facts);
    journal::Filter filter;
    std::vector<ClaimRow> found;
    // Rows of the earlier cases stay in the file, so only this case's extension is counted.
    for (const ClaimRow& row : rows()) {
      if (text(row, "extension") == c.extension) found.push_back(row);
    }
    ASSERT_EQ(1u, found.size()) << "one row per claim, filled in or added";
    if (c.rowBefore) {
      // An unchanged id shows the dead run's row was filled in place rather than replaced.
      EXPECT_EQ(id, number(found[0], "id"));
    }
    EXPECT_EQ(c.expectedOutcome, text(found[0], "outcome"));
    if (c.expectedResult < 0) {
      EXPECT_TRUE(isNull(found[0], "result_code"));
    } else {
      EXPECT_EQ(c.expectedResult, number(found[0], "result_code"));
    }
    // Per the table, released claims stay unpublished while unknown and recovered outcomes get a
    // published_at.
    EXPECT_EQ(c.published, !isNull(found[0], "published_at"));
    EXPECT_EQ("77", text(found[0], "office_sequence"));
  }
}

// A file of version 1, written by the test with the first layout, is migrated with its rows.
TEST_F(JournalTest, VersionOneFileIsMigratedForward) {
  // The first layout has no reconciled_at column and carries two indexes; user_version 1 marks it
  // as a version-1 file for the journal to migrate.
  exec(path(),
       "CREATE TABLE claims(id INTEGER PRIMARY KEY, destination TEXT NOT NULL, request_file TEXT NOT NULL,"
       " extension TEXT NOT NULL, instance TEXT, taken_at INTEGER NOT NULL, sent_at INTEGER, finished_at INTEGER,"
       " published_at INTEGER, office_sequence TEXT, provider TEXT, office TEXT, cdanet_version INTEGER,"
       " transaction_code TEXT, attempts INTEGER NOT NULL DEFAULT 0, message_id TEXT, result_code INTEGER,"
       " result_text TEXT, response_code TEXT, call_ms INTEGER, outcome TEXT NOT NULL);"
       "CREATE INDEX claims_taken_at ON claims(taken_at);"
       "CREATE INDEX claims_request_file ON claims(request_file);"
       "INSERT INTO claims(destination, request_file, extension, taken_at, office_sequence, result_code, outcome)"
       " VALUES('OLD', '/r/OLD/input.1', '1', 1700000000000, '5', 1042, 'unknown');"
       "PRAGMA user_version = 1;");
  Journal journal(platform::FileSystem::posix());
  ASSERT_TRUE(open(journal)) << allLines();
  EXPECT_EQ(journal::kSchemaVersion, journal.schemaVersion());
  EXPECT_TRUE(setAsideFiles().empty()) << "an older file is migrated, not set aside";
  // Indexes SQLite makes on its own have a NULL sql, so only indexes created by statements are
  // listed; after migration claims_unsettled is the only one.
  EXPECT_EQ("claims_unsettled", scalar(path(), "SELECT group_concat(name) FROM sqlite_master WHERE type = 'index'"
                                               " AND tbl_name = 'claims' AND sql IS NOT NULL"))
      << "the indexes every claim had to write are gone";
  const std::vector<ClaimRow> found = rows();
  ASSERT_EQ(1u, found.size());
  EXPECT_EQ("OLD", text(found[0], "destination"));
  EXPECT_TRUE(isNull(found[0], "reconciled_at")) << "the new columns exist, empty";

  journal::JournalReader reader;
  std::string problem;
  // This reader is opened with its third argument true, unlike rows(), and then reconciles the
  // migrated row, showing the new columns can be written.
  ASSERT_EQ(0, reader.open(platform::FileSystem::posix(), path(), true, &problem)) << problem;
  EXPECT_TRUE(reader.reconcile(number(found[0], "id"), "asked the insurer", kNow, &problem)) << problem;
  journal.beginClaim();
  EXPECT_NE(0, journal.taken(taken("002", kNow))) << "the migrated file takes new claims";
}

// Files that are no journal of ours are renamed, never deleted, and a new journal is started.
TEST_F(JournalTest, UnusableFileIsSetAsideAndANewOneStarted) {
  const struct {
    const char* name;
    std::string content;       // written as the file, unless empty
    const char* sql;           // run on the file instead, unless null
    const char* reason;        // in the level 1 line
  } cases[] = {
      {"not a database", std::string(8192, 'x'), nullptr, "unusable"},
      {"newer schema", "", "CREATE TABLE t(x); INSERT INTO t VALUES(42); PRAGMA user_version = 99;", "schema version 99"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the previous case's files, including the WAL and SHM companions, so each case opens
    // only the file it wrote.
    for (const std::string& name : setAsideFiles()) unlink(dir_.file(name).c_str());
    unlink(path().c_str());
    unlink((path() + "-wal").c_str());
    unlink((path() + "-shm").c_str());
    lines_.clear();
    if (c.sql) {
      exec(path(), c.sql);
    } else {
      // Written raw, with no SQLite header, so opening it as a database cannot succeed.
      std::ofstream(path(), std::ios::binary) << c.content;
    }
    Journal journal(platform::FileSystem::posix());
    // Opening still succeeds: the unusable file is renamed and a fresh journal of the current
    // schema is created in its place.
    ASSERT_TRUE(open(journal)) << allLines();
    EXPECT_EQ(journal::kSchemaVersion, journal.schemaVersion());
    const std::vector<std::string> aside = setAsideFiles();
    ASSERT_EQ(1u, aside.size()) << allLines();
    EXPECT_TRUE(logged(1, c.reason)) << allLines();
    // The level 1 line names the full new path, so an operator can find the file that was set
    // aside.
    EXPECT_TRUE(logged(1, "set aside as " + dir_.file(aside[0]))) << allLines();
    if (c.sql) {
      // The set-aside file still opens as a database and holds its row, so the rename kept it
      // whole.
      EXPECT_EQ("42", scalar(dir_.file(aside[0]), "SELECT x FROM t")) << "the old file is kept whole";
    } else {
      std::ifstream in(dir_.file(aside[0]), std::ios::binary);
      EXPECT_EQ(c.content, std::string(std::istreambuf_iterator<char>(in), {}));
    }
    journal.beginClaim();
    EXPECT_NE(0, journal.taken(taken("001", kNow)));
  }
}

// A journal whose pages were damaged after it was written fails its check at start.
TEST_F(JournalTest, DamagedPagesAreFoundAtStart) {
  {
    Journal journal(platform::FileSystem::posix());
    ASSERT_TRUE(open(journal));
    // Two hundred rows make the file larger than two pages, which the size check below asserts.
    for (int i = 0; i < 200; ++i) {
      journal.beginClaim();
      journal.taken(taken(std::to_string(i), kNow + i));
    }
  }
  // A TRUNCATE checkpoint copies the WAL into the main file and empties the WAL, so the overwrite
  // below hits the real rows and no intact copy remains in the WAL.
  exec(path(), "PRAGMA wal_checkpoint(TRUNCATE);");
  {
    // Overwrite every page after the first: the header stays valid, the b-tree pages do not.
    struct stat st;
    ASSERT_EQ(0, ::stat(path().c_str(), &st));
    ASSERT_GT(st.st_size, 8192) << "more than the first page";
    std::fstream file(path(), std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(4096);
    const std::string garbage(static_cast<std::size_t>(st.st_size) - 4096, '\x5a');
    file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
  }
  Journal journal(platform::FileSystem::posix());
  // The damage is found at start, the file is set aside and a new, empty journal opens.
  ASSERT_TRUE(open(journal)) << allLines();
  ASSERT_EQ(1u, setAsideFiles().size()) << allLines();
  EXPECT_TRUE(logged(1, "set aside as")) << allLines();
  EXPECT_TRUE(rows().empty()) << "a new journal";
}

TEST_F(JournalTest, PruningKeepsRecentRowsAndUnsettledUnknownOutcomesOncePerDay) {
  Journal journal(platform::FileSystem::posix());
  // Keeps message bodies and a 10-day window, so bodies can be counted after pruning.
  ASSERT_TRUE(open(journal, true, 10));
  const struct {
    const char* extension;
    std::int64_t ageDays;
    Outcome outcome;
    bool reconciled;
    bool kept;
  } cases[] = {
      {"old", 11, Outcome::kAnswered, false, false},
      {"old-reconciled", 30, Outcome::kUnknown, true, false},
      {"old-unknown", 30, Outcome::kUnknown, false, true},
      {"old-timeout", 30, Outcome::kTimedOut, false, true},
      {"recent", 9, Outcome::kAnswered, false, true},
  };
  for (const auto& c : cases) {
    journal.beginClaim();
    journal::FinishedFacts finished;
    finished.attempts = 1;
    finished.outcome = c.outcome;
    finished.requestBody = "body";
    // Ages are counted back from kNow: "old" is kNow − 11 × kDayMs, one day beyond the 10-day
    // window, and "recent" is one day inside it.
    journal.finished(0, taken(c.extension, kNow - c.ageDays * kDayMs), finished);
    // finished was given id 0 and does not hand back the new id, so the newest id is read from the
    // file.
    const std::int64_t id = std::stoll(scalar(path(), "SELECT max(id) FROM claims"));
    // Marks the row settled directly in SQL, as a reconcile would, so its old unknown outcome no
    // longer protects it from pruning.
    if (c.reconciled) exec(path(), "UPDATE claims SET reconciled_at = 1 WHERE id = " + std::to_string(id));
  }
  EXPECT_EQ(2, journal.unreconciledUnknown()) << "the unknown outcome and the time-out not yet settled";
  // Removes "old" and "old-reconciled"; unsettled unknown and timed-out rows are kept whatever
  // their age.
  EXPECT_EQ(2, journal.prune(kNow));
  std::vector<std::string> left;
  for (const ClaimRow& row : rows()) left.push_back(text(row, "extension"));
  for (const auto& c : cases) {
    EXPECT_EQ(c.kept, std::find(left.begin(), left.end(), c.extension) != left.end()) << c.extension;
  }
  // Five bodies were written and two rows pruned, so three bodies remain.
  EXPECT_EQ("3", scalar(path(), "SELECT count(*) FROM messages")) << "bodies go with their rows";

  journal.beginClaim();
  // A row 20 days old is added right after pruning, to show the next prune waits a day before
  // removing it.
  journal.taken(taken("another-old", kNow - 20 * kDayMs));
  EXPECT_EQ(0, journal.prune(kNow + 3600 * 1000)) << "once a day";
  Journal second(platform::FileSystem::posix());
  ASSERT_TRUE(open(second, false, 10));
  // A second Journal on the same file also declines to prune within the day.
  EXPECT_EQ(0, second.prune(kNow + 3600 * 1000)) << "another instance sees the last pruning";
  // kNow + kDayMs + 1 is past the day; "another-old" goes, and "recent", taken at kNow − 9 days,
  // is now 10 days and 1 ms old, beyond the window.
  EXPECT_EQ(2, second.prune(kNow + kDayMs + 1)) << "the other old row, and the one now older than 10 days";
}

// Another connection holds the write lock: the claim goes on without its rows, reported once.
TEST_F(JournalTest, BusyJournalIsReportedAndTheClaimGoesOn) {
  Journal journal(platform::FileSystem::posix());
  ASSERT_TRUE(open(journal));
  // A connection of the test's own; BEGIN IMMEDIATE takes the write lock and holds it until the
  // ROLLBACK below.
  journal::Database holder;
  ASSERT_EQ(SQLITE_OK, holder.open(path(), journal::Database::Mode::kReadWrite));
  ASSERT_EQ(SQLITE_OK, holder.execute("BEGIN IMMEDIATE"));
  journal.beginClaim();
  // Sending returns 0 when the row cannot be written, and the claim carries on without an id.
  EXPECT_EQ(0, journal.sending(taken("001", kNow), {kNow, "1", "", "", 4, "01"}));
  journal::FinishedFacts finished;
  // With id 0, finished tries to add a whole row, which the held lock refuses as well.
  journal.finished(0, taken("001", kNow), finished);
  int reports = 0;
  // The two failed writes together may report once or twice, but no more.
  for (const Line& line : lines_) reports += line.level == 2 ? 1 : 0;
  EXPECT_GE(reports, 1) << allLines();
  EXPECT_LE(reports, 2) << "a claim's budget is spent once: " << allLines();
  ASSERT_EQ(SQLITE_OK, holder.execute("ROLLBACK"));
  journal.beginClaim();
  // Once the lock is released the next claim writes again, so a busy spell does not turn the
  // journal off.
  EXPECT_NE(0, journal.taken(taken("002", kNow))) << "the next claim writes again";
}

// Two instances started together both open the journal the first of them creates: a lock held
// while the file is made or switched to WAL is waited out, not taken for a journal that cannot open.
TEST(JournalStart, TwoInstancesOpeningANewJournalAtOnceBothOpenIt) {
  // Each round uses a new file name, so both threads race to create a journal that does not yet
  // exist.
  constexpr int kRounds = 30;
  testsupport::TempDir dir;
  int opened = 0;
  std::vector<std::string> problems;
  for (int round = 0; round < kRounds; ++round) {
    const std::string path = dir.file("journal-" + std::to_string(round) + ".db");
    // Each thread counts itself ready and spins until both are, so the two opens start as close
    // together as the threads allow.
    std::atomic<int> ready{0};
    bool result[2] = {false, false};
    std::vector<std::string> lines[2];
    std::vector<std::thread> instances;
    for (int i = 0; i < 2; ++i) {
      instances.emplace_back([&, i] {
        Journal journal(platform::FileSystem::posix());
        Journal::Options options;
        options.path = path;
        options.instance = std::to_string(i) + "@test";
        ++ready;
        while (ready.load() < 2) std::this_thread::yield();
        // Lines are kept per thread so a failed open can report its own messages.
        result[i] = journal.open(options, [&lines, i](int, const std::string& text) { lines[i].push_back(text); });
      });
    }
    for (std::thread& instance : instances) instance.join();
    for (int i = 0; i < 2; ++i) {
      if (result[i]) {
        ++opened;
      } else {
        problems.insert(problems.end(), lines[i].begin(), lines[i].end());
      }
    }
  }
  // Every open in every round must succeed; otherwise the failing threads' lines are printed.
  EXPECT_EQ(2 * kRounds, opened) << testing::PrintToString(problems);
}

// Paths the journal refuses: it runs without a journal and says so at level 2.
TEST_F(JournalTest, RefusedPathsLeaveTheDriverWithoutAJournal) {
  const std::string target = dir_.file("elsewhere.db");
  // The link points at a file that exists, so the refusal is about the link itself, not a missing
  // target.
  std::ofstream(target) << "";
  ASSERT_EQ(0, symlink(target.c_str(), path().c_str()));
  Journal linked(platform::FileSystem::posix());
  EXPECT_FALSE(open(linked));
  EXPECT_TRUE(logged(2, "symbolic link")) << allLines();
  linked.beginClaim();
  // A journal that refused to open accepts claim calls but returns 0 and writes nothing.
  EXPECT_EQ(0, linked.taken(taken("001", kNow)));
  unlink(path().c_str());

  Journal missingDirectory(platform::FileSystem::posix());
  Journal::Options options;
  // The directories on this path do not exist, so the file cannot be created.
  options.path = dir_.file("no/such/dir/journal.db");
  lines_.clear();
  EXPECT_FALSE(missingDirectory.open(options, [this](int level, const std::string& text) {
    lines_.push_back({level, text});
  }));
  EXPECT_TRUE(logged(2, "Couldn't open journal")) << allLines();
}

TEST(TransactionCode, TakenFromTheMessageHeader) {
  // The empty results show that a header cut short, one with characters other than digits where
  // the third case has digits, and an empty string all give an empty code rather than a partial
  // one.
  const std::pair<std::string, std::string> cases[] = {
      {"HD*       00100427042112345", "21"},
      {"HD*       00100427042", ""},
      {"HD*       001004270411", "11"},
      {"HD*       001004270-x1", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.second, journal::transactionCodeOf(c.first)) << c.first;
}

}  // namespace
