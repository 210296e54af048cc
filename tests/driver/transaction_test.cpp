// One claim on real files: exclusive creation, links and special files refused, writers detected,
// and what a claim leaves behind when it ends at each stage, as the next scan settles it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "driver/claim_recovery.h"
#include "driver/transaction.h"
#include "support/fault_file_system.h"
#include "support/process_runner.h"

namespace {

const driver::HandoffNames kNames("input", "output");

class TransactionTest : public ::testing::Test {
 protected:
  std::string path(const std::string& name) const { return dir_.file(name); }
  void put(const std::string& name, const std::string& bytes) { std::ofstream(path(name), std::ios::binary) << bytes; }
  bool exists(const std::string& name) const { return access(path(name).c_str(), F_OK) == 0; }
  std::string read(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  std::unique_ptr<driver::Transaction> transaction(const std::string& extension = "001") {
    return std::make_unique<driver::Transaction>(fs_, CSubmissionEntry("D", extension), dir_.path(), kNames);
  }

  testsupport::TempDir dir_;
  testsupport::FaultFileSystem fs_;
};

TEST_F(TransactionTest, ClaimIsExclusiveAndLockedUntilItEnds) {
  put("input.001", "CLAIM");
  auto first = transaction();
  ASSERT_EQ(0, first->claim());
  EXPECT_EQ(EEXIST, transaction()->claim());
  EXPECT_EQ(driver::Recovery::kLive, driver::recoverClaim(fs_, dir_.path(), kNames, "001").action)
      << "a live claim is left to its owner";
  struct stat st;
  ASSERT_EQ(0, stat(path("_utput.001").c_str(), &st));
  EXPECT_EQ(0u, st.st_mode & 0007) << "records are not world-readable";
  first.reset();
  EXPECT_FALSE(exists("_utput.001")) << "a claim that sent nothing is released";
}

TEST_F(TransactionTest, RequestsThatAreNoRegularFilesAreNeverRead) {
  ASSERT_EQ(0, symlink("/etc/passwd", path("input.L").c_str()));
  ASSERT_EQ(0, mkfifo(path("input.F").c_str(), 0600));
  ASSERT_EQ(0, mkdir(path("input.X").c_str(), 0700));
  const struct {
    const char* extension;
    int error;
  } cases[] = {{"L", ELOOP}, {"F", EINVAL}, {"X", EISDIR}, {"none", ENOENT}};
  for (const auto& c : cases) {
    auto claim = transaction(c.extension);
    ASSERT_EQ(0, claim->claim()) << c.extension;
    EXPECT_EQ(c.error, claim->openRequest()) << c.extension;
  }
}

TEST_F(TransactionTest, RequestStillBeingWrittenIsNotSettled) {
  put("input.001", "PART");
  auto claim = transaction();
  ASSERT_EQ(0, claim->claim());
  ASSERT_EQ(0, claim->openRequest());
  const std::int64_t now = fs_.nowNs();
  EXPECT_EQ(EBUSY, claim->checkRequestSettled(now, 1000000000LL)) << "changed just now";
  {
    std::ofstream writer(path("input.001"), std::ios::app);  // a writer that has not closed yet
    const int settled = claim->checkRequestSettled(now + 5000000000LL, 1000000000LL);
    if (settled != 0) {
      EXPECT_EQ(EBUSY, settled);  // file systems without leases cannot tell
    }
  }
  EXPECT_EQ(0, claim->checkRequestSettled(now + 5000000000LL, 1000000000LL));
}

// What each stage leaves behind, and what the next scan makes of it.
TEST_F(TransactionTest, RecoveryAfterEachStage) {
  const struct {
    const char* stage;
    int steps;  // claim, reserve, mark, record
    driver::Recovery::Action action;
    const char* response;  // "" when none is published
  } cases[] = {
      {"claimed", 1, driver::Recovery::kLive, ""},  // released by the object itself
      {"reserved", 2, driver::Recovery::kLive, ""},
      {"sending", 3, driver::Recovery::kAnswered, "100427,1042,001,"},
      {"recorded", 4, driver::Recovery::kPublished, "100427,0,001,RESP"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stage);
    put("input.001", "CLAIM");
    {
      auto claim = transaction();
      ASSERT_EQ(0, claim->claim());
      ASSERT_EQ(0, claim->openRequest());
      if (c.steps >= 2) {
        ASSERT_EQ(0, claim->reserveRecordSpace());
      }
      if (c.steps >= 3) {
        ASSERT_EQ(0, claim->markSending("100427"));
      }
      if (c.steps >= 4) {
        ASSERT_EQ(0, claim->writeRecord("100427,0,001,RESP"));
      }
      // The process ends here without publishing.
    }
    const driver::Recovery recovery = driver::recoverClaim(fs_, dir_.path(), kNames, "001");
    EXPECT_EQ(c.action, recovery.action);
    EXPECT_FALSE(exists("_utput.001"));
    if (*c.response == '\0') {
      EXPECT_FALSE(exists("output.001"));
      EXPECT_TRUE(exists("input.001")) << "the request is processed again";
    } else {
      EXPECT_EQ(c.response, read("output.001"));
      EXPECT_FALSE(exists("input.001")) << "never sent again";
      EXPECT_EQ("CLAIM", read("_nput.001"));
    }
    unlink(path("output.001").c_str());
    unlink(path("_nput.001").c_str());
  }
}

// Failures of the file system at each step of a claim: the claim is either released (nothing was
// sent) or left for the next scan, never published half written.
TEST_F(TransactionTest, FailuresAtEachStep) {
  using testsupport::FsOp;
  const struct {
    const char* what;
    FsOp op;
    int error;
    int failingStep;        // 1 claim, 2 reserve, 3 mark, 4 record
    const char* recovered;  // what the next scan publishes
  } cases[] = {
      {"create", FsOp::kOpen, EACCES, 1, ""},
      {"lock", FsOp::kLock, ENOLCK, 1, ""},
      {"full disk", FsOp::kReserve, ENOSPC, 2, ""},
      {"mark", FsOp::kWrite, EIO, 3, ""},
      {"truncate", FsOp::kTruncate, EIO, 4, "1,1042,001,"},
      // The record is whole in the file's pages: the answer is not lost.
      {"sync", FsOp::kSync, EIO, 4, "1,0,001,R"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    put("input.001", "CLAIM");
    fs_.clear();
    fs_.fail(c.op, c.error, "_utput.001");
    int failedAt = 0;
    {
      auto claim = transaction();
      int step = 1;
      int error = claim->claim();
      if (error == 0) {
        step = 2;
        claim->openRequest();
        error = claim->reserveRecordSpace();
      }
      if (error == 0) {
        step = 3;
        error = claim->markSending("1");
      }
      if (error == 0) {
        step = 4;
        error = claim->writeRecord("1,0,001,R");
      }
      EXPECT_EQ(c.error, error);
      failedAt = step;
      EXPECT_FALSE(claim->recordComplete());
    }
    EXPECT_EQ(c.failingStep, failedAt);
    fs_.clear();
    const driver::Recovery recovery = driver::recoverClaim(fs_, dir_.path(), kNames, "001");
    EXPECT_FALSE(exists("_utput.001"));
    if (*c.recovered == '\0') {
      EXPECT_EQ(driver::Recovery::kLive, recovery.action) << "nothing left to settle";
      EXPECT_FALSE(exists("output.001"));
      EXPECT_TRUE(exists("input.001"));
    } else {
      EXPECT_EQ(c.recovered, read("output.001"));
      EXPECT_FALSE(exists("input.001"));
    }
    unlink(path("output.001").c_str());
    unlink(path("_nput.001").c_str());
    unlink(path("_utput.001").c_str());
  }
}

}  // namespace
