// Signals to stop values, alertable waits, events and the crash report.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "platform/console_signals.h"
#include "platform/crash_report.h"
#include "platform/stop_signal.h"
#include "support/process_runner.h"

namespace {

// Same reset as the env fixture: the stop value is process-wide state written by signal handlers
// and read by every sleep.
class StopSignalReset : public ::testing::Test {
 protected:
  void SetUp() override { platform::setStopSignal(0); }
  void TearDown() override { platform::setStopSignal(0); }
};

// ConsoleSignals installs its handlers while the object lives; the table fixes the mapping, with
// interrupt and quit giving 1, hang-up 2 and terminate 6.
TEST_F(StopSignalReset, ConsoleSignalsSetTheirStopValue) {
  platform::ConsoleSignals signals;
  const struct {
    int signalNumber;
    int expected;
  } cases[] = {{SIGINT, 1}, {SIGQUIT, 1}, {SIGHUP, 2}, {SIGTERM, 6}};
  for (const auto& c : cases) {
    platform::setStopSignal(0);
    kill(getpid(), c.signalNumber);
    // Waiting through sleepUnlessStopped for up to 20 s gives the signal, sent to this process,
    // time to arrive; true means a nonzero stop value was set.
    EXPECT_TRUE(platform::sleepUnlessStopped(20000)) << "signal " << c.signalNumber;
    EXPECT_EQ(c.expected, platform::stopSignal()) << "signal " << c.signalNumber;
  }
}

TEST_F(StopSignalReset, ServiceModeTurnsTermIntoServiceStop) {
  platform::ConsoleSignals signals;
  std::atomic<int> calls{0};
  // Once a service stop handler is set, SIGTERM calls it instead of setting a stop value, as the
  // zero checked below shows.
  signals.setServiceStopHandler([&calls] { ++calls; });
  kill(getpid(), SIGTERM);
  // The handler may run on another thread, so the test polls until exactly one call is seen; the
  // atomic counter keeps the shared read and write well defined.
  ASSERT_TRUE(testsupport::ChildProcess::waitFor([&calls] { return calls.load() == 1; }));
  EXPECT_EQ(0, platform::stopSignal());
}

TEST_F(StopSignalReset, SleepEndsEarlyWhenStopped) {
  EXPECT_FALSE(platform::sleepUnlessStopped(1));
  // The setter may run before or during the minute-long sleep; either way the sleep must end early
  // rather than run out.
  std::thread setter([] { platform::setStopSignal(2); });
  EXPECT_TRUE(platform::sleepUnlessStopped(60000));
  setter.join();
  // The value stays set after the sleep returns, so a sleep does not consume it.
  EXPECT_TRUE(platform::sleepUnlessStopped(60000)) << "an already set signal returns at once";
}

// crashReportPath appends "_", the UTC date as YYYYMMDD, "_", the time as HHMMSS and ".dmp" to the
// program path; time 0 gives the epoch.
TEST(CrashReportTest, NameCarriesUtcTimeWithPaddedYear) {
  EXPECT_EQ("/opt/prog_19700101_000000.dmp", platform::crashReportPath("/opt/prog", 0));
  EXPECT_EQ("/opt/prog_20261212_215459.dmp", platform::crashReportPath("/opt/prog", 1797112499));
  // 951868799 falls on the last second of a leap day, 29 February 2000, so the date conversion
  // must count that day.
  EXPECT_EQ("/opt/prog_20000229_235959.dmp", platform::crashReportPath("/opt/prog", 951868799));
  // A time far before the epoch lands in year 999, which is padded to four characters with a
  // space, not a zero.
  EXPECT_EQ("p_ 999" "0101_000000.dmp", platform::crashReportPath("p", -30641760000LL));
}

// The crash itself, kept from the undefined-behaviour checker of a sanitizer build, which would
// report the store and stop instead of letting the signal come.
__attribute__((no_sanitize("undefined"))) void storeThroughNull() {
  // The volatile pointer keeps the compiler from dropping the store through null, so the write
  // happens and faults.
  volatile int* nowhere = nullptr;
  *nowhere = 1;
}

TEST(CrashReportTest, FatalSignalWritesReportThenDiesByTheSignal) {
  testsupport::TempDir dir;
  const std::string program = dir.file("prog");
  // The crash runs in a forked child, so the test process survives to inspect how the child ended
  // and what it wrote.
  const pid_t child = fork();
  ASSERT_NE(-1, child);
  if (child == 0) {
    platform::installCrashReport(program);
    storeThroughNull();
    // Reached only if no fault happened; _exit skips atexit handlers and the test framework's
    // teardown in the child, and its status 0 would then fail WIFSIGNALED.
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  ASSERT_TRUE(WIFSIGNALED(status));
  // After writing its report the handler must let SIGSEGV end the child, so the parent sees death
  // by that signal rather than a normal exit.
  EXPECT_EQ(SIGSEGV, WTERMSIG(status)) << "the default action must still run";

  std::string report;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    const std::string name = entry.path().filename().string();
    // "prog_" (5) plus 8 date digits, "_" and 6 time digits reaches 20, and ".dmp" brings it to
    // 24, the form crashReportPath produces.
    if (name.rfind("prog_", 0) == 0 && name.size() == 24 && name.substr(20) == ".dmp") {
      report = testsupport::readFile(entry.path().string());
      // The report's mode must be 0640: owner read-write, group read, nothing for others.
      EXPECT_EQ(0640u, static_cast<unsigned>(entry.status().permissions()) & 0777u);
    }
  }
  ASSERT_FALSE(report.empty()) << "no report beside the program";
  EXPECT_NE(std::string::npos, report.find("Fatal signal 11 (SEGV)")) << report;
  // A fault from storing through null shows its address as sixteen hex zeros.
  EXPECT_NE(std::string::npos, report.find("at address 0x0000000000000000")) << report;
  EXPECT_NE(std::string::npos, report.find("Backtrace:\n")) << report;
  EXPECT_NE(std::string::npos, report.find("Memory map:\n")) << report;
  // "[stack]" is the name the Linux memory map gives the main stack, so finding it shows the map's
  // lines were copied, not only its heading.
  EXPECT_NE(std::string::npos, report.find("[stack]")) << "memory map copied";
}

}  // namespace
