// The driver's settings, read once from the configuration into typed values: section Main, and one
// set per destination (its section, the sections it inherits, then the global section).
#pragma once

#include <string>
#include <vector>

class CConfigFile;

namespace driver {

constexpr int kDefaultReadWriteTimeout = 60;  // seconds
constexpr int kDefaultConnectTimeout = 20;    // seconds
constexpr int kDefaultPauseAfterTransactionMs = 500;
constexpr int kMinimumSleepSeconds = 1;
constexpr int kDefaultJournalDays = 400;

struct MainSettings {
  std::string rootDirectory;
  std::string inputFilename;
  std::string outputFilename;
  std::string payloadType;
  int sleepSeconds = kMinimumSleepSeconds;
  int pauseAfterTransactionMs = kDefaultPauseAfterTransactionMs;
  int readWriteTimeout = kDefaultReadWriteTimeout;
  int connectTimeout = kDefaultConnectTimeout;
  int maxRetries = 1;
  bool detectParseErrors = false;
  bool dumpMsgBuffers = false;
  int crlRefreshDelay = 86400;
  std::string metricsFile;  // empty: no metrics file
  std::string proxyServer;
  int proxyPort = 0;
  std::string proxyUserId;
  std::string proxyPassword;
  // The transaction journal: its path (JournalFile against the root directory; empty: no journal),
  // whether it keeps message bodies, and how many days of claims it keeps (0: all).
  std::string journalFile;
  bool journalMessages = false;
  int journalDays = kDefaultJournalDays;
};

struct DestinationSettings {
  std::string name;
  std::string section;  // "Destination " + name
  std::string payloadType;
  bool isCDAnet = true;
  int retryLimit = 1;     // attempts are retryLimit + 1
  bool hasPrefix = false;  // a "Prefix" entry exists, even empty
  std::string prefix;
  std::string endpoint;
  std::string action;
  int readWriteTimeout = kDefaultReadWriteTimeout;
  int connectTimeout = kDefaultConnectTimeout;
  bool wsAddressing = true;
  bool wsSecurity = false;
  std::string fromAddress;
  std::string replyToAddress;
  std::string faultToAddress;
  std::string providerOidPrefix;  // ends in "." when not empty
  std::string officeOidPrefix;
  // Attributes (OID form) that a certificate signing the insurer's answers must carry, besides the
  // encryption certificate itself; empty: only that certificate signs.
  std::string responseSignerSubject;
  bool requireRevocationCheck = false;  // no revocation list in force refuses the attempt
};

// Reads section Main. `programPath` (argv[0], may be null) gives the root directory when RootDir is
// empty or ".". Values that cannot work (a time-out or pause below zero, a SleepSeconds below one)
// are replaced by their defaults, each with a line appended to `warnings`.
MainSettings readMainSettings(const CConfigFile& config, const char* programPath, std::vector<std::string>* warnings);

// Reads a destination's keys; its own time-outs (in its section or a section it inherits) override
// Main's, a value of 0 or below counts as absent.
DestinationSettings readDestinationSettings(const CConfigFile& config, const std::string& name,
                                            const MainSettings& main, std::vector<std::string>* warnings);

// The longest a claim of these destinations can take once it is sent: every attempt (the retry
// limit + 1) may spend its connect time-out and its read-write time-out twice (sending, then
// waiting for the answer). 0 without destinations.
long longestClaimSeconds(const std::vector<DestinationSettings>& destinations);

// The value of `key` in `section` or the sections it inherits, without the global fallback;
// false when none of them has the key.
bool findOwnValue(const CConfigFile& config, const std::string& section, const std::string& key, std::string* value);

}  // namespace driver
