#include "driver/destination_scan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>

#include <gtest/gtest.h>

#include "base/log_levels.h"
#include "support/fault_file_system.h"
#include "support/process_runner.h"

namespace {

using driver::DestinationScan;
using driver::Recovery;
using testsupport::FsOp;

const driver::HandoffNames kNames("input", "output");
constexpr std::int64_t kSecondNs = 1000000000LL;

class DestinationScanTest : public ::testing::Test {
 protected:
  DestinationScanTest() {
    for (const char* destination : {"D1", "D2"}) ::mkdir(dir_.file(destination).c_str(), 0700);
  }

  std::unique_ptr<DestinationScan> makeScan() {
    return std::make_unique<DestinationScan>(fs_, kNames, dir_.path(), [this](int level, const std::string& text) {
      if (level <= kLogError) errors_.push_back(text);
    });
  }
  void write(const std::string& relative, const std::string& text = "request") {
    std::ofstream(dir_.file(relative)) << text;
  }
  // One cycle's listing, as "destination/extension" in the order given.
  std::vector<std::string> list(DestinationScan& scan, std::set<std::string> closedByWriter = {}) {
    scan.beginCycle();
    std::list<CSubmissionEntry> inputs;
    scan.list({"D1", "D2"}, std::move(closedByWriter), &inputs);
    std::vector<std::string> listed;
    for (const CSubmissionEntry& input : inputs) listed.push_back(input.destination + "/" + input.extension);
    return listed;
  }
  int errorsAbout(const std::string& part) const {
    return static_cast<int>(
        std::count_if(errors_.begin(), errors_.end(), [&](const std::string& line) { return line.find(part) != std::string::npos; }));
  }

  testsupport::TempDir dir_;
  testsupport::FaultFileSystem fs_;
  std::vector<std::string> errors_;
};

// Every kind of name in a destination: the requests are listed, every other name is said once while
// it stays, and said again when it comes back after going away.
TEST_F(DestinationScanTest, ListsRequestsAndSaysOnceWhatIsNoRequest) {
  write("D1/input.001");
  write("D1/input.a.002");
  write("D1/input.0,3");
  ::mkdir(dir_.file("D1/input.004").c_str(), 0700);
  ASSERT_EQ(0, ::symlink(dir_.file("D1/input.001").c_str(), dir_.file("D1/input.005").c_str()));
  write("D1/output.006");  // not a request name at all: not a word about it
  write("D2/input.007");
  fs_.advanceClock(2 * kSecondNs);
  auto scan = makeScan();

  const struct {
    const char* name;
    const char* says;
  } refused[] = {
      {"input.a.002", "holds more than one \".\" after the base name"},
      {"input.0,3", "holds a comma, a control character"},
      {"input.004", "is not a regular file"},
      {"input.005", "is a symbolic link"},
  };
  for (int cycle = 0; cycle < 2; ++cycle) {
    SCOPED_TRACE(cycle);
    std::vector<std::string> listed = list(*scan);
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ((std::vector<std::string>{"D1/001", "D2/007"}), listed);
    for (const auto& row : refused) EXPECT_EQ(1, errorsAbout(row.name)) << row.name;
  }
  EXPECT_EQ(4u, errors_.size());

  ::unlink(dir_.file("D1/input.0,3").c_str());
  list(*scan);
  write("D1/input.0,3");
  list(*scan);
  EXPECT_EQ(2, errorsAbout("input.0,3")) << "said again after it went away and came back";
}

// Oldest first over every destination; a request changed within the last second waits, unless its
// writer was seen to close it.
TEST_F(DestinationScanTest, OldestFirstAndRecentRequestsWait) {
  write("D1/input.001");
  write("D2/input.002");
  const timespec older[2] = {{1700000000, 0}, {1700000000, 0}};
  ASSERT_EQ(0, ::utimensat(AT_FDCWD, dir_.file("D2/input.002").c_str(), older, 0));
  auto scan = makeScan();
  EXPECT_EQ((std::vector<std::string>{"D2/002"}), list(*scan)) << "D1/001 was changed just now";
  EXPECT_EQ((std::vector<std::string>{"D2/002", "D1/001"}), list(*scan, {dir_.file("D1/input.001")}));
  EXPECT_TRUE(scan->closedByWriter(dir_.file("D1/input.001")));
  fs_.advanceClock(2 * kSecondNs);
  EXPECT_EQ((std::vector<std::string>{"D2/002", "D1/001"}), list(*scan));
  EXPECT_FALSE(scan->closedByWriter(dir_.file("D1/input.001"))) << "only for the cycle it was given";
}

// A request refused to us is said once and left alone, tried quietly each cycle; once its
// permissions are mended it is listed, and a later refusal is said again.
TEST_F(DestinationScanTest, UnopenableRequestIsSaidOnceUntilMended) {
  write("D1/input.001");
  fs_.advanceClock(2 * kSecondNs);
  const std::string path = dir_.file("D1/input.001");
  auto scan = makeScan();
  ASSERT_EQ((std::vector<std::string>{"D1/001"}), list(*scan));
  fs_.fail(FsOp::kOpen, EACCES, "input.001");
  scan->unopenable(path, "refused " + path);
  for (int cycle = 0; cycle < 2; ++cycle) EXPECT_TRUE(list(*scan).empty()) << cycle;
  EXPECT_EQ(1, errorsAbout("refused"));
  fs_.clear();
  EXPECT_EQ((std::vector<std::string>{"D1/001"}), list(*scan));
  scan->unopenable(path, "refused " + path);
  EXPECT_EQ(2, errorsAbout("refused"));
}

// A request answered whose name could not be changed is never listed again, by this scan or by the
// scan of a later run, as long as it is the same file; a new request under the name is listed.
TEST_F(DestinationScanTest, RequestAnsweredInPlaceIsNotListedAgain) {
  write("D1/input.001");
  fs_.advanceClock(2 * kSecondNs);
  platform::FileInfo info;
  ASSERT_EQ(0, fs_.stat(dir_.file("D1/input.001"), &info));
  makeScan()->rememberAnsweredInPlace(dir_.file("D1"), "001", info);
  auto restarted = makeScan();
  EXPECT_TRUE(list(*restarted).empty());
  EXPECT_EQ(1, errorsAbout("was answered already and could not be moved"));

  ::unlink(dir_.file("D1/input.001").c_str());
  write("D1/input.001", "a new request, longer than the first");
  EXPECT_EQ((std::vector<std::string>{"D1/001"}), list(*restarted));
  EXPECT_NE(0, ::access(dir_.file("D1/" + kNames.answeredMarker("001")).c_str(), F_OK)) << "the stale marker goes";
}

// A dead claim's temporary file that is no regular file is said once and handed to the caller.
TEST_F(DestinationScanTest, RecoveryTellsTheCallerOfEveryLeftover) {
  const std::string leftover = "D1/" + kNames.temporaryPattern().substr(0, kNames.temporaryPattern().size() - 1) + "001";
  ::mkdir(dir_.file(leftover).c_str(), 0700);
  auto scan = makeScan();
  std::vector<std::pair<std::string, Recovery::Action>> settled;
  for (int cycle = 0; cycle < 2; ++cycle) {
    scan->beginCycle();
    scan->recover("D1", [&](const std::string& destination, const std::string& extension, const Recovery& recovery) {
      settled.emplace_back(destination + "/" + extension, recovery.action);
    });
  }
  const std::vector<std::pair<std::string, Recovery::Action>> expected(2, {"D1/001", Recovery::kIgnored});
  EXPECT_EQ(expected, settled);
  EXPECT_EQ(1, errorsAbout("is not a regular file; it is ignored"));
}

}  // namespace
