// The application's version banner, and the settings and identity a CTavrin has once initialized
// from a configuration file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/tavrin.h"
#include "platform/stop_signal.h"
#include "support/fake_env.h"
#include "support/process_runner.h"

namespace {

using testsupport::TempDir;
using testsupport::writeFile;

TEST(BannerTest, SingleDigitDayKeepsOneSpace) {
  const std::string banner = formatVersionBanner("Nov  4 2015", "10:11:12");
  EXPECT_EQ(0u, banner.find("TAVRIN - Korvid for Web Services\nVersion 1.0.5.1 built Nov 4 2015 10:11:12\n"))
      << banner;
  EXPECT_EQ(std::string::npos, banner.find("  "));
  EXPECT_NE(std::string::npos, formatVersionBanner("Nov 24 2015", "10:11:12").find("built Nov 24 2015 "));
}

TEST(TavrinSettingsTest, RootDirectoryLogDirAndDestinations) {
  platform::setStopSignal(0);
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
    if (c.rootDir) ini += std::string("[Main]\nRootDir=") + c.rootDir + "\n";
    writeFile(dir.file("t.ini"), ini);
    CTavrin tavrin(testsupport::systemEnv());
    std::string program = c.program, dashC = "-c", path = dir.file("t.ini");
    char* argv[] = {&program[0], &dashC[0], &path[0], nullptr};
    ASSERT_TRUE(tavrin.initialize(3, argv)) << tavrin.getError();
    EXPECT_EQ(c.expectedRoot, tavrin.rootDirectory());
    EXPECT_EQ(c.expectedRoot, tavrin.config().getString("Main", "LogDir"));
    EXPECT_EQ("input", tavrin.inputFilename());
    EXPECT_EQ("output", tavrin.outputFilename());
    // Descending order of section names: "destination1" > "destination a" > "destination  b".
    EXPECT_EQ((std::vector<std::string>{"1", "A", "B"}), tavrin.destinations());
    EXPECT_EQ(4, tavrin.config().getInt("Main", "LogLevel"));
  }
}

TEST(TavrinSettingsTest, IdentityAndLibraryState) {
  CTavrin first(testsupport::systemEnv());
  EXPECT_EQ("TAVRIN", first.serviceName());
  EXPECT_EQ("Korvid for Web Services", first.description());
  EXPECT_EQ("", first.displayName());
  EXPECT_EQ(5u, first.controlsAccepted());
  EXPECT_NE(0, first.nextCrlPublishNid());
  CTavrin second(testsupport::systemEnv());  // a second object finds the identifier registered already
  EXPECT_EQ(first.nextCrlPublishNid(), second.nextCrlPublishNid());
}

}  // namespace
