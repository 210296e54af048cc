// Settings read once: time-out precedence between a destination, what it inherits and Main, and
// the values that cannot work.
#include <gtest/gtest.h>

#include <fstream>

#include "config/config_file.h"
#include "config/config_view.h"
#include "driver/settings.h"
#include "support/fake_env.h"
#include "support/process_runner.h"

namespace {

// Writes `text` to tavrin.ini in a fresh temporary directory, then seeds the values the tables
// below treat as built-in: global ReadWriteTimeout 60 and ConnectTimeout 20, Main SleepSeconds 1
// and PauseAfterTransaction 500. Because these are seeded before read, a key in `text` replaces a
// seeded value and an absent key leaves it. EXPECT rather than ASSERT is used because gtest's
// ASSERT macros only work in functions returning void.
CConfigFile configOf(const std::string& text) {
  testsupport::TempDir dir;
  const std::string path = dir.path() + "/tavrin.ini";
  // The file has to exist before read runs, so it is written before setPath and read.
  std::ofstream(path) << text;
  CConfigFile config;
  config.setValue("global", "ReadWriteTimeout", 60);
  config.setValue("global", "ConnectTimeout", 20);
  config.setValue("Main", "SleepSeconds", 1);
  config.setValue("Main", "PauseAfterTransaction", 500);
  config.setPath(path);
  EXPECT_EQ(0, config.read(testsupport::systemEnv()));
  return config;
}

// The expected order is the destination's own value, then a section named by InheritSection, then
// Main, then the built-in value. In the inherited row ConnectTimeout stays 20 because neither
// Common nor Main sets it. The global row shows that a global value does not win over Main's 3.
TEST(DriverSettings, TimeoutPrecedence) {
  const struct {
    const char* what;
    const char* file;
    int readWrite;
    int connect;
    // Warnings from both reads are counted together, because both calls push into the same vector.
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
    // The program is given with a directory here, so the root directory is derived from it rather
    // than falling back to ".".
    const driver::MainSettings main = driver::readMainSettings(config, "/opt/tavrin/tavrin", &warnings);
    // Main's settings are passed in because they are the fallback for a destination time-out that
    // is missing or 0. For example, ReadWriteTimeout=0 gives Main's 3 plus one warning.
    const driver::DestinationSettings destination = driver::readDestinationSettings(config, "D", main, &warnings);
    EXPECT_EQ(c.readWrite, destination.readWriteTimeout) << c.what;
    EXPECT_EQ(c.connect, destination.connectTimeout) << c.what;
    EXPECT_EQ(c.warnings, warnings.size()) << c.what << ": " << ::testing::PrintToString(warnings);
  }
}

// SleepSeconds below 1, or not a number, becomes 1 with one warning. PauseAfterTransaction accepts
// 0 but replaces -1 or "abc" with 500, also with one warning. So the row with both values bad
// expects exactly 2 warnings.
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
    // The program name "tavrin" has no directory part, so every row expects the root "." whatever
    // the file sets.
    EXPECT_EQ(".", main.rootDirectory) << "a program started without a directory";
  }
}

// The destination's own value comes first, then an inherited section, then global; an absent key
// means false. An explicit 0 in the destination beats a global 1, which shows a set value is never
// merged with the fallback.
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

// The journal's keys: its file against the root directory, its switches, and days that cannot work.
TEST(DriverSettings, JournalKeys) {
  // A relative JournalFile is joined to RootDir, so "journal.db" becomes "/srv/claims/journal.db",
  // while an absolute path is kept. An empty value behaves like an absent key and means no
  // journal. JournalDays accepts 0, but -1 or "many" falls back to 400 with one warning.
  const struct {
    const char* file;
    const char* journalFile;
    bool messages;
    int days;
    std::size_t warnings;
  } cases[] = {
      {"[Main]\nRootDir=/srv/claims\n", "", false, 400, 0},  // no key: no journal
      {"[Main]\nRootDir=/srv/claims\nJournalFile=journal.db\n", "/srv/claims/journal.db", false, 400, 0},
      {"[Main]\nRootDir=/srv/claims\nJournalFile=/var/lib/j.db\nJournalMessages=1\nJournalDays=0\n",
       "/var/lib/j.db", true, 0, 0},
      {"[Main]\nRootDir=/srv/claims\nJournalFile=\nJournalDays=30\n", "", false, 30, 0},
      {"[Main]\nRootDir=/srv/claims\nJournalDays=-1\n", "", false, 400, 1},
      {"[Main]\nRootDir=/srv/claims\nJournalDays=many\n", "", false, 400, 1},
  };
  for (const auto& c : cases) {
    const CConfigFile config = configOf(c.file);
    std::vector<std::string> warnings;
    const driver::MainSettings main = driver::readMainSettings(config, "tavrin", &warnings);
    EXPECT_EQ(c.journalFile, main.journalFile) << c.file;
    EXPECT_EQ(c.messages, main.journalMessages) << c.file;
    EXPECT_EQ(c.days, main.journalDays) << c.file;
    EXPECT_EQ(c.warnings, warnings.size()) << c.file << ::testing::PrintToString(warnings);
  }
}

}  // namespace

// TLS, store and revocation settings: file names against the destination's directory, switches
// that only an exact 0 turns off, authority names that only the destination itself (or a section it
// inherits) sets, revocation list addresses of the destination's own section before Main's.
TEST(DriverSettings, TlsKeys) {
  // A relative CACertificateFile is resolved under RootDir plus the destination's name ("ca.pem"
  // becomes "/srv/D/ca.pem"). sslVerify and sslVerifyHost turn off only for an exact 0, so "no"
  // leaves verify on. A CrlDistributionPoint set empty in the destination overrides Main's address
  // with "".
  const struct {
    const char* file;
    const char* caFile;
    const char* certificateFile;
    bool verify;
    bool verifyHost;
    const char* caName;  // nullptr: unset
    const char* crlPoint;
  } cases[] = {
      {"[Main]\nRootDir=/srv\n[Destination D]\n", "", "", true, true, nullptr, nullptr},
      {"[Main]\nRootDir=/srv\n[Destination D]\nCACertificateFile=ca.pem\nCertificateFile=/etc/t/c.pem\nsslVerify=0\n",
       "/srv/D/ca.pem", "/etc/t/c.pem", false, true, nullptr, nullptr},
      {"[Main]\nRootDir=/srv\n[Destination D]\nsslVerify=no\nsslVerifyHost=0\n", "", "", true, false, nullptr, nullptr},
      // A global authority name is not the destination's own; an inherited one is.
      {"[global]\nCaCertificateName=Elsewhere\n[Main]\nRootDir=/srv\n[Destination D]\n", "", "", true, true, nullptr,
       nullptr},
      {"[Main]\nRootDir=/srv\n[Base]\nCaCertificateName=Own\n[Destination D]\nInheritSection=Base\n", "", "", true,
       true, "Own", nullptr},
      {"[Main]\nRootDir=/srv\n[Destination D]\nCaCertificateName=\n", "", "", true, true, "", nullptr},
      {"[Main]\nRootDir=/srv\nCrlDistributionPoint=http://m/a.crl\n[Destination D]\n", "", "", true, true, nullptr,
       "http://m/a.crl"},
      {"[Main]\nRootDir=/srv\nCrlDistributionPoint=http://m/a.crl\n[Destination D]\nCrlDistributionPoint=\n", "", "",
       true, true, nullptr, ""},
  };
  for (const auto& c : cases) {
    const CConfigFile config = configOf(c.file);
    std::vector<std::string> warnings;
    const driver::MainSettings main = driver::readMainSettings(config, "tavrin", &warnings);
    const driver::TlsSettings tls = driver::readDestinationSettings(config, "D", main, &warnings).tls;
    EXPECT_EQ(c.caFile, tls.caFile) << c.file;
    EXPECT_EQ(c.certificateFile, tls.certificateFile) << c.file;
    EXPECT_EQ(c.verify, tls.verify) << c.file;
    EXPECT_EQ(c.verifyHost, tls.verifyHost) << c.file;
    // Checking has_value separately from value_or("-") tells an unset name apart from one set to
    // the empty string, as in the CaCertificateName= row.
    EXPECT_EQ(c.caName != nullptr, tls.caCertificateName.has_value()) << c.file;
    EXPECT_EQ(c.caName != nullptr ? c.caName : "-", tls.caCertificateName.value_or("-")) << c.file;
    EXPECT_EQ(c.crlPoint != nullptr, tls.crlDistributionPoint.has_value()) << c.file;
    EXPECT_EQ(c.crlPoint != nullptr ? c.crlPoint : "-", tls.crlDistributionPoint.value_or("-")) << c.file;
  }
}

// RequireSignedBinding: off unless set; anything but 0 switches it on (more checking, never less),
// with a warning for a value other than 0 or 1 and for a destination that could never satisfy it.
TEST(DriverSettings, RequireSignedBinding) {
  // A global RequireSignedBinding=1 counts for the destination. The WS-Security row shows that an
  // absent WS-Security key reads as 0 once settingsView supplies the defaults.
  const struct {
    const char* file;
    bool required;
    std::vector<std::string> warningStarts;
  } cases[] = {
      {"[Destination D]\nWS-Security=1\n", false, {}},
      {"[Destination D]\nWS-Security=1\nRequireSignedBinding=1\n", true, {}},
      {"[Destination D]\nWS-Security=1\nRequireSignedBinding=0\n", false, {}},
      {"[global]\nRequireSignedBinding=1\n[Destination D]\nWS-Security=1\n", true, {}},
      {"[Destination D]\nWS-Security=1\nRequireSignedBinding=yes\n", true,
       {"RequireSignedBinding \"yes\" of destination D is not 0 or 1; it is taken as 1"}},
      {"[Destination D]\nRequireSignedBinding=1\n", true,
       {"Destination D has RequireSignedBinding=1 but WS-Security=0: no answer is verified, so every answer is refused"}},
      {"[Destination D]\nWS-Security=1\nWS-Addressing=0\nRequireSignedBinding=1\n", true,
       {"Destination D has RequireSignedBinding=1 but WS-Addressing=0: no request carries a MessageID"}},
  };
  for (const auto& c : cases) {
    // The defaults first, the file's values over them, as at start.
    testsupport::TempDir dir;
    std::ofstream(dir.path() + "/tavrin.ini") << c.file;
    CConfigFile file;
    file.setPath(dir.path() + "/tavrin.ini");
    ASSERT_EQ(0, file.read(testsupport::systemEnv()));
    // Unlike configOf, nothing is seeded here; settingsView lays the defaults under the file's
    // values.
    const CConfigView config = driver::settingsView(file);
    std::vector<std::string> warnings;
    const driver::MainSettings main = driver::readMainSettings(config, "tavrin", &warnings);
    // Main's warnings are dropped so that only warnings from reading the destination are checked.
    warnings.clear();
    const driver::DestinationSettings destination = driver::readDestinationSettings(config, "D", main, &warnings);
    EXPECT_EQ(c.required, destination.security.requireSignedBinding) << c.file;
    std::vector<std::string> relevant;
    // Only warnings that mention RequireSignedBinding are compared, so warnings about other keys
    // do not change the counts.
    for (const std::string& warning : warnings) {
      if (warning.find("RequireSignedBinding") != std::string::npos) relevant.push_back(warning);
    }
    ASSERT_EQ(c.warningStarts.size(), relevant.size()) << c.file;
    // A find result of 0 means the warning begins with the expected text; anything after that text
    // is not checked.
    for (std::size_t i = 0; i < relevant.size(); ++i) EXPECT_EQ(0u, relevant[i].find(c.warningStarts[i])) << relevant[i];
  }
}
