// The service side of the application frame: the service identity, installing and uninstalling the
// service, the service's start, control and status reports, and the four events through which the
// service thread and the frame's main thread meet.
//
// The service manager is systemd. Installing writes a unit whose ExecStart= line carries the
// install arguments (they are the stored start arguments) and enables it; uninstalling disables and
// removes it. A process that systemd started as a notify service (it has NOTIFY_SOCKET) takes the
// service path: a service thread reads the start arguments and the configuration, reports start
// pending, running (READY=1), stop pending (STOPPING=1) and stopped with STATUS= texts, turns SIGTERM
// into the stop control, and keeps systemd's watchdog fed while the main loop is alive. Any other
// process finds out at once: its dispatcher attempt fails, the console-start event is set, and the
// frame runs in console mode.
//
// Threads: the constructor, the install commands and the destructor run on the main thread; the
// service path runs on the dispatcher thread (StartDispatcher, ServiceMain, RunService), and
// Handler on the thread that takes the signals.
#pragma once

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/env.h"
#include "platform/event.h"
#include "platform/service_watchdog.h"

class CNTService {
 public:
  // Service states, as the service manager numbers them.
  enum : unsigned long {
    kStateStopped = 1,
    kStateStartPending = 2,
    kStateStopPending = 3,
    kStateRunning = 4,
    kStateContinuePending = 5,
    kStatePausePending = 6,
    kStatePaused = 7,
  };
  // Control codes, as the service manager numbers them.
  enum : unsigned long {
    kControlStop = 1,
    kControlPause = 2,
    kControlContinue = 3,
    kControlInterrogate = 4,
    kControlShutdown = 5,
    kControlUserFirst = 128,
  };
  static constexpr std::size_t kMaxNameLength = 255;
  // The most start arguments a service takes, the program path included.
  static constexpr int kMaxStartArgs = 32;

  // `name` (at most 255 characters) becomes the service name and the display name. env is the
  // process's environment (not owned; outlives this object).
  CNTService(const char* name, platform::Env& env);
  virtual ~CNTService();
  CNTService(const CNTService&) = delete;
  CNTService& operator=(const CNTService&) = delete;

  // Reads the stored start arguments and the configuration when the service starts.
  virtual bool ParseStartupArgs();
  // With the service name alone (a start by the service manager), takes that name. The install
  // arguments themselves are stored by InstallService, in the unit's command line.
  virtual void SaveStartupArgs(int argc, char** argv);
  // -i installs, -u uninstalls (first argument, any case); true when one of them was handled.
  virtual bool HandleServiceCommand(int argc, char** argv);
  // Whether a unit of this program exists for the service name.
  virtual bool IsServiceInstalled();
  // Writes the unit (never over an existing file, never when a unit of that name exists in another
  // unit directory), enables it when systemd runs; prints
  // "%s service installed." or "%s service could not be installed.".
  virtual bool InstallService(int argc, char** argv);
  // Disables (stopping it) and removes the unit this program wrote; prints "%s service
  // uninstalled." or, for no such unit, "%s service does not exist.".
  virtual bool UninstallService();
  // Connects to the service manager; in console mode fails at once and sets the console-start event.
  virtual bool StartDispatcher();
  // Runs StartDispatcher on a thread of its own; false when the thread cannot be started.
  virtual bool StartDispatcherThread();
  virtual bool StopService();
  virtual bool PauseService();
  virtual bool ContinueService();
  virtual void SetStatus(unsigned long state);
  virtual void SetServiceType(unsigned long type);
  virtual bool Initialize();
  // Sets the service-started event, waits for the stop event, sets the service-stopped event.
  virtual void RunService();
  virtual bool OnInit();
  virtual void OnStop();
  virtual void OnInterrogate();
  virtual void OnPause();
  virtual void OnContinue();
  virtual void OnShutdown();
  virtual bool OnUserControl(unsigned long code);

  // The service's main entry, on the dispatcher thread: start arguments, configuration, control
  // handler, start pending and running, then RunService until the stop event, then stopped.
  void ServiceMain(int argc, char** argv);
  // A control from the service manager.
  void Handler(unsigned long code);

  // The start arguments a unit stores for this install command line: every argument after the
  // program path except "-i" and "-u" in any case, at most kMaxStartArgs - 1 of them.
  static std::vector<std::string> startArguments(int argc, char** argv);
  // Whether an argument is an install or uninstall command ("-i", "-u", any case).
  static bool isServiceCommand(const char* argument);

  const std::string& serviceName() const { return serviceName_; }
  const std::string& displayName() const { return displayName_; }
  const std::string& description() const { return description_; }
  // Each is cut to 255 characters.
  void setServiceName(const std::string& name);
  void setDisplayName(const std::string& name);
  void setDescription(const std::string& text);
  unsigned long controlsAccepted() const { return controlsAccepted_; }
  void setControlsAccepted(unsigned long controls) { controlsAccepted_ = controls; }
  unsigned long currentState() const { return currentState_; }
  bool isRunningAsService() const { return runningAsService_; }
  // The errno of the last install or uninstall that failed, 0 when none did.
  int serviceCommandError() const { return serviceCommandError_; }
  platform::Env& env() const { return env_; }

 protected:
  // Writes one trace line "[name](thread): message".
  void trace(const std::string& message) const;

  // Connects the service manager's stop control to Handler; false when it cannot be. The base has
  // no control source to connect and accepts.
  virtual bool RegisterControlHandler();
  // Directories the service writes to, absolute, for a service whose working directory is
  // `workingDirectory`; the unit allows writing there and nowhere else. The base: none.
  virtual std::vector<std::string> ServiceWritablePaths(const std::string& workingDirectory);
  // How long the service may take to stop, in seconds (the unit's TimeoutStopSec=); 0 leaves the
  // service manager's default. The base: 0.
  virtual int ServiceStopTimeoutSeconds();

  // Ends the service side: releases a service thread still waiting for the stop event, waits for it
  // to report the stopped state, and stops the watchdog. The owner of what ParseStartupArgs uses
  // calls it before that goes away; the destructor calls it again.
  void EndServiceThread();

  platform::Event stopEvent_;
  platform::Event consoleStartEvent_;
  platform::Event serviceStartedEvent_;
  platform::Event serviceStoppedEvent_;

 private:
  platform::Env& env_;
  std::string serviceName_;
  std::string displayName_;
  std::string description_;
  // Written by the dispatcher and signal threads, read by any.
  std::atomic<bool> hasStatusHandle_{false};  // the service manager has taken our handler
  unsigned long serviceType_ = 0x10;  // own process
  std::atomic<unsigned long> currentState_{kStateStopped};
  unsigned long controlsAccepted_ = 7;  // stop, pause and continue, shutdown
  unsigned long exitCode_ = 0;
  std::atomic<bool> runningAsService_{false};
  int serviceCommandError_ = 0;
  std::thread dispatcherThread_;
  platform::ServiceWatchdog watchdog_;
};
