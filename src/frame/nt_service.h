// The service side of the application frame: the service identity, the service status and the four
// events through which the service thread and the frame's main thread meet.
//
// A process that the service manager did not start finds out at once: its dispatcher attempt fails,
// the console-start event is set, and the frame runs in console mode. Installing, uninstalling and
// running under the service manager are reached through the operations below.
#pragma once

#include <string>

#include "platform/event.h"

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
  static constexpr std::size_t kMaxNameLength = 255;

  // `name` (at most 255 characters) becomes the service name and the display name.
  explicit CNTService(const char* name);
  virtual ~CNTService();
  CNTService(const CNTService&) = delete;
  CNTService& operator=(const CNTService&) = delete;

  // Reads the stored start arguments and the configuration when the service starts.
  virtual bool ParseStartupArgs();
  virtual void SaveStartupArgs(int argc, char** argv);
  // -i installs, -u uninstalls (first argument, any case); true when one of them was handled.
  virtual bool HandleServiceCommand(int argc, char** argv);
  virtual bool IsServiceInstalled();
  virtual bool InstallService(int argc, char** argv);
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

 protected:
  // Writes one trace line "[name](thread): message".
  void trace(const std::string& message) const;

  platform::Event stopEvent_;
  platform::Event consoleStartEvent_;
  platform::Event serviceStartedEvent_;
  platform::Event serviceStoppedEvent_;

 private:
  std::string serviceName_;
  std::string displayName_;
  std::string description_;
  bool hasStatusHandle_ = false;  // the service manager has taken our handler
  unsigned long serviceType_ = 0x10;  // own process
  unsigned long currentState_ = kStateStopped;
  unsigned long controlsAccepted_ = 7;  // stop, pause and continue, shutdown
  unsigned long exitCode_ = 0;
  bool runningAsService_ = false;
};
