/*
 * Reports service states to systemd only when the process has a service manager; otherwise each
 * method returns at once. starting installs the stop handler and reports start pending, running
 * reports ready and starts the watchdog, and stopped halts it and reports stopped. The Reporter
 * sits behind a shared pointer so the signal-thread handler can still use it.
 */
#include "app/nt_service.h"

#include <cstdio>

#include "platform/debug_trace.h"
#include "platform/stop_signal.h"

namespace {

// The state report systemd receives for a service state.
const char* stateReport(unsigned long state) {
  switch (state) {
    case CNTService::kStateStopped: return "STATUS=Stopped";
    case CNTService::kStateStartPending: return "STATUS=Start pending";
    case CNTService::kStateStopPending: return "STOPPING=1\nSTATUS=Stop pending";
    case CNTService::kStateRunning: return "READY=1\nSTATUS=Running";
    default: return "STATUS=Unknown state";
  }
}

// The stop signal a stop control sets when nothing else has asked the loop to stop.
constexpr int kServiceStopSignal = 2;

}  // namespace

CNTService::CNTService(platform::Env& env, const std::string& name)
    : runningAsService_(env.hasServiceManager()), reporter_(new Reporter{env, name}) {}

CNTService::~CNTService() { watchdog_.stop(); }

void CNTService::starting(platform::ConsoleSignals& signals) {
  if (!runningAsService_) return;
  reporter_->trace("Entering CNTService::ServiceMain()");
  std::shared_ptr<Reporter> reporter = reporter_;
  // The lambda holds its own copy of the shared pointer, so the Reporter stays alive if the signal
  // arrives after the host is gone.
  signals.setServiceStopHandler([reporter] {
    reporter->trace("CNTService::OnStop()");
    reporter->setStatus(kStateStopPending);
    // A stop signal already set elsewhere is kept; only an unset one becomes 2.
    if (platform::stopSignal() == 0) platform::setStopSignal(kServiceStopSignal);
  });
  reporter_->setStatus(kStateStartPending);
}

void CNTService::running() {
  if (!runningAsService_) return;
  reporter_->setStatus(kStateRunning);
  watchdog_.start(reporter_->env.watchdogIntervalUsec());
}

void CNTService::stopped() {
  if (!runningAsService_) return;
  // The watchdog is stopped before the final state goes out.
  watchdog_.stop();
  reporter_->setStatus(kStateStopped);
  reporter_->trace("Leaving CNTService::ServiceMain()");
}

void CNTService::Reporter::setStatus(unsigned long newState) {
  char line[64];
  std::snprintf(line, sizeof line, "CNTService::SetStatus(%lu, %lu)", 1UL, newState);
  trace(line);
  state = newState;
  env.notifyServiceManager(stateReport(newState));
}

void CNTService::Reporter::trace(const std::string& message) const {
  char prefix[300];
  // snprintf cuts a prefix over 299 characters rather than overrunning the buffer.
  std::snprintf(prefix, sizeof prefix, "[%s](%lu): ", name.c_str(), static_cast<unsigned long>(env.threadId()));
  platform::debugTrace(prefix + message);
}
