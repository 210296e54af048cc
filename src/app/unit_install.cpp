/*
 * Installs and uninstalls a systemd unit that runs the current program with its install arguments.
 * installService builds the unit's content (a description, the program path plus startArguments,
 * the program's directory as working directory, serviceWritablePaths and the stop time-out) and
 * renders it. It then refuses when another unit directory holds a unit of that name, writes a new
 * unit file and, only when the directory is not redirected and systemd runs, reloads and enables
 * it. One error number runs through these steps: each step runs only while it is still 0, so the
 * first failure decides the report. uninstallService removes only a unit that isOwnUnitFile
 * accepts, disabling it first.
 */
#include "app/unit_install.h"

#include <strings.h>

#include <cerrno>
#include <cstdio>

#include "app/command_line.h"
#include "base/error_text.h"
#include "platform/file_system.h"
#include "platform/service_unit.h"
#include "platform/systemctl.h"

namespace app {

namespace {

// Any non-zero stat result counts as absent, whatever its reason.
bool fileExists(platform::FileSystem& fs, const std::string& path) {
  platform::FileInfo info;
  return fs.stat(path, &info) == 0;
}

// For "/usr/bin/relay" this gives "/usr/bin", for "/relay" it gives "/", and for a bare "relay"
// with no slash it gives ".".
std::string directoryOf(const std::string& path) {
  const std::string::size_type slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

// Keeps the remaining arguments in their order; once the limit is reached, every later argument is
// dropped.
std::vector<std::string> startArguments(const std::vector<std::string>& arguments) {
  std::vector<std::string> kept;
  for (const std::string& argument : arguments) {
    // Stored, an install command would install or uninstall at every start instead of running.
    if (isServiceCommand(argument)) continue;
    // The + 1 leaves room for one more word: installService puts the program path ahead of these,
    // so the unit's command holds at most kMaxStartArguments words.
    if (static_cast<int>(kept.size()) + 1 >= kMaxStartArguments) break;
    kept.push_back(argument);
  }
  return kept;
}

// The root comes first and is always present; the log's directory is added only when it differs
// from the root.
std::vector<std::string> serviceWritablePaths(const UnitFacts& facts, const std::string& workingDirectory) {
  const std::string root = (facts.rootDir.empty() || facts.rootDir == ".")
                               ? workingDirectory
                               : platform::absolutePath(facts.rootDir, workingDirectory);
  std::vector<std::string> paths{root};
  const std::string& file = facts.logFile;
  // Logging to a console stream writes no file, so the root is the only writable path; the match
  // ignores case, so "STDOUT" counts too.
  if (strcasecmp(file.c_str(), "stdout") == 0 || strcasecmp(file.c_str(), "stderr") == 0) return paths;
  const std::string directory =
      facts.logDirectory.empty() ? root : platform::absolutePath(facts.logDirectory, workingDirectory);
  // A log file name may carry a directory of its own.
  const std::string logPath = platform::absolutePath(file.empty() ? "x" : file, directory);
  // Keeps everything before the last slash. For a log path of /opt/relay/logs/relay.log this is
  // /opt/relay/logs, which is added because it is not the root.
  const std::string logDirectory = logPath.substr(0, logPath.rfind('/'));
  if (!logDirectory.empty() && logDirectory != root) paths.push_back(logDirectory);
  return paths;
}

int installService(platform::Env& env, const UnitFacts& facts) {
  const std::string& serviceName = facts.identity.name;
  const std::string& displayName = facts.identity.displayName;
  const std::string& description = facts.identity.description;
  bool redirected = false;
  const std::string directory = platform::systemUnitDirectory(&redirected);
  const std::string unit = platform::unitFileName(serviceName);
  const std::string program = platform::runningProgramPath();
  // EINVAL when the service name gives no unit file name, ENOENT when the running program's path
  // is unknown; every later step is skipped unless error is still 0.
  int error = unit.empty() ? EINVAL : program.empty() ? ENOENT : 0;

  std::string text;
  if (error == 0) {
    platform::ServiceUnit content;
    // systemd shows one line per service: the display name, when it says more than the service
    // name, leads the description.
    const bool namedForDisplay = !displayName.empty() && displayName != serviceName;
    if (!description.empty()) {
      content.description = namedForDisplay ? displayName + " - " + description : description;
    } else {
      content.description = !displayName.empty() ? displayName : serviceName;
    }
    content.command.push_back(program);
    const std::vector<std::string> arguments = startArguments(facts.arguments);
    content.command.insert(content.command.end(), arguments.begin(), arguments.end());
    // Counts the arguments that were not install commands, so that a count larger than what
    // startArguments kept shows truncation.
    int given = 0;
    for (const std::string& argument : facts.arguments) given += !isServiceCommand(argument);
    if (given > static_cast<int>(arguments.size())) {
      std::fprintf(stderr, "%s service takes at most %d start arguments; the first %d are kept.\n",
                   serviceName.c_str(), kMaxStartArguments - 1, kMaxStartArguments - 1);
    }
    // serviceWritablePaths resolves a relative RootDir against this same directory, so the paths
    // it writes match where the service runs.
    content.workingDirectory = directoryOf(program);
    content.writablePaths = serviceWritablePaths(facts, content.workingDirectory);
    content.writtenBy = program;
    content.stopTimeoutSeconds = facts.stopTimeoutSeconds;
    text = platform::renderServiceUnit(content, &error);
  }
  // The path is built even after a failure because the failure report below names it.
  const std::string path = directory + "/" + unit;
  // A unit of the same name elsewhere (a package's, a runtime one) would be shadowed by ours or
  // shadow it: either way not the service the operator meant.
  std::string clash;
  if (error == 0) {
    for (const std::string& other : platform::otherUnitDirectories()) {
      if (fileExists(env.files(), other + "/" + unit)) {
        clash = other + "/" + unit;
        error = EEXIST;
        break;
      }
    }
  }
  if (error == 0) error = platform::writeNewUnitFile(path, text);
  // systemd loads units from its own directory only: a redirected directory is not announced.
  if (error == 0 && !redirected && env.systemdIsRunning()) {
    // The enable step is not run when the reload fails. On either failure the new file is removed
    // and systemd reloaded again so that it does not keep the removed unit; the error becomes EIO
    // whatever systemctl returned.
    if (platform::runSystemctl({"daemon-reload"}) != 0 || platform::runSystemctl({"enable", unit}) != 0) {
      error = EIO;
      platform::removeUnitFile(path);
      platform::runSystemctl({"daemon-reload"});
    }
  }
  if (error != 0) {
    std::printf("%s service could not be installed.\n", serviceName.c_str());
    // Flushed so that the summary line comes before the reason written to standard error.
    std::fflush(stdout);
    if (!clash.empty()) {
      std::fprintf(stderr, "%s exists already (installed by a package or at run time); use that unit or choose "
                   "another serviceName.\n", clash.c_str());
    } else if (error == EEXIST) {
      std::fprintf(stderr, "%s exists already; uninstall the service first (-u).\n", path.c_str());
    } else if (!unit.empty()) {
      std::fprintf(stderr, "%s: %s\n", path.c_str(), systemErrorText(error).c_str());
    }
    return error;
  }
  std::printf("%s service installed.\n", serviceName.c_str());
  std::fflush(stdout);
  return 0;
}

int uninstallService(platform::Env& env, const driver::ServiceIdentity& identity) {
  const std::string& serviceName = identity.name;
  bool redirected = false;
  const std::string unit = platform::unitFileName(serviceName);
  const std::string path = platform::systemUnitDirectory(&redirected) + "/" + unit;
  // A file at the path that isOwnUnitFile rejects is reported as no service, and ENOENT is
  // returned.
  if (unit.empty() || !platform::isOwnUnitFile(path)) {
    std::printf("%s service does not exist.\n", serviceName.c_str());
    std::fflush(stdout);
    // A unit of that name written by someone else is not ours to remove.
    if (!unit.empty() && fileExists(env.files(), path)) {
      std::fprintf(stderr, "%s was not installed with -i; left in place.\n", path.c_str());
    }
    return ENOENT;
  }
  // Same condition as for installing: systemd is told nothing about a redirected directory or when
  // it is not running.
  const bool announce = !redirected && env.systemdIsRunning();
  // A removed unit would leave its service running without a unit: it is stopped first.
  if (announce) platform::runSystemctl({"disable", "--now", unit});
  const int error = platform::removeUnitFile(path);
  // The reload also runs after a failed removal; the systemctl results are not checked.
  if (announce) platform::runSystemctl({"daemon-reload"});
  if (error != 0) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), systemErrorText(error).c_str());
    return error;
  }
  std::printf("%s service uninstalled.\n", serviceName.c_str());
  std::fflush(stdout);
  return 0;
}

}  // namespace app
