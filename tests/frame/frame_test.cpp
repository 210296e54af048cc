// The frame's error recording, command-line parsing, logger configuration, file lookup
// and default loop.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/relay.h"
#include "platform/stop_signal.h"
#include "support/fake_env.h"
#include "support/process_runner.h"

namespace {

using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

// The frame with a banner of its own; nothing else overridden.
class TestRelay : public CRelay {
 public:
  TestRelay() : CRelay(testsupport::systemEnv()) {}
  std::string getVersionBanner() override { return "Test banner"; }
  bool stopAtStart = false;
  int runOnceCalls = 0;
  bool shouldStopAtStart() override { return stopAtStart; }
  // On the third call runOnce sets stop signal 6, which ends the default loop after exactly three
  // passes and is the number the log reports.
  void runOnce() override {
    if (++runOnceCalls == 3) setStopSignal(6);
  }
};

// SetUp and TearDown reset the process-wide stop signal to 0, so the signal raised by one test's
// runOnce cannot stop the next test's loop.
class FrameTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::setStopSignal(0); }
  void TearDown() override { platform::setStopSignal(0); }

  // Opens the relay's log at trace level into the temporary directory.
  void openTraceLog(CRelay& relay) {
    // Level 6 is the highest level; ConfigureLoggerAppliesMainKeys shows that larger values are
    // clamped to 6.
    relay.config().setValue("Main", "logFile", "frame.log");
    relay.config().setValue("Main", "logDirectory", dir.path());
    relay.config().setValue("Main", "logLevel", 6);
    ASSERT_TRUE(relay.openLog());
  }
  std::string logText() const { return readFile(dir.file("frame.log")); }

  TempDir dir;
};

// setError returns the code it was given and logs it with its message. Errors such as 6012 and 2
// are stored, a warning such as 5003 is logged but leaves the stored error unchanged, and 0 clears
// it. Code 2 is logged with the system's text for that errno value.
TEST_F(FrameTest, SetErrorLogsAndStoresByKind) {
  TestRelay relay;
  openTraceLog(relay);
  EXPECT_EQ(6012u, relay.setError(6012, ""));
  EXPECT_EQ(6012u, relay.getError());
  EXPECT_EQ(5003u, relay.setError(5003, ""));
  EXPECT_EQ(6012u, relay.getError()) << "a warning is never stored";
  relay.setError(2, "");
  EXPECT_EQ(2u, relay.getError());
  relay.setError(0, "");
  EXPECT_EQ(0u, relay.getError());
  relay.closeLog();
  const std::string log = logText();
  EXPECT_NE(std::string::npos, log.find("> Error (6012): Payload parse error.\n")) << log;
  EXPECT_NE(std::string::npos, log.find("> Warning (5003): Duplicate transaction.\n")) << log;
  EXPECT_NE(std::string::npos, log.find("> Error (2): No such file or directory.\n")) << log;
}

// No log is opened here, so setError runs with no logger and must still store the code.
TEST_F(FrameTest, SetErrorWithoutLoggerStillStores) {
  TestRelay relay;
  relay.setError(6001, "");
  EXPECT_EQ(6001u, relay.getError());
}

// parseConfigOption fails only when -c has no argument. A later -c replaces an earlier one.
// "-config" is matched as -c with "onfig" attached. -v and -version make checkCommandLine return
// false with error 0, while -h, unknown options and surplus arguments give 6001.
TEST_F(FrameTest, ParseConfigOptionAndCheckCommandLine) {
  const struct {
    std::vector<std::string> args;  // after the program name
    bool parsed;
    const char* path;  // configuration path after parsing
    bool valid;        // checkCommandLine
    unsigned long error;
  } cases[] = {
      {{}, true, "relay.ini", true, 0},
      {{"-c", "other.ini"}, true, "other.ini", true, 0},
      {{"-cother.ini"}, true, "other.ini", false, 6001},
      {{"-cother.ini", "X"}, true, "other.ini", true, 0},
      {{"-config"}, true, "onfig", false, 6001},  // prefix match
      {{"-c"}, false, "relay.ini", true, 6001},
      {{"-c", "a.ini", "-c", "b.ini"}, true, "b.ini", false, 6001},  // later -c wins; too many
      {{"-v"}, true, "relay.ini", false, 0},
      {{"-version"}, true, "relay.ini", false, 0},
      {{"-v", "X"}, true, "relay.ini", false, 6001},
      {{"-h"}, true, "relay.ini", false, 6001},
      {{"-x"}, true, "relay.ini", false, 6001},
      {{"-c", "a", "b"}, true, "a", false, 6001},
  };
  for (const auto& c : cases) {
    TestRelay relay;
    // setDefaults supplies "relay.ini", the path expected whenever no -c is parsed.
    relay.setDefaults();
    std::vector<std::string> all{"prog"};
    all.insert(all.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    // argv points into the strings held by `all`, so `all` must not change size while argv is in
    // use.
    for (auto& a : all) argv.push_back(&a[0]);
    const int argc = static_cast<int>(argv.size());
    std::string label;
    for (const auto& a : c.args) label += a + " ";
    EXPECT_EQ(c.parsed, relay.parseConfigOption(argc, argv.data())) << label;
    EXPECT_EQ(c.path, relay.config().getPath()) << label;
    relay.setError(0, "");
    if (c.parsed) {
      EXPECT_EQ(c.valid, relay.checkCommandLine(argc, argv.data())) << label;
      EXPECT_EQ(c.error, relay.getError()) << label;
    } else {
      EXPECT_EQ(0u, relay.getError());
    }
  }
}

// logDirectory is used and logDir is ignored. Level 42 is clamped to 6. The first line is built
// from Main's applicationName and global version. closeLog leaves logger() null.
TEST_F(FrameTest, ConfigureLoggerAppliesMainKeys) {
  TestRelay relay;
  CConfigFile& cfg = relay.config();
  cfg.setValue("Main", "applicationName", "Relay");
  cfg.setValue("global", "version", "9.8");
  cfg.setValue("Main", "logDir", "/ignored");
  cfg.setValue("Main", "logDirectory", dir.path());
  cfg.setValue("Main", "logFile", "x.log");
  cfg.setValue("Main", "logLevel", 42);
  cfg.setValue("Main", "logMaxSize", 1000);
  cfg.setValue("Main", "logBackupExtension", ".old");
  ASSERT_TRUE(relay.openLog());
  ASSERT_NE(nullptr, relay.logger());
  EXPECT_EQ(6, relay.logger()->getLevel()) << "clamped";
  EXPECT_EQ(1000, relay.logger()->getMaxSize());
  EXPECT_EQ(".old", relay.logger()->getBackupExtension());
  EXPECT_EQ(dir.file("x.log"), relay.logger()->getCurrentFileName());
  relay.closeLog();
  EXPECT_EQ(nullptr, relay.logger());
  const std::string log = readFile(dir.file("x.log"));
  EXPECT_NE(std::string::npos, log.find("Relay version 9.8\n")) << log;
}

// With no logDirectory set, logDir decides where the log file goes.
TEST_F(FrameTest, LogDirIsUsedWhenLogDirectoryIsEmpty) {
  TestRelay relay;
  relay.config().setValue("Main", "logDir", dir.path());
  relay.config().setValue("Main", "logFile", "y.log");
  relay.config().setValue("Main", "logLevel", 1);
  relay.openLog();
  EXPECT_EQ(dir.file("y.log"), relay.logger()->getCurrentFileName());
}

// A bare name found next to the configuration file comes back joined to that file's directory. A
// name that is not found, an absolute path, or a "./" path comes back as given. So does any name
// when the configuration path has no directory.
TEST_F(FrameTest, GetConfigFilePathLooksBesideTheConfigurationFile) {
  writeFile(dir.file("a.pem"), "x");
  TestRelay relay;
  relay.config().setPath(dir.file("tavrin.ini"));
  EXPECT_EQ(dir.file("a.pem"), relay.getConfigFilePath("a.pem"));
  EXPECT_EQ("b.pem", relay.getConfigFilePath("b.pem")) << "not there: the name itself";
  EXPECT_EQ("/etc/a.pem", relay.getConfigFilePath("/etc/a.pem"));
  EXPECT_EQ("./a.pem", relay.getConfigFilePath("./a.pem"));
  relay.config().setPath("tavrin.ini");
  EXPECT_EQ("a.pem", relay.getConfigFilePath("a.pem"));
}

// run returns 0 even though it was stopped by a signal, and it logs both its entry and the signal
// number.
TEST_F(FrameTest, DefaultRunLoopsUntilStopAndReportsTheSignal) {
  TestRelay relay;
  openTraceLog(relay);
  EXPECT_EQ(0, relay.run());
  EXPECT_EQ(3, relay.runOnceCalls);
  relay.closeLog();
  const std::string log = logText();
  EXPECT_NE(std::string::npos, log.find("> CRelay::run().\n")) << log;
  EXPECT_NE(std::string::npos, log.find("> Received signal number 6, terminating.\n")) << log;
}

// When shouldStopAtStart returns true, run calls runOnce zero times and leaves a stop request
// recorded.
TEST_F(FrameTest, StopAtStartRunsNothing) {
  TestRelay relay;
  relay.stopAtStart = true;
  relay.run();
  EXPECT_EQ(0, relay.runOnceCalls);
  EXPECT_TRUE(relay.isStopRequested());
}

}  // namespace
