// The transaction journal: one row per claim in an SQLite database, so that the outcome of a claim
// can be looked up long after the log has rotated and the response file has been consumed.
//
// A claim costs two writes: its row is inserted when the request is about to go out (with when it
// was taken and what the request says), and completed when the claim ends (its result and the
// publication of its record). A claim that ends without being sent gets its row at its end. The
// moments between are the hand-off's own (its temporary file): after a crash, the scan that settles
// a claim fills in its row, or adds one when the dead run wrote none.
//
// The journal is an account, not the hand-off: the response record stays the contract with the
// practice software. So every write is best effort: a failure is reported (level 2) and the claim
// goes on, and one claim never waits more than kClaimBudgetMs on the journal's locks in all (other
// instances on the same root share the file through SQLite's locking).
//
// Used on the loop thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "journal/sqlite_db.h"

namespace platform {
class FileSystem;
}

namespace journal {

// How a claim ended, as stored in the outcome column. Never renamed: queries and reports read them.
enum class Outcome {
  kPending,    // taken, not finished (still running, or its process died and no scan settled it yet)
  kAnswered,   // sent; the record holds the service's answer or the failure of the call
  kRefused,    // refused before anything was sent (invalid request, set-up failure)
  kTimedOut,   // sent, no answer in time: the outcome at the insurer is unknown
  kReleased,   // its process died before sending; the request is processed again (a new row)
  kRecovered,  // its process died after the record was complete; the record was published
  kUnknown,    // its process died while the request was out: answered with the unknown-outcome result
};
const char* outcomeName(Outcome outcome);

// The schema version this program writes (PRAGMA user_version); older files are migrated forward.
constexpr int kSchemaVersion = 3;
constexpr int kDefaultDays = 400;
// The longest a claim waits on the journal's locks, over all its writes.
constexpr int kClaimBudgetMs = 1000;
// An open refused because another instance holds the journal's lock is tried again this often, this
// far apart: about one claim budget in all.
constexpr int kOpenBusyPauseMs = 20;
constexpr int kOpenBusyTries = kClaimBudgetMs / kOpenBusyPauseMs;
constexpr std::int64_t kPruneIntervalMs = 24LL * 3600 * 1000;

struct TakenFacts {
  std::string destination;
  std::string requestFile;  // the request's path
  std::string extension;
  std::int64_t takenAtMs = 0;
};

struct SendingFacts {
  std::int64_t sentAtMs = 0;
  std::string officeSequence;
  std::string provider;  // B01
  std::string office;    // B02
  int cdanetVersion = 0;
  std::string transactionCode;
};

struct FinishedFacts {
  std::int64_t finishedAtMs = 0;
  int attempts = 0;
  std::string messageId;  // WS-Addressing MessageID of the last attempt
  int resultCode = 0;
  std::string resultText;
  std::string responseCode;  // the response's transaction code
  std::int64_t callMs = 0;   // time spent in the service calls, all attempts
  std::int64_t publishedAtMs = 0;  // 0: the record was not published
  Outcome outcome = Outcome::kAnswered;
  std::string officeSequence;  // when known only now (a request refused before sending)
  std::string requestBody;     // kept only with keepMessages
  std::string responseBody;
};

struct RecoveredFacts {
  std::string destination;
  std::string requestFile;
  std::string extension;
  std::int64_t atMs = 0;
  Outcome outcome = Outcome::kRecovered;
  int resultCode = -1;  // -1: not known
  std::string officeSequence;
};

class Journal {
 public:
  // Receives the journal's log lines with their levels (base/log_levels.h).
  using Reporter = std::function<void(int level, const std::string& text)>;
  struct Options {
    std::string path;
    bool keepMessages = false;  // request and response bodies (patient data)
    int days = kDefaultDays;    // rows older than this are pruned; 0 or less keeps everything
    std::string instance;       // who writes: host and process id
  };

  // The monotonic clock (nanoseconds) the time spent on the journal is measured on; empty: the
  // process's steady clock.
  using MonotonicClock = std::function<std::int64_t()>;

  // `fs` is not owned and outlives the journal.
  explicit Journal(platform::FileSystem& fs, MonotonicClock monotonicNs = MonotonicClock());
  ~Journal();
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;

  // Opens or creates the file (mode of patient files), sets WAL mode and migrates the schema. A
  // file that is not a database, fails its check or has a newer schema is set aside under a new
  // name (with its -wal and -shm files; nothing is deleted) and a new journal is started. Returns
  // false when no journal could be opened (reported); the journal then ignores every call.
  bool open(const Options& options, Reporter reporter);
  bool isOpen() const { return db_.isOpen(); }
  const std::string& path() const { return options_.path; }
  int schemaVersion();

  // Starts the time budget of one claim: what its writes may spend waiting for locks, in all.
  void beginClaim();
  // Inserts the row of a claim whose request is about to go out; returns its id, 0 when it was
  // not written.
  std::int64_t sending(const TakenFacts& claim, const SendingFacts& facts);
  // Inserts the row of a claim with what is known when it was taken.
  std::int64_t taken(const TakenFacts& claim);
  // Completes the row `id`; with id 0 (a claim refused before sending, or whose row could not be
  // written earlier) the row is inserted first.
  void finished(std::int64_t id, const TakenFacts& claim, const FinishedFacts& facts);
  // Fills in the latest unpublished row of the request, or inserts one when there is none.
  void recovered(const RecoveredFacts& facts);
  // Claims whose outcome is unknown and not yet reconciled (read without waiting on the budget of a
  // claim); -1 when the journal is closed or cannot be read.
  std::int64_t unreconciledUnknown();
  // Removes rows older than the kept days, at most once per kPruneIntervalMs (across instances).
  // Unreconciled unknown outcomes are kept. Returns the number of rows removed.
  int prune(std::int64_t nowMs);

 private:
  // busy: another connection held a lock that made the open fail (it may be creating the journal).
  bool openOnce(std::string* problem, bool* setAside, bool* busy);
  void setAside(const std::string& problem);
  int prepareStatements();
  // Sets the busy time-out to what is left of the claim's budget; false (reported) when none is.
  bool withinBudget(const char* stage);
  // Runs the statement, counting the time against the claim's budget.
  int write(Statement& statement);
  void report(int code, const char* stage);

  platform::FileSystem& fs_;
  Options options_;
  Reporter reporter_;
  Database db_;
  std::int64_t insert(const TakenFacts& claim, const SendingFacts* sending, const char* stage);

  Statement insert_, finished_, message_, findRecovered_, updateRecovered_;
  MonotonicClock monotonicNs_;
  std::chrono::nanoseconds spent_{};  // on the journal, by the current claim
  bool budgetReported_ = false;
  std::int64_t lastPruneMs_ = -1;
};

// Milliseconds since the epoch for nanoseconds since the epoch.
inline std::int64_t toMs(std::int64_t ns) { return ns / 1000000; }

// The transaction code of a CDAnet message text (A04, the two digits after the first 20 header bytes of
// every version), "" when the text holds none.
std::string transactionCodeOf(const std::string& message);

}  // namespace journal
