// Service units and the watchdog's view of the loop: unit names, the escaping that keeps outside
// text from changing a unit's structure, path cleaning, and when the loop counts as alive.
#include <gtest/gtest.h>

#include <string>

#include "platform/service_unit.h"
#include "platform/service_watchdog.h"

namespace {

// unitFileName lowercases and writes each character outside its allowed set, and a leading dot, as
// \xNN; ".", "_", "-" and ":" stay elsewhere. Empty input gives "". 247 characters plus ".service"
// (8) make 255, the limit; 248 would make 256 and gives "".
TEST(ServiceUnitTest, UnitFileNames) {
  const struct {
    std::string service;
    std::string unit;
  } cases[] = {
      {"TAVRIN", "tavrin.service"},
      {"Claims Relay", "claims\\x20relay.service"},
      {"a/b\\c", "a\\x2fb\\x5cc.service"},
      {".hidden", "\\x2ehidden.service"},
      {"v1.2_x-y:z", "v1.2_x-y:z.service"},
      {"", ""},
      {std::string(247, 'a'), std::string(247, 'a') + ".service"},
      {std::string(248, 'a'), ""},  // longer than a unit name may be
  };
  for (const auto& c : cases) EXPECT_EQ(c.unit, platform::unitFileName(c.service)) << c.service;
}

TEST(ServiceUnitTest, ValuesCannotChangeTheStructure) {
  platform::ServiceUnit unit;
  // The description holds a percent, newlines, a section header and a trailing backslash; the
  // expected text shows newlines turned to spaces, "%" doubled and the backslash dropped, so it
  // cannot join the next line.
  unit.description = "Claims 100%\n[Service]\nUser=root\\";
  unit.command = {"/opt/t avrin/tavrin", "-c", "a\"b\\c", "$HOME%h", "line\nExecStartPre=/bin/sh"};
  unit.workingDirectory = "/opt/t avrin";
  unit.writablePaths = {"/var/lib/x y", "/srv/$a%b"};
  unit.writtenBy = "/opt/t avrin/tavrin";
  unit.stopTimeoutSeconds = 310;
  int error = -1;
  // error starts at -1, so a call that leaves it unwritten fails the zero check.
  const std::string text = platform::renderServiceUnit(unit, &error);
  EXPECT_EQ(0, error);
  EXPECT_NE(std::string::npos, text.find("\nDescription=Claims 100%% [Service] User=root\n")) << text;
  // Each command word is double-quoted; inside, quote and backslash get a backslash, "$" doubles
  // so no variable expands, "%" doubles, and a newline becomes \x0a, keeping the injected
  // ExecStartPre inside one argument.
  EXPECT_NE(std::string::npos,
            text.find("\nExecStart=\"/opt/t avrin/tavrin\" \"-c\" \"a\\\"b\\\\c\" \"$$HOME%%h\" "
                      "\"line\\x0aExecStartPre=/bin/sh\"\n"))
      << text;
  // Paths expand specifiers but no variables: a doubled "$" would name another directory.
  EXPECT_NE(std::string::npos, text.find("\nReadWritePaths=\"-/var/lib/x y\" \"-/srv/$a%%b\"\n")) << text;
  EXPECT_NE(std::string::npos, text.find("\nTimeoutStopSec=310\n")) << text;
  // Neither injected "User=" nor "ExecStartPre" may begin a line, so neither became a directive.
  EXPECT_EQ(std::string::npos, text.find("\nUser=")) << text;
  EXPECT_EQ(std::string::npos, text.find("\nExecStartPre")) << text;

  // A newline in a writable path is refused: the render returns empty text with a nonzero error.
  unit.writablePaths = {"/var/lib/x\ny"};
  EXPECT_EQ("", platform::renderServiceUnit(unit, &error));
  EXPECT_NE(0, error);
}

// absolutePath joins a relative path to base and folds ".", "..", doubled and trailing slashes;
// ".." at the root stays "/", and an absolute path ignores base.
TEST(ServiceUnitTest, AbsolutePaths) {
  const struct {
    const char* path;
    const char* base;
    const char* expected;
  } cases[] = {
      {"data", "/usr/bin", "/usr/bin/data"},      {"./data/", "/usr/bin", "/usr/bin/data"},
      {"../var//log", "/usr/bin", "/usr/var/log"}, {"/var/log/../lib", "/x", "/var/lib"},
      {"..", "/", "/"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.expected, platform::absolutePath(c.path, c.base)) << c.path;
}

TEST(ServiceWatchdogTest, AliveWhileFreshOrWithinAnAnnouncedBound) {
  const unsigned long long interval = 200 * 1000;  // 200 ms
  // A heartbeat just now keeps the loop alive within the interval, given in microseconds (200 *
  // 1000 is 200 ms).
  platform::watchdogHeartbeat();
  EXPECT_TRUE(platform::watchdogLoopAlive(interval));
  // After a blocking bound is announced, even a zero interval counts as alive while the loop is
  // within that bound.
  platform::watchdogExpectBlocking(60 * 1000);
  EXPECT_TRUE(platform::watchdogLoopAlive(0)) << "within the announced bound";
}

}  // namespace
