#include "driver/tavrin.h"

#include <strings.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "base/log_levels.h"
#include "cdanet/cdanet_date.h"
#include "journal/journal.h"
#include "journal/journal_command.h"

namespace {

const char kMain[] = "Main";
const char kGlobal[] = "global";
constexpr int kDefaultLogMaxSizeBytes = 512000;  // a log file is rotated past this size
const char kDestinationPrefix[] = "Destination";
const char kJournalCommand[] = "journal";
const char kCheckOption[] = "-t";

std::string trimBlanks(const std::string& text) {
  const char* blanks = " \t\r\n\f\v";
  const std::string::size_type first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

}  // namespace

std::string formatVersionBanner(const char* buildDate, const char* buildTime) {
  std::string banner = std::string("TAVRIN - Korvid for Web Services\nVersion 1.0.5.1 built ") +
                       buildDate + " " + buildTime +
                       "\nCopyright (c) 2026 the TAVRIN developers. All rights reserved.";
  // A build date on days 1 to 9 has two spaces between month and day: keep one.
  const std::string::size_type twoSpaces = banner.find("  ");
  if (twoSpaces != std::string::npos) banner.erase(twoSpaces, 1);
  return banner;
}

CTavrin::CTavrin(platform::Env& env) : CRelay(env) {
  // The date rules of CDAnet messages check against the environment's today.
  setCDAnetTodaySource([&env] { return cdanetDateOf(env); });
  setServiceName("TAVRIN");
  setDescription("Korvid for Web Services");
  setControlsAccepted(5);  // stop and shutdown
}

CTavrin::~CTavrin() { setCDAnetTodaySource(nullptr); }

std::string CTavrin::getVersionBanner() { return formatVersionBanner(__DATE__, __TIME__); }

void CTavrin::setDefaults() {
  CConfigFile& cfg = config();
  cfg.setPath("tavrin.ini");
  cfg.setValue(kGlobal, "LogDir", "");
  cfg.setValue(kGlobal, "LogLevel", kLogNotice);
  cfg.setValue(kGlobal, "LogFile", "tavrin.log");
  cfg.setValue(kGlobal, "LogMaxSize", kDefaultLogMaxSizeBytes);
  cfg.setValue(kGlobal, "ApplicationName", "TAVRIN");
  cfg.setValue(kGlobal, "Version", "1.0.5.1");
  driver::storeDefaultSettings(cfg);
}

bool CTavrin::initialize(int argc, char** argv) {
  const bool ok = CRelay::initialize(argc, argv);
  CConfigFile& cfg = config();
  main_ = driver::readMainSettings(cfg, argc > 0 ? argv[0] : nullptr, &settingWarnings_);
  names_ = std::make_unique<driver::HandoffNames>(main_.inputFilename, main_.outputFilename);
  if (cfg.getString(kMain, "LogDir").empty()) cfg.setValue(kMain, "LogDir", main_.rootDirectory);
  getDestinations();
  for (const std::string& destination : destinations_) {
    destinationSettings_.emplace(destination,
                                 driver::readDestinationSettings(cfg, destination, main_, &settingWarnings_));
  }
  // Base names that make two files of a transaction share a name would have the hand-off delete
  // or overwrite the very file it is about to move, or take its own output for a request.
  const std::string conflict = names_->conflict();
  if (!conflict.empty() && ok) {
    std::fprintf(stderr, "%s\n", conflict.c_str());
    setError(EINVAL, "");
    return false;
  }
  return ok;
}

int CTavrin::ServiceStopTimeoutSeconds() {
  // Read here from the configuration being installed with: the settings proper come later.
  CConfigFile& cfg = config();
  std::vector<std::string> ignored;
  const driver::MainSettings main = driver::readMainSettings(cfg, nullptr, &ignored);
  std::vector<driver::DestinationSettings> destinations;
  const std::size_t prefixLength = std::strlen(kDestinationPrefix);
  for (std::string name = cfg.getFirstSection(); !name.empty(); name = cfg.getNextSection()) {
    if (name.size() >= prefixLength && strncasecmp(name.c_str(), kDestinationPrefix, prefixLength) == 0) {
      const std::string destination = trimBlanks(name.substr(prefixLength));
      destinations.push_back(driver::readDestinationSettings(cfg, destination, main, &ignored));
    }
  }
  // Without destinations a claim of the defaults is the longest there can be.
  if (destinations.empty()) destinations.push_back(driver::readDestinationSettings(cfg, "", main, &ignored));
  const long seconds = driver::longestClaimSeconds(destinations) + kStopMarginSeconds;
  return seconds > INT_MAX ? INT_MAX : static_cast<int>(seconds);
}

void CTavrin::getDestinations() {
  log(kLogTrace, "CTavrin::getDestinations()");
  CConfigFile& cfg = config();
  const std::size_t prefixLength = std::strlen(kDestinationPrefix);
  for (std::string name = cfg.getFirstSection(); !name.empty(); name = cfg.getNextSection()) {
    if (name.size() >= prefixLength && strncasecmp(name.c_str(), kDestinationPrefix, prefixLength) == 0) {
      destinations_.push_back(trimBlanks(name.substr(prefixLength)));
    }
  }
}

const driver::DestinationSettings& CTavrin::destinationSettings(const std::string& destination) {
  auto found = destinationSettings_.find(destination);
  if (found == destinationSettings_.end()) {
    // Destinations are read at start; one added since (by a test) is read on first use.
    found = destinationSettings_
                .emplace(destination, driver::readDestinationSettings(config(), destination, main_, &settingWarnings_))
                .first;
  }
  return found->second;
}

std::string CTavrin::directoryOf(const std::string& destination) const {
  return main_.rootDirectory + "/" + destination;
}

unsigned CTavrin::execute(int argc, char** argv) {
  if (argc >= 2 && argv[1] != nullptr) {
    if (std::strcmp(argv[1], kJournalCommand) == 0) return runJournalCommand(argc, argv);
    if (std::strcmp(argv[1], kCheckOption) == 0) return checkConfiguration(argc, argv);
  }
  return CRelay::execute(argc, argv);
}

unsigned CTavrin::runJournalCommand(int argc, char** argv) {
  const std::string program = argc > 0 && argv[0] != nullptr ? argv[0] : "tavrin";
  const std::vector<std::string> args(argv + 2, argv + argc);
  const std::int64_t nowMs = journal::toMs(files().nowNs());
  journal::CommandLine line;
  std::string error;
  if (!journal::parseCommandLine(args, nowMs, &line, &error)) {
    std::cerr << program << " journal: " << error << "\n" << journal::commandUsage(program);
    return journal::kCommandUsage;
  }
  if (line.help) {
    std::cout << journal::commandUsage(program);
    return journal::kCommandOk;
  }
  setDefaults();
  config().setPath(line.configPath);
  if (config().read(env()) != 0) {
    std::cerr << "Error opening " << config().getPath() << "\n";
    return journal::kCommandFailed;
  }
  std::vector<std::string> warnings;
  const driver::MainSettings settings = driver::readMainSettings(config(), program.c_str(), &warnings);
  if (settings.journalFile.empty()) {
    std::cerr << "No journal: JournalFile is empty in " << config().getPath() << "\n";
    return journal::kCommandFailed;
  }
  return static_cast<unsigned>(journal::runCommand(files(), line, settings.journalFile, nowMs, std::cout, std::cerr));
}
