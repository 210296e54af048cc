/*
 * Runs the relay either as a systemd service or as a console program around a polling loop.
 * execute calls initialize, which sets configuration defaults and handles -i and -u. It then
 * starts the dispatcher thread and waits for either the service-started or the console-start
 * event; the configuration is read by ParseStartupArgs on that thread in service mode, and on the
 * main thread in console mode. prepareRun opens the log, and run calls runOnce, pausing between
 * steps, until a stop signal is recorded. error_, kept through setError, becomes the exit code.
 */
#include "frame/relay.h"

#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/error_text.h"
#include "base/log_levels.h"
#include "platform/console_signals.h"
#include "platform/crash_report.h"
#include "platform/service_unit.h"
#include "platform/service_watchdog.h"
#include "platform/stop_signal.h"

namespace {

const char kMain[] = "Main";
const char kGlobal[] = "global";
constexpr unsigned kPollPauseMs = 500;
// How long the main thread waits for the dispatcher thread to report either a service start or
// console mode.
constexpr unsigned kDispatcherWaitMs = 30000;

bool startsWith(const char* text, const char* prefix) {
  return text && std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

}  // namespace

CRelay::CRelay(platform::Env& env) : CNTService("", env), config_("config.ini") {
  consoleSignals_ = std::make_unique<platform::ConsoleSignals>();
  platform::installCrashReport();
}

CRelay::~CRelay() {
  cleanup();
  // The service thread works on this object's configuration and signals: it ends first.
  EndServiceThread();
}

void CRelay::log(int level, const std::string& text) {
  if (logger_) logger_->log(level, text);
}

void CRelay::setDefaults() {
  // Defaults go into the global section before any file is read; relay.ini is the file read when
  // no -c option names another.
  config_.setValue(kGlobal, "logLevel", kLogAlways);
  config_.setValue(kGlobal, "logFile", "relay.log");
  config_.setValue(kGlobal, "logThreadMode", "1");
  config_.setValue(kGlobal, "dbConnectTimeout", 10);
  config_.setValue(kGlobal, "dbCommandTimeout", 60);
  config_.setValue(kGlobal, "dbConnectionPool", 1);
  config_.setValue(kGlobal, "dbMaxConnectTries", 3);
  config_.setValue(kGlobal, "dbConnectRetryWait", 1);
  config_.setPath("relay.ini");
}

bool CRelay::parseConfigOption(int argc, char** argv) {
  bool faulty = false;
  // Both "-cpath" and "-c path" are accepted, and a later -c overrides an earlier one; a "-c" as
  // the last argument makes the command line invalid.
  for (int i = 1; i < argc; ++i) {
    if (!startsWith(argv[i], "-c")) continue;
    if (std::strlen(argv[i]) > 2) {
      config_.setPath(argv[i] + 2);
    } else if (i + 1 < argc) {
      config_.setPath(argv[i + 1]);
    } else {
      faulty = true;
    }
  }
  if (faulty) {
    setError(kErrInvalidCommandLine, "");
    return false;
  }
  return true;
}

bool CRelay::readConfigFile(int argc, char** argv, bool quiet) {
  if (!parseConfigOption(argc, argv)) {
    printUsage(argc > 0 ? argv[0] : "");
    return false;
  }
  // A lone -v reads no file and returns false without setting an error.
  if (argc == 2 && startsWith(argv[1], "-v")) return false;
  const int code = config_.read(env());
  // While no logger exists, setError only records the code, so the stderr line below is the only
  // report of the failure.
  setError(static_cast<unsigned long>(code), "");
  if (code != 0 && !quiet) std::fprintf(stderr, "Error opening %s\n", config_.getPath().c_str());
  return code == 0;
}

bool CRelay::checkCommandLine(int argc, char** argv) {
  bool valid = true;
  // More than two arguments after the program name are refused; with one or two, the first must
  // start with -c.
  if (argc > 3) {
    valid = false;
  } else if (argc == 2 && startsWith(argv[1], "-v")) {
    return false;
  } else if (argc >= 2) {
    if (!startsWith(argv[1], "-c")) {
      valid = false;
    } else if (std::strlen(argv[1]) > 2 && argc != 3) {
      valid = false;
    }
  }
  if (!valid) {
    setError(kErrInvalidCommandLine, "");
    return false;
  }
  return true;
}

void CRelay::printVersion() {
  std::fputs("\n", stdout);
  std::fputs(getVersionBanner().c_str(), stdout);
  std::fputs("\n\n", stdout);
  std::fflush(stdout);
}

void CRelay::printUsage(const char* program) {
  static const char* const kForms[] = {" [-c <configFile>]\n", " -h\n", " -v\n",
                                       " -i [-c <configFile>]\n", " -u [-c <configFile>]\n"};
  std::string text = "\n" + getVersionBanner() + "\n\nUsage:\n\n";
  for (const char* form : kForms) text += std::string("  ") + (program ? program : "") + form;
  text +=
      "\n"
      "Options:\n\n"
      "  -c: use the given configuration file\n"
      "  -h: display usage message and exit\n"
      "  -v: display version information and exit\n"
      "  -i: install as a service\n"
      "  -u: uninstall the service\n"
      "\n";
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
}

CLogger* CRelay::createLogger() {
  logger_ = std::make_unique<CLogger>(env());
  // Until configureLogger runs, the logger has raw logging off, a maximum size of 0 and a .bak
  // backup extension.
  logger_->setRawLevel(kLogOff);
  logger_->setMaxSize(0);
  logger_->setBackupExtension(".bak");
  return logger_.get();
}

void CRelay::deleteLogger() { logger_.reset(); }

bool CRelay::openLog() {
  if (!logger_) createLogger();
  if (!logger_) return getError() == 0;
  configureLogger();
  logger_->open();  // an unusable target is reported by the logger; the program goes on
  // Clearing the error here means prepareRun's check after openLog passes, even when the log
  // target could not be opened.
  setError(0, "");
  return true;
}

void CRelay::closeLog() {
  if (!logger_) return;
  logger_->close();
  deleteLogger();
}

bool CRelay::configureLogger() {
  std::string name = config_.getString(kMain, "applicationName");
  if (!name.empty()) {
    const std::string version = config_.getString(kGlobal, "version");
    if (!version.empty()) name += " version " + version;
    logger_->setApplicationName(name);
  }
  std::string directory = config_.getString(kMain, "logDirectory");
  // logDirectory takes precedence and logDir is read only when it is empty, the same order
  // ServiceWritablePaths uses.
  if (directory.empty()) directory = config_.getString(kMain, "logDir");
  logger_->setFile(config_.getString(kMain, "logFile"), directory);
  logger_->setLevel(config_.getInt(kMain, "logLevel"));
  logger_->setMaxSize(config_.getInt(kMain, "logMaxSize"));
  logger_->setBackupExtension(config_.getString(kMain, "logBackupExtension"));
  return true;
}

bool CRelay::shouldStopAtStart() { return false; }

void CRelay::runOnce() {}

int CRelay::finish() { return 0; }

std::string CRelay::getConfigFilePath(const std::string& name) {
  log(kLogTrace, "CRelay::getConfigFilePath(" + name + ")");
  std::string result = name;
  if (!(startsWith(name.c_str(), "/") || startsWith(name.c_str(), "\\") ||
        startsWith(name.c_str(), "."))) {
    const std::string path = config_.getPath();
    std::string::size_type cut = path.rfind('/');
    char separator = '/';
    // A configuration path without '/' is split at its last backslash instead, and that separator
    // also joins the name.
    if (cut == std::string::npos) {
      cut = path.rfind('\\');
      separator = '\\';
    }
    const std::string candidate =
        cut == std::string::npos ? name : path.substr(0, cut) + separator + name;
    if (env().canRead(candidate)) result = candidate;
  }
  log(kLogTrace, "Using filepath: " + result);
  return result;
}

int CRelay::run() {
  log(kLogTrace, "CRelay::run()");
  // With shouldStopAtStart, the stop signal is set to 1 before the loop, so runOnce never runs and
  // the log reports signal number 1.
  if (shouldStopAtStart()) {
    setStopSignal(1);
    env().sleepUnlessStopped(kPollPauseMs);
  }
  while (!isStopRequested()) {
    runOnce();
    env().sleepUnlessStopped(kPollPauseMs);
  }
  if (platform::stopSignal() != 0) {
    log(kLogNotice, "Received signal number " + std::to_string(platform::stopSignal()) + ", terminating");
  }
  return finish();
}

bool CRelay::initialize(int argc, char** argv) {
  setDefaults();
  bool serviceCommand = false;
  bool explicitConfig = false;
  // Only an exact "-c" counts as explicit: with "-cpath" the file is still read, but quietly, and
  // a failure to read it is cleared.
  for (int i = 0; i < argc; ++i) {
    if (isServiceCommand(argv[i])) serviceCommand = true;
    if (std::strcmp(argv[i], "-c") == 0) explicitConfig = true;
  }
  if (serviceCommand) {
    // For -i and -u, the configuration is read first so that its serviceName, serviceDisplayName
    // and serviceDescription name the unit.
    readConfigFile(argc, argv, !explicitConfig);
    if (!explicitConfig) setError(0, "");
    const std::string name = config_.getString(kMain, "serviceName");
    const std::string display = config_.getString(kMain, "serviceDisplayName");
    const std::string description = config_.getString(kMain, "serviceDescription");
    if (!name.empty()) setServiceName(name);
    if (!display.empty()) setDisplayName(display);
    if (!description.empty()) setDescription(description);
  }
  if (HandleServiceCommand(argc, argv)) {
    // An install or uninstall that failed says so in the exit code.
    if (serviceCommandError() != 0) setError(static_cast<unsigned long>(serviceCommandError()), "");
    return false;
  }

  // ParseStartupArgs reads these on the dispatcher thread when the process runs as a service.
  startArgc_ = argc;
  startArgv_ = argv;
  StartDispatcherThread();
  platform::Event* const events[] = {&serviceStartedEvent_, &consoleStartEvent_};
  // Index 0 means the service thread has read the configuration and started the run; index 1 means
  // console mode.
  const int which = platform::Event::waitAny(events, 2, kDispatcherWaitMs);
  if (which == 1) {
    // Console mode: the configuration is read here, on the main thread.
    readConfigFile(argc, argv, false);
    if (!checkCommandLine(argc, argv)) {
      // For "prog -v", readConfigFile returns at its -v check and checkCommandLine returns false
      // without setting an error, so the version is printed; "prog -h" is an invalid command line
      // and prints the usage.
      if (getError() == kErrInvalidCommandLine) {
        printUsage(argc > 0 ? argv[0] : "");
      } else {
        printVersion();
      }
      exitNow(0);
    }
  }
  return getError() == 0;
}

void CRelay::exitNow(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  // std::_Exit neither flushes stdio buffers nor runs destructors or atexit handlers, hence the
  // flushes above; the process ends with the given code.
  std::_Exit(code);
}

unsigned CRelay::execute(int argc, char** argv) {
  if (initialize(argc, argv)) {
    // A Linux process has no console of its own to give up: whatever isForeground says, the
    // process keeps its standard streams, which a service manager already points at its journal.
    (void)isForeground();
    if (prepareRun()) {
      run();
      // Setting the stop event after the loop lets a service thread waiting in RunService finish
      // and report the stop.
      stopEvent_.set();
    }
  } else if (getError() != 0 && getError() != kErrInvalidCommandLine) {
    // An install or uninstall that failed has said why already.
    if (getError() != static_cast<unsigned long>(serviceCommandError())) {
      std::fprintf(stderr, "Error %lu during configuration\n", getError());
    }
  }
  return static_cast<unsigned>(getError());
}

bool CRelay::prepareRun() {
  // There is no socket library to start on Linux; the log is all there is to prepare.
  openLog();
  return getError() == 0;
}

void CRelay::cleanup() {
  log(kLogTrace, "CRelay::cleanup()");
  closeLog();
}

unsigned long CRelay::setError(unsigned long code, std::string message) {
  if (code != 0 && logger_) {
    logger_->log(isWarningCode(code) ? kLogWarning : kLogError, getErrorText(code, message, true));
  }
  // Warning codes are logged but never replace error_, so a warning after an error keeps the error
  // as the exit code; code 0 clears error_ without logging.
  if (!isWarningCode(code)) error_ = code;
  return code;
}

unsigned long CRelay::getError() { return error_; }

bool CRelay::isStopRequested() {
  // The loop asks before every step: that is its heartbeat for the service watchdog.
  platform::watchdogHeartbeat();
  return platform::stopSignal() != 0;
}

void CRelay::setStopSignal(int n) { platform::setStopSignal(n); }

int CRelay::isForeground() { return config_.getInt(kMain, "Foreground"); }

bool CRelay::ParseStartupArgs() {
  // The unit's command line holds the start arguments, so they are this process's own. The working
  // directory is the unit's WorkingDirectory= (the program's directory for a unit written by -i).
  const int argc = startArgc_ < kMaxStartArgs ? startArgc_ : kMaxStartArgs;
  std::vector<char*> argv(startArgv_, startArgv_ + argc);
  argv.push_back(nullptr);
  const bool ok = readConfigFile(argc, argv.data(), false);
  char line[64];
  std::snprintf(line, sizeof line, "Result from readConfigFile: %d", ok ? 1 : 0);
  trace(line);
  // Its result is not used: when the file was read, the setError(0) below clears any command-line
  // error it recorded.
  checkCommandLine(argc, argv.data());
  if (!ok) return false;
  setError(0, "");
  return true;
}

void CRelay::RunService() {
  serviceStartedEvent_.set();
  stopEvent_.wait();
  // Signal 2 is recorded only when no signal is, so isStopRequested ends the run loop while a
  // signal received earlier keeps its number for the log.
  if (platform::stopSignal() == 0) platform::setStopSignal(2);
  // A stop control came before the run ended: the service stops when the run is over, which the
  // frame announces by setting the stop event once more.
  if (!isRunningAsService()) stopEvent_.wait();
  serviceStoppedEvent_.set();
}

bool CRelay::RegisterControlHandler() {
  // A stop from the console signal source reaches Handler as the stop control, which leads through
  // OnStop to StopService and the stop event.
  consoleSignals_->setServiceStopHandler([this] { Handler(kControlStop); });
  return true;
}

std::vector<std::string> CRelay::ServiceWritablePaths(const std::string& workingDirectory) {
  std::string root = config_.getString(kMain, "RootDir");
  // An unset or "." RootDir means the working directory; any other value is resolved against it.
  root = (root.empty() || root == ".") ? workingDirectory : platform::absolutePath(root, workingDirectory);
  std::vector<std::string> paths{root};
  const std::string file = config_.getString(kMain, "logFile");
  // A log written to stdout or stderr needs no directory beyond the root.
  if (strcasecmp(file.c_str(), "stdout") == 0 || strcasecmp(file.c_str(), "stderr") == 0) return paths;
  std::string directory = config_.getString(kMain, "logDirectory");
  if (directory.empty()) directory = config_.getString(kMain, "logDir");
  directory = directory.empty() ? root : platform::absolutePath(directory, workingDirectory);
  // A log file name may carry a directory of its own.
  const std::string logPath = platform::absolutePath(file.empty() ? "x" : file, directory);
  // The directory part of the resolved log path is added unless it equals the root: a logPath of
  // /opt/relay/logs/relay.log adds /opt/relay/logs.
  const std::string logDirectory = logPath.substr(0, logPath.rfind('/'));
  if (!logDirectory.empty() && logDirectory != root) paths.push_back(logDirectory);
  return paths;
}
