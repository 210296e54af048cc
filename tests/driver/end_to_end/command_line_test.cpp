// The tavrin program's command line, exit codes and console life, run as a real child process.
#include <signal.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/process_runner.h"

namespace {

using testsupport::ChildProcess;
using testsupport::ProcessResult;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

const std::string kProgram = testsupport::binPath("tavrin");

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string usageOf(const std::string& program) {
  std::string usage = "\n\nUsage:\n\n";
  for (const char* form : {" [-c <configFile>]\n", " -h\n", " -v\n", " -i [-c <configFile>]\n",
                           " -u [-c <configFile>]\n"}) {
    usage += "  " + program + form;
  }
  return usage + "\nOptions:\n\n";
}

class CommandLineTest : public ::testing::Test {
 protected:
  // A configuration that logs at trace level into the working directory.
  void writeConfig(const std::string& name, const std::string& extra = std::string()) {
    writeFile(dir.file(name), "[Main]\nLogLevel=6\nRootDir=" + dir.path() + "\n" + extra);
  }
  TempDir dir;
};

TEST_F(CommandLineTest, VersionBannerBetweenEmptyLinesWithoutReadingTheConfiguration) {
  for (const char* arg : {"-v", "-version"}) {
    const ProcessResult r = testsupport::runProcess(kProgram, {arg}, dir.path());
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(0, r.exitStatus);
    EXPECT_EQ("", r.err) << "no configuration is read for a version request";
    EXPECT_EQ(0u, r.out.find("\nTAVRIN - Korvid for Web Services\nVersion 1.0.5.1 built ")) << r.out;
    EXPECT_EQ("\n\n", r.out.substr(r.out.size() - 2));
    EXPECT_NE("\n\n\n", r.out.substr(r.out.size() - 3));
  }
}

TEST_F(CommandLineTest, MissingDefaultConfiguration) {
  const ProcessResult r = testsupport::runProcess(kProgram, {}, dir.path());
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(2, r.exitStatus);
  EXPECT_EQ("Error opening tavrin.ini\nError 2 during configuration\n", r.err);
  EXPECT_EQ("", r.out);
}

TEST_F(CommandLineTest, MissingNamedConfiguration) {
  const ProcessResult r = testsupport::runProcess(kProgram, {"-c", "missing.ini"}, dir.path());
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(2, r.exitStatus);
  EXPECT_EQ("Error opening missing.ini\nError 2 during configuration\n", r.err);
}

// Rows of the command line that end with the usage on standard error.
TEST_F(CommandLineTest, UsageRows) {
  writeConfig("tavrin.ini");
  writeConfig("other.ini");
  const struct {
    std::vector<std::string> args;
    bool configMissing;  // run without tavrin.ini in the working directory
    int exitStatus;
    const char* errorBefore;  // expected text ahead of the usage, "" for none
  } cases[] = {
      {{"-h"}, false, 0, ""},
      {{"-h"}, true, 0, "Error opening tavrin.ini\n"},
      {{"-x"}, false, 0, ""},
      {{"-cother.ini"}, false, 0, ""},
      {{"-cnothere.ini"}, false, 0, "Error opening nothere.ini\n"},
      {{"-v", "X"}, false, 0, ""},
      {{"-v", "X"}, true, 0, "Error opening tavrin.ini\n"},
      {{"-c", "other.ini", "X"}, false, 0, ""},
      {{"a", "b", "c"}, false, 0, ""},
      // "-c" without a name: the usage once, no configuration message, and the error as exit code
      // (Linux keeps the low eight bits of 6001).
      {{"-c"}, false, 6001 & 0xFF, ""},
  };
  for (const auto& c : cases) {
    std::string label;
    for (const auto& a : c.args) label += a + " ";
    if (c.configMissing) std::rename(dir.file("tavrin.ini").c_str(), dir.file("away.ini").c_str());
    const ProcessResult r = testsupport::runProcess(kProgram, c.args, dir.path(), "tavrin");
    if (c.configMissing) std::rename(dir.file("away.ini").c_str(), dir.file("tavrin.ini").c_str());
    ASSERT_TRUE(r.exited) << label;
    EXPECT_EQ(c.exitStatus, r.exitStatus) << label;
    EXPECT_EQ("", r.out) << label;
    EXPECT_EQ(0u, r.err.find(std::string(c.errorBefore) + "\nTAVRIN - Korvid for Web Services\n")) << label << r.err;
    EXPECT_TRUE(contains(r.err, usageOf("tavrin"))) << label << r.err;
    EXPECT_FALSE(contains(r.err, "during configuration")) << label << r.err;
    const std::string::size_type first = r.err.find("Usage:");
    EXPECT_EQ(std::string::npos, r.err.find("Usage:", first + 1)) << "usage printed twice: " << label;
  }
}

// The program runs until a console signal and closes its log with the signal number.
TEST_F(CommandLineTest, RunsUntilSignalWithBanners) {
  const struct {
    std::vector<std::string> args;
    int signalNumber;
    int expectedStop;
  } cases[] = {
      {{"-c", "run.ini"}, SIGINT, 1},
      {{"-crun.ini", "ignored"}, SIGQUIT, 1},
      {{"-c", "run.ini"}, SIGHUP, 2},
      {{"-c", "run.ini"}, SIGTERM, 6},
  };
  for (const auto& c : cases) {
    writeConfig("run.ini", "ApplicationName=Relay test\n");
    std::remove(dir.file("tavrin.log").c_str());
    ChildProcess child(kProgram, c.args, dir.path());
    const std::string logPath = dir.file("tavrin.log");
    ASSERT_TRUE(ChildProcess::waitFor([&] { return contains(readFile(logPath), "> CTavrin::run().\n"); }))
        << readFile(logPath) << child.currentErr();
    child.signal(c.signalNumber);
    const ProcessResult r = child.wait();
    ASSERT_TRUE(r.exited) << "signal " << c.signalNumber;
    EXPECT_EQ(0, r.exitStatus);
    EXPECT_EQ("", r.err);
    const std::string log = readFile(logPath);
    EXPECT_TRUE(contains(log, "Relay test version 1.0.5.1\nLog opened ")) << log;
    EXPECT_TRUE(contains(log, "> Signal " + std::to_string(c.expectedStop) + " received.\n")) << log;
    EXPECT_TRUE(contains(log, "> CRelay::cleanup().\n")) << log;
    EXPECT_TRUE(contains(log, "\nLog closed ")) << log;
  }
}

// A log that cannot be written is reported, and the program still runs and stops cleanly.
TEST_F(CommandLineTest, UnwritableLogTargetKeepsRunning) {
  writeConfig("run.ini", "LogDir=" + dir.file("no/such/dir") + "\n");
  ChildProcess child(kProgram, {"-c", "run.ini"}, dir.path());
  ASSERT_TRUE(ChildProcess::waitFor([&] { return !child.currentErr().empty(); }));
  child.signal(SIGINT);
  const ProcessResult r = child.wait();
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(0, r.exitStatus);
  EXPECT_TRUE(contains(r.err, dir.file("no/such/dir/tavrin.log"))) << r.err;
}

}  // namespace
