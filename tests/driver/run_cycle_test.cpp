// The driver's loop driven one cycle at a time on the fake environment: its clocks move only when
// the test moves them, its file system fails on demand, and its directory watcher reports what the
// test says was closed. The claims go to the insurer simulator on loopback.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "config/config_file.h"
#include "driver/settings.h"
#include "driver/tavrin.h"
#include "log/logger.h"
#include "platform/stop_signal.h"
#include "support/fake_env.h"
#include "support/fault_file_system.h"
#include "support/process_runner.h"
#include "support/spawned_server.h"

namespace {

using testsupport::FsOp;
using testsupport::readFile;
using testsupport::writeFile;

constexpr std::int64_t kSecondNs = 1000000000LL;

std::string sample() { return readFile(std::string(TAVRIN_SAMPLES_DIR) + "/v4_01_axxbill-red_1.txt"); }

// lstat does not follow links, so a symlink counts as present even when its target is missing.
bool exists(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0;
}

// The result code of a published response record ("sequence,result,extension,...").
int resultOf(const std::string& record) {
  // Reads the number after the first comma, so "7,0,001" gives 0. A record with no comma gives -1,
  // which fails the result check.
  const std::string::size_type comma = record.find(',');
  return comma == std::string::npos ? -1 : std::atoi(record.c_str() + comma + 1);
}

// A driver with one destination D1 under a fresh root, its log at trace level beside the root.
class Cycles {
 public:
  // MaxRetries=0 and PauseAfterTransaction=0 make one cycle send each request once without
  // pausing. The config is read through the fake environment, but the logger uses the system one,
  // so the log is a real file outside the watched root.
  explicit Cycles(const std::string& endpoint) {
    ::mkdir(root_.file("D1").c_str(), 0700);
    writeFile(root_.file("tavrin.ini"), "[Main]\nRootDir=" + root_.path() +
                                            "\nPauseAfterTransaction=0\nJournalFile=\n[Destination D1]\nendPoint=" +
                                            endpoint + "\nConnectTimeout=2\nReadWriteTimeout=5\nMaxRetries=0\n");
    CConfigFile file(root_.file("tavrin.ini"));
    read_ = file.read(env_);
    settings_ = driver::readSettings(file, nullptr);
    logger_ = std::make_unique<CLogger>(testsupport::systemEnv());
    logger_->setFile("cycles.log", log_.path());
    logger_->setLevel(6);
    logger_->open();
    driver_ = std::make_unique<CTavrin>(env_, settings_, logger_.get(), [this](unsigned long e) { error_ = e; });
  }
  // The driver holds a raw pointer to the logger, so it must be destroyed before the logger
  // closes.
  ~Cycles() {
    driver_.reset();
    logger_->close();
  }

  // read_ starts at -1, so this stays false until the config file read returns 0.
  bool ready() const { return read_ == 0; }
  testsupport::FakeEnv& env() { return env_; }
  std::string file(const std::string& name) const { return root_.file("D1/" + name); }
  std::string directory() const { return root_.file("D1"); }
  bool cycle() { return driver_->runCycle(); }
  std::string log() const { return readFile(log_.file("cycles.log")); }

 private:
  testsupport::TempDir root_;
  testsupport::TempDir log_;
  testsupport::FakeEnv env_;
  int read_ = -1;
  driver::Settings settings_;
  std::unique_ptr<CLogger> logger_;
  std::unique_ptr<CTavrin> driver_;
  unsigned long error_ = 0;
};

TEST(RunCycle, CyclesOnTheFakeEnvironment) {
  // runCycle returns false while a stop signal is set (see StopSignalEndsTheLoop), so a signal
  // left over from earlier must be cleared.
  platform::setStopSignal(0);
  testsupport::SpawnedServer insurer({testsupport::binPath("insurer-sim"), "--port", "0"});
  ASSERT_TRUE(insurer.started()) << insurer.firstLine();

  enum class Case { kSettling, kClosedByWriter, kFullDisk, kCrashRecovered, kDirectoryGone };
  const struct {
    const char* label;
    Case kind;
  } cases[] = {
      {"a request seen by polling waits until it has not changed for a second", Case::kSettling},
      {"a request its writer closed is taken at once", Case::kClosedByWriter},
      {"a full disk leaves the request for a later cycle", Case::kFullDisk},
      {"a claim a dead process left unsent is released and sent", Case::kCrashRecovered},
      {"a destination directory that disappears and comes back", Case::kDirectoryGone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case gets a fresh Cycles, so no root, fake clock or injected fault carries into the
    // next case.
    Cycles cycles(insurer.url());
    ASSERT_TRUE(cycles.ready());
    testsupport::FakeEnv& env = cycles.env();
    const std::string input = cycles.file("input.001");
    const std::string output = cycles.file("output.001");
    switch (c.kind) {
      // The first cycle sees a file written at this moment and leaves it. Moving the fake wall
      // clock 2 s, past the one second named in the label, lets the second cycle take it.
      case Case::kSettling:
        writeFile(input, sample());
        EXPECT_TRUE(cycles.cycle());
        EXPECT_FALSE(exists(output)) << "written this very moment: its writer may not be done";
        EXPECT_TRUE(exists(input));
        env.advanceWall(2 * kSecondNs);
        EXPECT_TRUE(cycles.cycle());
        break;
      case Case::kClosedByWriter:
        writeFile(input, sample());
        // The fake watcher reports the file as closed by its writer, so no settling time is
        // needed.
        env.closeAfterWrite(input);
        EXPECT_TRUE(cycles.cycle());
        break;
      case Case::kFullDisk:
        writeFile(input, sample());
        env.advanceWall(2 * kSecondNs);
        // Only reservations under D1/ fail, with ENOSPC. The first cycle must try at least once
        // and leave the request in place; clearing the faults lets the next cycle send it.
        env.faults().fail(FsOp::kReserve, ENOSPC, "D1/");
        EXPECT_TRUE(cycles.cycle());
        EXPECT_FALSE(exists(output));
        EXPECT_TRUE(exists(input)) << "nothing was sent: the request stays where it was put";
        EXPECT_GE(env.faults().calls(FsOp::kReserve, "D1/"), 1);
        env.faults().clear();
        EXPECT_TRUE(cycles.cycle());
        break;
      case Case::kCrashRecovered:
        writeFile(input, sample());
        // "_utput.001" is the temporary response name derived from output.001; the cycle must
        // remove it and still publish output.001.
        writeFile(cycles.file("_utput.001"), "");  // claimed by a process that died before sending
        env.advanceWall(2 * kSecondNs);
        EXPECT_TRUE(cycles.cycle());
        break;
      case Case::kDirectoryGone:
        // rmdir succeeds only because D1 is still empty here. Two cycles then run without it
        // before it is recreated with a request.
        ASSERT_EQ(0, ::rmdir(cycles.directory().c_str()));
        EXPECT_TRUE(cycles.cycle()) << "the loop goes on without the directory";
        EXPECT_TRUE(cycles.cycle());
        ASSERT_EQ(0, ::mkdir(cycles.directory().c_str(), 0700));
        writeFile(input, sample());
        env.advanceWall(2 * kSecondNs);
        EXPECT_TRUE(cycles.cycle());
        break;
    }
    // Every case ends with the request answered and published, and the cycle's summary logged.
    ASSERT_TRUE(exists(output)) << cycles.log();
    EXPECT_EQ(0, resultOf(readFile(output))) << readFile(output);
    EXPECT_FALSE(exists(input));
    // The processed request keeps the "_"-prefixed name, so it is kept rather than deleted.
    EXPECT_TRUE(exists(cycles.file("_nput.001")));
    EXPECT_FALSE(exists(cycles.file("_utput.001")));
    EXPECT_NE(std::string::npos, cycles.log().find("Processed 1 transaction: 1 succeeded, 0 failed.")) << cycles.log();
    // The fake records which directories the driver asked to watch; at least one must have been
    // registered.
    EXPECT_GE(env.watchedDirectories().size(), 1u);
  }
}

TEST(RunCycle, StopSignalEndsTheLoop) {
  testsupport::SpawnedServer insurer({testsupport::binPath("insurer-sim"), "--port", "0"});
  ASSERT_TRUE(insurer.started()) << insurer.firstLine();
  Cycles cycles(insurer.url());
  ASSERT_TRUE(cycles.ready());
  platform::setStopSignal(0);
  EXPECT_TRUE(cycles.cycle());
  // Signal 6 makes the cycle return false and is logged by its number. Clearing it afterwards
  // keeps later tests from stopping at once.
  platform::setStopSignal(6);
  EXPECT_FALSE(cycles.cycle());
  platform::setStopSignal(0);
  EXPECT_NE(std::string::npos, cycles.log().find("> Signal 6 received.")) << cycles.log();
}

}  // namespace
