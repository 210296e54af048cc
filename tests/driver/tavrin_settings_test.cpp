// The application's version banner, and the settings the driver reads once from a configuration
// file: the root directory, the log's directory, the destinations in section order, the stop time-out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/config_file.h"
#include "driver/settings.h"
#include "driver/tavrin.h"
#include "support/fake_env.h"
#include "support/process_runner.h"

namespace {

using testsupport::TempDir;
using testsupport::writeFile;

// The date "Nov  4 2015" has the padded single-digit day that the standard __DATE__ form uses. The
// banner must collapse it to one space and contain no double space anywhere, while a two-digit day
// passes through unchanged.
TEST(BannerTest, SingleDigitDayKeepsOneSpace) {
  const std::string banner = formatVersionBanner("Nov  4 2015", "10:11:12");
  EXPECT_EQ(0u, banner.find("TAVRIN - Korvid for Web Services\nVersion 1.0.5.1 built Nov 4 2015 10:11:12\n"))
      << banner;
  EXPECT_EQ(std::string::npos, banner.find("  "));
  EXPECT_NE(std::string::npos, formatVersionBanner("Nov 24 2015", "10:11:12").find("built Nov 24 2015 "));
}

// Every call rewrites the same t.ini in `dir`, so the loops reuse one directory and each row
// replaces the previous file.
driver::Settings settingsOf(const TempDir& dir, const std::string& ini, const char* program) {
  writeFile(dir.file("t.ini"), ini);
  CConfigFile file(dir.file("t.ini"));
  EXPECT_EQ(0, file.read(testsupport::systemEnv()));
  return driver::readSettings(file, program);
}

// An absent RootDir, or ".", resolves to the program's directory; a program without a directory
// gives "."; a relative RootDir is kept as written. Empty InputFilename and OutputFilename fall
// back to "input" and "output". "[Other]" is not a destination, while "destination  B " and
// "Destination1" are.
TEST(TavrinSettingsTest, RootDirectoryLogDirAndDestinations) {
  TempDir dir;
  const struct {
    const char* rootDir;  // null: key absent
    const char* program;
    std::string expectedRoot;
  } cases[] = {
      {nullptr, "/opt/drv/prog", "/opt/drv"},
      {".", "/opt/drv/prog", "/opt/drv"},
      {nullptr, "prog", "."},
      {"relative/root", "/opt/drv/prog", "relative/root"},
  };
  for (const auto& c : cases) {
    std::string ini =
        "[Main]\nInputFilename=\nOutputFilename=\n"
        "[Destination A]\nMaxRetries=2\n[destination  B ]\nx=1\n[Destination1]\ny=1\n[Other]\nz=1\n";
    // The RootDir is added in a second [Main] section at the end of the file, so a repeated
    // section still supplies its keys.
    if (c.rootDir) ini += std::string("[Main]\nRootDir=") + c.rootDir + "\n";
    const driver::Settings settings = settingsOf(dir, ini, c.program);
    EXPECT_EQ(c.expectedRoot, settings.main.rootDirectory);
    EXPECT_EQ(c.expectedRoot, settings.log.directory) << "the log goes to the root without LogDir";
    EXPECT_EQ("input", settings.main.inputFilename);
    EXPECT_EQ("output", settings.main.outputFilename);
    // Descending order of section names: "destination1" > "destination a" > "destination  b".
    std::vector<std::string> names;
    for (const driver::DestinationSettings& destination : settings.destinations) names.push_back(destination.name);
    EXPECT_EQ((std::vector<std::string>{"1", "A", "B"}), names);
    // Index 1 is destination A after sorting, and its MaxRetries=2 becomes the retry limit.
    EXPECT_EQ(2, settings.destinations[1].retryLimit);
    EXPECT_EQ(4, settings.log.level);
    EXPECT_EQ("tavrin.log", settings.log.file);
    EXPECT_EQ("TAVRIN version 1.0.5.1", settings.log.applicationName);
    EXPECT_EQ(512000, settings.log.maxSize);
  }
}

// The log's directory and name, and the service's names and stop time-out, as the file gives them.
TEST(TavrinSettingsTest, LogServiceAndStopTimeout) {
  // LogDirectory wins over LogDir, and both win over the root. A global LogDir is also used.
  // ApplicationName and global Version form "Relay version 2". In the last row 4 × (5 + 100) + 30
  // = 450: four attempts for MaxRetries=3, each taking ConnectTimeout plus the largest destination
  // ReadWriteTimeout, which is D1's 100 rather than Main's 10 that D2 inherits.
  TempDir dir;
  const struct {
    const char* ini;
    const char* logDirectory;
    const char* applicationName;
    long stopTimeoutSeconds;
  } cases[] = {
      // The defaults' claim: 2 attempts of 20 + 60 s, and 30 s for what follows a claim.
      {"[Main]\nRootDir=/r\n", "/r", "TAVRIN version 1.0.5.1", 190},
      {"[Main]\nRootDir=/r\nLogDir=/l\n", "/l", "TAVRIN version 1.0.5.1", 190},
      {"[Main]\nRootDir=/r\nLogDir=/l\nLogDirectory=/d\n", "/d", "TAVRIN version 1.0.5.1", 190},
      {"[global]\nLogDir=/g\nVersion=2\n[Main]\nRootDir=/r\nApplicationName=Relay\n", "/g", "Relay version 2", 190},
      {"[Main]\nRootDir=/r\nMaxRetries=3\nConnectTimeout=5\nReadWriteTimeout=10\n[Destination D1]\n"
       "ReadWriteTimeout=100\n[Destination D2]\n",
       "/r", "TAVRIN version 1.0.5.1", 4 * (5 + 100) + 30},
  };
  for (const auto& c : cases) {
    const driver::Settings settings = settingsOf(dir, c.ini, "/opt/tavrin/tavrin");
    EXPECT_EQ(c.logDirectory, settings.log.directory) << c.ini;
    EXPECT_EQ(c.applicationName, settings.log.applicationName) << c.ini;
    EXPECT_EQ(c.stopTimeoutSeconds, settings.stopTimeoutSeconds) << c.ini;
  }
}

// Both drivers are built from default Settings. The second must report the same nonzero identifier
// as the first, so the value is held across instances rather than per driver.
TEST(TavrinSettingsTest, LibraryStateIsSharedByDrivers) {
  testsupport::FakeEnv env;
  const driver::Settings settings;
  CTavrin first(env, settings, nullptr, [](unsigned long) {});
  EXPECT_NE(0, first.nextCrlPublishNid());
  CTavrin second(env, settings, nullptr, [](unsigned long) {});  // the identifier is registered already
  EXPECT_EQ(first.nextCrlPublishNid(), second.nextCrlPublishNid());
}

}  // namespace
