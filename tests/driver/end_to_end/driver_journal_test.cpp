// The transaction journal written by the real driver against real peers, and read back with
// `tavrin journal` (json and csv parsed back) and with the sqlite3 program as an independent
// reader: every way a claim ends, crashes settled on restart, two instances on one root, a journal
// turned off, and an unusable journal set aside.
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "end_to_end/driver_fixture.h"
#include "platform/file_system.h"

namespace {

using e2e::Answer;
using e2e::contains;
using e2e::DriverRun;
using e2e::Peer;
using nlohmann::json;
using testsupport::ProcessResult;

const std::string kClaim = e2e::sample(e2e::kClaimV4);
const std::string kProgram = testsupport::binPath("tavrin");

std::string endPoint(const Peer& peer) { return "endPoint=" + peer.url() + "\n"; }

ProcessResult journalCommand(const DriverRun& run, std::vector<std::string> args) {
  args.insert(args.begin(), {"journal", "-c", "tavrin.ini"});
  return testsupport::runProcess(kProgram, args, run.root());
}

// The journal's rows as `tavrin journal --format json` gives them, newest first.
json journalRows(const DriverRun& run, std::vector<std::string> args = {}) {
  args.push_back("--format");
  args.push_back("json");
  const ProcessResult result = journalCommand(run, args);
  EXPECT_TRUE(result.exited && result.exitStatus == 0) << result.err;
  return json::parse(result.out, nullptr, false);
}

// One value read by the sqlite3 program, read-only.
std::string sqlite(const DriverRun& run, const std::string& sql) {
  const ProcessResult result =
      testsupport::runProcess("/usr/bin/sqlite3", {"-readonly", run.root() + "/journal.db", sql}, run.root());
  EXPECT_EQ(0, result.exitStatus) << result.err;
  std::string out = result.out;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

const json& rowFor(const json& rows, const std::string& extension) {
  for (const json& row : rows) {
    if (row["extension"] == extension) return row;
  }
  static const json none = json::object();
  ADD_FAILURE() << "no row for extension " << extension << " in " << rows.dump(1);
  return none;
}

// Answered by the insurer simulator, refused before sending, timed out at a slow peer: each row
// says how its claim ended; the command reads while the driver runs.
TEST(DriverJournal, EveryWayAClaimEndsHasItsRow) {
  auto insurer = Peer::insurer();
  ASSERT_TRUE(insurer->started()) << insurer->output();
  auto slow = Peer::canned({Answer{200, e2e::soapResponse("LATE"), "\"delay\": 3"}});
  ASSERT_TRUE(slow->started());
  DriverRun run;
  for (const char* destination : {"A", "R", "T"}) run.makeDestination(destination);
  // Checked strictly, so that a text that is no claim is refused before it is sent.
  const std::string claim = e2e::claimOfToday();
  run.put("A", "input.001", claim);
  run.put("R", "input.002", "this is no CDAnet message");
  run.put("T", "input.003", claim);
  run.configure({{"PauseAfterTransaction", "0"}, {"DetectParseErrors", "1"}, {"MetricsFile", "metrics.prom"}},
                {{"A", endPoint(*insurer)}, {"R", endPoint(*insurer)},
                 {"T", endPoint(*slow) + "ReadWriteTimeout=1\nMaxRetries=0\n"}});
  run.start();
  for (const auto& file : {std::make_pair("A", "output.001"), std::make_pair("R", "output.002"),
                           std::make_pair("T", "output.003")}) {
    ASSERT_TRUE(run.waitForFile(file.first, file.second)) << run.brief();
  }
  // Read while the driver runs: a read-only connection.
  ASSERT_TRUE(testsupport::ChildProcess::waitFor([&] {
    const json rows = journalRows(run);
    return rows.is_array() && rows.size() == 3 && !rows[0]["published_at"].is_null() &&
           !rows[1]["published_at"].is_null() && !rows[2]["published_at"].is_null();
  })) << run.brief();
  // The unsettled unknown outcome (the time-out) is a figure to watch.
  EXPECT_TRUE(testsupport::ChildProcess::waitFor([&] {
    return contains(testsupport::readFile(run.root() + "/metrics.prom"), "\ntavrin_unknown_outcomes 1\n");
  })) << testsupport::readFile(run.root() + "/metrics.prom");
  const ProcessResult stopped = run.stop();
  EXPECT_EQ(0, stopped.exitStatus);
  EXPECT_EQ(0, run.count("Couldn't write journal")) << run.brief();

  const json rows = journalRows(run);
  ASSERT_EQ(3u, rows.size());
  const json& answered = rowFor(rows, "001");
  const std::string record = run.read("A", "output.001");
  const struct {
    const char* column;
    json expected;
  } answeredColumns[] = {
      {"destination", "A"},          {"request_file", run.path("A", "input.001")},
      {"office_sequence", "100427"}, {"provider", "052181000"},
      {"office", "5957"},            {"cdanet_version", 4},
      {"transaction_code", "01"},    {"attempts", 1},
      {"result_code", 0},            {"result_text", "Success"},
      {"outcome", "answered"},       {"response_code", record.substr(13 + 20, 2)},
  };
  for (const auto& c : answeredColumns) EXPECT_EQ(c.expected, answered[c.column]) << c.column;
  EXPECT_EQ(36u, answered["message_id"].get<std::string>().size()) << answered["message_id"];
  for (const char* time : {"taken_at", "sent_at", "finished_at", "published_at"}) {
    EXPECT_TRUE(answered[time].is_string()) << time;
  }
  EXPECT_LE(answered["taken_at"].get<std::string>(), answered["sent_at"].get<std::string>());
  EXPECT_LE(answered["finished_at"].get<std::string>(), answered["published_at"].get<std::string>());
  EXPECT_GE(answered["call_ms"].get<long long>(), 0);

  const json& refused = rowFor(rows, "002");
  EXPECT_EQ("refused", refused["outcome"]);
  EXPECT_EQ(1034, refused["result_code"]);
  EXPECT_EQ(0, refused["attempts"]);
  EXPECT_TRUE(refused["sent_at"].is_null());

  const json& timedOut = rowFor(rows, "003");
  EXPECT_EQ("timeout", timedOut["outcome"]);
  EXPECT_EQ(1042, timedOut["result_code"]);
  EXPECT_EQ(1, timedOut["attempts"]);
  EXPECT_EQ(0u, run.read("T", "output.003").find("100427,1042,003,"));

  // Patient data: the file's mode, and no message bodies unless asked for.
  struct stat st;
  ASSERT_EQ(0, stat((run.root() + "/journal.db").c_str(), &st));
  EXPECT_EQ(0u, st.st_mode & 0007);
  EXPECT_EQ("0", sqlite(run, "SELECT count(*) FROM messages"));
  EXPECT_EQ("wal", sqlite(run, "PRAGMA journal_mode"));
  EXPECT_EQ("3", sqlite(run, "PRAGMA user_version"));

  // The unknown outcome, listed, reconciled by the operator, listed no more.
  ProcessResult unknown = journalCommand(run, {"--unknown", "--format", "csv"});
  ASSERT_EQ(0, unknown.exitStatus) << unknown.err;
  EXPECT_EQ(2, std::count(unknown.out.begin(), unknown.out.end(), '\n')) << unknown.out;
  EXPECT_TRUE(contains(unknown.out, ",timeout,")) << unknown.out;
  const std::string id = std::to_string(timedOut["id"].get<long long>());
  const ProcessResult reconciled = journalCommand(run, {"--reconciled", id, "--note", "resent after asking"});
  EXPECT_EQ(0, reconciled.exitStatus) << reconciled.err;
  EXPECT_TRUE(journalRows(run, {"--unknown"}).empty());
  EXPECT_EQ("resent after asking", rowFor(journalRows(run), "003")["reconcile_note"]);

  const ProcessResult summary = journalCommand(run, {"--summary", "--format", "csv"});
  EXPECT_EQ(0, summary.exitStatus) << summary.err;
  EXPECT_TRUE(contains(summary.out, "A,0,Success,1\r\n")) << summary.out;
  EXPECT_TRUE(contains(summary.out, "T,1042,")) << summary.out;
}

std::string preloadPrefix(const std::string& crashAt) {
  return "export ASAN_OPTIONS=verify_asan_link_order=0 LD_PRELOAD=" CRASH_PRELOAD_PATH
         " TAVRIN_TEST_CRASH_AT=" + crashAt;
}

// The driver is killed at a step of the claim; the scan after the restart settles the claim and
// fills in its row (or adds one when the dead run wrote none).
TEST(DriverJournal, CrashesAreSettledInTheJournal) {
  const struct {
    const char* crashAt;
    std::vector<std::string> outcomes;  // the request's rows, newest first
    std::vector<int> results;
  } rows[] = {
      {"posix_fallocate:1", {"answered", "released"}, {0, -1}},  // nothing sent: taken again
      {"exchange", {"unknown"}, {1042}},                         // the request was out
      {"rename:1", {"recovered"}, {0}},                          // the record was complete
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.crashAt);
    const bool exchange = std::string(row.crashAt) == "exchange";
    Answer answer = e2e::okAnswer();
    if (exchange) answer.extra = "\"delay\": 3";
    auto peer = Peer::canned({answer, e2e::okAnswer()});
    ASSERT_TRUE(peer->started());
    DriverRun run;
    run.makeDestination("D1");
    run.put("D1", "input.001", kClaim);
    run.configure({}, {{"D1", endPoint(*peer)}});
    if (exchange) {
      run.start();
      ASSERT_TRUE(testsupport::ChildProcess::waitFor([&] { return peer->requestCount() == 1; })) << run.brief();
      run.stop(SIGKILL);
    } else {
      run.start(preloadPrefix(row.crashAt));
      ASSERT_EQ(SIGKILL, run.finish().termSignal) << run.brief();
    }
    run.start();
    ASSERT_TRUE(run.waitForFile("D1", "output.001")) << run.brief();
    ASSERT_TRUE(testsupport::ChildProcess::waitFor([&] {
      const json found = journalRows(run);
      return found.is_array() && found.size() == row.outcomes.size() && found[0]["outcome"] != "pending" &&
             !found[0]["published_at"].is_null();
    })) << journalRows(run).dump(1);
    run.stop();
    const json found = journalRows(run);
    ASSERT_EQ(row.outcomes.size(), found.size()) << found.dump(1);
    for (std::size_t i = 0; i < found.size(); ++i) {
      EXPECT_EQ(row.outcomes[i], found[i]["outcome"]) << i;
      EXPECT_EQ(run.path("D1", "input.001"), found[i]["request_file"]);
      if (row.results[i] < 0) {
        EXPECT_TRUE(found[i]["result_code"].is_null()) << i;
      } else {
        EXPECT_EQ(row.results[i], found[i]["result_code"]) << i;
      }
    }
    EXPECT_EQ("100427", found[0]["office_sequence"]);
    const bool unknown = row.outcomes[0] == "unknown";
    EXPECT_EQ(unknown ? 1u : 0u, journalRows(run, {"--unknown"}).size());
  }
}

// Two instances on one root take the requests between them; every claim has its one row.
TEST(DriverJournal, TwoInstancesWriteOneJournalWithoutLoss) {
  auto insurer = Peer::insurer();
  ASSERT_TRUE(insurer->started()) << insurer->output();
  DriverRun run;
  run.makeDestination("D1");
  constexpr int kRequests = 24;
  std::vector<std::string> finished;  // what the directory holds once every claim is published
  for (int i = 0; i < kRequests; ++i) {
    char extension[8];
    std::snprintf(extension, sizeof extension, "%03d", i);
    run.put("D1", std::string("input.") + extension, kClaim);
    finished.push_back(std::string("_nput.") + extension);
    finished.push_back(std::string("output.") + extension);
  }
  std::sort(finished.begin(), finished.end());
  run.configure({{"PauseAfterTransaction", "0"}, {"JournalMessages", "1"}}, {{"D1", endPoint(*insurer)}});
  std::string second = testsupport::readFile(run.root() + "/tavrin.ini");
  second.replace(second.find("[Main]\n"), 7, "[Main]\nLogFile=second.log\n");
  testsupport::writeFile(run.root() + "/second.ini", second);
  testsupport::ChildProcess other(kProgram, {"-c", "second.ini"}, run.root());
  run.start();
  const bool done = testsupport::ChildProcess::waitFor([&] { return run.names("D1") == finished; }, 60000);
  other.signal(SIGINT);
  const ProcessResult otherResult = other.wait();
  run.stop();
  ASSERT_TRUE(done) << run.brief();
  EXPECT_EQ(0, otherResult.exitStatus);
  const std::string secondLog = testsupport::readFile(run.root() + "/second.log");
  EXPECT_FALSE(contains(secondLog, "Couldn't write journal")) << secondLog;
  EXPECT_EQ(0, run.count("Couldn't write journal")) << run.brief();

  const json rows = journalRows(run);
  ASSERT_EQ(static_cast<std::size_t>(kRequests), rows.size()) << rows.dump(1) << run.log() << secondLog;
  std::set<std::string> extensions;
  for (const json& row : rows) {
    extensions.insert(row["extension"].get<std::string>());
    EXPECT_EQ("answered", row["outcome"]) << row.dump();
    EXPECT_FALSE(row["published_at"].is_null()) << row.dump();
  }
  EXPECT_EQ(static_cast<std::size_t>(kRequests), extensions.size()) << "each claim once";
  EXPECT_EQ(std::to_string(kRequests), sqlite(run, "SELECT count(*) FROM messages WHERE length(request) > 600"))
      << "JournalMessages=1 keeps the bodies";
}

TEST(DriverJournal, EmptyJournalFileTurnsItOff) {
  auto insurer = Peer::insurer();
  ASSERT_TRUE(insurer->started()) << insurer->output();
  DriverRun run;
  run.makeDestination("D1");
  run.put("D1", "input.001", kClaim);
  run.configure({{"JournalFile", ""}}, {{"D1", endPoint(*insurer)}});
  run.start();
  ASSERT_TRUE(run.waitForLine("Processed 1 transaction")) << run.brief();
  run.stop();
  struct stat st;
  EXPECT_NE(0, stat((run.root() + "/journal.db").c_str(), &st)) << "no journal file";
  const ProcessResult result = journalCommand(run, {});
  EXPECT_EQ(1, result.exitStatus);
  EXPECT_TRUE(contains(result.err, "No journal: JournalFile is empty")) << result.err;
}

// A journal that is no database is renamed, said at level 1 (shown even with LogLevel=1), and the
// claim is journaled in a new one.
TEST(DriverJournal, UnusableJournalIsSetAsideAtStart) {
  auto insurer = Peer::insurer();
  ASSERT_TRUE(insurer->started()) << insurer->output();
  DriverRun run;
  run.makeDestination("D1");
  run.put("D1", "input.001", kClaim);
  const std::string garbage(5000, 'g');
  testsupport::writeFile(run.root() + "/claims.db", garbage);
  run.configure({{"JournalFile", "claims.db"}, {"LogLevel", "1"}}, {{"D1", endPoint(*insurer)}});
  run.start();
  ASSERT_TRUE(run.waitForFile("D1", "output.001")) << run.log();
  run.stop();
  EXPECT_TRUE(contains(run.log(), "Journal " + run.root() + "/claims.db is unusable")) << run.log();
  std::vector<std::string> aside;
  platform::FileSystem::posix().listDirectory(run.root(), "claims.db.set-aside-*", &aside);
  ASSERT_EQ(1u, aside.size());
  EXPECT_EQ(garbage, testsupport::readFile(run.root() + "/" + aside[0])) << "kept whole";
  EXPECT_TRUE(contains(run.log(), "set aside as " + run.root() + "/" + aside[0])) << run.log();
  const ProcessResult rows = testsupport::runProcess("/usr/bin/sqlite3",
                                                     {"-readonly", run.root() + "/claims.db",
                                                      "SELECT outcome, result_code FROM claims"},
                                                     run.root());
  EXPECT_EQ("answered|0\n", rows.out) << rows.err;
}

}  // namespace
