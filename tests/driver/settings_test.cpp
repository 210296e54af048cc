// Settings read once: time-out precedence between a destination, what it inherits and Main, and
// the values that cannot work.
#include <gtest/gtest.h>

#include <fstream>

#include "config/config_file.h"
#include "driver/settings.h"
#include "support/process_runner.h"

namespace {

CConfigFile configOf(const std::string& text) {
  testsupport::TempDir dir;
  const std::string path = dir.path() + "/tavrin.ini";
  std::ofstream(path) << text;
  CConfigFile config;
  config.setValue("global", "ReadWriteTimeout", 60);
  config.setValue("global", "ConnectTimeout", 20);
  config.setValue("Main", "SleepSeconds", 1);
  config.setValue("Main", "PauseAfterTransaction", 500);
  config.setPath(path);
  EXPECT_EQ(0, config.read());
  return config;
}

TEST(DriverSettings, TimeoutPrecedence) {
  const struct {
    const char* what;
    const char* file;
    int readWrite;
    int connect;
    std::size_t warnings;
  } cases[] = {
      {"built-in defaults", "[Destination D]\n", 60, 20, 0},
      {"Main's values", "[Main]\nReadWriteTimeout=3\nConnectTimeout=4\n[Destination D]\n", 3, 4, 0},
      {"the destination's own", "[Main]\nReadWriteTimeout=3\n[Destination D]\nReadWriteTimeout=7\nConnectTimeout=8\n", 7,
       8, 0},
      {"an inherited section's", "[Main]\nReadWriteTimeout=3\n[Common]\nReadWriteTimeout=9\n[Destination D]\nInheritSection=Common\n",
       9, 20, 0},
      {"the global section is no override", "[global]\nReadWriteTimeout=11\n[Main]\nReadWriteTimeout=3\n[Destination D]\n", 3,
       20, 0},
      {"destination zero uses Main", "[Main]\nReadWriteTimeout=3\n[Destination D]\nReadWriteTimeout=0\n", 3, 20, 1},
      {"Main below one uses the default", "[Main]\nReadWriteTimeout=-5\nConnectTimeout=abc\n[Destination D]\n", 60, 20, 2},
  };
  for (const auto& c : cases) {
    const CConfigFile config = configOf(c.file);
    std::vector<std::string> warnings;
    const driver::MainSettings main = driver::readMainSettings(config, "/opt/tavrin/tavrin", &warnings);
    const driver::DestinationSettings destination = driver::readDestinationSettings(config, "D", main, &warnings);
    EXPECT_EQ(c.readWrite, destination.readWriteTimeout) << c.what;
    EXPECT_EQ(c.connect, destination.connectTimeout) << c.what;
    EXPECT_EQ(c.warnings, warnings.size()) << c.what << ": " << ::testing::PrintToString(warnings);
  }
}

TEST(DriverSettings, LoopValuesThatCannotWorkAreReplaced) {
  const struct {
    const char* file;
    int sleepSeconds;
    int pauseMs;
    std::size_t warnings;
  } cases[] = {
      {"[Main]\n", 1, 500, 0},
      {"[Main]\nSleepSeconds=5\nPauseAfterTransaction=0\n", 5, 0, 0},
      {"[Main]\nSleepSeconds=0\n", 1, 500, 1},
      {"[Main]\nSleepSeconds=-3\nPauseAfterTransaction=-1\n", 1, 500, 2},
      {"[Main]\nSleepSeconds=abc\nPauseAfterTransaction=abc\n", 1, 500, 2},
  };
  for (const auto& c : cases) {
    const CConfigFile config = configOf(c.file);
    std::vector<std::string> warnings;
    const driver::MainSettings main = driver::readMainSettings(config, "tavrin", &warnings);
    EXPECT_EQ(c.sleepSeconds, main.sleepSeconds) << c.file;
    EXPECT_EQ(c.pauseMs, main.pauseAfterTransactionMs) << c.file;
    EXPECT_EQ(c.warnings, warnings.size()) << c.file;
    EXPECT_EQ(".", main.rootDirectory) << "a program started without a directory";
  }
}

TEST(DriverSettings, RequireRevocationCheckFallsBackToGlobal) {
  const struct {
    const char* file;
    bool required;
  } cases[] = {
      {"[Destination D]\n", false},
      {"[Destination D]\nRequireRevocationCheck=1\n", true},
      {"[Destination D]\nRequireRevocationCheck=0\n", false},
      {"[global]\nRequireRevocationCheck=1\n[Destination D]\n", true},
      {"[global]\nRequireRevocationCheck=1\n[Destination D]\nRequireRevocationCheck=0\n", false},
      {"[Common]\nRequireRevocationCheck=1\n[Destination D]\nInheritSection=Common\n", true},
      {"[Main]\nRequireRevocationCheck=1\n[Destination D]\n", false},  // Main is no fallback
  };
  for (const auto& c : cases) {
    const CConfigFile config = configOf(c.file);
    std::vector<std::string> warnings;
    const driver::MainSettings main = driver::readMainSettings(config, "tavrin", &warnings);
    EXPECT_EQ(c.required, driver::readDestinationSettings(config, "D", main, &warnings).requireRevocationCheck) << c.file;
  }
}

}  // namespace
