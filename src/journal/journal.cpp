/*
 * Keeps one SQLite row per claim and stays usable even when the database is busy or damaged. open
 * calls openOnce repeatedly: it waits and retries while another connection holds a lock, and it
 * sets a damaged or too-new file aside and starts a fresh one, at most twice. The five claim
 * statements are prepared once per open and reused by insert, finished and recovered. Each of
 * these draws on one per-claim time budget: beginClaim zeroes spent_, withinBudget turns what is
 * left into SQLite's busy time-out, and write adds the time each statement really took. prune runs
 * in its own transaction and is rate-limited through a shared maintenance row.
 */
#include "journal/journal.h"

#include <sqlite3.h>

#include <cerrno>
#include <ctime>
#include <memory>
#include <utility>

#include "base/log_levels.h"
#include "journal/journal_schema.h"
#include "platform/file_system.h"

namespace journal {

namespace {

// Indexed by the enum's integer value, so the order must follow Outcome's: kTimedOut (3) maps to
// "timeout". The static_assert checks only the count, not the order.
const char* const kOutcomeNames[] = {"pending", "answered", "refused", "timeout", "released", "recovered", "unknown"};
static_assert(sizeof kOutcomeNames / sizeof kOutcomeNames[0] == static_cast<int>(Outcome::kUnknown) + 1,
              "one name per outcome");

// Key of the maintenance row that holds the time of the last pruning; every instance on the same
// file reads and writes it.
const char kPruneName[] = "prune";

// Extended result codes keep the primary code in their low byte, so masking with 0xff makes every
// variant of SQLITE_CORRUPT or SQLITE_NOTADB count as damage.
bool isDamage(int code) {
  const int primary = code & 0xff;
  return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

// Whole seconds in UTC as "YYYYMMDDTHHMMSSZ" (16 characters, within the 32-byte buffer); the
// sub-second part of ns is dropped.
std::string utcStamp(std::int64_t ns) {
  const std::time_t seconds = static_cast<std::time_t>(ns / 1000000000);
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &parts);
  return text;
}

}  // namespace

// No range check: outcome must be one of the enum's seven values.
const char* outcomeName(Outcome outcome) { return kOutcomeNames[static_cast<int>(outcome)]; }

// Needs at least 22 characters and takes the bytes at offsets 20 and 21. "01" there gives "01";
// "0A", or a shorter text, gives "".
std::string transactionCodeOf(const std::string& message) {
  if (message.size() < 22) return std::string();
  const std::string code = message.substr(20, 2);
  for (const char c : code) {
    if (c < '0' || c > '9') return std::string();
  }
  return code;
}

Journal::Journal(platform::FileSystem& fs, MonotonicClock monotonicNs) : fs_(fs), monotonicNs_(std::move(monotonicNs)) {
  // An empty clock is replaced by the steady clock in nanoseconds, so write can always call
  // monotonicNs_.
  if (!monotonicNs_) {
    monotonicNs_ = [] {
      return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count();
    };
  }
}

Journal::~Journal() = default;

// Each pass makes one attempt. A busy failure is retried up to kOpenBusyTries - 1 times, 20 ms
// apart (about 980 ms). A damaged file is set aside and the open retried. Any other failure ends
// the loop. busyTries is not reset after a set-aside.
bool Journal::open(const Options& options, Reporter reporter) {
  options_ = options;
  reporter_ = std::move(reporter);
  int setAsideCount = 0;
  int busyTries = 0;
  for (;;) {
    std::string problem;
    bool damaged = false;
    bool busy = false;
    if (openOnce(&problem, &damaged, &busy)) {
      if (reporter_) reporter_(kLogDetail, "Journal " + options_.path + " opened");
      return true;
    }
    // Another instance starting at the same moment may be creating the journal or switching it to
    // WAL; SQLite then refuses at once, without waiting on its busy time-out.
    if (busy && ++busyTries < kOpenBusyTries) {
      Database::pause(kOpenBusyPauseMs);
      continue;
    }
    // A busy failure that has used up its retries also ends here unless it was classed as damage.
    if (!damaged) {
      if (reporter_) reporter_(kLogError, "Couldn't open journal " + options_.path + ": " + problem +
                                                   "; claims are processed without it");
      return false;
    }
    setAside(problem);
    // If a second file also proves damaged, open stops after setting it aside, so one open never
    // sets aside more than two files.
    if (++setAsideCount == 2) return false;
  }
}

bool Journal::openOnce(std::string* problem, bool* damaged, bool* busy) {
  *damaged = false;
  *busy = false;
  // Closes any connection left from the previous pass, so each attempt starts from scratch.
  db_.close();
  platform::FileInfo info;
  int error = fs_.stat(options_.path, &info);
  // A missing file is created with kCreateNew. EEXIST is accepted, because another instance may
  // have created the file between the stat and the open.
  if (error == ENOENT || info.type == platform::FileInfo::kMissing) {
    // Created here, so that it has the mode of patient files; SQLite gives its -wal and -shm files
    // the mode of the database.
    std::unique_ptr<platform::File> file;
    error = fs_.open(options_.path, platform::OpenMode::kCreateNew, &file);
    if (error == 0) error = file->close();
    if (error != 0 && error != EEXIST) {
      *problem = platform::fileErrorText(error);
      return false;
    }
  } else if (error != 0) {
    *problem = platform::fileErrorText(error);
    return false;
  } else if (info.type != platform::FileInfo::kRegular) {
    *problem = info.type == platform::FileInfo::kSymlink ? "it is a symbolic link" : "it is not a regular file";
    return false;
  }

  // The busy time-out is set to a full claim budget for the set-up statements that follow.
  int code = db_.open(options_.path, Database::Mode::kReadWrite);
  if (code == SQLITE_OK) {
    db_.setBusyTimeout(kClaimBudgetMs);
    // WAL: readers (the journal command) never block the driver, and a crash leaves the file
    // consistent. synchronous=NORMAL: a commit is not synced until the next checkpoint, so a power
    // cut may lose the last rows but never corrupts the file; the claim's own durability is the
    // record file's, synced before it is published, and the scan after a restart writes the rows
    // of the claims it settles. FULL would add a sync to each of the four writes of every claim.
    Statement walMode;
    code = db_.prepare("PRAGMA journal_mode=WAL", &walMode);
    if (code == SQLITE_OK && (code = walMode.step()) == SQLITE_ROW) {
      // journal_mode returns the mode that is now in force; any answer other than "wal" fails the
      // open as a plain, non-damage error.
      code = walMode.text(0) == "wal" ? SQLITE_OK : SQLITE_ERROR;
    }
  }
  if (code == SQLITE_OK) code = db_.execute("PRAGMA synchronous=NORMAL");
  int version = 0;
  // Version 0 means a file with no schema yet (a new journal).
  if (code == SQLITE_OK) version = readSchemaVersion(db_, &code);
  // A newer schema counts as damage, so this older program sets the file aside instead of writing
  // into it.
  if (code == SQLITE_OK && version > kSchemaVersion) {
    *damaged = true;
    *problem = "its schema version " + std::to_string(version) + " is newer than this program's " +
               std::to_string(kSchemaVersion);
    db_.close();
    return false;
  }
  // quick_check runs only on files that already have a schema. If the step returns something other
  // than a row, that code stays set and fails the open below.
  if (code == SQLITE_OK && version > 0) {
    Statement check;
    code = db_.prepare("PRAGMA quick_check", &check);
    if (code == SQLITE_OK && (code = check.step()) == SQLITE_ROW) {
      if (check.text(0) != "ok") {
        *damaged = true;
        *problem = "its check failed (" + check.text(0) + ")";
        db_.close();
        return false;
      }
      code = SQLITE_OK;
    }
  }
  if (code == SQLITE_OK) code = migrateSchema(db_);
  if (code == SQLITE_OK) code = prepareStatements();
  // Decides what open does next: damage leads to a set-aside, BUSY or LOCKED to a retry. The error
  // text comes from the connection while it is still open.
  if (code != SQLITE_OK) {
    *damaged = isDamage(code);
    *busy = (code & 0xff) == SQLITE_BUSY || (code & 0xff) == SQLITE_LOCKED;
    *problem = db_.isOpen() ? db_.errorText() : resultText(code);
    db_.close();
    return false;
  }
  // If the row is absent or cannot be read, lastPruneMs_ keeps its earlier value (-1 at first), so
  // prune checks the shared row itself.
  Statement lastPrune;
  if (db_.prepare("SELECT at FROM maintenance WHERE name = ?1", &lastPrune) == SQLITE_OK &&
      lastPrune.bind(1, std::string(kPruneName)).step() == SQLITE_ROW) {
    lastPruneMs_ = lastPrune.integer(0);
  }
  return true;
}

void Journal::setAside(const std::string& problem) {
  const std::string aside = options_.path + ".set-aside-" + utcStamp(fs_.nowNs());
  // The -wal file goes with its database: left under the old name it would be replayed into the new one.
  int error = fs_.rename(options_.path, aside);
  for (const char* suffix : {"-wal", "-shm"}) fs_.rename(options_.path + suffix, aside + suffix);
  if (!reporter_) return;
  // ENOENT means the file is already gone, which counts as set aside. After any other error the
  // file stays where it is and open tries it once more.
  if (error != 0 && error != ENOENT) {
    reporter_(kLogAlways, "Journal " + options_.path + " is unusable (" + problem +
                                   ") and could not be set aside: " + platform::fileErrorText(error));
  } else {
    reporter_(kLogAlways, "Journal " + options_.path + " is unusable (" + problem + "); set aside as " +
                                   aside + ", a new journal is started");
  }
}

// Stops at the first statement that fails to prepare and returns its code; openOnce then closes
// the connection.
int Journal::prepareStatements() {
  const struct {
    Statement* statement;
    const char* sql;
  } statements[] = {
      {&insert_,
       "INSERT INTO claims(destination, request_file, extension, instance, taken_at, outcome, sent_at,"
       " office_sequence, provider, office, cdanet_version, transaction_code)"
       " VALUES(?1, ?2, ?3, ?4, ?5, 'pending', ?6, ?7, ?8, ?9, ?10, ?11)"},
      {&finished_,
       "UPDATE claims SET finished_at = ?2, attempts = ?3, message_id = ?4, result_code = ?5, result_text = ?6,"
       " response_code = ?7, call_ms = ?8, outcome = ?9, office_sequence = coalesce(office_sequence, ?10),"
       " published_at = ?11,"
       // Marked for sending but no attempt made (the set-up failed): nothing went out.
       " sent_at = CASE WHEN ?3 = 0 THEN NULL ELSE sent_at END"
       " WHERE id = ?1"},
      {&message_, "INSERT OR REPLACE INTO messages(claim_id, request, response) VALUES(?1, ?2, ?3)"},
      {&findRecovered_,
       "SELECT id FROM claims WHERE request_file = ?1 AND published_at IS NULL"
       " AND outcome IN ('pending', 'answered', 'refused', 'timeout') ORDER BY id DESC LIMIT 1"},
      {&updateRecovered_,
       "UPDATE claims SET outcome = ?2, finished_at = coalesce(finished_at, ?3),"
       " published_at = CASE WHEN ?2 = 'released' THEN NULL ELSE ?3 END,"
       " result_code = coalesce(?4, result_code), office_sequence = coalesce(office_sequence, ?5)"
       " WHERE id = ?1"},
  };
  // Each entry's SQL is prepared into the member it points to.
  for (const auto& entry : statements) {
    const int code = db_.prepare(entry.sql, entry.statement);
    if (code != SQLITE_OK) return code;
  }
  return SQLITE_OK;
}

// Returns -1 when the journal is closed. A read error is not passed on.
int Journal::schemaVersion() {
  int error = SQLITE_OK;
  return db_.isOpen() ? readSchemaVersion(db_, &error) : -1;
}

// Called at the start of each claim. recovered and prune call it themselves.
void Journal::beginClaim() {
  spent_ = std::chrono::nanoseconds::zero();
  budgetReported_ = false;
}

// Measures the whole run, including any wait on a lock. A write that waits 300 ms leaves 700 ms
// for the claim's later writes.
int Journal::write(Statement& statement) {
  const std::int64_t start = monotonicNs_();
  const int code = statement.run();
  spent_ += std::chrono::nanoseconds(monotonicNs_() - start);
  return code;
}

// When 1000 ms have been spent, left is 0 and the claim writes nothing more. The budget overrun is
// reported once per claim, and a closed journal is skipped silently.
bool Journal::withinBudget(const char* stage) {
  if (!db_.isOpen()) return false;
  const auto left =
      kClaimBudgetMs - std::chrono::duration_cast<std::chrono::milliseconds>(spent_).count();
  if (left > 0) {
    db_.setBusyTimeout(static_cast<int>(left));
    return true;
  }
  if (!budgetReported_ && reporter_) {
    reporter_(kLogError, "Journal " + options_.path + " was busy for " + std::to_string(kClaimBudgetMs) +
                                  " ms; the " + stage + " of this claim is not recorded");
  }
  budgetReported_ = true;
  return false;
}

void Journal::report(int code, const char* stage) {
  // DONE and OK both mean success. errorText is the connection's latest error.
  if (code == SQLITE_DONE || code == SQLITE_OK || !reporter_) return;
  reporter_(kLogError, "Couldn't write journal " + options_.path + " (" + stage + "): " + db_.errorText() +
                                "; the claim goes on");
}

// Without sending facts, parameters 6 to 11 are not bound here. The row id is returned only when
// the insert completed.
std::int64_t Journal::insert(const TakenFacts& claim, const SendingFacts* sending, const char* stage) {
  if (!withinBudget(stage)) return 0;
  insert_.bind(1, claim.destination).bind(2, claim.requestFile).bind(3, claim.extension);
  insert_.bind(4, options_.instance, true).bind(5, claim.takenAtMs);
  if (sending != nullptr) {
    insert_.bind(6, sending->sentAtMs).bind(7, sending->officeSequence, true).bind(8, sending->provider, true);
    insert_.bind(9, sending->office, true).bind(11, sending->transactionCode, true);
    // A version of 0 means unknown, and its column stays NULL.
    if (sending->cdanetVersion > 0) insert_.bind(10, static_cast<std::int64_t>(sending->cdanetVersion));
  }
  const int code = write(insert_);  // parameters left unbound are NULL
  report(code, stage);
  return code == SQLITE_DONE ? db_.lastInsertId() : 0;
}

std::int64_t Journal::sending(const TakenFacts& claim, const SendingFacts& facts) {
  return insert(claim, &facts, "sending");
}

std::int64_t Journal::taken(const TakenFacts& claim) { return insert(claim, nullptr, "claim"); }

void Journal::finished(std::int64_t id, const TakenFacts& claim, const FinishedFacts& facts) {
  // A claim with no row yet gets one from its taken facts. That insert and the update draw on the
  // same budget.
  if (id == 0) id = insert(claim, nullptr, "end");
  if (id == 0 || !withinBudget("end")) return;
  finished_.bind(1, id).bind(2, facts.finishedAtMs).bind(3, static_cast<std::int64_t>(facts.attempts));
  finished_.bind(4, facts.messageId, true).bind(5, static_cast<std::int64_t>(facts.resultCode));
  finished_.bind(6, facts.resultText, true).bind(7, facts.responseCode, true).bind(8, facts.callMs);
  finished_.bind(9, std::string(outcomeName(facts.outcome))).bind(10, facts.officeSequence, true);
  // When publishedAtMs is 0, ?11 is left unbound, so published_at is written as NULL.
  if (facts.publishedAtMs > 0) finished_.bind(11, facts.publishedAtMs);
  int code = write(finished_);
  // Message bodies are stored only after the update succeeded and only with keepMessages. The
  // report covers whichever statement ran last.
  if (code == SQLITE_DONE && options_.keepMessages) {
    message_.bind(1, id).bindBlob(2, facts.requestBody).bindBlob(3, facts.responseBody);
    code = write(message_);
  }
  report(code, "end");
}

// Takes the request's newest unpublished row that is still pending, answered, refused or timed
// out, and gives it the recovered outcome.
void Journal::recovered(const RecoveredFacts& facts) {
  beginClaim();
  if (!withinBudget("recovery")) return;
  std::int64_t id = 0;
  findRecovered_.bind(1, facts.requestFile);
  int code = findRecovered_.step();
  if (code == SQLITE_ROW) id = findRecovered_.integer(0);
  // Reset before anything else runs, so the shared statement can be used again on the next call.
  findRecovered_.reset();
  if (code == SQLITE_DONE) {
    // A claim the journal never saw taken (a run without it, or its row lost to a power cut).
    id = taken({facts.destination, facts.requestFile, facts.extension, facts.atMs});
    if (id == 0) return;
  } else if (code != SQLITE_ROW) {
    report(code, "recovery");
    return;
  }
  updateRecovered_.bind(1, id).bind(2, std::string(outcomeName(facts.outcome))).bind(3, facts.atMs);
  // A resultCode of -1 binds NULL, so coalesce keeps the result_code already stored.
  if (facts.resultCode >= 0) {
    updateRecovered_.bind(4, static_cast<std::int64_t>(facts.resultCode));
  } else {
    updateRecovered_.bindNull(4);
  }
  updateRecovered_.bind(5, facts.officeSequence, true);
  report(write(updateRecovered_), "recovery");
}

// Takes no budget of its own: it runs with whatever busy time-out the last withinBudget call set.
std::int64_t Journal::unreconciledUnknown() {
  if (!db_.isOpen()) return -1;
  Statement statement;
  if (db_.prepare(std::string("SELECT COUNT(*) FROM claims WHERE ") + kUnreconciledUnknown, &statement) != SQLITE_OK ||
      statement.step() != SQLITE_ROW) {
    return -1;
  }
  return statement.integer(0);
}

int Journal::prune(std::int64_t nowMs) {
  // With days at 0 or less nothing is removed, and the maintenance row is never written.
  if (!db_.isOpen() || options_.days <= 0) return 0;
  if (lastPruneMs_ >= 0 && nowMs - lastPruneMs_ < kPruneIntervalMs) return 0;
  beginClaim();
  if (!withinBudget("pruning")) return 0;
  // With 400 days, before = nowMs - 34,560,000,000 ms.
  const std::int64_t before = nowMs - static_cast<std::int64_t>(options_.days) * 24 * 3600 * 1000;
  // One transaction: the rows, their bodies and the time of this pruning go together.
  int code = db_.execute("BEGIN IMMEDIATE");
  int removed = 0;
  Statement statement;
  if (code == SQLITE_OK) {
    // Another instance may have pruned since we looked.
    code = db_.prepare("SELECT at FROM maintenance WHERE name = ?1", &statement);
    // Checked again under the lock; if another instance pruned within the interval, its time is
    // adopted and nothing is deleted.
    if (code == SQLITE_OK && (code = statement.bind(1, std::string(kPruneName)).step()) == SQLITE_ROW &&
        nowMs - statement.integer(0) < kPruneIntervalMs) {
      lastPruneMs_ = statement.integer(0);
      db_.execute("ROLLBACK");
      return 0;
    }
    // A row with an old time and no row at all (DONE) both allow pruning to go on.
    code = code == SQLITE_ROW || code == SQLITE_DONE ? SQLITE_OK : code;
  }
  const std::string kOld = std::string("FROM claims WHERE taken_at < ?1 AND NOT (") + kUnreconciledUnknown + ")";
  // Bodies are deleted first: once the claims are gone, the subquery would find no ids.
  if (code == SQLITE_OK && (code = db_.prepare(std::string("DELETE FROM messages WHERE claim_id IN (SELECT id ") +
                                                   kOld + ")",
                                               &statement)) == SQLITE_OK) {
    code = statement.bind(1, before).run();
    code = code == SQLITE_DONE ? SQLITE_OK : code;
  }
  if (code == SQLITE_OK && (code = db_.prepare(std::string("DELETE ") + kOld, &statement)) == SQLITE_OK) {
    code = statement.bind(1, before).run();
    code = code == SQLITE_DONE ? SQLITE_OK : code;
    // changes counts the claims deleted by the second DELETE only.
    removed = db_.changes();
  }
  if (code == SQLITE_OK &&
      (code = db_.prepare("INSERT OR REPLACE INTO maintenance(name, at) VALUES(?1, ?2)", &statement)) == SQLITE_OK) {
    code = statement.bind(1, std::string(kPruneName)).bind(2, nowMs).run();
    code = code == SQLITE_DONE ? SQLITE_OK : code;
  }
  if (code == SQLITE_OK) code = db_.execute("COMMIT");
  // On any failure everything is rolled back and lastPruneMs_ is left unchanged, so the next call
  // tries again.
  if (code != SQLITE_OK) {
    report(code, "pruning");
    db_.execute("ROLLBACK");
    return 0;
  }
  lastPruneMs_ = nowMs;
  if (removed > 0 && reporter_) {
    reporter_(kLogDetail, "Journal " + options_.path + ": " + std::to_string(removed) + " claim" +
                                 (removed == 1 ? "" : "s") + " older than " + std::to_string(options_.days) +
                                 " days removed");
  }
  return removed;
}

}  // namespace journal
