// Tests of the diagnostic log: line format and cuts, levels, banners, file naming, date
// rollover, size rotation and its failures, standard stream targets and hex dumps.
#include "log/logger.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/fake_env.h"
#include "support/fault_file_system.h"

namespace fs = std::filesystem;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// Stands in for the real clock: tests set t directly, and pause records each requested wait
// instead of sleeping, so pauses can be counted without slowing the run.
class FakeClock : public CLogClock {
 public:
  LogTime t = at(2015, 11, 24, 14, 41, 30);
  std::vector<int> pauses;

  // Fills only the date and time fields; any other LogTime fields keep their defaults.
  static LogTime at(int y, int mo, int d, int h, int mi, int s) {
    LogTime lt;
    lt.year = y;
    lt.month = mo;
    lt.day = d;
    lt.hour = h;
    lt.minute = mi;
    lt.second = s;
    return lt;
  }
  LogTime now() override { return t; }
  void pause(int ms) override { pauses.push_back(ms); }
};

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

// getline drops each '\n'; a last line without a newline is still returned.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string lastLine(const std::string& path) {
  std::vector<std::string> lines = splitLines(readFile(path));
  return lines.empty() ? std::string() : lines.back();
}

// Each search resumes one character after the previous match, so overlapping matches are counted
// too.
int countOf(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    ++n;
  return n;
}

// Banner rules are 78 characters, the same width as a hex dump line.
const std::string kEquals(78, '=');
const std::string kDashes(78, '-');

// Builds the expected opening banner: a blank line, a rule of '=', the name and extra lines only
// when not empty, "Log opened" with the stamp, then another rule.
std::string openingBanner(const std::string& name, const std::string& extra,
                          const std::string& stamp) {
  std::string s = "\n" + kEquals + "\n";
  if (!name.empty()) s += name + "\n";
  if (!extra.empty()) s += extra + "\n";
  return s + "Log opened " + stamp + "\n" + kEquals + "\n";
}

// The closing banner puts its extra line after "Log closed" and ends with a blank line.
std::string closingBanner(const std::string& extra, const std::string& stamp) {
  std::string s = kDashes + "\nLog closed " + stamp + "\n";
  if (!extra.empty()) s += extra + "\n";
  return s + kDashes + "\n\n";
}

class LoggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp makes a new, unique directory for each test; TearDown removes it and everything in
    // it.
    char tmpl[] = "/tmp/tavrin_log_test.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override { fs::remove_all(dir); }

  // The fake clock is set before open, so every stamp in the file is the fixture's fixed time.
  std::unique_ptr<CLogger> makeLogger(const std::string& name, int level) {
    auto logger = std::make_unique<CLogger>(testsupport::systemEnv());
    logger->setClock(&clock);
    logger->setFile(name, dir);
    logger->setLevel(level);
    return logger;
  }
  std::string path(const std::string& name) const { return dir + "/" + name; }

  // Logs numbered lines until the file holds at least limit bytes.
  void fillTo(CLogger& logger, const std::string& file, std::uintmax_t limit,
              const std::string& marker) {
    // The size is checked before each line, so the file stops at the limit or just past it without
    // rotating, since rotation happens on the first line logged after the limit is reached.
    for (int i = 0; fs::file_size(file) < limit; ++i)
      ASSERT_EQ(logger.log(4, marker + " line " + std::to_string(i)), 0);
  }

  std::string dir;
  FakeClock clock;  // outlives every logger of a test
};

// ---------------------------------------------------------------------------------------------
// Line format

TEST_F(LoggerTest, WholeSessionHasExactBannersAndLines) {
  {
    auto logger = makeLogger("tavrin.log", 6);
    logger->setApplicationName("TAVRIN version 1.0.5");
    ASSERT_EQ(logger->open(), 0);
    EXPECT_TRUE(logger->isOpen());
    EXPECT_EQ(logger->log(6, "CTavrin::submit()"), 0);
    // Advancing one second makes the second line and the closing banner carry a different stamp
    // from the opening.
    clock.t.second = 31;
    EXPECT_EQ(logger->log(6, std::string("Making SOAP call"), nullptr, 7), 0);
    logger->close();
    EXPECT_FALSE(logger->isOpen());
  }
  // A full stop is appended to each line, and tag 7 is written as "[7] " before the text.
  EXPECT_EQ(readFile(path("tavrin.log")),
            openingBanner("TAVRIN version 1.0.5", "", "2015-11-24 14:41:30") +
                "2015-11-24 14:41:30> CTavrin::submit().\n"
                "2015-11-24 14:41:31> [7] Making SOAP call.\n" +
                closingBanner("", "2015-11-24 14:41:31"));
  // One pause at close; the destructor of a closed logger does not close again.
  EXPECT_EQ(clock.pauses, std::vector<int>{CLogger::kClosePauseMs});
}

// The cases show a full stop added unless the text already ends in "." or ":", a tag written only
// when positive, trailing CR and LF stripped before that choice, and an empty text giving a line
// of just ".".
TEST_F(LoggerTest, LineEndingsFullStopAndTag) {
  const std::string stamp = "2015-11-24 14:41:30> ";
  struct Case {
    const char* text;
    int tag;
    std::string expected;
  } cases[] = {
      {"CTavrin::submit()", 0, stamp + "CTavrin::submit()."},
      {"Making SOAP call", 7, stamp + "[7] Making SOAP call."},
      {"negative tag", -3, stamp + "negative tag."},
      {"ends with crlf\r\n", 0, stamp + "ends with crlf."},
      {"several\n\r\n\n", 12, stamp + "[12] several."},
      {"Using filepath:", 0, stamp + "Using filepath:"},
      {"Already stopped.", 0, stamp + "Already stopped."},
      {"", 0, stamp + "."},
      {"\r\n", 0, stamp + "."},
  };
  int i = 0;
  for (const Case& c : cases) {
    // A new file for each case, so lastLine reads only that case's line.
    const std::string name = "case" + std::to_string(i++) + ".log";
    auto logger = makeLogger(name, 6);
    ASSERT_EQ(logger->open(), 0);
    EXPECT_EQ(logger->log(5, c.text, nullptr, c.tag), 0);
    EXPECT_EQ(lastLine(path(name)), c.expected) << "text: " << c.text;
  }
}

// Worked numbers: the 21-character stamp plus the cut text make 255 characters before the stop, so
// 234 'x' remain; with tag "[12] " taking 5, 21 + 5 + 229 = 255.
TEST_F(LoggerTest, LongTextIsCutToTheLineLimit) {
  const std::string stamp = "2015-11-24 14:41:30> ";  // 21 characters
  struct Case {
    std::string text;
    int tag;
    std::string expected;
  } cases[] = {
      // 255 characters before the added full stop.
      {std::string(300, 'x'), 0, stamp + std::string(234, 'x') + "."},
      // The tag takes room from the text.
      {std::string(300, 'x'), 12, stamp + "[12] " + std::string(229, 'x') + "."},
      // The cut text ends with "." already: nothing added, 255 characters.
      {std::string(233, 'x') + "." + std::string(66, 'y'), 0, stamp + std::string(233, 'x') + "."},
      // Line endings exposed by the cut are removed too.
      {std::string(233, 'x') + "\r\nzz", 0, stamp + std::string(233, 'x') + "."},
      // Exactly 255 characters before the stop, then trailing line end dropped.
      {std::string(234, 'x') + "\r\n", 0, stamp + std::string(234, 'x') + "."},
  };
  int i = 0;
  for (const Case& c : cases) {
    const std::string name = "cut" + std::to_string(i++) + ".log";
    auto logger = makeLogger(name, 6);
    ASSERT_EQ(logger->open(), 0);
    ASSERT_EQ(logger->log(2, c.text, nullptr, c.tag), 0);
    const std::string line = lastLine(path(name));
    EXPECT_EQ(line, c.expected) << "case " << i;
    // kMaxLineLength bounds the whole line, stamp and added full stop included.
    EXPECT_LE(line.size(), CLogger::kMaxLineLength);
  }
}

// Text from a peer (a fault string, say) must not be able to write a line of its own.
TEST_F(LoggerTest, ControlCharactersInsideTheTextAreEscaped) {
  // Escapes are written as "\n", "\r", "\t" or "\x" with two uppercase hex digits, and an escape
  // that would pass the line limit is dropped whole.
  const std::string stamp = "2015-11-24 14:41:30> ";
  struct Case {
    std::string text;
    std::string expected;
  } cases[] = {
      {"Fault: x\nResult code: 0 (Success)", stamp + "Fault: x\\nResult code: 0 (Success)."},
      {"a\r\nb\tc\x1b[2Jd\x7f", stamp + "a\\r\\nb\\tc\\x1B[2Jd\\x7F."},
      {"trailing line ends go\n\r\n", stamp + "trailing line ends go."},
      // Escapes lengthen the text: the line keeps its limit and no escape is split by the cut.
      {std::string(232, 'x') + "\x01\x02", stamp + std::string(232, 'x') + "."},
      {std::string(229, 'x') + "\x01\x02", stamp + std::string(229, 'x') + "\\x01."},
  };
  // In the cut cases, 21 + 232 = 253 leaves no room for a four-character "\x01" within 255, so
  // both escapes go; 21 + 229 + 4 = 254 fits one escape but not the second.
  int i = 0;
  for (const Case& c : cases) {
    const std::string name = "esc" + std::to_string(i++) + ".log";
    auto logger = makeLogger(name, 6);
    ASSERT_EQ(logger->open(), 0);
    ASSERT_EQ(logger->log(2, c.text), 0);
    const std::string content = readFile(path(name));
    EXPECT_EQ(lastLine(path(name)), c.expected) << "case " << i;
    EXPECT_LE(lastLine(path(name)).size(), CLogger::kMaxLineLength);
    // No raw newline may appear before "Result code", so the peer's text cannot start a line of
    // its own.
    EXPECT_EQ(content.find("\nResult code"), std::string::npos);
  }
}

// ---------------------------------------------------------------------------------------------
// Levels

TEST_F(LoggerTest, MessagesAboveTheConfiguredLevelAreSkipped) {
  auto logger = makeLogger("levels.log", 4);
  ASSERT_EQ(logger->open(), 0);
  // errno is set beforehand and must read 0 after a skipped message, so the call clears it.
  errno = EBADF;
  EXPECT_EQ(logger->log(6, "trace"), 0);
  EXPECT_EQ(errno, 0);
  EXPECT_EQ(logger->log(5, "detail"), 0);
  EXPECT_EQ(logger->log(4, "notice"), 0);
  EXPECT_EQ(logger->log(2, "error"), 0);
  // A null text passes the level check but writes nothing, as the EndsWith check on the error line
  // shows.
  EXPECT_EQ(logger->log(3, static_cast<const char*>(nullptr)), 0);
  const std::string content = readFile(path("levels.log"));
  EXPECT_THAT(content, Not(HasSubstr("trace")));
  EXPECT_THAT(content, Not(HasSubstr("detail")));
  EXPECT_THAT(content, HasSubstr("> notice.\n"));
  EXPECT_THAT(content, EndsWith("> error.\n"));
}

TEST(LoggerLevel, SetLevelClampsSetRawLevelDoesNot) {
  struct Case {
    int set;
    int clamped;
  } cases[] = {{-3, 0}, {0, 0}, {1, 1}, {4, 4}, {6, 6}, {7, 6}, {100, 6}};
  CLogger logger(testsupport::systemEnv());
  // A new logger starts at level 0; setLevel keeps values within 0 to 6, while setRawLevel stores
  // 9 unchanged.
  EXPECT_EQ(logger.getLevel(), 0);  // a new logger is silent
  for (const Case& c : cases) {
    logger.setLevel(c.set);
    EXPECT_EQ(logger.getLevel(), c.clamped) << "set " << c.set;
  }
  logger.setRawLevel(9);
  EXPECT_EQ(logger.getLevel(), 9);
}

// At level 0, open reports success and isOpen is true, but no file is ever created.
TEST_F(LoggerTest, LevelZeroOpensWithoutAFile) {
  {
    auto logger = makeLogger("silent.log", 0);
    EXPECT_EQ(logger->open(), 0);
    EXPECT_TRUE(logger->isOpen());
    EXPECT_EQ(logger->log(0, "nothing"), 0);
    EXPECT_EQ(logger->log(2, "nothing"), 0);
  }
  EXPECT_FALSE(fs::exists(path("silent.log")));
}

// Level 1 skips every message from level 2 up, leaving just the two banners; the destructor writes
// the closing one.
TEST_F(LoggerTest, LevelOneWritesOnlyTheBanners) {
  {
    auto logger = makeLogger("banners.log", 1);
    logger->setApplicationName("app");
    ASSERT_EQ(logger->open(), 0);
    for (int level = 2; level <= 6; ++level) EXPECT_EQ(logger->log(level, "message"), 0);
  }  // the destructor closes
  EXPECT_EQ(readFile(path("banners.log")),
            openingBanner("app", "", "2015-11-24 14:41:30") +
                closingBanner("", "2015-11-24 14:41:30"));
}

// ---------------------------------------------------------------------------------------------
// Settings

TEST(LoggerSettings, SetFileJoinsNameAndDirectory) {
  struct Case {
    const char* name;
    const char* directory;
    std::string pattern;
  } cases[] = {
      {"tavrin.log", "/var/log/tavrin", "/var/log/tavrin/tavrin.log"},
      {"tavrin.log", "/var/log/tavrin/", "/var/log/tavrin/tavrin.log"},
      {"tavrin.log", "", "tavrin.log"},
      {"tavrin.log", nullptr, "tavrin.log"},
      {"/srv/x.log", "/var/log", "/srv/x.log"},
      {"./x.log", "/var/log", "./x.log"},
      {"sub/x_%Y.log", "logs", "logs/sub/x_%Y.log"},
      {"stdout", "/var/log", "stdout"},
      {"StdErr", "/var/log", "StdErr"},
  };
  for (const Case& c : cases) {
    CLogger logger(testsupport::systemEnv());
    logger.setFile(c.name, c.directory);
    EXPECT_EQ(logger.getFileName(), c.pattern) << c.name << " in " << (c.directory ? c.directory : "(null)");
  }
  // A null or empty name leaves the earlier pattern in place instead of clearing it.
  CLogger kept(testsupport::systemEnv(), "first.log", "/d");
  kept.setFile(nullptr, "/e");
  kept.setFile("", "/e");
  EXPECT_EQ(kept.getFileName(), "/d/first.log");
}

TEST(LoggerSettings, BackupExtensionGetsALeadingDot) {
  struct Case {
    const char* set;
    std::string stored;
  } cases[] = {{"old", ".old"}, {".old", ".old"}, {"", ".bak"}, {nullptr, ".bak"}, {"b.k", ".b.k"}};
  // A fresh logger always holds ".bak", so an empty or null extension on a fresh logger reads back
  // as that default.
  for (const Case& c : cases) {
    CLogger logger(testsupport::systemEnv());
    EXPECT_EQ(logger.getBackupExtension(), ".bak");
    logger.setBackupExtension(c.set);
    EXPECT_EQ(logger.getBackupExtension(), c.stored) << (c.set ? c.set : "(null)");
  }
  CLogger logger(testsupport::systemEnv());
  logger.setBackupExtension(std::string("prev"));
  logger.setBackupExtension(std::string());
  // An empty string after "prev" keeps ".prev", so an empty value leaves the current extension
  // rather than resetting it to ".bak".
  EXPECT_EQ(logger.getBackupExtension(), ".prev");
}

TEST(LoggerSettings, StandardStreamsHaveNoSizeLimit) {
  // A stream target keeps a max size of 0 whatever is set, which is why the stream test below
  // never rotates.
  for (const char* name : {"stdout", "STDERR"}) {
    CLogger logger(testsupport::systemEnv(), name, nullptr);
    logger.setMaxSize(1000);
    EXPECT_EQ(logger.getMaxSize(), 0) << name;
  }
  CLogger file(testsupport::systemEnv(), "a.log", "/tmp");
  file.setMaxSize(1000);
  EXPECT_EQ(file.getMaxSize(), 1000);
}

// Each placeholder is replaced at most once, so a second "%Y" stays literal; case matters, as "%M"
// is the month and "%m" the minute; an unknown "%x" and a lone trailing "%" are kept as they are.
TEST(LoggerPattern, PlaceholdersAreFilledOnceEachAndCaseMatters) {
  const LogTime t = FakeClock::at(2015, 3, 4, 5, 6, 7);
  struct Case {
    const char* pattern;
    std::string filled;
  } cases[] = {
      {"app_%Y%M%D.log", "app_20150304.log"},
      {"%h-%m-%s", "05-06-07"},
      {"%M%m", "0306"},
      {"%Y_%Y", "2015_%Y"},
      {"plain.log", "plain.log"},
      {"%x%Y%", "%x2015%"},
  };
  for (const Case& c : cases) EXPECT_EQ(fillLogPattern(c.pattern, t), c.filled) << c.pattern;
  EXPECT_EQ(formatLogTimestamp(t), "2015-03-04 05:06:07");
}

// ---------------------------------------------------------------------------------------------
// Opening

// A log file left by an earlier run is continued; without one, open starts a fresh file.
TEST_F(LoggerTest, OpenContinuesAnEarlierFileOrStartsAFreshOne) {
  // An earlier file is appended to, not truncated: its content stays first and the banner's
  // leading newline leaves a blank line after it.
  for (const bool earlier : {true, false}) {
    const std::string name = earlier ? "earlier.log" : "fresh.log";
    if (earlier) writeFile(path(name), "earlier run\n");
    auto logger = makeLogger(name, 6);
    ASSERT_EQ(logger->open(), 0);
    const std::string banner = openingBanner("", "", "2015-11-24 14:41:30");
    EXPECT_EQ(readFile(path(name)), earlier ? "earlier run\n" + banner : banner) << name;
  }
}

// Each target fails with its own errno, which open returns: a missing directory gives ENOENT and a
// directory gives EISDIR.
TEST_F(LoggerTest, UnopenableTargetIsReportedAndTheLoggerStaysClosed) {
  fs::create_directory(path("adir"));
  struct Case {
    std::string file;
    int error;
  } cases[] = {{path("missing/tavrin.log"), ENOENT}, {path("adir"), EISDIR}};
  for (const Case& c : cases) {
    CLogger logger(testsupport::systemEnv());
    logger.setClock(&clock);
    logger.setFile(c.file, "");
    logger.setLevel(6);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(logger.open(), c.error);
    // The open failure is printed to stderr with the target's full path.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "error opening " + c.file + "\n");
    EXPECT_FALSE(logger.isOpen());
    // Logging to a logger whose open failed drops the line and still returns 0.
    EXPECT_EQ(logger.log(2, "lost"), 0);
  }
  // open creates no missing directory, and nothing is written inside the directory that stood in
  // the way.
  EXPECT_FALSE(fs::exists(path("missing")));
  EXPECT_TRUE(fs::is_empty(path("adir")));
}

// Before open, even a 10-byte limit on a 500-byte file causes no rotation and no write.
TEST_F(LoggerTest, AnUnopenedLoggerTouchesNoFile) {
  writeFile(path("keep.log"), std::string(500, 'k'));
  auto logger = makeLogger("keep.log", 6);
  logger->setMaxSize(10);
  EXPECT_EQ(logger->log(2, "not open yet"), 0);
  EXPECT_EQ(readFile(path("keep.log")), std::string(500, 'k'));
  EXPECT_FALSE(fs::exists(path("keep.log.bak")));
}

TEST_F(LoggerTest, NewLogFilesAreNotWorldReadable) {
  // A umask of 0 lets the file modes show exactly what the logger asks for; it is restored before
  // the checks.
  const mode_t saved = ::umask(0);
  {
    auto logger = makeLogger("mode.log", 6);
    logger->setMaxSize(100);
    ASSERT_EQ(logger->open(), 0);
    fillTo(*logger, path("mode.log"), 100, "m");
    ASSERT_EQ(logger->log(4, "after rotation"), 0);
  }
  ::umask(saved);
  ASSERT_TRUE(fs::exists(path("mode.log.bak")));
  for (const char* name : {"mode.log", "mode.log.bak"}) {
    struct stat st {};
    ASSERT_EQ(::stat(path(name).c_str(), &st), 0);
    // Both the live file and the backup made by rotation get mode 0640.
    EXPECT_EQ(st.st_mode & 0777, 0640u) << name;
  }
}

TEST_F(LoggerTest, WritesToAFailedTargetAreDroppedQuietly) {
  testsupport::FaultFileSystem faults;
  // The logger is pointed at this fault-injecting file system below, before open.
  faults.fail(testsupport::FsOp::kWrite, ENOSPC, "full.log", 2);  // the banner goes out, lines fail
  auto logger = makeLogger("full.log", 6);
  logger->setFileSystem(&faults);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(logger->open(), 0);
  EXPECT_EQ(logger->log(2, "dropped"), 0);
  EXPECT_EQ(logger->log(2, "dropped again"), 0);
  logger->close();
  // Failed line writes return 0 and print nothing, and the file keeps only the opening banner, not
  // even a closing one.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(readFile(path("full.log")), openingBanner("", "", "2015-11-24 14:41:30"));
}

// ---------------------------------------------------------------------------------------------
// Standard streams

TEST_F(LoggerTest, StandardStreamTargetsWriteNoFileAndNeverRotate) {
  const fs::path cwd = fs::current_path();
  // The working directory is restored at the end of the test.
  fs::current_path(dir);  // a stray file named after the stream would land here
  struct Case {
    const char* name;
    bool isStdout;
  } cases[] = {{"stdout", true}, {"STDERR", false}};
  for (const Case& c : cases) {
    CLogger logger(testsupport::systemEnv());
    logger.setClock(&clock);
    logger.setMaxSize(10);  // set before the name: the stream must still never rotate
    logger.setFile(c.name, dir.c_str());
    logger.setLevel(6);
    logger.setApplicationName("app");
    if (c.isStdout)
      ::testing::internal::CaptureStdout();
    else
      ::testing::internal::CaptureStderr();
    // The whole session, banners included, goes to the captured stream.
    EXPECT_EQ(logger.open(), 0);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(logger.log(4, "line " + std::to_string(i)), 0);
    logger.close();
    const std::string out = c.isStdout ? ::testing::internal::GetCapturedStdout()
                                       : ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, openingBanner("app", "", "2015-11-24 14:41:30") +
                       "2015-11-24 14:41:30> line 0.\n2015-11-24 14:41:30> line 1.\n"
                       "2015-11-24 14:41:30> line 2.\n2015-11-24 14:41:30> line 3.\n"
                       "2015-11-24 14:41:30> line 4.\n" +
                       closingBanner("", "2015-11-24 14:41:30"))
        << c.name;
  }
  // The directory stays empty, so no file named after the stream was created.
  EXPECT_TRUE(fs::is_empty(dir));
  fs::current_path(cwd);
}

// ---------------------------------------------------------------------------------------------
// Date rollover

TEST_F(LoggerTest, DatePatternRollsOverAtMidnight) {
  const std::string day1 = path("app_20151124.log");
  const std::string day2 = path("app_20151125.log");
  auto logger = makeLogger("app_%Y%M%D.log", 6);
  logger->setApplicationName("app");
  // Opening two seconds before midnight names the file from that day's date.
  clock.t = FakeClock::at(2015, 11, 24, 23, 59, 58);
  ASSERT_EQ(logger->open(), 0);
  EXPECT_EQ(logger->getCurrentFileName(), day1);
  ASSERT_EQ(logger->log(4, "before midnight"), 0);

  // The next log after midnight switches files: the old file closes naming the new one, and the
  // new one opens naming the old, both with the new stamp.
  clock.t = FakeClock::at(2015, 11, 25, 0, 0, 1);
  ASSERT_EQ(logger->log(4, "after midnight"), 0);
  EXPECT_EQ(logger->getCurrentFileName(), day2);

  EXPECT_EQ(readFile(day1), openingBanner("app", "", "2015-11-24 23:59:58") +
                                "2015-11-24 23:59:58> before midnight.\n" +
                                closingBanner("Continuing with " + day2, "2015-11-25 00:00:01"));
  EXPECT_EQ(readFile(day2), openingBanner("app", "Continued from " + day1, "2015-11-25 00:00:01") +
                                "2015-11-25 00:00:01> after midnight.\n");
  // The same day again: no further switch.
  clock.t.hour = 9;
  ASSERT_EQ(logger->log(4, "morning"), 0);
  EXPECT_EQ(lastLine(day2), "2015-11-25 09:00:01> morning.");
  EXPECT_EQ(countOf(readFile(day2), "Log opened"), 1);
}

TEST_F(LoggerTest, RolloverToAnUnopenableFileIsReported) {
  // Only the current year's directory exists, so the file for the next year cannot be opened.
  fs::create_directory(path("logs_2015"));
  auto logger = makeLogger("logs_%Y/app.log", 6);
  clock.t = FakeClock::at(2015, 12, 31, 23, 59, 59);
  ASSERT_EQ(logger->open(), 0);
  clock.t = FakeClock::at(2016, 1, 1, 0, 0, 0);
  ::testing::internal::CaptureStderr();
  // The failing log returns ENOENT and leaves it in errno; unlike the message at open, this one
  // begins with a capital "Error".
  const int result = logger->log(4, "new year");
  const int savedErrno = errno;
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Error opening " + path("logs_2016/app.log") + "\n");
  EXPECT_EQ(result, ENOENT);
  EXPECT_EQ(savedErrno, ENOENT);
  // Later lines are dropped without error; the old file was closed properly.
  EXPECT_EQ(logger->log(4, "still lost"), 0);
  EXPECT_THAT(readFile(path("logs_2015/app.log")),
              EndsWith(closingBanner("Continuing with " + path("logs_2016/app.log"),
                                     "2016-01-01 00:00:00")));
}

// ---------------------------------------------------------------------------------------------
// Size rotation

TEST_F(LoggerTest, SizeRotationKeepsOneBackupGeneration) {
  const std::string file = path("tavrin.log");
  const std::string backup = file + ".bak";
  auto logger = makeLogger("tavrin.log", 6);
  logger->setMaxSize(1000);
  logger->setApplicationName("app");
  ASSERT_EQ(logger->open(), 0);

  fillTo(*logger, file, 1000, "gen1");
  const std::string generation1 = readFile(file);
  EXPECT_FALSE(fs::exists(backup));  // reaching the limit alone does not rotate
  // This first line past the limit rotates: the old content plus a closing banner naming both
  // files moves to the backup, and the new file opens with "Continued from".
  ASSERT_EQ(logger->log(4, "gen2 first"), 0);

  // The old content moved whole into the backup, closed by its banner.
  EXPECT_EQ(readFile(backup),
            generation1 + closingBanner("Renaming to " + backup + "\nContinuing with " + file,
                                        "2015-11-24 14:41:30"));
  EXPECT_EQ(readFile(file), openingBanner("app", "Continued from " + backup,
                                          "2015-11-24 14:41:30") +
                                "2015-11-24 14:41:30> gen2 first.\n");

  // A second rotation replaces the backup, so only one older generation is kept.
  fillTo(*logger, file, 1000, "gen2");
  ASSERT_EQ(logger->log(4, "gen3 first"), 0);
  const std::string secondBackup = readFile(backup);
  EXPECT_THAT(secondBackup, Not(HasSubstr("gen1")));
  EXPECT_THAT(secondBackup, HasSubstr("> gen2 first.\n"));
  EXPECT_THAT(lastLine(file), EndsWith("> gen3 first."));
}

TEST_F(LoggerTest, RotationUsesTheConfiguredExtension) {
  auto logger = makeLogger("x.log", 6);
  logger->setMaxSize(100);
  logger->setBackupExtension("old");
  ASSERT_EQ(logger->open(), 0);
  fillTo(*logger, path("x.log"), 100, "a");
  ASSERT_EQ(logger->log(4, "rotated"), 0);
  EXPECT_TRUE(fs::exists(path("x.log.old")));
  EXPECT_FALSE(fs::exists(path("x.log.bak")));
}

TEST_F(LoggerTest, FailedRotationKeepsBothFilesAndRecovers) {
  const std::string file = path("tavrin.log");
  const std::string backup = file + ".bak";
  auto logger = makeLogger("tavrin.log", 6);
  logger->setMaxSize(200);
  ASSERT_EQ(logger->open(), 0);
  fillTo(*logger, file, 200, "kept");
  // Something the rename cannot replace stands where the backup goes.
  fs::create_directories(backup + "/inside");

  ::testing::internal::CaptureStderr();
  const int result = logger->log(4, "while blocked");
  const int savedErrno = errno;
  // Every line retries the rotation and reports again; lines logged while it fails are dropped
  // rather than written to the live file.
  const int again = logger->log(4, "still blocked");  // the rotation is retried
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(result, 0);
  EXPECT_EQ(savedErrno, result);
  EXPECT_NE(again, 0);
  EXPECT_EQ(err, "Error copying backup to " + backup + "\nError copying backup to " + backup + "\n");
  const std::string current = readFile(file);
  EXPECT_THAT(current, HasSubstr("> kept line 0.\n"));
  EXPECT_THAT(current, Not(HasSubstr("blocked")));
  EXPECT_TRUE(fs::exists(backup + "/inside"));

  // Once the way is clear the next line rotates and logging goes on.
  fs::remove_all(backup);
  // With the path cleared, the next line rotates, moving the live file whole into the backup, and
  // logging goes on.
  ASSERT_EQ(logger->log(4, "unblocked"), 0);
  EXPECT_THAT(readFile(backup), StartsWith(current));
  EXPECT_THAT(lastLine(file), EndsWith("> unblocked."));
}

TEST_F(LoggerTest, RotationAfterTheFileWasRemovedKeepsTheBackup) {
  const std::string file = path("tavrin.log");
  const std::string backup = file + ".bak";
  auto logger = makeLogger("tavrin.log", 6);
  logger->setMaxSize(200);
  ASSERT_EQ(logger->open(), 0);
  fillTo(*logger, file, 200, "first");
  ASSERT_EQ(logger->log(4, "rotate once"), 0);
  const std::string previousBackup = readFile(backup);
  ASSERT_THAT(previousBackup, HasSubstr("first line 0"));

  // Someone removes the live file; the logger keeps writing to it until the limit.
  const std::uintmax_t before = fs::file_size(file);
  ASSERT_TRUE(fs::remove(file));
  std::uintmax_t written = before;
  for (int i = 0; written < 200; ++i) {
    const std::string text = "orphan " + std::to_string(i);
    ASSERT_EQ(logger->log(4, text), 0);
    // Each line adds the 21-character stamp, the text, the full stop and the newline; this tracks
    // the size the logger counts in the removed file until the 200-byte limit.
    written += 21 + text.size() + 2;
  }
  ::testing::internal::CaptureStderr();
  // Once the name no longer exists, the line after the limit opens a fresh file without renaming
  // and reports nothing, so the earlier backup is left unchanged.
  EXPECT_EQ(logger->log(4, "fresh file"), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(readFile(backup), previousBackup);
  EXPECT_THAT(lastLine(file), EndsWith("> fresh file."));
}

TEST_F(LoggerTest, RotationFaultsAreReportedAndTheNextLineRecovers) {
  // A failed rename reports the backup path; a failed reopen after the rename reports the live
  // file's path.
  struct Case {
    testsupport::FsOp op;
    int error;
    const char* stderrText;  // followed by the file name; "%b" stands for the backup
  } cases[] = {
      {testsupport::FsOp::kRename, EACCES, "Error copying backup to %b"},
      {testsupport::FsOp::kOpen, EMFILE, "Error opening %f"},  // the reopen after the rename
  };
  for (const Case& c : cases) {
    const std::string name = "fault" + std::to_string(static_cast<int>(c.op)) + ".log";
    const std::string file = path(name);
    const std::string backup = file + ".bak";
    testsupport::FaultFileSystem faults;
    auto logger = makeLogger(name, 6);
    logger->setFileSystem(&faults);
    logger->setMaxSize(300);
    ASSERT_EQ(logger->open(), 0);
    fillTo(*logger, file, 300, "before");
    // The fault is armed only after the fill, so the fill and the opening banner go through.
    faults.fail(c.op, c.error, name, 1, 1);

    ::testing::internal::CaptureStderr();
    EXPECT_EQ(logger->log(4, "during"), c.error) << name;
    std::string expected = c.stderrText;
    // Drops the two-character placeholder and appends the backup path if it was "%b", else the
    // file path: "Error opening %f" becomes "Error opening " plus the file path.
    expected = expected.substr(0, expected.size() - 2) + (expected.back() == 'b' ? backup : file) + "\n";
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), expected) << name;
    // The next line returns 0 and lands in a file below the limit, so the rotation went through on
    // that line.
    EXPECT_EQ(logger->log(4, "after"), 0) << name;

    const std::string both = readFile(backup) + readFile(file);
    // The line logged while the fault was active is in neither file.
    EXPECT_THAT(both, Not(HasSubstr("during"))) << name;
    EXPECT_THAT(readFile(backup), HasSubstr("> before line 0.\n")) << name;
    EXPECT_THAT(lastLine(file), EndsWith("> after.")) << name;
    EXPECT_LT(fs::file_size(file), 300u) << name;
  }
}

TEST_F(LoggerTest, LinesAreWrittenWhenTheFileSystemHasNoLocks) {
  testsupport::FaultFileSystem faults;
  // Every lock call fails with ENOLCK, yet lines and the rotation at 400 bytes still happen; the
  // call count shows locking was tried.
  faults.fail(testsupport::FsOp::kLock, ENOLCK);
  auto logger = makeLogger("nolock.log", 6);
  logger->setFileSystem(&faults);
  logger->setMaxSize(400);
  ASSERT_EQ(logger->open(), 0);
  for (int i = 0; i < 30; ++i) ASSERT_EQ(logger->log(4, "line " + std::to_string(i)), 0);
  EXPECT_GT(faults.calls(testsupport::FsOp::kLock), 0);
  const std::string both = readFile(path("nolock.log.bak")) + readFile(path("nolock.log"));
  EXPECT_THAT(both, HasSubstr("> line 20.\n"));
  EXPECT_THAT(lastLine(path("nolock.log")), EndsWith("> line 29."));
}

// Two loggers on one file hold two open files, as two processes would: the one that did not
// rotate follows the name to the new file instead of writing on into the backup.
TEST_F(LoggerTest, AnotherWritersRotationIsFollowed) {
  const std::string file = path("shared.log");
  const std::string backup = file + ".bak";
  auto first = makeLogger("shared.log", 6);
  auto second = makeLogger("shared.log", 6);
  for (CLogger* logger : {first.get(), second.get()}) {
    logger->setMaxSize(500);
    ASSERT_EQ(logger->open(), 0);
  }
  fillTo(*first, file, 500, "first");
  // The first logger rotates; the second still holds the file that is now the backup.
  ASSERT_EQ(first->log(4, "first rotates"), 0);
  // Its next line goes to the new file, not on into the backup.
  ASSERT_EQ(second->log(4, "second follows"), 0);
  EXPECT_THAT(readFile(backup), Not(HasSubstr("second follows")));
  EXPECT_THAT(lastLine(file), EndsWith("> second follows."));
  // The second writer sees the first one's lines in the file's size: it rotates, not the first.
  fillTo(*second, file, 500, "second");
  ASSERT_EQ(second->log(4, "second rotates"), 0);
  ASSERT_EQ(first->log(4, "first follows"), 0);
  EXPECT_THAT(readFile(backup), HasSubstr("> first rotates.\n"));
  EXPECT_THAT(readFile(file), HasSubstr("> second rotates.\n"));
  EXPECT_THAT(lastLine(file), EndsWith("> first follows."));
  // The follower writes no opening banner of its own, so the file holds only the rotating logger's
  // one.
  EXPECT_EQ(countOf(readFile(file), "Log opened"), 1);
}

// Two real processes write one log as fast as they can. With one rotation nothing may be missing
// from the backup and the file together; with many, each writer's surviving lines must be one run
// without gaps (only whole older generations go). The file never passes the limit by more than
// one line.
TEST_F(LoggerTest, TwoProcessesWritingOneLogLoseNoLine) {
  struct Case {
    int linesPerWriter;
    std::int32_t maxSize;
    bool everyLineKept;
  } cases[] = {
      {1500, 64 * 1024, true},  // about 1.6 times the limit in all: one rotation
      {1500, 6 * 1024, false},  // many rotations
  };
  for (const Case& c : cases) {
    const std::string name = "two" + std::to_string(c.maxSize) + ".log";
    const std::string file = path(name);
    const std::string backup = file + ".bak";
    int go[2];
    // Each child blocks on reading one byte, and the parent's two-byte write releases both at
    // once.
    ASSERT_EQ(::pipe(go), 0);
    pid_t writers[2];
    for (int w = 0; w < 2; ++w) {
      writers[w] = ::fork();
      ASSERT_GE(writers[w], 0);
      // Each failure point exits with its own code and success with 0; _exit skips the exit
      // handlers and stream flushes the child copied from the parent.
      if (writers[w] == 0) {
        ::close(go[1]);
        char start;
        if (::read(go[0], &start, 1) != 1) ::_exit(3);
        // Each child uses the real clock, so its stamps have the same length as the sample stamp
        // used for the banner size below.
        CLogger logger(testsupport::systemEnv());
        logger.setFile(name, dir);
        logger.setLevel(4);
        logger.setMaxSize(c.maxSize);
        if (logger.open() != 0) ::_exit(2);
        for (int i = 0; i < c.linesPerWriter; ++i) {
          if (logger.log(4, "w" + std::to_string(w) + " line " + std::to_string(i)) != 0) ::_exit(1);
        }
        logger.close();
        ::_exit(0);
      }
    }
    ::close(go[0]);
    ASSERT_EQ(::write(go[1], "gg", 2), 2);  // both start together
    ::close(go[1]);
    for (pid_t writer : writers) {
      int status = 0;
      ASSERT_EQ(::waitpid(writer, &status, 0), writer);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << name;
    }

    ASSERT_TRUE(fs::exists(backup)) << name;
    // At most one line past the limit before the rotation's closing banner.
    const std::size_t closing = closingBanner("Renaming to " + backup + "\nContinuing with " + file,
                                              "2015-11-24 14:41:30").size();
    // The live file may pass the limit by one line, its newline and the room of two closing
    // banners; the backup by one line and one banner.
    EXPECT_LE(fs::file_size(file), c.maxSize + CLogger::kMaxLineLength + 1 + 2 * closing) << name;
    EXPECT_LE(fs::file_size(backup), c.maxSize + CLogger::kMaxLineLength + 1 + closing) << name;

    std::map<int, std::vector<int>> seen;  // writer -> line numbers in file order
    for (const std::string& line : splitLines(readFile(backup) + readFile(file))) {
      int w = 0;
      int i = 0;
      const std::size_t at = line.find("> w");
      // Only lines written by a child parse; banners and other lines are skipped.
      if (at != std::string::npos && std::sscanf(line.c_str() + at, "> w%d line %d.", &w, &i) == 2) {
        seen[w].push_back(i);
      }
    }
    // A writer that finished early may have nothing left after many rotations.
    ASSERT_FALSE(seen[0].empty() && seen[1].empty()) << name;
    for (int w = 0; w < 2; ++w) {
      const std::vector<int>& got = seen[w];
      if (c.everyLineKept) {
        // With a single rotation, every line of each writer must be in the backup or the file.
        ASSERT_EQ(got.size(), static_cast<std::size_t>(c.linesPerWriter)) << name;
      }
      if (got.empty()) continue;
      // Each writer's last line must survive, and the lines that remain must run without gaps.
      EXPECT_EQ(got.back(), c.linesPerWriter - 1) << name << " writer " << w;
      for (std::size_t k = 1; k < got.size(); ++k) {
        ASSERT_EQ(got[k], got[k - 1] + 1) << name << " writer " << w << " after line " << got[k - 1];
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Hex dumps

TEST(LoggerHexDump, LineLayout) {
  const std::string pad = "   ";
  struct Case {
    std::vector<unsigned char> bytes;
    std::size_t offset;
    std::string expected;
  } cases[] = {
      {{'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'},
       0x10,
       "   000010:  30 31 32 33 34 35 36 37-38 39 41 42 43 44 45 46" + pad + "0123456789ABCDEF"},
      {{0x00, 0x41, 0x7F, 0xFF}, 0, "   000000:  00 41 7F FF" + std::string(39, ' ') + ".A.." + std::string(12, ' ')},
      {{'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'}, 0xABCDEF,
       "   ABCDEF:  41 42 43 44 45 46 47 48" + std::string(27, ' ') + "ABCDEFGH" + std::string(8, ' ')},
      {{'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I'}, 0x20,
       "   000020:  41 42 43 44 45 46 47 48-49" + std::string(24, ' ') + "ABCDEFGHI" + std::string(7, ' ')},
      {{0x1F, ' ', '~', 0x80}, 0, "   000000:  1F 20 7E 80" + std::string(39, ' ') + ". ~." + std::string(12, ' ')},
  };
  for (const Case& c : cases) {
    const std::string line = formatHexDumpLine(c.bytes.data(), c.bytes.size(), c.offset);
    EXPECT_EQ(line, c.expected);
    EXPECT_EQ(line.size(), 78u);
  }
}

TEST_F(LoggerTest, StreamDumpStartsAtTheReadPositionAndRestoresIt) {
  auto logger = makeLogger("dump.log", 6);
  ASSERT_EQ(logger->open(), 0);
  // After two get() calls the read position is 2, so the dump starts at 'A'.
  std::stringstream stream("xxABCDEFGHIJKLMNOPQRST");  // 20 bytes after the read position
  stream.get();
  stream.get();
  // The dump covers only the 20 bytes after the read position, with offsets counted from 0, and
  // the position is put back to 2.
  ASSERT_EQ(logger->log(5, "Sent", &stream, 3), 0);
  EXPECT_EQ(stream.tellg(), 2);
  EXPECT_TRUE(stream.good());

  const std::vector<std::string> lines = splitLines(readFile(path("dump.log")));
  ASSERT_GE(lines.size(), 3u);
  const std::size_t n = lines.size();
  EXPECT_EQ(lines[n - 3], "2015-11-24 14:41:30> [3] Sent.");
  EXPECT_EQ(lines[n - 2], "   000000:  41 42 43 44 45 46 47 48-49 4A 4B 4C 4D 4E 4F 50   ABCDEFGHIJKLMNOP");
  EXPECT_EQ(lines[n - 1], "   000010:  51 52 53 54" + std::string(39, ' ') + "QRST" + std::string(12, ' '));

  // The byte form gives the same lines.
  const std::string bytes = "ABCDEFGHIJKLMNOPQRST";
  ASSERT_EQ(logger->log(5, "Sent", bytes.data(), bytes.size(), 3), 0);
  const std::vector<std::string> again = splitLines(readFile(path("dump.log")));
  ASSERT_EQ(again.size(), n + 3);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(again[n + i], lines[n - 3 + i]);
}

TEST_F(LoggerTest, LongDumpCrossesReadPiecesWithoutGaps) {
  auto logger = makeLogger("long.log", 6);
  ASSERT_EQ(logger->open(), 0);
  std::string content;
  // 2048 + 16 + 3 = 2067 bytes; i % 251 makes neighbouring lines differ, so a repeated or skipped
  // stretch would show.
  for (int i = 0; i < 2048 + 16 + 3; ++i) content += static_cast<char>(i % 251);
  std::stringstream stream(content);
  ASSERT_EQ(logger->log(5, "Received", &stream, 0), 0);

  std::vector<std::string> lines = splitLines(readFile(path("long.log")));
  // 2067 bytes at 16 per line need 130 lines, the last holding 3 bytes.
  const std::size_t dumpLines = (content.size() + 15) / 16;  // 130
  ASSERT_GE(lines.size(), dumpLines + 1);
  lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(dumpLines));
  for (std::size_t i = 0; i < dumpLines; ++i) {
    const std::size_t at = i * 16;
    const std::size_t count = std::min<std::size_t>(16, content.size() - at);
    EXPECT_EQ(lines[i], formatHexDumpLine(reinterpret_cast<const unsigned char*>(content.data()) + at,
                                          count, at))
        << "dump line " << i;
  }
  // The last line starts at 129 × 16 = 2064, which is 0x810.
  EXPECT_THAT(lines.back(), StartsWith("   000810:  "));
}

TEST_F(LoggerTest, FailedOrExhaustedStreamsDump) {
  auto logger = makeLogger("state.log", 6);
  ASSERT_EQ(logger->open(), 0);
  std::stringstream failed("ABCD");
  failed.setstate(std::ios::failbit);
  // A stream already failed yields only the text line, no dump.
  ASSERT_EQ(logger->log(5, "failed", &failed, 0), 0);
  EXPECT_EQ(lastLine(path("state.log")), "2015-11-24 14:41:30> failed.");

  // A stream read to its end has nothing left to dump but stays usable.
  std::stringstream exhausted("ABCD");
  std::string all;
  exhausted >> all;
  ASSERT_TRUE(exhausted.eof());
  ASSERT_EQ(logger->log(5, "exhausted", &exhausted, 0), 0);
  EXPECT_EQ(lastLine(path("state.log")), "2015-11-24 14:41:30> exhausted.");
  // seekg works and 'A' is read back, so the logger left the exhausted stream without a failed
  // state.
  exhausted.seekg(0);
  EXPECT_EQ(exhausted.get(), 'A');
}

}  // namespace
