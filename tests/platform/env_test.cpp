// The process's environment against the system it stands for, and the fake one's clocks.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "platform/env.h"
#include "platform/stop_signal.h"
#include "support/fake_env.h"
#include "support/process_runner.h"

namespace {

// Fixture that clears the process-wide stop signal before and after each test, because the sleeps
// below read it and a value left set would end every later sleep at once.
class PlatformEnv : public ::testing::Test {
 protected:
  void SetUp() override { platform::setStopSignal(0); }
  void TearDown() override { platform::setStopSignal(0); }
};

TEST_F(PlatformEnv, SystemClocksMoveForwardAndSleepEndsOnStop) {
  platform::SystemEnv env;
  const std::int64_t wall = env.wallNs();
  // The bound is 1.6e9 seconds in nanoseconds, 1.6e18, which still fits in int64 (about 9.22e18 at
  // most); a clock not counting from the epoch in nanoseconds would fall below it.
  EXPECT_GT(wall, 1600000000LL * 1000000000LL) << "wall time is since the epoch";
  const std::int64_t before = env.monotonicNs();
  // sleepUnlessStopped takes milliseconds (3600000 is an hour in the fake test below), so this
  // pauses 2 ms; with the signal clear it runs out and returns false.
  EXPECT_FALSE(env.sleepUnlessStopped(2));
  const std::int64_t after = env.monotonicNs();
  // Both clocks are checked only not to go back across the pause, never for an exact step.
  EXPECT_GE(after, before);
  EXPECT_GE(env.wallNs(), wall);
  platform::setStopSignal(1);
  // With the signal set, a minute-long pause must return true; if the signal were ignored the test
  // would wait the full 60 s.
  EXPECT_TRUE(env.sleepUnlessStopped(60000)) << "a set stop signal ends the pause at once";
  const std::tm epoch = env.localTime(0);
  // localTime(0) converts epoch second zero to local broken-down time; tm_year counts years from
  // 1900.
  EXPECT_TRUE(epoch.tm_year == 70 || epoch.tm_year == 69);  // 1970 or, west of UTC, 1969
}

TEST_F(PlatformEnv, SystemProcessFactsAreTheSystems) {
  platform::SystemEnv env;
  testsupport::TempDir dir;
  EXPECT_EQ(static_cast<long>(getpid()), env.processId());
  char host[256] = "";
  // The buffer starts zeroed and gethostname is given one byte less than its size, so the name
  // stays NUL-terminated even if cut short.
  ASSERT_EQ(0, gethostname(host, sizeof host - 1));
  EXPECT_EQ(std::string(host), env.hostName());
  EXPECT_EQ(static_cast<std::uint32_t>(geteuid()), env.effectiveUserId());

  // Overwrite flag 1 replaces any earlier value; the second name is removed so the negative lookup
  // does not depend on the caller's environment.
  setenv("TAVRIN_ENV_TEST", "value", 1);
  unsetenv("TAVRIN_ENV_UNSET");
  std::string value;
  EXPECT_TRUE(env.getVariable("TAVRIN_ENV_TEST", &value));
  EXPECT_EQ("value", value);
  EXPECT_FALSE(env.getVariable("TAVRIN_ENV_UNSET", &value));

  testsupport::writeFile(dir.file("readable"), "x");
  EXPECT_TRUE(env.canRead(dir.file("readable")));
  EXPECT_FALSE(env.canRead(dir.file("missing")));

  std::string scratch;
  // The prefix goes in and the made path comes out in scratch; find returning 0 below means the
  // path begins with the prefix.
  ASSERT_EQ(0, env.makeScratchDirectory(dir.file("scratch-"), &scratch));
  EXPECT_EQ(0u, scratch.find(dir.file("scratch-")));
  struct stat info {};
  ASSERT_EQ(0, stat(scratch.c_str(), &info));
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  // mode & 077 keeps the group and others bits; all zero means only the owner has any access.
  EXPECT_EQ(0u, info.st_mode & 077) << "private to its owner";
  EXPECT_EQ(0, env.removeDirectory(scratch));
  EXPECT_NE(0, stat(scratch.c_str(), &info));
  // Removing again reports ENOENT as an errno value, not a generic failure, so callers can tell an
  // already-gone directory apart.
  EXPECT_EQ(ENOENT, env.removeDirectory(scratch));
  // The parent "none" does not exist, so creation must fail with a nonzero result.
  EXPECT_NE(0, env.makeScratchDirectory(dir.file("none/scratch-"), &scratch));
}

TEST_F(PlatformEnv, FakeSleepMovesBothClocksWithoutWaiting) {
  testsupport::FakeEnv env;
  const std::int64_t wall = env.wallNs();
  // The fake monotonic clock starts at the fixed kMonotonicStartNs, so exact sums can be asserted.
  EXPECT_EQ(testsupport::FakeEnv::kMonotonicStartNs, env.monotonicNs());
  EXPECT_FALSE(env.sleepUnlessStopped(3600000));  // an hour
  // 3600000 ms times 1000000 ns per ms is 3600000000000 ns, added exactly to the start value.
  EXPECT_EQ(testsupport::FakeEnv::kMonotonicStartNs + 3600000000000LL, env.monotonicNs());
  // Wall time is only required to move by at least the hour, so the fake may add more to it.
  EXPECT_GE(env.wallNs() - wall, 3600000000000LL);
  platform::setStopSignal(2);
  EXPECT_TRUE(env.sleepUnlessStopped(1000));
  // sleeps() lists each pause the fake took; only the hour is there, since the 1000 ms request
  // came after signal 2 was set.
  EXPECT_EQ((std::vector<unsigned>{3600000}), env.sleeps()) << "a stopped sleep does not pause";
}

}  // namespace
