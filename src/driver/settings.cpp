#include "driver/settings.h"

#include <strings.h>

#include <cstdlib>
#include <set>

#include "config/config_file.h"
#include "util/path.h"
#include "util/text.h"

namespace driver {

namespace {

const char kMain[] = "Main";
const char kGlobal[] = "global";
const char kRequireSignedBindingKey[] = "RequireSignedBinding";

std::string withFullStop(std::string prefix) {
  if (!prefix.empty() && prefix.back() != '.') prefix += '.';
  return prefix;
}

// The leading number of a text as the configuration reader reads integers; false when there is none.
bool leadingNumber(const std::string& text, long* value) {
  const char* start = text.c_str();
  char* end = nullptr;
  *value = std::strtol(start, &end, 10);
  return end != start;
}

int positiveOrDefault(const CConfigFile& config, const char* key, int fallback, const char* unit,
                      std::vector<std::string>* warnings) {
  const int value = config.getInt(kMain, key);
  if (value > 0) return value;
  warnings->push_back(std::string(key) + " \"" + config.getString(kMain, key) + "\" is not a positive number of " +
                      unit + "; " + std::to_string(fallback) + " is used");
  return fallback;
}

}  // namespace

void readSecuritySettings(const CConfigFile& config, const MainSettings& main, DestinationSettings* destination) {
  const std::string& section = destination->section;
  const std::string directory = main.rootDirectory + "/" + destination->name;
  const auto file = [&](const char* key) {
    const std::string name = config.getString(section, key);
    return name.empty() ? name : util::joinPath(name, directory);
  };
  const auto own = [&](const char* key) {
    std::string value;
    return findOwnValue(config, section, key, &value) ? std::optional<std::string>(value) : std::nullopt;
  };
  TlsSettings& tls = destination->tls;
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
  for (const auto& point : points) {
    *point.target = config.hasKey(section, point.key) ? std::optional<std::string>(config.getString(section, point.key))
                                                      : point.mainValue;
  }

  WsSecuritySettings& security = destination->security;
  security.authentication = util::toLower(config.getString(section, "Authentication"));
  security.username = config.getString(section, "Username");
  security.userPassword = config.getString(section, "UserPassword");
  security.signParts = config.getString(section, "SignMessageParts");
  security.signBody = config.getInt(section, "SignMessageBody") != 0;
  security.encryptBody = config.getInt(section, "EncryptMessageBody") != 0;
  security.encryptParts = config.getString(section, "EncryptMessageParts");
  security.encrypt = security.encryptBody || !security.encryptParts.empty();
  security.encryptSubjectKeyId = config.getString(section, "EncryptCertificateSubjectKeyId");
  // Anything but 0 asks for more checking, never for less.
  const std::string signedBinding = util::trim(config.getString(section, kRequireSignedBindingKey));
  security.requireSignedBinding = !signedBinding.empty() && signedBinding != "0";
}

bool findOwnValue(const CConfigFile& config, const std::string& section, const std::string& key, std::string* value) {
  std::set<std::string> seen;
  std::string current = section;
  while (!current.empty() && strcasecmp(current.c_str(), "global") != 0) {
    std::string folded = current;
    for (char& c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!seen.insert(folded).second) break;  // an inheritance cycle ends here
    if (config.hasKey(current, key)) {
      *value = config.getRawValue(current, key);
      return true;
    }
    current = config.getRawValue(current, "InheritSection");
  }
  return false;
}

void storeDefaultSettings(CConfigFile& config) {
  config.setValue(kGlobal, "ReadWriteTimeout", kDefaultReadWriteTimeout);
  config.setValue(kGlobal, "ConnectTimeout", kDefaultConnectTimeout);
  config.setValue(kGlobal, "DetectParseErrors", 0);
  config.setValue(kGlobal, "WS-Addressing", 1);
  config.setValue(kGlobal, "WS-Security", 0);
  config.setValue(kGlobal, kRequireSignedBindingKey, 0);
  config.setValue(kGlobal, "ProviderOidPrefix", kDefaultProviderOidPrefix);
  config.setValue(kGlobal, "OfficeOidPrefix", kDefaultOfficeOidPrefix);
  config.setValue(kMain, "RootDir", ".");
  config.setValue(kMain, "DumpMsgBuffers", 0);
  config.setValue(kMain, "InputFilename", kDefaultInputFilename);
  config.setValue(kMain, "OutputFilename", kDefaultOutputFilename);
  config.setValue(kMain, "PayloadType", kDefaultPayloadType);
  config.setValue(kMain, "ProxyServer", "");
  config.setValue(kMain, "ProxyPort", 0);
  config.setValue(kMain, "ProxyUserId", "");
  config.setValue(kMain, "ProxyPassword", "");
  config.setValue(kMain, "SleepSeconds", kMinimumSleepSeconds);
  config.setValue(kMain, "PauseAfterTransaction", kDefaultPauseAfterTransactionMs);
  config.setValue(kMain, "MaxRetries", kDefaultMaxRetries);
  config.setValue(kMain, "CrlRefreshDelay", kDefaultCrlRefreshDelaySeconds);
  config.setValue(kMain, "JournalFile", kDefaultJournalFile);
  config.setValue(kMain, "JournalMessages", 0);
  config.setValue(kMain, "JournalDays", kDefaultJournalDays);
}

MainSettings readMainSettings(const CConfigFile& config, const char* programPath, std::vector<std::string>* warnings) {
  MainSettings main;
  main.sleepSeconds = config.getInt(kMain, "SleepSeconds");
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
  if (main.inputFilename.empty()) main.inputFilename = kDefaultInputFilename;
  main.readWriteTimeout = positiveOrDefault(config, "ReadWriteTimeout", kDefaultReadWriteTimeout, "seconds", warnings);
  main.connectTimeout = positiveOrDefault(config, "ConnectTimeout", kDefaultConnectTimeout, "seconds", warnings);
  main.outputFilename = config.getString(kMain, "OutputFilename");
  if (main.outputFilename.empty()) main.outputFilename = kDefaultOutputFilename;

  main.rootDirectory = config.getString(kMain, "RootDir");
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
  if (!main.journalFile.empty() && main.journalFile[0] != '/') {
    main.journalFile = main.rootDirectory + "/" + main.journalFile;
  }
  main.journalMessages = config.getInt(kMain, "JournalMessages") != 0;
  long days = 0;
  const std::string daysText = config.getString(kMain, "JournalDays");
  if (leadingNumber(daysText, &days) && days >= 0 && days <= 100000) {
    main.journalDays = static_cast<int>(days);
  } else if (!daysText.empty()) {
    warnings->push_back("JournalDays \"" + daysText + "\" is not a number of days from 0 to 100000; " +
                        std::to_string(kDefaultJournalDays) + " is used");
  }

  main.certificateStore = config.getString(kMain, "CertificateStore");
  if (main.certificateStore.empty()) main.certificateStore = kDefaultCertificateStore;
  main.certificateStore = util::joinPath(main.certificateStore, main.rootDirectory);
  if (config.hasKey(kMain, "CrlDistributionPoint")) {
    main.crlDistributionPoint = config.getString(kMain, "CrlDistributionPoint");
  }
  if (config.hasKey(kMain, "CrlAltDistributionPoint")) {
    main.crlAltDistributionPoint = config.getString(kMain, "CrlAltDistributionPoint");
  }

  long pause = 0;
  const std::string pauseText = config.getString(kMain, "PauseAfterTransaction");
  if (leadingNumber(pauseText, &pause) && pause >= 0 && pause <= 3600000) {
    main.pauseAfterTransactionMs = static_cast<int>(pause);
  } else {
    warnings->push_back("PauseAfterTransaction \"" + pauseText + "\" is not a number of milliseconds from 0 to 3600000; " +
                        std::to_string(kDefaultPauseAfterTransactionMs) + " is used");
  }
  return main;
}

long longestClaimSeconds(const std::vector<DestinationSettings>& destinations) {
  long longest = 0;
  for (const DestinationSettings& d : destinations) {
    const long attempts = static_cast<long>(d.retryLimit) + 1;
    const long claim = attempts * (static_cast<long>(d.connectTimeout) + d.readWriteTimeout);
    if (claim > longest) longest = claim;
  }
  return longest;
}

DestinationSettings readDestinationSettings(const CConfigFile& config, const std::string& name,
                                            const MainSettings& main, std::vector<std::string>* warnings) {
  DestinationSettings destination;
  destination.name = name;
  destination.section = "Destination " + name;
  const std::string& section = destination.section;

  destination.payloadType = config.getString(section, "PayloadType");
  if (destination.payloadType.empty()) destination.payloadType = main.payloadType;
  destination.isCDAnet = strcasecmp(destination.payloadType.c_str(), "CDAnet") == 0;
  destination.retryLimit =
      config.getString(section, "MaxRetries").empty() ? main.maxRetries : config.getInt(section, "MaxRetries");
  // A negative limit would let no attempt run and report success without a call.
  if (destination.retryLimit < 0) destination.retryLimit = 0;
  destination.prefix = config.getString(section, "Prefix");
  destination.hasPrefix = !destination.prefix.empty() || config.hasKey(section, "Prefix");
  destination.endpoint = config.getString(section, "endPoint");
  destination.action = config.getString(section, "action");

  const struct {
    const char* key;
    int mainValue;
    int* target;
  } timeouts[] = {{"ReadWriteTimeout", main.readWriteTimeout, &destination.readWriteTimeout},
                  {"ConnectTimeout", main.connectTimeout, &destination.connectTimeout}};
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
  destination.providerOidPrefix = withFullStop(config.getString(section, "ProviderOidPrefix"));
  destination.officeOidPrefix = withFullStop(config.getString(section, "OfficeOidPrefix"));
  destination.requireRevocationCheck = config.getInt(section, "RequireRevocationCheck") != 0;
  destination.responseSignerSubject = config.getString(section, "ResponseSignerSubject");
  if (destination.wsSecurity && destination.responseSignerSubject.empty() &&
      config.getString(section, "EncryptCertificateFile").empty()) {
    warnings->push_back("Destination " + name +
                        " verifies signed answers but names no signer: set EncryptCertificateFile or "
                        "ResponseSignerSubject, or every signed answer is refused");
  }
  readSecuritySettings(config, main, &destination);
  const std::string signedBinding = util::trim(config.getString(section, kRequireSignedBindingKey));
  if (!signedBinding.empty() && signedBinding != "0" && signedBinding != "1") {
    warnings->push_back(std::string(kRequireSignedBindingKey) + " \"" + signedBinding + "\" of destination " + name +
                        " is not 0 or 1; it is taken as 1");
  }
  if (destination.security.requireSignedBinding && (!destination.wsSecurity || !destination.wsAddressing)) {
    warnings->push_back("Destination " + name + " has " + kRequireSignedBindingKey + "=1 but " +
                        (!destination.wsSecurity ? "WS-Security=0: no answer is verified" : "WS-Addressing=0: no request "
                                                                                            "carries a MessageID") +
                        ", so every answer is refused");
  }
  return destination;
}

}  // namespace driver
