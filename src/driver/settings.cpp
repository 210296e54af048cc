/*
 * Turns a configuration file into the typed settings the driver runs on, and collects a warning
 * line for each value it has to replace. settingsView lays the built-in defaults under the file.
 * readSettings reads section Main first, through readMainSettings, because each destination read
 * by readDestinationSettings falls back on Main's payload type, retry limit, time-outs and root
 * directory. readDestinationSettings hands its TLS and WS-Security keys to readSecuritySettings,
 * and must do so before its own signed-binding check, which reads the flag that call sets.
 * findOwnValue follows InheritSection chains without the global fallback, and longestClaimSeconds
 * turns the finished destinations into the stop time-out.
 */
#include "driver/settings.h"

#include <strings.h>

#include <cstdlib>
#include <set>

#include "base/log_levels.h"
#include "config/config_file.h"
#include "config/config_view.h"
#include "util/path.h"
#include "util/text.h"

namespace driver {

namespace {

const char kMain[] = "Main";
const char kGlobal[] = "global";
// The key is spelled once here and shared by the defaults table, the reading in
// readSecuritySettings and the warnings of readDestinationSettings.
const char kRequireSignedBindingKey[] = "RequireSignedBinding";

// An empty prefix stays empty, and a full stop is added only when missing: "2.16.840" becomes
// "2.16.840.", while "2.16.840." comes back unchanged.
std::string withFullStop(std::string prefix) {
  if (!prefix.empty() && prefix.back() != '.') prefix += '.';
  return prefix;
}

// The leading number of a text as the configuration reader reads integers; false when there is none.
bool leadingNumber(const std::string& text, long* value) {
  // strtol skips leading blanks, takes a sign and stops at the first non-digit, so " 45s" gives 45
  // and true, while "", "abc" or "-" leave end at start and give false. Text out of range is
  // clamped by strtol to LONG_MIN or LONG_MAX, and the callers' range checks then bound it.
  const char* start = text.c_str();
  char* end = nullptr;
  *value = std::strtol(start, &end, 10);
  return end != start;
}

// Reads a Main time-out. A value that getInt gives as 0 or below is replaced by `fallback`, and
// the warning quotes the raw text: ReadWriteTimeout "0" yields a line ending "60 is used".
int positiveOrDefault(const CConfigView& config, const char* key, int fallback, const char* unit,
                      std::vector<std::string>* warnings) {
  const int value = config.getInt(kMain, key);
  if (value > 0) return value;
  warnings->push_back(std::string(key) + " \"" + config.getString(kMain, key) + "\" is not a positive number of " +
                      unit + "; " + std::to_string(fallback) + " is used");
  return fallback;
}

}  // namespace

void readSecuritySettings(const CConfigView& config, const MainSettings& main, DestinationSettings* destination) {
  const std::string& section = destination->section;
  // Relative file names resolve against the destination's own directory under the root: root
  // "/opt/d" and destination "Acme" give "/opt/d/Acme".
  const std::string directory = main.rootDirectory + "/" + destination->name;
  const auto file = [&](const char* key) {
    const std::string name = config.getString(section, key);
    // An unset name stays empty, so "not configured" remains distinct from a path; any other name
    // is placed against that directory by util::joinPath.
    return name.empty() ? name : util::joinPath(name, directory);
  };
  const auto own = [&](const char* key) {
    std::string value;
    // Goes through findOwnValue, so a name given only in the global section or the defaults leaves
    // the optional unset, and the built-in authority names apply.
    return findOwnValue(config, section, key, &value) ? std::optional<std::string>(value) : std::nullopt;
  };
  TlsSettings& tls = destination->tls;
  // Only the exact text "0" turns checking off; "no", "false", "00" or an empty value all leave
  // verification on.
  tls.verify = config.getString(section, "sslVerify") != "0";
  tls.verifyHost = config.getString(section, "sslVerifyHost") != "0";
  tls.caFile = file("CACertificateFile");
  tls.certificateFile = file("CertificateFile");
  tls.encryptCertificateFile = file("EncryptCertificateFile");
  tls.keyPassword = config.getString(section, "CertificateKeyPassword");
  tls.caCertificateName = own("CaCertificateName");
  tls.rootCaCertificateName = own("RootCaCertificateName");
  // The section's own address (not an inherited one), else Main's.
  const struct {
    const char* key;
    const std::optional<std::string>& mainValue;
    std::optional<std::string>* target;
  } points[] = {{"CrlDistributionPoint", main.crlDistributionPoint, &tls.crlDistributionPoint},
                {"CrlAltDistributionPoint", main.crlAltDistributionPoint, &tls.crlAltDistributionPoint}};
  // A present key replaces Main's even when empty, giving an engaged optional that holds "". An
  // absent key copies Main's optional, set or not.
  for (const auto& point : points) {
    *point.target = config.hasKey(section, point.key) ? std::optional<std::string>(config.getString(section, point.key))
                                                      : point.mainValue;
  }

  WsSecuritySettings& security = destination->security;
  // Stored in lower case, so "UsernameTokenText" and "usernametokentext" give the same value.
  security.authentication = util::toLower(config.getString(section, "Authentication"));
  security.username = config.getString(section, "Username");
  security.userPassword = config.getString(section, "UserPassword");
  security.signParts = config.getString(section, "SignMessageParts");
  security.signBody = config.getInt(section, "SignMessageBody") != 0;
  security.encryptBody = config.getInt(section, "EncryptMessageBody") != 0;
  security.encryptParts = config.getString(section, "EncryptMessageParts");
  // Encryption is on when the body is encrypted or any part names are listed: EncryptMessageBody=0
  // with EncryptMessageParts="Claim" still sets encrypt.
  security.encrypt = security.encryptBody || !security.encryptParts.empty();
  security.encryptSubjectKeyId = config.getString(section, "EncryptCertificateSubjectKeyId");
  // Anything but 0 asks for more checking, never for less.
  const std::string signedBinding = util::trim(config.getString(section, kRequireSignedBindingKey));
  // The value is trimmed first, so " 1 " counts as 1 and a value of only blanks counts as absent;
  // "yes" or "2" also turn it on.
  security.requireSignedBinding = !signedBinding.empty() && signedBinding != "0";
}

// Walks the section, then each InheritSection it names, and returns the raw value of the first
// that has the key: "Destination A" inheriting "Common" with ConnectTimeout=30 gives "30" and
// true. The walk ends at an empty InheritSection or at "global" in any case, so the global section
// and its defaults are never consulted.
bool findOwnValue(const CConfigView& config, const std::string& section, const std::string& key, std::string* value) {
  std::set<std::string> seen;
  std::string current = section;
  while (!current.empty() && strcasecmp(current.c_str(), "global") != 0) {
    // Names are folded to lower case before the cycle check, so a chain A, B, a stops at a instead
    // of looping.
    std::string folded = current;
    for (char& c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!seen.insert(folded).second) break;  // an inheritance cycle ends here
    // A key that is present but empty still ends the walk, with true and an empty value.
    if (config.hasKey(current, key)) {
      *value = config.getRawValue(current, key);
      return true;
    }
    current = config.getRawValue(current, "InheritSection");
  }
  return false;
}

namespace {

const char kDestinationPrefix[] = "Destination";

// The driver's defaults. Main's are values of section Main (a section that inherits Main sees them,
// the others do not); the global ones stand for every section.
static_assert(kLogNotice == 4 && kDefaultReadWriteTimeout == 60 && kDefaultConnectTimeout == 20 &&
                  kMinimumSleepSeconds == 1 && kDefaultPauseAfterTransactionMs == 500 && kDefaultMaxRetries == 1 &&
                  kDefaultCrlRefreshDelaySeconds == 86400 && kDefaultJournalDays == 400,
              "the table below writes these numbers as text");
// Main rows reach a destination section only when it inherits Main, so readDestinationSettings
// takes payload type, retries and time-outs from the MainSettings it is given.
const ConfigDefault kDefaults[] = {
    {kGlobal, "LogDir", ""},
    {kGlobal, "LogLevel", "4"},
    {kGlobal, "LogFile", "tavrin.log"},
    {kGlobal, "LogMaxSize", "512000"},  // a log file is rotated past this size
    {kGlobal, "ApplicationName", "TAVRIN"},
    {kGlobal, "Version", "1.0.5.1"},
    {kGlobal, "ReadWriteTimeout", "60"},
    {kGlobal, "ConnectTimeout", "20"},
    {kGlobal, "DetectParseErrors", "0"},
    {kGlobal, "WS-Addressing", "1"},
    {kGlobal, "WS-Security", "0"},
    {kGlobal, kRequireSignedBindingKey, "0"},
    {kGlobal, "ProviderOidPrefix", kDefaultProviderOidPrefix},
    {kGlobal, "OfficeOidPrefix", kDefaultOfficeOidPrefix},
    {kMain, "RootDir", "."},
    {kMain, "DumpMsgBuffers", "0"},
    {kMain, "InputFilename", kDefaultInputFilename},
    {kMain, "OutputFilename", kDefaultOutputFilename},
    {kMain, "PayloadType", kDefaultPayloadType},
    {kMain, "ProxyServer", ""},
    {kMain, "ProxyPort", "0"},
    {kMain, "ProxyUserId", ""},
    {kMain, "ProxyPassword", ""},
    {kMain, "SleepSeconds", "1"},
    {kMain, "PauseAfterTransaction", "500"},
    {kMain, "MaxRetries", "1"},
    {kMain, "CrlRefreshDelay", "86400"},
    {kMain, "JournalFile", kDefaultJournalFile},
    {kMain, "JournalMessages", "0"},
    {kMain, "JournalDays", "400"},
};

// A text of only blanks gives ""; "  Acme\t" gives "Acme". Once a non-blank exists,
// find_last_not_of cannot fail, so the length is never computed from npos.
std::string trimBlanks(const std::string& text) {
  const char* blanks = " \t\r\n\f\v";
  const std::string::size_type first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

}  // namespace

CConfigView settingsView(const CConfigFile& file) {
  // The row count comes from sizeof, so a row added to kDefaults needs no other change.
  return CConfigView(file, ConfigDefaults{kDefaults, sizeof kDefaults / sizeof kDefaults[0]});
}

std::vector<std::string> destinationNames(const CConfigView& config) {
  std::vector<std::string> names;
  // sizeof counts the terminating null, hence the minus one: the 11 letters of "Destination".
  const std::size_t prefixLength = sizeof kDestinationPrefix - 1;
  for (const std::string& name : config.sectionNames()) {
    // The match is a case-insensitive prefix with no blank required, so "destination Acme" gives
    // "Acme", and a section named just "Destination" gives an empty name.
    if (name.size() >= prefixLength && strncasecmp(name.c_str(), kDestinationPrefix, prefixLength) == 0) {
      names.push_back(trimBlanks(name.substr(prefixLength)));
    }
  }
  return names;
}

Settings readSettings(const CConfigFile& file, const char* programPath) {
  const CConfigView config = settingsView(file);
  Settings settings;
  settings.configPath = file.getPath();
  // Main is read before anything else, because the log directory and every destination fall back
  // on its values.
  settings.main = readMainSettings(config, programPath, &settings.warnings);
  const MainSettings& main = settings.main;

  LogSettings& log = settings.log;
  log.applicationName = config.getString(kMain, "applicationName");
  // The version is appended only to a non-empty application name, so clearing ApplicationName
  // shows no name at all, even when Version is set.
  if (!log.applicationName.empty()) {
    const std::string version = config.getString(kGlobal, "version");
    if (!version.empty()) log.applicationName += " version " + version;
  }
  log.file = config.getString(kMain, "logFile");
  log.directory = config.getString(kMain, "logDirectory");
  // LogDirectory wins, then LogDir, then the root directory; LogDir defaults to "", so an
  // unconfigured log goes to the root directory.
  if (log.directory.empty()) log.directory = config.getString(kMain, "logDir");
  if (log.directory.empty()) log.directory = main.rootDirectory;
  log.level = config.getInt(kMain, "logLevel");
  log.maxSize = config.getInt(kMain, "logMaxSize");
  log.backupExtension = config.getString(kMain, "logBackupExtension");

  settings.service.name = config.getString(kMain, "serviceName");
  settings.service.displayName = config.getString(kMain, "serviceDisplayName");
  settings.service.description = config.getString(kMain, "serviceDescription");

  for (const std::string& name : destinationNames(config)) {
    settings.destinations.push_back(readDestinationSettings(config, name, main, &settings.warnings));
  }
  // Without destinations a claim of the defaults is the longest there can be.
  std::vector<std::string> ignored;
  // With no destinations, a throwaway destination named "" is read from the defaults, and its
  // warnings go to `ignored`, so they never reach the log. With the defaults, that claim takes (1
  // + 1) × (20 + 60) = 160 seconds, so the stop time-out becomes 190.
  const long longest = settings.destinations.empty()
                           ? longestClaimSeconds({readDestinationSettings(config, "", main, &ignored)})
                           : longestClaimSeconds(settings.destinations);
  settings.stopTimeoutSeconds = longest + kStopMarginSeconds;
  return settings;
}

MainSettings readMainSettings(const CConfigView& config, const char* programPath, std::vector<std::string>* warnings) {
  MainSettings main;
  main.sleepSeconds = config.getInt(kMain, "SleepSeconds");
  // A SleepSeconds of "0" or "-3" becomes 1, with a warning; there is no upper bound.
  if (main.sleepSeconds < kMinimumSleepSeconds) {
    warnings->push_back("SleepSeconds \"" + config.getString(kMain, "SleepSeconds") +
                        "\" is below one second; " + std::to_string(kMinimumSleepSeconds) + " is used");
    main.sleepSeconds = kMinimumSleepSeconds;
  }
  main.proxyServer = config.getString(kMain, "ProxyServer");
  main.proxyUserId = config.getString(kMain, "ProxyUserId");
  main.proxyPassword = config.getString(kMain, "ProxyPassword");
  main.proxyPort = config.getInt(kMain, "ProxyPort");
  main.inputFilename = config.getString(kMain, "InputFilename");
  // An explicit empty InputFilename falls back to the built-in name rather than meaning no file.
  if (main.inputFilename.empty()) main.inputFilename = kDefaultInputFilename;
  main.readWriteTimeout = positiveOrDefault(config, "ReadWriteTimeout", kDefaultReadWriteTimeout, "seconds", warnings);
  main.connectTimeout = positiveOrDefault(config, "ConnectTimeout", kDefaultConnectTimeout, "seconds", warnings);
  main.outputFilename = config.getString(kMain, "OutputFilename");
  if (main.outputFilename.empty()) main.outputFilename = kDefaultOutputFilename;

  main.rootDirectory = config.getString(kMain, "RootDir");
  // RootDir "." or empty is replaced by the program's directory: "/usr/lib/d/driver" gives
  // "/usr/lib/d", and a bare "driver" keeps ".". Both '/' and '\\' count as separators. This must
  // run before the journal file and certificate store, which are placed against the root.
  if ((main.rootDirectory.empty() || main.rootDirectory == ".") && programPath != nullptr) {
    const std::string program = programPath;
    const std::string::size_type cut = program.find_last_of("/\\");
    main.rootDirectory = cut == std::string::npos ? "." : program.substr(0, cut);
  }
  main.dumpMsgBuffers = config.getInt(kMain, "DumpMsgBuffers") != 0;
  main.crlRefreshDelay = config.getInt(kMain, "CrlRefreshDelay");
  main.metricsFile = config.getString(kMain, "MetricsFile");
  main.payloadType = config.getString(kMain, "PayloadType");
  main.maxRetries = config.getInt(kMain, "MaxRetries");
  main.detectParseErrors = config.getInt(kMain, "DetectParseErrors") != 0;

  main.journalFile = config.getString(kMain, "JournalFile");
  // A relative JournalFile, such as the default "journal.db", is prefixed with the root; one
  // starting with '/' is kept, and an empty one stays empty, meaning no journal.
  if (!main.journalFile.empty() && main.journalFile[0] != '/') {
    main.journalFile = main.rootDirectory + "/" + main.journalFile;
  }
  main.journalMessages = config.getInt(kMain, "JournalMessages") != 0;
  long days = 0;
  const std::string daysText = config.getString(kMain, "JournalDays");
  // "30 days" reads as 30, while "abc" or "-1" warns and keeps the member's default of 400; an
  // empty value keeps that default without a warning.
  if (leadingNumber(daysText, &days) && days >= 0 && days <= 100000) {
    main.journalDays = static_cast<int>(days);
  } else if (!daysText.empty()) {
    warnings->push_back("JournalDays \"" + daysText + "\" is not a number of days from 0 to 100000; " +
                        std::to_string(kDefaultJournalDays) + " is used");
  }

  main.certificateStore = config.getString(kMain, "CertificateStore");
  if (main.certificateStore.empty()) main.certificateStore = kDefaultCertificateStore;
  // The store name, "certs" when empty, is resolved by util::joinPath against the root directory.
  main.certificateStore = util::joinPath(main.certificateStore, main.rootDirectory);
  // Left unset when Main lacks the key, so destinations without an address of their own use the
  // certificate's own distribution point.
  if (config.hasKey(kMain, "CrlDistributionPoint")) {
    main.crlDistributionPoint = config.getString(kMain, "CrlDistributionPoint");
  }
  if (config.hasKey(kMain, "CrlAltDistributionPoint")) {
    main.crlAltDistributionPoint = config.getString(kMain, "CrlAltDistributionPoint");
  }

  long pause = 0;
  const std::string pauseText = config.getString(kMain, "PauseAfterTransaction");
  // Unlike JournalDays, an empty text warns too, since leadingNumber fails on it; 3600000 ms is
  // one hour.
  if (leadingNumber(pauseText, &pause) && pause >= 0 && pause <= 3600000) {
    main.pauseAfterTransactionMs = static_cast<int>(pause);
  } else {
    warnings->push_back("PauseAfterTransaction \"" + pauseText + "\" is not a number of milliseconds from 0 to 3600000; " +
                        std::to_string(kDefaultPauseAfterTransactionMs) + " is used");
  }
  return main;
}

// Each attempt counts its connect and read-write time-outs, in long arithmetic: retry limit 2,
// connect 20 and read-write 60 give 3 × 80 = 240 seconds. The time-outs arrive capped at 86400,
// but retryLimit has no upper bound here.
long longestClaimSeconds(const std::vector<DestinationSettings>& destinations) {
  long longest = 0;
  for (const DestinationSettings& d : destinations) {
    const long attempts = static_cast<long>(d.retryLimit) + 1;
    const long claim = attempts * (static_cast<long>(d.connectTimeout) + d.readWriteTimeout);
    if (claim > longest) longest = claim;
  }
  return longest;
}

DestinationSettings readDestinationSettings(const CConfigView& config, const std::string& name,
                                            const MainSettings& main, std::vector<std::string>* warnings) {
  DestinationSettings destination;
  destination.name = name;
  destination.section = "Destination " + name;
  const std::string& section = destination.section;

  destination.payloadType = config.getString(section, "PayloadType");
  if (destination.payloadType.empty()) destination.payloadType = main.payloadType;
  // Compared without case, so "cdanet" also counts.
  destination.isCDAnet = strcasecmp(destination.payloadType.c_str(), "CDAnet") == 0;
  // An empty MaxRetries text means the section sets none, and Main's limit applies; otherwise
  // getInt decides, and "3" allows four attempts.
  destination.retryLimit =
      config.getString(section, "MaxRetries").empty() ? main.maxRetries : config.getInt(section, "MaxRetries");
  // A negative limit would let no attempt run and report success without a call.
  if (destination.retryLimit < 0) destination.retryLimit = 0;
  destination.prefix = config.getString(section, "Prefix");
  // A "Prefix" key given with an empty value still sets hasPrefix.
  destination.hasPrefix = !destination.prefix.empty() || config.hasKey(section, "Prefix");
  destination.endpoint = config.getString(section, "endPoint");
  destination.action = config.getString(section, "action");

  const struct {
    const char* key;
    int mainValue;
    int* target;
  } timeouts[] = {{"ReadWriteTimeout", main.readWriteTimeout, &destination.readWriteTimeout},
                  {"ConnectTimeout", main.connectTimeout, &destination.connectTimeout}};
  // Each time-out starts at Main's and is replaced only by a value in the section or a section it
  // inherits. "120" gives 120, "100000" is capped at 86400 (one day), and "0", "-5" or "abc" warn
  // and keep Main's.
  for (const auto& timeout : timeouts) {
    *timeout.target = timeout.mainValue;
    std::string own;
    if (!findOwnValue(config, section, timeout.key, &own)) continue;
    long seconds = 0;
    if (leadingNumber(own, &seconds) && seconds > 0) {
      *timeout.target = seconds > 86400 ? 86400 : static_cast<int>(seconds);
    } else {
      warnings->push_back(std::string(timeout.key) + " \"" + own + "\" of destination " + name +
                          " is not a positive number of seconds; Main's " + std::to_string(timeout.mainValue) +
                          " is used");
    }
  }

  destination.wsAddressing = config.getInt(section, "WS-Addressing") != 0;
  destination.wsSecurity = config.getInt(section, "WS-Security") != 0;
  destination.fromAddress = config.getString(section, "FromAddress");
  destination.replyToAddress = config.getString(section, "ReplyToAddress");
  destination.faultToAddress = config.getString(section, "FaultToAddress");
  // Both defaults already end in '.', so only configured prefixes that lack one gain it.
  destination.providerOidPrefix = withFullStop(config.getString(section, "ProviderOidPrefix"));
  destination.officeOidPrefix = withFullStop(config.getString(section, "OfficeOidPrefix"));
  destination.requireRevocationCheck = config.getInt(section, "RequireRevocationCheck") != 0;
  destination.responseSignerSubject = config.getString(section, "ResponseSignerSubject");
  // Checks the raw EncryptCertificateFile text, before readSecuritySettings resolves it to a path.
  if (destination.wsSecurity && destination.responseSignerSubject.empty() &&
      config.getString(section, "EncryptCertificateFile").empty()) {
    warnings->push_back("Destination " + name +
                        " verifies signed answers but names no signer: set EncryptCertificateFile or "
                        "ResponseSignerSubject, or every signed answer is refused");
  }
  // Must run before the signed-binding check below, which reads the security.requireSignedBinding
  // flag set here.
  readSecuritySettings(config, main, &destination);
  const std::string signedBinding = util::trim(config.getString(section, kRequireSignedBindingKey));
  // Trims the same way readSecuritySettings does, so the warning matches that reading: "yes" warns
  // and is still taken as on.
  if (!signedBinding.empty() && signedBinding != "0" && signedBinding != "1") {
    warnings->push_back(std::string(kRequireSignedBindingKey) + " \"" + signedBinding + "\" of destination " + name +
                        " is not 0 or 1; it is taken as 1");
  }
  // A signed binding needs both a verified answer and a MessageID for it to relate to; without
  // either one, the warning says every answer will be refused.
  if (destination.security.requireSignedBinding && (!destination.wsSecurity || !destination.wsAddressing)) {
    warnings->push_back("Destination " + name + " has " + kRequireSignedBindingKey + "=1 but " +
                        (!destination.wsSecurity ? "WS-Security=0: no answer is verified" : "WS-Addressing=0: no request "
                                                                                            "carries a MessageID") +
                        ", so every answer is refused");
  }
  return destination;
}

}  // namespace driver
