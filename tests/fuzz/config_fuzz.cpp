// Fuzz target: any bytes as the driver's configuration file, read from a file in a private temporary
// directory, then every key the driver reads: section Main into its settings, each "Destination"
// section into a destination's, and the raw look-ups with inheritance, the global fallback and
// environment expansion.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "config/config_file.h"
#include "config/config_view.h"
#include "driver/settings.h"

namespace {

std::string configPath;
platform::SystemEnv env;

const char* const kKeys[] = {
    "RootDir", "InputFilename", "OutputFilename", "PayloadType", "SleepSeconds", "PauseAfterTransaction",
    "ReadWriteTimeout", "ConnectTimeout", "MaxRetries", "DetectParseErrors", "DumpMsgBuffers", "CrlRefreshDelay",
    "ProxyServer", "ProxyPort", "ProxyUserId", "ProxyPassword", "LogLevel", "LogFile", "LogMaxSize", "endPoint",
    "action", "sslVerify", "sslVerifyHost", "CACertificateFile", "CertificateFile", "CertificateKeyPassword",
    "EncryptCertificateFile", "Prefix", "WS-Security", "WS-Addressing", "SignMessageParts", "EncryptMessageParts",
    "CrlDistributionPoint", "CrlAltDistributionPoint", "ResponseSignerSubject", "InheritSection", "CertificateStore"};

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char directory[] = "/tmp/tavrin-config-fuzz-XXXXXX";
  if (mkdtemp(directory) == nullptr) std::abort();
  configPath = std::string(directory) + "/tavrin.ini";
  setenv("TAVRIN_FUZZ_VALUE", "expanded", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::FILE* out = std::fopen(configPath.c_str(), "wb");
  if (out == nullptr) return 0;
  std::fwrite(data, 1, size, out);
  std::fclose(out);

  CConfigFile config;
  if (config.read(env, configPath) != 0) return 0;
  // The settings as the driver reads them at start, with its defaults taking part.
  const driver::Settings settings = driver::readSettings(config, "/usr/bin/tavrin");
  check(settings.stopTimeoutSeconds > 0);
  const CConfigView view = driver::settingsView(config);
  std::vector<std::string> warnings;
  const driver::MainSettings main = driver::readMainSettings(view, "/usr/bin/tavrin", &warnings);
  check(main.sleepSeconds >= driver::kMinimumSleepSeconds);
  check(main.readWriteTimeout >= 0 && main.connectTimeout >= 0);
  std::vector<std::string> sections;
  for (std::string name = config.getFirstSection(); !name.empty(); name = config.getNextSection()) {
    sections.push_back(name);
  }
  for (const std::string& section : sections) {
    for (const char* key : kKeys) {
      config.getString(section, key);
      config.getRawValue(section, key);
      config.getInt(section, key);
      config.hasKey(section, key);
      view.getString(section, key);
      view.getRawValue(section, key);
      view.hasKey(section, key);
    }
    if (section.size() > 12 && section.compare(0, 12, "Destination ") == 0) {
      const driver::DestinationSettings destination =
          driver::readDestinationSettings(view, section.substr(12), main, &warnings);
      check(destination.retryLimit >= 0);
      check(destination.readWriteTimeout > 0 || destination.readWriteTimeout == main.readWriteTimeout);
    }
  }
  return 0;
}
