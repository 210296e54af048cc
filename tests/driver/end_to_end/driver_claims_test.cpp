// Claims that survive what happens to a daemon left alone: a crash at any step, a full disk, links
// planted under the names it reads and writes, requests still being written, requests that cannot
// be moved away. The invariant throughout: every request ends with exactly one complete record or
// stays to be processed, and none is sent twice unless a crash inside its exchange explains it.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "end_to_end/driver_fixture.h"

namespace {

using e2e::Answer;
using e2e::contains;
using e2e::DriverRun;
using e2e::Peer;

const std::string kClaim = e2e::sample(e2e::kClaimV4);

std::string endPoint(const Peer& peer) { return "endPoint=" + peer.url() + "\n"; }

std::string preloadPrefix(const std::string& crashAt) {
  // The sanitizer runtime must not refuse a preloaded library that comes before it.
  return "export ASAN_OPTIONS=verify_asan_link_order=0 LD_PRELOAD=" CRASH_PRELOAD_PATH
         " TAVRIN_TEST_CRASH_AT=" + crashAt;
}

unsigned modeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<unsigned>(st.st_mode & 0777) : 07777;
}

// The driver is killed at each step of a claim and its publication, then started again.
TEST(DriverClaims, CrashAtEveryStepIsSettledOnRestart) {
  const struct {
    const char* crashAt;  // a call of the claim's steps, or "exchange": killed while the peer answers
    const char* record;   // what the practice software finally reads
  } rows[] = {
      {"posix_fallocate:1", "100427,0,001,RESP"},  // space reservation: nothing sent yet
      {"pwrite:1", "100427,0,001,RESP"},           // the sending mark: nothing sent yet
      {"exchange", "100427,1042,001,"},            // the request is out, the answer never recorded
      {"ftruncate:1", "100427,1042,001,"},         // the answer came, the record not begun
      {"pwrite:2", "100427,1042,001,"},            // the record not yet written
      {"fdatasync:1", "100427,0,001,RESP"},        // the record written, not yet synced
      {"rename:1", "100427,0,001,RESP"},           // the record complete, nothing published
      {"rename:2", "100427,0,001,RESP"},           // the request moved, the record not yet published
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.crashAt);
    Answer answer = e2e::okAnswer();
    if (std::string(row.crashAt) == "exchange") answer.extra = "\"delay\": 3";
    auto peer = Peer::canned({answer, e2e::okAnswer()});
    ASSERT_TRUE(peer->started());
    DriverRun run;
    run.makeDestination("D1");
    run.put("D1", "input.001", kClaim);
    // The calls are counted in the whole process: the journal's own writes (SQLite) would shift
    // them. The journal under the same crashes is the journal's end-to-end test.
    run.configure({{"JournalFile", ""}}, {{"D1", endPoint(*peer)}});
    if (std::string(row.crashAt) == "exchange") {
      run.start();
      ASSERT_TRUE(testsupport::ChildProcess::waitFor([&] { return peer->requestCount() == 1; })) << run.brief();
      run.stop(SIGKILL);
    } else {
      run.start(preloadPrefix(row.crashAt));
      const auto result = run.finish();
      ASSERT_EQ(SIGKILL, result.termSignal) << run.brief();
    }
    EXPECT_FALSE(run.exists("D1", "output.001")) << "nothing published before the crash";

    run.start();
    ASSERT_TRUE(run.waitForFile("D1", "output.001")) << run.brief();
    ASSERT_TRUE(testsupport::ChildProcess::waitFor([&] { return !run.exists("D1", "_utput.001"); })) << run.brief();
    run.stop();
    EXPECT_EQ(row.record, run.read("D1", "output.001")) << run.brief();
    EXPECT_EQ((std::vector<std::string>{"_nput.001", "output.001"}), run.names("D1"));
    EXPECT_EQ(1, peer->requestCount()) << "sent once, whatever the crash";
    const bool unknown = contains(row.record, ",1042,");
    EXPECT_EQ(unknown ? 1 : 0, run.count("The outcome of request " + run.path("D1", "input.001") +
                                         " is unknown: its answer could not be recorded; answered with result 1042"))
        << run.brief();
  }
}

// A claim held by a live instance (its lock) holds the request back; the other requests go on.
TEST(DriverClaims, LiveClaimOfAnotherInstanceHoldsTheRequestBack) {
  auto peer = Peer::canned({e2e::okAnswer()});
  ASSERT_TRUE(peer->started());
  DriverRun run;
  run.makeDestination("D1");
  run.put("D1", "input.001", kClaim);
  run.put("D1", "input.002", kClaim);
  // Close-on-exec: the driver must not inherit the other instance's lock.
  const int held = open(run.path("D1", "_utput.001").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0660);
  ASSERT_LE(0, held);
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  ASSERT_EQ(0, fcntl(held, F_OFD_SETLK, &lock));
  run.configure({}, {{"D1", endPoint(*peer)}});
  run.start();
  const std::string line = "Temporary output file " + run.path("D1", "_utput.001") +
                           " already exists. Are other TAVRIN instances running?";
  ASSERT_TRUE(run.waitForLine(line, 2)) << run.brief();
  ASSERT_TRUE(run.waitForFile("D1", "output.002")) << run.brief();
  close(held);  // the other instance died without a word: its empty claim is given back
  ASSERT_TRUE(run.waitForFile("D1", "output.001")) << run.brief();
  run.stop();
  EXPECT_EQ("100427,0,001,RESP", run.read("D1", "output.001"));
  EXPECT_EQ(2, peer->requestCount());
  EXPECT_EQ(1, run.count("Temporary output file " + run.path("D1", "_utput.001") + " was left by a run that ended"))
      << run.brief();
}

// A link dropped as a request is never read; a link planted under a dump's name is replaced, not
// written through. What the driver writes is not world-readable.
TEST(DriverClaims, LinksAreNeverFollowed) {
  auto peer = Peer::canned({e2e::okAnswer()});
  ASSERT_TRUE(peer->started());
  DriverRun run;
  run.makeDestination("D1");
  run.put("", "secret", "SECRET-CONTENT");
  run.put("", "victim", "VICTIM");
  ASSERT_EQ(0, symlink(run.path("", "secret").c_str(), run.path("D1", "input.L").c_str()));
  ASSERT_EQ(0, symlink(run.path("", "victim").c_str(), run.path("D1", "send_dump.001").c_str()));
  run.put("D1", "input.001", kClaim);
  ASSERT_EQ(0, chmod(run.path("D1", "input.001").c_str(), 0666));
  run.configure({{"DumpMsgBuffers", "1"}}, {{"D1", endPoint(*peer)}});
  run.start();
  ASSERT_TRUE(run.waitForLine("Processed 1 transaction")) << run.brief();
  sleep(2);  // a few more cycles meet the link again
  run.stop();
  EXPECT_EQ(1, peer->requestCount());
  EXPECT_EQ(1, run.count("Request file " + run.path("D1", "input.L") + " is a symbolic link; it is never read."))
      << run.brief();
  EXPECT_FALSE(contains(run.log(), "SECRET")) << run.brief();
  EXPECT_EQ("VICTIM", run.read("", "victim"));
  EXPECT_TRUE(contains(run.read("D1", "send_dump.001"), "korvid:request"));
  for (const char* name : {"send_dump.001", "recv_dump.001", "output.001", "_nput.001"}) {
    EXPECT_EQ(0u, modeOf(run.path("D1", name)) & 0007) << name;
  }
  EXPECT_EQ(0640u, modeOf(run.path("D1", "_nput.001")));
}

// A request whose writer has not closed it is left alone until it is complete.
TEST(DriverClaims, RequestStillBeingWrittenIsTakenWhole) {
  auto peer = Peer::canned({e2e::okAnswer()});
  ASSERT_TRUE(peer->started());
  DriverRun run;
  run.makeDestination("D1");
  run.configure({}, {{"D1", endPoint(*peer)}});
  run.start();
  ASSERT_TRUE(run.waitForLine("CTavrin::run()")) << run.brief();
  {
    std::ofstream writer(run.path("D1", "input.001"), std::ios::binary);
    writer << kClaim.substr(0, 275) << std::flush;
    sleep(3);
    writer << kClaim.substr(275) << std::flush;
  }
  ASSERT_TRUE(run.waitForFile("D1", "output.001")) << run.brief();
  run.stop();
  ASSERT_EQ(1, peer->requestCount());
  EXPECT_TRUE(contains(peer->request(1), kClaim.substr(600, 36))) << "the whole request went out";
  EXPECT_EQ(1, run.count("Read 636 bytes from input file ")) << run.brief();
}

// A request that cannot take its processed name still leaves the request names: it is never sent
// again.
TEST(DriverClaims, RequestThatCannotBeMovedIsNotSentAgain) {
  auto peer = Peer::canned({e2e::okAnswer()});
  ASSERT_TRUE(peer->started());
  DriverRun run;
  run.makeDestination("D1");
  run.makeDestination("D1/_nput.001");
  run.put("D1/_nput.001", "keep", "x");  // a directory in the way, not empty
  run.put("D1", "input.001", kClaim);
  run.configure({}, {{"D1", endPoint(*peer)}});
  run.start();
  ASSERT_TRUE(run.waitForFile("D1", "output.001")) << run.brief();
  ASSERT_TRUE(run.waitForLine("Processed 1 transaction")) << run.brief();
  sleep(3);
  run.stop();
  EXPECT_EQ(1, peer->requestCount()) << run.brief();
  EXPECT_FALSE(run.exists("D1", "input.001"));
  const std::vector<std::string> names = run.names("D1");
  ASSERT_EQ(3u, names.size()) << ::testing::PrintToString(names);
  EXPECT_EQ(0u, names[1].find("_nput.001.")) << names[1];
  EXPECT_EQ(kClaim, run.read("D1", names[1]));
  EXPECT_EQ(1, run.count("Couldn't rename input file " + run.path("D1", "input.001"))) << run.brief();
}

// A request that cannot leave its name at all (here immutable; in practice another owner's file in
// a sticky directory) is answered once, and not sent again by a later run either.
TEST(DriverClaims, RequestThatCannotBeMovedIsNotSentAgainAfterARestart) {
  auto peer = Peer::canned({e2e::okAnswer(), e2e::okAnswer()});
  ASSERT_TRUE(peer->started());
  DriverRun run;
  run.makeDestination("D1");
  run.put("D1", "input.001", kClaim);
  const std::string request = run.path("D1", "input.001");
  const auto chattr = [&](const char* flag) {
    return testsupport::runProcess("/usr/bin/chattr", {flag, request}, "/").exitStatus;
  };
  if (chattr("+i") != 0) GTEST_SKIP() << "no immutable files here (needs root and a file system that has them)";
  struct Mutable {
    std::function<int(const char*)> chattr;
    ~Mutable() { chattr("-i"); }
  } restore{chattr};
  run.configure({}, {{"D1", endPoint(*peer)}});
  run.start();
  ASSERT_TRUE(run.waitForFile("D1", "output.001")) << run.brief();
  ASSERT_TRUE(run.waitForLine("Processed 1 transaction")) << run.brief();
  run.stop();
  EXPECT_EQ(1, run.count("Input file " + request + " stays in place; it was answered and is not sent again."))
      << run.brief();
  unlink(run.path("D1", "output.001").c_str());  // the practice software took its answer
  const std::string refused = "Request file " + request + " was answered already and could not be moved";
  const int before = run.count(refused);  // the first run may have met it once more

  run.start();
  ASSERT_TRUE(run.waitForLine(refused, before + 1)) << run.brief();
  sleep(2);  // more cycles meet it
  run.stop();
  EXPECT_EQ(1, peer->requestCount()) << run.brief();
  EXPECT_FALSE(run.exists("D1", "output.001"));
  EXPECT_EQ(before + 1, run.count(refused)) << "once per run" << run.brief();

  // Once the request is gone, a new one of the same extension is sent as usual.
  chattr("-i");
  unlink(request.c_str());
  run.put("D1", "input.001", kClaim);
  run.start();
  ASSERT_TRUE(run.waitForFile("D1", "output.001")) << run.brief();
  run.stop();
  EXPECT_EQ(2, peer->requestCount()) << run.brief();
  EXPECT_EQ("100427,0,001,RESP", run.read("D1", "output.001"));
}

// With the disk full the request is not sent; once space returns it goes out by itself, once.
TEST(DriverClaims, FullDiskHoldsTheRequestUntilSpaceReturns) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a small file system";
  auto peer = Peer::canned({e2e::okAnswer()});
  ASSERT_TRUE(peer->started());
  DriverRun run;
  const std::string directory = run.makeDestination("D1");
  if (mount("tmpfs", directory.c_str(), "tmpfs", 0, "size=128k") != 0) GTEST_SKIP() << "cannot mount tmpfs here";
  struct Unmount {
    std::string path;
    ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
  } unmount{directory};
  run.put("D1", "input.001", kClaim);
  {
    std::ofstream filler(run.path("D1", "filler"), std::ios::binary);
    filler << std::string(200 * 1024, 'f');  // stops when the file system is full
  }
  run.configure({}, {{"D1", endPoint(*peer)}});
  run.start();
  const std::string full = "Couldn't reserve space for the response record in " + run.path("D1", "_utput.001") +
                           ": No space left on device";
  ASSERT_TRUE(run.waitForLine(full)) << run.brief();
  sleep(3);  // more cycles meet the full disk: said once for the claim
  EXPECT_EQ(1, run.count(full)) << run.brief();
  EXPECT_EQ(0, peer->requestCount());
  EXPECT_FALSE(run.exists("D1", "_utput.001"));
  unlink(run.path("D1", "filler").c_str());
  ASSERT_TRUE(run.waitForFile("D1", "output.001")) << run.brief();
  run.stop();
  EXPECT_EQ("100427,0,001,RESP", run.read("D1", "output.001"));
  EXPECT_EQ(1, peer->requestCount());
}

// A request dropped while the driver pauses is taken at once, not after the pause.
TEST(DriverClaims, RequestDroppedDuringThePauseIsTakenAtOnce) {
  auto peer = Peer::canned({e2e::okAnswer()});
  ASSERT_TRUE(peer->started());
  DriverRun run;
  run.makeDestination("D1");
  run.configure({{"SleepSeconds", "600"}}, {{"D1", endPoint(*peer)}});
  run.start();
  ASSERT_TRUE(run.waitForLine("CTavrin::run()")) << run.brief();
  sleep(1);  // the first cycle has found nothing and pauses
  std::ofstream(run.path("D1", "input.001"), std::ios::binary) << kClaim;
  EXPECT_TRUE(run.waitForFile("D1", "output.001", 30000)) << "answered long before the pause ends" << run.brief();
  run.stop();
  EXPECT_EQ("100427,0,001,RESP", run.read("D1", "output.001"));
}

}  // namespace
