#include "frame/nt_service.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

#include "platform/debug_trace.h"

namespace {

// The one service object of the process, for the entry points the system calls without one.
CNTService* gServiceInstance = nullptr;

std::string cut(const std::string& text) { return text.substr(0, CNTService::kMaxNameLength); }

// What the dispatcher attempt reports when the process was not started by the service manager.
constexpr long kErrorNotStartedByServiceManager = 1063;

}  // namespace

CNTService::CNTService(const char* name) {
  gServiceInstance = this;
  serviceName_ = cut(name ? name : "");
  displayName_ = serviceName_;
}

CNTService::~CNTService() {
  trace("CNTService::~CNTService()");
  if (gServiceInstance == this) gServiceInstance = nullptr;
}

void CNTService::setServiceName(const std::string& name) { serviceName_ = cut(name); }
void CNTService::setDisplayName(const std::string& name) { displayName_ = cut(name); }
void CNTService::setDescription(const std::string& text) { description_ = cut(text); }

void CNTService::trace(const std::string& message) const {
  char prefix[300];
  std::snprintf(prefix, sizeof prefix, "[%s](%lu): ", serviceName_.c_str(),
                static_cast<unsigned long>(syscall(SYS_gettid)));
  platform::debugTrace(prefix + message);
}

bool CNTService::ParseStartupArgs() { return true; }

void CNTService::SaveStartupArgs(int argc, char** argv) {
  // Without install arguments the service manager passes the service name alone.
  if (argc < 2 && argc > 0 && argv[0]) serviceName_ = cut(argv[0]);
}

bool CNTService::HandleServiceCommand(int, char**) {
  // No service manager is driven from here yet: -i and -u are not handled, and the frame takes
  // them through its console path.
  return false;
}

bool CNTService::IsServiceInstalled() { return false; }

bool CNTService::InstallService(int, char**) { return false; }

bool CNTService::UninstallService() { return false; }

bool CNTService::StartDispatcher() {
  trace("Calling StartServiceCtrlDispatcher()");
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
  try {
    std::thread([this] { StartDispatcher(); }).detach();
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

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
