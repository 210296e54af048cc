// The service host (`CNTService`): what a process started by systemd as a notify service tells it,
// and the stop control it takes. A process without NOTIFY_SOCKET runs in console mode and reports
// nothing.
//
// In service mode it reports start pending, running (READY=1), stop pending (STOPPING=1) and stopped
// with STATUS= texts, keeps systemd's watchdog fed while the main loop is alive, and turns SIGTERM
// into the stop control: stop pending at once, and the stop signal 2, so that the claim under way
// finishes and the service reports stopped only when the run is over.
//
// Threads: made and reported from the main thread; the stop control runs on the signal thread.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "platform/console_signals.h"
#include "platform/env.h"
#include "platform/service_watchdog.h"

class CNTService {
 public:
  // Service states, as the service manager numbers them.
  enum : unsigned long {
    kStateStopped = 1,
    kStateStartPending = 2,
    kStateStopPending = 3,
    kStateRunning = 4,
  };

  // env is not owned and outlives the host. name: the service's name for the trace lines.
  CNTService(platform::Env& env, const std::string& name);
  // Stops the watchdog.
  ~CNTService();
  CNTService(const CNTService&) = delete;
  CNTService& operator=(const CNTService&) = delete;

  // Whether systemd started this process as a notify service.
  bool isRunningAsService() const { return runningAsService_; }

  // Service mode: SIGTERM becomes the stop control; start pending is reported.
  void starting(platform::ConsoleSignals& signals);
  // Service mode: running is reported and the watchdog fed from now on.
  void running();
  // Service mode, after a report of start pending: stopped is reported and the watchdog stopped.
  void stopped();

  unsigned long currentState() const { return reporter_->state; }

 private:
  // What reports the states: shared with the stop control, which the signal thread may run
  // while or after the host goes away.
  struct Reporter {
    platform::Env& env;
    std::string name;
    std::atomic<unsigned long> state{kStateStopped};
    void setStatus(unsigned long newState);
    // Writes one trace line "[name](thread): message".
    void trace(const std::string& message) const;
  };

  bool runningAsService_;
  std::shared_ptr<Reporter> reporter_;
  platform::ServiceWatchdog watchdog_;
};
