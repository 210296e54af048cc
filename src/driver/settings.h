// The driver's settings, read once from the configuration into typed values: section Main, and one
// set per destination (its section, the sections it inherits, then the global section).
#pragma once

#include <optional>
#include <string>
#include <vector>

class CConfigFile;
class CConfigView;

namespace driver {

constexpr int kDefaultReadWriteTimeout = 60;  // seconds
constexpr int kDefaultConnectTimeout = 20;    // seconds
constexpr int kDefaultPauseAfterTransactionMs = 500;
constexpr int kMinimumSleepSeconds = 1;
constexpr int kDefaultJournalDays = 400;
constexpr char kDefaultCertificateStore[] = "certs";  // under RootDir
constexpr int kDefaultMaxRetries = 1;
constexpr int kDefaultCrlRefreshDelaySeconds = 86400;
constexpr char kDefaultInputFilename[] = "input";
constexpr char kDefaultOutputFilename[] = "output";
constexpr char kDefaultPayloadType[] = "CDAnet";
constexpr char kDefaultJournalFile[] = "journal.db";  // under RootDir
constexpr char kDefaultProviderOidPrefix[] = "2.16.840.1.113883.3.20.1.";
constexpr char kDefaultOfficeOidPrefix[] = "2.16.840.1.113883.3.20.2.";
// The store's authorities a claim trusts when no CACertificateFile is named: the root, and the
// intermediate authority of the client certificate's environment.
constexpr char kRootAuthorityName[] = "CanDentAssocROOTCA";
constexpr char kProductionAuthorityName[] = "CanDentAssocCA";
constexpr char kTestAuthorityName[] = "CanDentAssocTestCA";

struct MainSettings {
  std::string rootDirectory;
  std::string inputFilename;
  std::string outputFilename;
  std::string payloadType;
  int sleepSeconds = kMinimumSleepSeconds;
  int pauseAfterTransactionMs = kDefaultPauseAfterTransactionMs;
  int readWriteTimeout = kDefaultReadWriteTimeout;
  int connectTimeout = kDefaultConnectTimeout;
  int maxRetries = kDefaultMaxRetries;
  bool detectParseErrors = false;
  bool dumpMsgBuffers = false;
  int crlRefreshDelay = kDefaultCrlRefreshDelaySeconds;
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
  std::string certificateStore;  // CertificateStore against RootDir
  // Main's revocation list addresses, for destinations that name none; unset: the certificate's own.
  std::optional<std::string> crlDistributionPoint;
  std::optional<std::string> crlAltDistributionPoint;
};

// A destination's TLS, certificate store and revocation settings. File names are resolved against
// the destination's directory; empty when not configured.
struct TlsSettings {
  bool verify = true;      // sslVerify is not exactly 0
  bool verifyHost = true;  // sslVerifyHost is not 0: the server certificate must name the host
  std::string caFile;
  std::string certificateFile;  // client certificate and key; empty: from the certificate store
  std::string encryptCertificateFile;
  std::string keyPassword;  // of certificateFile's key, or the store's transfer password
  // The store's authorities by name (the destination's own values); unset: the defaults above.
  std::optional<std::string> caCertificateName;
  std::optional<std::string> rootCaCertificateName;
  // Revocation list addresses: the destination's, else Main's; unset: the certificate's own.
  std::optional<std::string> crlDistributionPoint;
  std::optional<std::string> crlAltDistributionPoint;
};

// A destination's WS-Security settings (besides the files of TlsSettings).
struct WsSecuritySettings {
  std::string authentication;  // lower case: usernametokentext, usernametokendigest, binarysecuritytoken
  std::string username;
  std::string userPassword;
  std::string signParts;  // element names; empty: SignMessageBody decides
  bool signBody = false;
  bool encrypt = false;  // EncryptMessageBody, or EncryptMessageParts names elements
  bool encryptBody = false;
  std::string encryptParts;
  std::string encryptSubjectKeyId;
  // RequireSignedBinding: every answer must carry a signed RelatesTo naming the request.
  bool requireSignedBinding = false;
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
  TlsSettings tls;
  WsSecuritySettings security;
};

// The configuration file seen with the driver's defaults: a value of the file replaces them, and
// every section sees the global ones. The view refers to `file`, which must outlive it.
CConfigView settingsView(const CConfigFile& file);

// Reads section Main. `programPath` (argv[0], may be null) gives the root directory when RootDir is
// empty or ".". Values that cannot work (a time-out or pause below zero, a SleepSeconds below one)
// are replaced by their defaults, each with a line appended to `warnings`.
MainSettings readMainSettings(const CConfigView& config, const char* programPath, std::vector<std::string>* warnings);

// Reads a destination's keys; its own time-outs (in its section or a section it inherits) override
// Main's, a value of 0 or below counts as absent.
DestinationSettings readDestinationSettings(const CConfigView& config, const std::string& name,
                                            const MainSettings& main, std::vector<std::string>* warnings);

// Reads the TLS, store, revocation and WS-Security keys of destination's section (and the sections
// it inherits, then the global section) into its tls and security, once; Main's values serve as
// fallbacks where the destination has none.
void readSecuritySettings(const CConfigView& config, const MainSettings& main, DestinationSettings* destination);

// The longest a claim of these destinations can take once it is sent: every attempt (the retry
// limit + 1) may spend its connect time-out on the TCP connect, then its read-write time-out, the
// call's one deadline, on the TLS handshake, the request and the answer. 0 without destinations.
long longestClaimSeconds(const std::vector<DestinationSettings>& destinations);

// The log file: its name and directory (LogDirectory, else LogDir, else the root directory), level,
// size before rotation, the extension of its backup, and the name its opening line shows.
struct LogSettings {
  std::string applicationName;  // "<ApplicationName> version <Version>"; empty: none shown
  std::string file;
  std::string directory;
  int level = 0;
  int maxSize = 0;
  std::string backupExtension;
};

// The service's names, as the unit shows them.
struct ServiceIdentity {
  std::string name;
  std::string displayName;
  std::string description;
};

// Everything the driver reads from its configuration, read once at start.
struct Settings {
  std::string configPath;
  MainSettings main;
  LogSettings log;
  ServiceIdentity service;
  // In the configuration's section order; their names are the sections' after "Destination".
  std::vector<DestinationSettings> destinations;
  // How long a stop may wait for the claim under way (the unit's TimeoutStopSec=): the longest
  // claim of the destinations (of the defaults when there are none) and a margin.
  long stopTimeoutSeconds = 0;
  // Values replaced by their defaults, each a line to log once the log is open.
  std::vector<std::string> warnings;
};

// Beyond the claim itself, a stop waits for the revocation list download and the publication after it.
constexpr int kStopMarginSeconds = 30;

// Reads every setting from `file` with the driver's defaults. `programPath` (argv[0], may be null)
// gives the root directory when RootDir is empty or ".".
Settings readSettings(const CConfigFile& file, const char* programPath);

// The destination names the configuration's "Destination NAME" sections give (any case, blanks
// around the name trimmed), in section order.
std::vector<std::string> destinationNames(const CConfigView& config);

// The value of `key` in `section` or the sections it inherits, without the global fallback;
// false when none of them has the key.
bool findOwnValue(const CConfigView& config, const std::string& section, const std::string& key, std::string* value);

}  // namespace driver
