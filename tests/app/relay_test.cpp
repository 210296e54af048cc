// The frame's error recording and log, and the service host's reports to the service manager.
#include "app/relay.h"

#include <gtest/gtest.h>

#include <string>

#include "app/nt_service.h"
#include "app/unit_install.h"
#include "support/fake_env.h"
#include "support/process_runner.h"

namespace {

using testsupport::readFile;
using testsupport::TempDir;

// Builds log settings for a file in the temporary directory at level 6. Level 6 is also the value
// that OpenLogAppliesTheLogSettings sees 42 clamped to.
driver::LogSettings traceLog(const TempDir& dir, const std::string& name) {
  driver::LogSettings log;
  log.file = name;
  log.directory = dir.path();
  log.level = 6;
  return log;
}

// setError returns the code it was given. Errors replace the stored code, warnings are logged
// without changing it, and 0 clears it.
TEST(Relay, SetErrorLogsAndStoresByKind) {
  TempDir dir;
  {
    CRelay relay(testsupport::systemEnv());
    relay.openLog(traceLog(dir, "frame.log"));
    EXPECT_EQ(6012u, relay.setError(6012));
    EXPECT_EQ(6012u, relay.getError());
    EXPECT_EQ(5003u, relay.setError(5003));
    EXPECT_EQ(6012u, relay.getError()) << "a warning is never stored";
    // A system error number takes the same path and is logged with the C library's text.
    relay.setError(2);
    EXPECT_EQ(2u, relay.getError());
    relay.setError(0);
    EXPECT_EQ(0u, relay.getError());
  }
  const std::string log = readFile(dir.file("frame.log"));
  // Each logged text is the catalogue text of getErrorText followed by a ".".
  EXPECT_NE(std::string::npos, log.find("> Error (6012): Payload parse error.\n")) << log;
  EXPECT_NE(std::string::npos, log.find("> Warning (5003): Duplicate transaction.\n")) << log;
  EXPECT_NE(std::string::npos, log.find("> Error (2): No such file or directory.\n")) << log;
  EXPECT_NE(std::string::npos, log.find("> CRelay::cleanup().\n")) << log;
}

// Storing the code does not depend on an open log.
TEST(Relay, SetErrorWithoutLogStillStores) {
  CRelay relay(testsupport::systemEnv());
  relay.setError(6001);
  EXPECT_EQ(6001u, relay.getError());
}

// openLog clears a stored error and clamps the level. It hands the size, backup extension and the
// directory-joined file name to the logger, and cleanup releases the logger again.
TEST(Relay, OpenLogAppliesTheLogSettings) {
  TempDir dir;
  driver::LogSettings settings = traceLog(dir, "x.log");
  settings.applicationName = "Relay version 9.8";
  settings.level = 42;
  settings.maxSize = 1000;
  settings.backupExtension = ".old";
  CRelay relay(testsupport::systemEnv());
  relay.setError(6012);
  relay.openLog(settings);
  EXPECT_EQ(0u, relay.getError()) << "opening the log clears the error";
  ASSERT_NE(nullptr, relay.logger());
  EXPECT_EQ(6, relay.logger()->getLevel()) << "clamped";
  EXPECT_EQ(1000, relay.logger()->getMaxSize());
  EXPECT_EQ(".old", relay.logger()->getBackupExtension());
  EXPECT_EQ(dir.file("x.log"), relay.logger()->getCurrentFileName());
  relay.cleanup();
  EXPECT_EQ(nullptr, relay.logger());
  const std::string log = readFile(dir.file("x.log"));
  // The application name appears in the log as a line of its own.
  EXPECT_NE(std::string::npos, log.find("Relay version 9.8\n")) << log;
}

// Started by systemd: start pending, running, stopped, and nothing at all in console mode.
TEST(ServiceHost, ReportsTheStatesOnlyAsAService) {
  // Runs once as a service and once from a console, with FakeEnv recording every notification the
  // host sends.
  for (const bool service : {true, false}) {
    testsupport::FakeEnv env;
    env.serviceManager = service;
    {
      CRelay relay(env);
      CNTService host(env, "TAVRIN");
      EXPECT_EQ(service, host.isRunningAsService());
      host.starting(relay.signals());
      // Outside a service the state stays kStateStopped even after starting().
      EXPECT_EQ(service ? CNTService::kStateStartPending : CNTService::kStateStopped, host.currentState());
      host.running();
      host.stopped();
    }
    // running() sends READY=1 and its status in one notification. The expected list must match
    // exactly, so leaving the block may add no report, and console mode sends none at all.
    const std::vector<std::string> expected =
        service ? std::vector<std::string>{"STATUS=Start pending", "READY=1\nSTATUS=Running", "STATUS=Stopped"}
                : std::vector<std::string>{};
    EXPECT_EQ(expected, env.serviceReports());
  }
}

// The directories a unit lets the service write: the root and the log's directory, relative ones
// against the working directory.
TEST(UnitInstall, WritablePathsAndStartArguments) {
  // Each row gives the unit's root, log file and log directory, and the writable paths expected
  // with "/opt/t" as the working directory.
  const struct {
    const char* rootDir;
    const char* logFile;
    const char* logDirectory;
    std::vector<std::string> paths;
  } cases[] = {
      {".", "tavrin.log", "", {"/opt/t"}},
      {"", "tavrin.log", "", {"/opt/t"}},
      {"data", "tavrin.log", "", {"/opt/t/data"}},
      {"data", "tavrin.log", "/var/log/t", {"/opt/t/data", "/var/log/t"}},
      {"/srv/r", "logs/t.log", "", {"/srv/r", "/srv/r/logs"}},
      {"/srv/r", "stderr", "/var/log/t", {"/srv/r"}},
  };
  // An empty or "." root is the working directory itself. A log file with a directory part adds
  // that directory under the root, and a log directory is listed as given. A standard-stream log
  // adds nothing, even when a log directory is set.
  for (const auto& c : cases) {
    app::UnitFacts facts;
    facts.rootDir = c.rootDir;
    facts.logFile = c.logFile;
    facts.logDirectory = c.logDirectory;
    EXPECT_EQ(c.paths, app::serviceWritablePaths(facts, "/opt/t")) << c.rootDir << " " << c.logFile;
  }
  // 44 arguments go in. The install switch and "-U" are dropped, and 31 of the remaining 42 are
  // kept in their order.
  std::vector<std::string> many{"-i", "-c", "a.ini", "-U"};
  for (int i = 0; i < 40; ++i) many.push_back("x");
  const std::vector<std::string> kept = app::startArguments(many);
  EXPECT_EQ(31u, kept.size());
  EXPECT_EQ("-c", kept[0]);
  EXPECT_EQ("a.ini", kept[1]);
  EXPECT_EQ("x", kept[2]);
}

}  // namespace
