// Installing and uninstalling the driver as a systemd service. The unit's command line carries the
// install arguments (they are the service's start arguments); its facts (names, the directories
// the service writes, how long a stop may take) are passed in.
#pragma once

#include <string>
#include <vector>

#include "driver/settings.h"
#include "platform/env.h"

namespace app {

struct UnitFacts {
  driver::ServiceIdentity identity;
  // The install command line's arguments after the program path (install commands among them are
  // dropped; at most 31 are kept).
  std::vector<std::string> arguments;
  // As the configuration gives them: RootDir (empty or "." is the program's directory), the log
  // file, and the log's directory (empty: the root directory).
  std::string rootDir;
  std::string logFile;
  std::string logDirectory;
  int stopTimeoutSeconds = 0;  // TimeoutStopSec=
};

// The start arguments a unit stores for these install arguments: every argument except "-i" and
// "-u" in any case, at most 31 of them.
std::vector<std::string> startArguments(const std::vector<std::string>& arguments);

// Directories the service writes to, absolute, for a service whose working directory is
// `workingDirectory`: the root directory and the log's directory.
std::vector<std::string> serviceWritablePaths(const UnitFacts& facts, const std::string& workingDirectory);

// Writes the unit (never over an existing file, never when a unit of that name exists in another
// unit directory), enables it when systemd runs; prints "%s service installed." or "%s service
// could not be installed." with the reason on standard error. 0, or the error number.
int installService(platform::Env& env, const UnitFacts& facts);

// Disables (stopping it) and removes the unit this program wrote; prints "%s service uninstalled."
// or, for no such unit, "%s service does not exist.". 0, or the error number.
int uninstallService(platform::Env& env, const driver::ServiceIdentity& identity);

}  // namespace app
