#include "frame/nt_service.h"

#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "base/error_text.h"
#include "platform/debug_trace.h"
#include "platform/file_system.h"
#include "platform/service_unit.h"
#include "platform/systemctl.h"

namespace {

// The one service object of the process, for the entry points the system calls without one.
CNTService* gServiceInstance = nullptr;

std::string cut(const std::string& text) { return text.substr(0, CNTService::kMaxNameLength); }

// What the dispatcher attempt reports when the process was not started by the service manager.
constexpr long kErrorNotStartedByServiceManager = 1063;

// The state report systemd receives for a service state.
const char* stateReport(unsigned long state) {
  switch (state) {
    case CNTService::kStateStopped: return "STATUS=Stopped";
    case CNTService::kStateStartPending: return "STATUS=Start pending";
    case CNTService::kStateStopPending: return "STOPPING=1\nSTATUS=Stop pending";
    case CNTService::kStateRunning: return "READY=1\nSTATUS=Running";
    case CNTService::kStateContinuePending: return "STATUS=Continue pending";
    case CNTService::kStatePausePending: return "STATUS=Pause pending";
    case CNTService::kStatePaused: return "STATUS=Paused";
    default: return "STATUS=Unknown state";
  }
}

bool fileExists(platform::FileSystem& fs, const std::string& path) {
  platform::FileInfo info;
  return fs.stat(path, &info) == 0;
}

std::string directoryOf(const std::string& path) {
  const std::string::size_type slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

CNTService::CNTService(const char* name, platform::Env& env) : env_(env) {
  gServiceInstance = this;
  serviceName_ = cut(name ? name : "");
  displayName_ = serviceName_;
}

CNTService::~CNTService() {
  trace("CNTService::~CNTService()");
  EndServiceThread();
  if (gServiceInstance == this) gServiceInstance = nullptr;
}

void CNTService::EndServiceThread() {
  if (dispatcherThread_.joinable()) {
    // In service mode the service thread may still wait in RunService (the run never started);
    // in console mode it has long ended and the event is set for nobody.
    stopEvent_.set();
    dispatcherThread_.join();
  }
  watchdog_.stop();
}

void CNTService::setServiceName(const std::string& name) { serviceName_ = cut(name); }
void CNTService::setDisplayName(const std::string& name) { displayName_ = cut(name); }
void CNTService::setDescription(const std::string& text) { description_ = cut(text); }

void CNTService::trace(const std::string& message) const {
  char prefix[300];
  std::snprintf(prefix, sizeof prefix, "[%s](%lu): ", serviceName_.c_str(),
                static_cast<unsigned long>(env_.threadId()));
  platform::debugTrace(prefix + message);
}

bool CNTService::ParseStartupArgs() { return true; }

void CNTService::SaveStartupArgs(int argc, char** argv) {
  // Without install arguments the service manager passes the service name alone.
  if (argc < 2 && argc > 0 && argv[0]) serviceName_ = cut(argv[0]);
}

bool CNTService::isServiceCommand(const char* argument) {
  return argument && (strcasecmp(argument, "-i") == 0 || strcasecmp(argument, "-u") == 0);
}

std::vector<std::string> CNTService::startArguments(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc && argv[i]; ++i) {
    const std::string argument = argv[i];
    // Stored, an install command would install or uninstall at every start instead of running.
    if (isServiceCommand(argv[i])) continue;
    if (static_cast<int>(arguments.size()) + 1 >= kMaxStartArgs) break;
    arguments.push_back(argument);
  }
  return arguments;
}

bool CNTService::HandleServiceCommand(int argc, char** argv) {
  if (argc < 2 || argv[1] == nullptr) return false;
  if (strcasecmp(argv[1], "-i") == 0) {
    InstallService(argc, argv);
    return true;
  }
  if (strcasecmp(argv[1], "-u") == 0) {
    UninstallService();
    return true;
  }
  return false;
}

bool CNTService::IsServiceInstalled() {
  bool redirected = false;
  const std::string unit = platform::unitFileName(serviceName_);
  return !unit.empty() && platform::isOwnUnitFile(platform::systemUnitDirectory(&redirected) + "/" + unit);
}

bool CNTService::InstallService(int argc, char** argv) {
  serviceCommandError_ = 0;
  bool redirected = false;
  const std::string directory = platform::systemUnitDirectory(&redirected);
  const std::string unit = platform::unitFileName(serviceName_);
  const std::string program = platform::runningProgramPath();
  int error = unit.empty() ? EINVAL : program.empty() ? ENOENT : 0;

  std::string text;
  if (error == 0) {
    platform::ServiceUnit content;
    // systemd shows one line per service: the display name, when it says more than the service
    // name, leads the description.
    const bool namedForDisplay = !displayName_.empty() && displayName_ != serviceName_;
    if (!description_.empty()) {
      content.description = namedForDisplay ? displayName_ + " - " + description_ : description_;
    } else {
      content.description = !displayName_.empty() ? displayName_ : serviceName_;
    }
    content.command.push_back(program);
    const std::vector<std::string> arguments = startArguments(argc, argv);
    content.command.insert(content.command.end(), arguments.begin(), arguments.end());
    int given = 0;
    for (int i = 1; i < argc && argv[i]; ++i) given += !isServiceCommand(argv[i]);
    if (given > static_cast<int>(arguments.size())) {
      std::fprintf(stderr, "%s service takes at most %d start arguments; the first %d are kept.\n",
                   serviceName_.c_str(), kMaxStartArgs - 1, kMaxStartArgs - 1);
    }
    content.workingDirectory = directoryOf(program);
    content.writablePaths = ServiceWritablePaths(content.workingDirectory);
    content.writtenBy = program;
    content.stopTimeoutSeconds = ServiceStopTimeoutSeconds();
    text = platform::renderServiceUnit(content, &error);
  }
  const std::string path = directory + "/" + unit;
  // A unit of the same name elsewhere (a package's, a runtime one) would be shadowed by ours or
  // shadow it: either way not the service the operator meant.
  std::string clash;
  if (error == 0) {
    for (const std::string& other : platform::otherUnitDirectories()) {
      if (fileExists(env_.files(), other + "/" + unit)) {
        clash = other + "/" + unit;
        error = EEXIST;
        break;
      }
    }
  }
  if (error == 0) error = platform::writeNewUnitFile(path, text);
  // systemd loads units from its own directory only: a redirected directory is not announced.
  if (error == 0 && !redirected && env_.systemdIsRunning()) {
    if (platform::runSystemctl({"daemon-reload"}) != 0 || platform::runSystemctl({"enable", unit}) != 0) {
      error = EIO;
      platform::removeUnitFile(path);
      platform::runSystemctl({"daemon-reload"});
    }
  }
  if (error != 0) {
    serviceCommandError_ = error;
    std::printf("%s service could not be installed.\n", serviceName_.c_str());
    std::fflush(stdout);
    if (!clash.empty()) {
      std::fprintf(stderr, "%s exists already (installed by a package or at run time); use that unit or choose "
                   "another serviceName.\n", clash.c_str());
    } else if (error == EEXIST) {
      std::fprintf(stderr, "%s exists already; uninstall the service first (-u).\n", path.c_str());
    } else if (!unit.empty()) {
      std::fprintf(stderr, "%s: %s\n", path.c_str(), systemErrorText(error).c_str());
    }
    return false;
  }
  std::printf("%s service installed.\n", serviceName_.c_str());
  std::fflush(stdout);
  return true;
}

bool CNTService::UninstallService() {
  serviceCommandError_ = 0;
  bool redirected = false;
  const std::string unit = platform::unitFileName(serviceName_);
  const std::string path = platform::systemUnitDirectory(&redirected) + "/" + unit;
  if (unit.empty() || !platform::isOwnUnitFile(path)) {
    serviceCommandError_ = ENOENT;
    std::printf("%s service does not exist.\n", serviceName_.c_str());
    std::fflush(stdout);
    // A unit of that name written by someone else is not ours to remove.
    if (!unit.empty() && fileExists(env_.files(), path)) std::fprintf(stderr, "%s was not installed with -i; left in place.\n", path.c_str());
    return false;
  }
  const bool announce = !redirected && env_.systemdIsRunning();
  // A removed unit would leave its service running without a unit: it is stopped first.
  if (announce) platform::runSystemctl({"disable", "--now", unit});
  const int error = platform::removeUnitFile(path);
  if (announce) platform::runSystemctl({"daemon-reload"});
  if (error != 0) {
    serviceCommandError_ = error;
    std::fprintf(stderr, "%s: %s\n", path.c_str(), systemErrorText(error).c_str());
    return false;
  }
  std::printf("%s service uninstalled.\n", serviceName_.c_str());
  std::fflush(stdout);
  return true;
}

bool CNTService::StartDispatcher() {
  trace("Calling StartServiceCtrlDispatcher()");
  if (env_.hasServiceManager()) {
    // systemd started this process and waits for its reports: the service's main entry runs here,
    // as the dispatcher would run it, and returns when the service has stopped.
    runningAsService_ = true;
    std::string name = serviceName_;
    char* arguments[] = {&name[0], nullptr};
    ServiceMain(1, arguments);
    trace("Returned from StartServiceCtrlDispatcher()");
    return true;
  }
  runningAsService_ = false;
  const long lastError = kErrorNotStartedByServiceManager;
  trace("Returned from StartServiceCtrlDispatcher()");
  char line[96];
  std::snprintf(line, sizeof line, "Error %ld trying to start service control dispatcher", lastError);
  trace(line);
  trace("Setting console start event");
  consoleStartEvent_.set();
  return runningAsService_;
}

bool CNTService::StartDispatcherThread() {
  if (dispatcherThread_.joinable()) return false;
  try {
    dispatcherThread_ = std::thread([this] { StartDispatcher(); });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void CNTService::ServiceMain(int argc, char** argv) {
  trace("Entering CNTService::ServiceMain()");
  SaveStartupArgs(argc, argv);
  bool released = false;  // RunService has handed the run to the main thread
  if (!ParseStartupArgs()) {
    trace("ParseStartupArgs failed");
  } else {
    currentState_ = kStateStartPending;
    if (RegisterControlHandler()) {
      hasStatusHandle_ = true;
      if (Initialize()) {
        exitCode_ = 0;
        released = true;
        watchdog_.start(env_.watchdogIntervalUsec());
        RunService();
      } else {
        trace("Initialize failed");
      }
      SetStatus(kStateStopped);
    }
  }
  // A start that failed must not keep the main thread waiting for a run that never comes: it goes
  // on at once, as it would after its wait, and finds the error the start left.
  if (!released) serviceStartedEvent_.set();
  trace("Leaving CNTService::ServiceMain()");
}

void CNTService::Handler(unsigned long code) {
  char line[48];
  std::snprintf(line, sizeof line, "CNTService::Handler(%lu)", code);
  trace(line);
  switch (code) {
    case kControlStop: OnStop(); break;
    case kControlPause: OnPause(); break;
    case kControlContinue: OnContinue(); break;
    case kControlInterrogate: OnInterrogate(); break;
    case kControlShutdown: OnShutdown(); break;
    default:
      if (code >= kControlUserFirst) OnUserControl(code);
      break;
  }
}

bool CNTService::RegisterControlHandler() { return true; }

std::vector<std::string> CNTService::ServiceWritablePaths(const std::string&) { return {}; }

int CNTService::ServiceStopTimeoutSeconds() { return 0; }

bool CNTService::StopService() {
  trace("StopService()");
  runningAsService_ = false;
  stopEvent_.set();
  return true;
}

bool CNTService::PauseService() {
  trace("PauseService()");
  SetStatus(kStatePaused);
  return true;
}

bool CNTService::ContinueService() {
  SetStatus(kStateRunning);
  return true;
}

void CNTService::SetStatus(unsigned long state) {
  if (!hasStatusHandle_) return;
  char line[64];
  std::snprintf(line, sizeof line, "CNTService::SetStatus(%lu, %lu)", 1UL, state);
  trace(line);
  currentState_ = state;
  env_.notifyServiceManager(stateReport(state));
}

void CNTService::SetServiceType(unsigned long type) { serviceType_ = type; }

bool CNTService::Initialize() {
  trace("Entering CNTService::Initialize()");
  SetStatus(kStateStartPending);
  const bool ok = OnInit();
  exitCode_ = 0;
  if (!ok) {
    SetStatus(kStateStopped);
    return false;
  }
  SetStatus(kStateRunning);
  trace("Leaving CNTService::Initialize()");
  return true;
}

void CNTService::RunService() {
  trace("Entering CNTService::RunService()");
  serviceStartedEvent_.set();
  stopEvent_.wait();
  serviceStoppedEvent_.set();
}

bool CNTService::OnInit() {
  trace("CNTService::OnInit()");
  return true;
}

void CNTService::OnStop() {
  trace("CNTService::OnStop()");
  SetStatus(kStateStopPending);
  StopService();
}

void CNTService::OnInterrogate() {
  trace("CNTService::OnInterrogate()");
  SetStatus(currentState_);
}

void CNTService::OnPause() {
  trace("CNTService::OnPause()");
  SetStatus(kStatePausePending);
  PauseService();
}

void CNTService::OnContinue() {
  trace("CNTService::OnContinue()");
  SetStatus(kStateContinuePending);
  ContinueService();
}

void CNTService::OnShutdown() {
  trace("CNTService::OnShutdown()");
  StopService();
}

bool CNTService::OnUserControl(unsigned long code) {
  char line[64];
  std::snprintf(line, sizeof line, "CNTService::OnUserControl(%8.8lXH)", code);
  trace(line);
  return false;
}
