// The driver on a fake environment: what it records of the process and of the time comes from the
// environment it was given, not from the system.
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "cdanet/cdanet_date.h"
#include "driver/claim_journal.h"
#include "driver/tavrin.h"
#include "journal/journal_query.h"
#include "support/fake_env.h"
#include "support/process_runner.h"

namespace {

int columnOf(const char* name) {
  for (int i = 0; i < journal::kColumnCount; ++i) {
    if (std::string(journal::kColumns[i].name) == name) return i;
  }
  return -1;
}

TEST(DriverFakeEnv, JournalRowNamesTheEnvironmentsProcessAndTime) {
  testsupport::TempDir dir;
  testsupport::FakeEnv env;
  env.pid = 77;
  env.host = "practice-7";
  driver::MainSettings main;
  main.journalFile = dir.file("journal.db");
  std::string reported;
  std::int64_t sentAtMs = 0;
  {
    driver::ClaimJournal journal(env, main, [&](int, const std::string& text) { reported += text; });
    ASSERT_TRUE(journal.isOpen()) << reported;
    CSubmissionEntry entry("D", "001");
    entry.inputPath = dir.file("input.001");
    journal.taken(entry);
    env.advanceWall(90LL * 1000000000LL);  // the request goes out a minute and a half later
    journal.sending(entry, false);
    sentAtMs = entry.sentAtMs;
    EXPECT_GE(entry.sentAtMs - entry.takenAtMs, 90000);
  }
  journal::JournalReader reader;
  std::string problem;
  ASSERT_EQ(0, reader.open(env.files(), main.journalFile, false, &problem)) << problem;
  std::vector<journal::ClaimRow> rows;
  ASSERT_EQ(0, reader.list(journal::Filter(), &rows, &problem)) << problem;
  ASSERT_EQ(1u, rows.size());
  EXPECT_EQ("77@practice-7", rows[0].values[columnOf("instance")].text);
  EXPECT_EQ(sentAtMs, rows[0].values[columnOf("sent_at")].integer);
}

TEST(DriverFakeEnv, CDAnetTodayIsTheEnvironmentsDate) {
  testsupport::FakeEnv env;
  // Midnight UTC (the fake's local time) of some day, then a minute before and after it.
  const std::int64_t dayNs = 86400LL * 1000000000LL;
  env.advanceWall(dayNs - env.wallNs() % dayNs - 60LL * 1000000000LL);
  const driver::Settings settings;
  CTavrin tavrin(env, settings, nullptr, [](unsigned long) {});
  const CDAnetDate before = cdanetToday();
  env.advanceWall(120LL * 1000000000LL);
  const CDAnetDate after = cdanetToday();
  char text[16];
  std::snprintf(text, sizeof text, "%04d%02d%02d", before.year, before.month, before.day);
  EXPECT_EQ(1, cdanetDaysBefore(text, after)) << "the date rules follow the environment's clock";
}

}  // namespace
