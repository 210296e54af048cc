#include "app/commands.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <iostream>

#include "app/nt_service.h"
#include "app/unit_install.h"
#include "base/error_text.h"
#include "base/result_codes.h"
#include "config/config_file.h"
#include "config/config_view.h"
#include "driver/handoff_names.h"
#include "driver/settings.h"
#include "driver/tavrin.h"
#include "journal/journal.h"
#include "journal/journal_command.h"

namespace app {

namespace {

const char kMain[] = "Main";
// The service's names where the configuration gives none.
const char kDefaultServiceName[] = "TAVRIN";
const char kDefaultServiceDescription[] = "Korvid for Web Services";
// Names longer than this are cut.
constexpr std::size_t kMaxServiceNameLength = 255;

void printUsage(const std::string& program) {
  std::fputs(usageText(program, versionBanner()).c_str(), stderr);
  std::fflush(stderr);
}

void printVersion() {
  std::fputs(("\n" + versionBanner() + "\n\n").c_str(), stdout);
  std::fflush(stdout);
}

// The configuration as a run or a service command reads it: "-c" without a name prints the usage
// and is error 6001 (nothing is read); a file that cannot be read is its error number, said on
// standard error unless `quiet`. 0 when the file was read.
unsigned long readConfiguration(platform::Env& env, const CommandLine& line, bool quiet, CConfigFile* file) {
  if (line.configNameMissing) {
    printUsage(line.program);
    return kErrInvalidCommandLine;
  }
  file->setPath(line.configPath);
  const int code = file->read(env);
  if (code != 0 && !quiet) std::fprintf(stderr, "Error opening %s\n", file->getPath().c_str());
  return static_cast<unsigned long>(code);
}

driver::ServiceIdentity serviceIdentity(const driver::Settings& settings) {
  driver::ServiceIdentity identity{kDefaultServiceName, "", kDefaultServiceDescription};
  const driver::ServiceIdentity& configured = settings.service;
  if (!configured.name.empty()) identity.name = configured.name;
  if (!configured.displayName.empty()) identity.displayName = configured.displayName;
  if (!configured.description.empty()) identity.description = configured.description;
  for (std::string* name : {&identity.name, &identity.displayName, &identity.description}) {
    name->resize(std::min(name->size(), kMaxServiceNameLength));
  }
  return identity;
}

// An error that ended a command before it ran, said on standard error unless it has been said.
unsigned failedStart(unsigned long error, unsigned long saidAlready) {
  if (error != 0 && error != kErrInvalidCommandLine && error != saidAlready) {
    std::fprintf(stderr, "Error %lu during configuration\n", error);
  }
  return static_cast<unsigned>(error);
}

}  // namespace

unsigned runProgram(platform::Env& env, CRelay& relay, int argc, const char* const* argv) {
  CommandLine line = parseCommandLine(argc, argv);
  switch (line.command) {
    case Command::kJournal:
      return runJournal(env, line);
    case Command::kCheck:
      if (!line.checkError.empty()) {
        std::fputs(line.checkError.c_str(), stderr);
        return driver::kCheckFailed;
      }
      return driver::checkConfiguration(env, line.check);
    case Command::kInstall:
    case Command::kUninstall:
      return runServiceCommand(env, relay, line);
    case Command::kVersion:
      printVersion();
      return 0;
    case Command::kRun:
    case Command::kUsage:
      // A service runs what its unit's command line says.
      if (env.hasServiceManager()) line = parseCommandLine(argc, argv, true);
      return runDriver(env, relay, line);
  }
  return 0;
}

unsigned runDriver(platform::Env& env, CRelay& relay, const CommandLine& line) {
  CConfigFile file;
  relay.setError(readConfiguration(env, line, false, &file));
  if (line.command == Command::kUsage) {
    printUsage(line.program);
    return 0;
  }
  if (relay.getError() != 0) return failedStart(relay.getError(), 0);
  const driver::Settings settings = driver::readSettings(file, line.program.c_str());
  // Base names that make two files of a transaction share a name would have the hand-off delete
  // or overwrite the very file it is about to move, or take its own output for a request.
  const std::string conflict = driver::HandoffNames(settings.main.inputFilename, settings.main.outputFilename).conflict();
  if (!conflict.empty()) {
    std::fprintf(stderr, "%s\n", conflict.c_str());
    return failedStart(relay.setError(EINVAL), 0);
  }

  CNTService host(env, serviceIdentity(settings).name);
  host.starting(relay.signals());
  host.running();
  relay.openLog(settings.log);
  {
    CTavrin tavrin(env, settings, relay.logger(), [&relay](unsigned long error) { relay.setError(error); });
    tavrin.run();
  }
  host.stopped();
  return static_cast<unsigned>(relay.getError());
}

unsigned runServiceCommand(platform::Env& env, CRelay& relay, const CommandLine& line) {
  CConfigFile file;
  // Without "-c" the configuration is optional: the defaults name the service.
  relay.setError(readConfiguration(env, line, !line.configNamed, &file));
  if (!line.configNamed) relay.setError(0);
  const driver::Settings settings = driver::readSettings(file, nullptr);
  const driver::ServiceIdentity identity = serviceIdentity(settings);
  int serviceError = 0;
  if (line.command == Command::kInstall) {
    const CConfigView config = driver::settingsView(file);
    UnitFacts facts;
    facts.identity = identity;
    facts.arguments = line.arguments;
    facts.rootDir = config.getString(kMain, "RootDir");
    facts.logFile = config.getString(kMain, "logFile");
    facts.logDirectory = config.getString(kMain, "logDirectory");
    if (facts.logDirectory.empty()) facts.logDirectory = config.getString(kMain, "logDir");
    facts.stopTimeoutSeconds = settings.stopTimeoutSeconds > INT_MAX ? INT_MAX : static_cast<int>(settings.stopTimeoutSeconds);
    serviceError = installService(env, facts);
  } else {
    serviceError = uninstallService(env, identity);
  }
  // An install or uninstall that failed says so in the exit code, and has said why already.
  if (serviceError != 0) relay.setError(static_cast<unsigned long>(serviceError));
  return failedStart(relay.getError(), static_cast<unsigned long>(serviceError));
}

unsigned runJournal(platform::Env& env, const CommandLine& line) {
  const std::string program = line.program.empty() ? "tavrin" : line.program;
  const std::int64_t nowMs = journal::toMs(env.files().nowNs());
  journal::CommandLine journalLine;
  std::string error;
  if (!journal::parseCommandLine(line.journalArguments, nowMs, &journalLine, &error)) {
    std::cerr << program << " journal: " << error << "\n" << journal::commandUsage(program);
    return journal::kCommandUsage;
  }
  if (journalLine.help) {
    std::cout << journal::commandUsage(program);
    return journal::kCommandOk;
  }
  CConfigFile file(journalLine.configPath);
  if (file.read(env) != 0) {
    std::cerr << "Error opening " << file.getPath() << "\n";
    return journal::kCommandFailed;
  }
  std::vector<std::string> warnings;
  const driver::MainSettings settings = driver::readMainSettings(driver::settingsView(file), program.c_str(), &warnings);
  if (settings.journalFile.empty()) {
    std::cerr << "No journal: JournalFile is empty in " << file.getPath() << "\n";
    return journal::kCommandFailed;
  }
  return static_cast<unsigned>(
      journal::runCommand(env.files(), journalLine, settings.journalFile, nowMs, std::cout, std::cerr));
}

}  // namespace app
