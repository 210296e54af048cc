// The journal command on a journal written through the writer: its command line, its filters, its
// formats read back (csv by a small reader, json by nlohmann-json), the summary and the
// reconciliation of an unknown outcome.
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "journal/journal.h"
#include "journal/journal_command.h"
#include "platform/file_system.h"
#include "support/process_runner.h"

namespace {

using journal::CommandLine;
using journal::Outcome;

// Journal times are milliseconds, so an hour is 3600 × 1000.
constexpr std::int64_t kHourMs = 3600LL * 1000;
// A fixed clock passed to both parseCommandLine and runCommand, so ages such as "24h" and the ages
// of the claims below do not depend on the real time.
const std::int64_t kNow = 1796000000000LL;

// RFC 4180 records: quoted fields with doubled quotes, CRLF between records.
std::vector<std::vector<std::string>> readCsv(const std::string& text) {
  // A record is closed only at CRLF, so every record, the last one too, must end in CRLF; anything
  // after the last CRLF is not returned, and a bare LF stays inside the field.
  std::vector<std::vector<std::string>> records;
  std::vector<std::string> record;
  std::string field;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      // Inside quotes a doubled quote yields one quote, so the field "a,""b""" reads back as
      // a,"b".
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      record.push_back(field);
      field.clear();
    } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      record.push_back(field);
      records.push_back(record);
      record.clear();
      field.clear();
      ++i;
    } else {
      field += c;
    }
  }
  return records;
}

class JournalCommandTest : public ::testing::Test {
 protected:
  // The claims are added in this order, so they get ids 1 to 5; the filter cases below rely on
  // those ids.
  void SetUp() override {
    journal::Journal::Options options;
    options.path = path();
    ASSERT_TRUE(writer_.open(options, nullptr));
    // id 1: D1, answered 0; id 2: D1, refused 1034; id 3: D2, timed out; id 4: D2, unknown after a
    // crash; id 5: D2 answered, an hour older than the rest, with a note-worthy file name.
    add("D1", "001", kNow - 5 * kHourMs, "100427", "111", "0001", 0, Outcome::kAnswered);
    add("D1", "002", kNow - 4 * kHourMs, "100428", "111", "0002", 1034, Outcome::kRefused);
    add("D2", "003", kNow - 3 * kHourMs, "000429", "222", "0001", 1042, Outcome::kTimedOut);
    add("D2", "004", kNow - 2 * kHourMs, "430", "222", "0002", 1042, Outcome::kUnknown);
    // Taken 30 hours before kNow, this claim sorts last in newest-first order and falls outside
    // "--since 24h". Its extension carries a comma and quotes to test CSV quoting.
    add("D2", "a,\"b\"", kNow - 30 * kHourMs, "431", "333", "0003", 0, Outcome::kAnswered);
  }

  void add(const std::string& destination, const std::string& extension, std::int64_t at,
           const std::string& sequence, const std::string& provider, const std::string& office, int result,
           Outcome outcome) {
    // A refused claim is never sent, so it keeps id 0 and finished() writes its row from the claim
    // facts alone; that row still takes id 2, and its sent_at stays null.
    writer_.beginClaim();
    const journal::TakenFacts claim{destination, "/r/" + destination + "/input." + extension, extension, at};
    std::int64_t id = 0;
    if (outcome != Outcome::kRefused) {
      id = writer_.sending(claim, {at + 1, sequence, provider, office, 4, "01"});
      ASSERT_NE(0, id);
    }
    journal::FinishedFacts finished;
    // Sent at +1 and finished at +2 keep each claim's times in order after its taken time.
    finished.finishedAtMs = at + 2;
    finished.attempts = outcome == Outcome::kRefused ? 0 : 1;
    finished.resultCode = result;
    finished.resultText = result == 0 ? "Success" : "Failure text, with a comma";
    finished.outcome = outcome;
    finished.officeSequence = sequence;
    writer_.finished(id, claim, finished);
  }

  std::string path() const { return dir_.file("journal.db"); }

  // Runs the command line; returns the exit code, output in out_ and err_.
  int run(const std::vector<std::string>& args) {
    // Both streams are cleared so that each run's output is checked on its own.
    out_.str("");
    err_.str("");
    CommandLine line;
    std::string error;
    // A command line that fails to parse returns kCommandUsage without opening the journal.
    if (!journal::parseCommandLine(args, kNow, &line, &error)) {
      err_ << error;
      return journal::kCommandUsage;
    }
    return journal::runCommand(platform::FileSystem::posix(), line, path(), kNow, out_, err_);
  }

  // Adds "--format json" and returns the ids in the order the command printed them.
  std::vector<std::string> idsAsJson(const std::vector<std::string>& args) {
    std::vector<std::string> all = args;
    all.push_back("--format");
    all.push_back("json");
    EXPECT_EQ(0, run(all)) << err_.str();
    std::vector<std::string> ids;
    const nlohmann::json list = nlohmann::json::parse(out_.str());
    for (const auto& row : list) ids.push_back(std::to_string(row["id"].get<long long>()));
    return ids;
  }

  testsupport::TempDir dir_;
  journal::Journal writer_{platform::FileSystem::posix()};
  std::ostringstream out_, err_;
};

// With no filter the order is 4, 3, 2, 1, then 5, the oldest. "--unknown" also lists id 3, which
// timed out. "--failed" lists every claim with a nonzero result.
TEST_F(JournalCommandTest, FiltersSelectTheirClaimsNewestFirst) {
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> ids;
  } cases[] = {
      {{}, {"4", "3", "2", "1", "5"}},
      {{"--destination", "D1"}, {"2", "1"}},
      {{"--sequence", "429"}, {"3"}},  // leading zeros do not count
      {{"--sequence", "000430"}, {"4"}},
      {{"--provider", "222"}, {"4", "3"}},
      {{"--office", "0001"}, {"3", "1"}},
      {{"--result", "1042"}, {"4", "3"}},
      {{"--result", "0"}, {"1", "5"}},
      {{"--failed"}, {"4", "3", "2"}},
      {{"--unknown"}, {"4", "3"}},
      {{"--since", "24h"}, {"4", "3", "2", "1"}},
      {{"--since", "1d", "--until", "3h"}, {"2", "1"}},
      {{"--destination", "D2", "--failed", "--provider", "222"}, {"4", "3"}},
      {{"--destination", "D3"}, {}},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const std::string& arg : c.args) shown += arg + " ";
    EXPECT_EQ(c.ids, idsAsJson(c.args)) << shown;
  }
}

// The CSV has a header plus five rows, so there are 6 records.
TEST_F(JournalCommandTest, CsvAndJsonReadBackToTheSameRows) {
  ASSERT_EQ(0, run({"--format", "csv"})) << err_.str();
  const auto records = readCsv(out_.str());
  ASSERT_EQ(6u, records.size()) << out_.str();
  ASSERT_EQ(static_cast<std::size_t>(journal::kColumnCount), records[0].size());
  EXPECT_EQ("id", records[0][0]);
  ASSERT_EQ(0, run({"--format", "json"})) << err_.str();
  const nlohmann::json list = nlohmann::json::parse(out_.str());
  ASSERT_EQ(5u, list.size());
  // Each CSV cell must equal the JSON value of its column. A JSON null matches an empty cell, and
  // a non-string value matches its dump(), so 1042 matches the cell 1042.
  for (std::size_t r = 0; r < list.size(); ++r) {
    const auto& csv = records[r + 1];
    ASSERT_EQ(records[0].size(), csv.size());
    for (std::size_t c = 0; c < csv.size(); ++c) {
      const nlohmann::json& value = list[r][records[0][c]];
      const std::string asText = value.is_null() ? "" : value.is_string() ? value.get<std::string>() : value.dump();
      EXPECT_EQ(asText, csv[c]) << "row " << r << " column " << records[0][c];
    }
  }
  // Newest first, list[4] is id 5 and list[2] is the refused id 2.
  EXPECT_EQ("a,\"b\"", list[4]["extension"]) << "quotes and commas survive both formats";
  EXPECT_EQ("Failure text, with a comma", list[0]["result_text"]);
  EXPECT_TRUE(list[2]["sent_at"].is_null()) << "a refused claim was never sent";
  EXPECT_FALSE(list[1]["sent_at"].is_null());
  EXPECT_EQ(nlohmann::json(1042), list[0]["result_code"]);
  // Times are UTC with milliseconds.
  EXPECT_EQ("2026-11-29T22:53:20.000Z", list[0]["taken_at"]);
}

// The table holds a header line and then D1's claims newest first: id 2 (refused), then id 1
// (answered).
TEST_F(JournalCommandTest, TableShowsOneLinePerClaim) {
  ASSERT_EQ(0, run({"--destination", "D1"})) << err_.str();
  std::istringstream lines(out_.str());
  std::vector<std::string> all;
  for (std::string line; std::getline(lines, line);) all.push_back(line);
  ASSERT_EQ(3u, all.size()) << out_.str();
  EXPECT_EQ(0u, all[0].find("ID")) << all[0];
  EXPECT_NE(std::string::npos, all[1].find("refused")) << all[1];
  EXPECT_NE(std::string::npos, all[2].find("answered")) << all[2];
}

TEST_F(JournalCommandTest, SummaryCountsByDestinationAndResult) {
  ASSERT_EQ(0, run({"--summary", "--format", "json"})) << err_.str();
  const nlohmann::json list = nlohmann::json::parse(out_.str());
  std::vector<std::string> counts;
  for (const auto& row : list) {
    counts.push_back(row["destination"].get<std::string>() + " " + row["result_code"].dump() + " " +
                     std::to_string(row["count"].get<int>()));
  }
  // The rows come sorted by destination and then by result code; D2 1042 counts ids 3 and 4.
  EXPECT_EQ((std::vector<std::string>{"D1 0 1", "D1 1034 1", "D2 0 1", "D2 1042 2"}), counts);
  ASSERT_EQ(0, run({"--summary", "--since", "24h"})) << err_.str();
  EXPECT_NE(std::string::npos, out_.str().find("all")) << out_.str();
  // With "--since 24h", id 5, D2's only answered claim, is excluded, so no D2 line for result 0
  // may appear. The spacing is the table's column padding.
  EXPECT_EQ(std::string::npos, out_.str().find("D2           0")) << "the older claim is out of range:\n" << out_.str();
}

// Only id 4 is reconciled; id 3 is untouched, so it stays in the unknown list.
TEST_F(JournalCommandTest, ReconciledOutcomeLeavesTheUnknownList) {
  EXPECT_EQ((std::vector<std::string>{"4", "3"}), idsAsJson({"--unknown"}));
  EXPECT_EQ(0, run({"--reconciled", "4", "--note", "insurer has it, paid"})) << err_.str();
  EXPECT_EQ((std::vector<std::string>{"3"}), idsAsJson({"--unknown"}));
  // Newest first, list[0] is id 4, the reconciled claim.
  ASSERT_EQ(0, run({"--format", "json", "--destination", "D2", "--result", "1042"}));
  const nlohmann::json list = nlohmann::json::parse(out_.str());
  ASSERT_EQ(2u, list.size());
  EXPECT_EQ("insurer has it, paid", list[0]["reconcile_note"]);
  EXPECT_FALSE(list[0]["reconciled_at"].is_null());

  const struct {
    const char* id;
    const char* problem;
  } refused[] = {
      {"4", "reconciled already"},
      {"1", "has no unknown outcome"},
      {"99", "is not in the journal"},
  };
  // Each case is refused with kCommandFailed: id 4 is already reconciled, id 1 was answered, and
  // id 99 does not exist.
  for (const auto& c : refused) {
    EXPECT_EQ(journal::kCommandFailed, run({"--reconciled", c.id, "--note", "x"})) << c.id;
    EXPECT_NE(std::string::npos, err_.str().find(c.problem)) << err_.str();
  }
}

TEST(JournalCommandLine, WrongCommandLinesAreRefused) {
  // The cases cover an option missing its value, values that do not parse, "--reconciled" without
  // "--note" and the reverse, "--summary" with "--reconciled", and an unknown option.
  const std::vector<std::string> cases[] = {
      {"--since"},
      {"--since", "yesterday"},
      {"--until", "2026-13-01"},
      {"--format", "xml"},
      {"--result", "abc"},
      {"--reconciled", "4"},
      {"--reconciled", "x", "--note", "n"},
      {"--note", "n"},
      {"--summary", "--reconciled", "4", "--note", "n"},
      {"--bogus"},
  };
  for (const auto& args : cases) {
    CommandLine line;
    std::string error;
    EXPECT_FALSE(journal::parseCommandLine(args, kNow, &line, &error)) << args[0];
    EXPECT_FALSE(error.empty());
  }
  CommandLine line;
  std::string error;
  // "-c" takes its value either as the next argument or attached, as in "-cy.ini".
  ASSERT_TRUE(journal::parseCommandLine({"-c", "x.ini", "--unknown"}, kNow, &line, &error)) << error;
  EXPECT_EQ("x.ini", line.configPath);
  EXPECT_TRUE(line.filter.unknownOnly);
  ASSERT_TRUE(journal::parseCommandLine({"-cy.ini"}, kNow, &line, &error)) << error;
  EXPECT_EQ("y.ini", line.configPath);
}

TEST(JournalCommandLine, TimesAreDatesOrAges) {
  std::int64_t start = 0, end = 0, withTime = 0, age = 0;
  ASSERT_TRUE(journal::parseTime("2026-12-01", kNow, false, &start));
  ASSERT_TRUE(journal::parseTime("2026-12-01", kNow, true, &end));
  // An end date covers its whole day, so it lies 24 hours after the same date read as a start.
  EXPECT_EQ(24 * kHourMs, end - start) << "an end date includes its whole day (away from DST changes)";
  ASSERT_TRUE(journal::parseTime("2026-12-01 14:30", kNow, true, &withTime));
  EXPECT_EQ(start + 14 * kHourMs + 30 * 60 * 1000, withTime);
  ASSERT_TRUE(journal::parseTime("2026-12-01T14:30:05", kNow, false, &withTime));
  EXPECT_EQ(start + 14 * kHourMs + 30 * 60 * 1000 + 5000, withTime);
  // An age counts back from kNow; a bare number, a bare unit, a negative age, trailing text, hour
  // 25 and the unit "w" are all refused.
  ASSERT_TRUE(journal::parseTime("7d", kNow, false, &age));
  EXPECT_EQ(kNow - 7 * 24 * kHourMs, age);
  for (const char* wrong : {"7", "d", "-7d", "2026-12-01x", "2026-12-01 25:00", "7w"}) {
    EXPECT_FALSE(journal::parseTime(wrong, kNow, false, &age)) << wrong;
  }
}

TEST(JournalCommandFile, MissingJournalIsReported) {
  testsupport::TempDir dir;
  std::ostringstream out, err;
  // A journal that does not exist is reported as a failure rather than created empty.
  EXPECT_EQ(journal::kCommandFailed, journal::runCommand(platform::FileSystem::posix(), CommandLine(), dir.file("none.db"), kNow, out, err));
  EXPECT_NE(std::string::npos, err.str().find("no journal file")) << err.str();
  platform::FileInfo info;
  // stat must fail afterwards, which shows the command left no file behind.
  EXPECT_NE(0, platform::FileSystem::posix().stat(dir.file("none.db"), &info)) << "nothing created";
}

}  // namespace
