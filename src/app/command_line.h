// The program's command line, parsed once into a value: which command to run and with what.
//
//   tavrin [-c FILE]                       run the driver (console, or as the service systemd started)
//   tavrin -t [-c FILE] [--provider N --office N] [--connect]   check the configuration
//   tavrin journal ...                     read the transaction journal
//   tavrin -i [-c FILE] [ARGS...]          install the service (-u: uninstall; any case)
//   tavrin -v                              the version
//
// "-c" takes the configuration file's name as its next argument or joined to it ("-cFILE"); the
// last one wins.
#pragma once

#include <string>
#include <vector>

#include "driver/config_check.h"

namespace app {

enum class Command {
  kRun,        // the driver's loop
  kCheck,      // -t
  kJournal,    // journal
  kInstall,    // -i
  kUninstall,  // -u
  kVersion,    // -v alone
  kUsage,      // anything else: the usage (after the configuration was read, as a run reads it)
};

struct CommandLine {
  Command command = Command::kRun;
  std::string program;  // argv[0]
  // The configuration file: the last "-c" names it; "tavrin.ini" in the working directory otherwise.
  std::string configPath = "tavrin.ini";
  bool configNamed = false;        // an argument is "-c" itself: a missing file is reported
  bool configNameMissing = false;  // "-c" is the last argument: the usage, and error 6001
  // Every argument after the program's path (the service's start arguments are taken from them).
  std::vector<std::string> arguments;
  driver::CheckOptions check;                 // kCheck
  std::string checkError;                     // kCheck: a line that does not parse, said on standard error
  std::vector<std::string> journalArguments;  // kJournal: the arguments after "journal"
};

// Parses argv as the console takes it. A service started by systemd runs whatever its unit's
// command line says: `asService` turns a line that would only print the usage into a run, and only
// the first kMaxStartArguments count.
CommandLine parseCommandLine(int argc, const char* const* argv, bool asService = false);

// The most start arguments a service takes, the program path included.
constexpr int kMaxStartArguments = 32;

// Whether an argument is an install or uninstall command ("-i", "-u", any case).
bool isServiceCommand(const std::string& argument);

// The usage text for the program's name, under the banner.
std::string usageText(const std::string& program, const std::string& banner);

}  // namespace app
