// The application frame: the life of the program from its command line to its exit code.
//
// CRelay owns the command line handling, the configuration container, the log, the error code that
// becomes the exit code, console control (signals) and the crash report, and decides between console
// and service mode. An application derives from it and overrides setDefaults, getVersionBanner,
// initialize and run; everything else is shared frame behaviour.
//
// Threads: everything here runs on the main thread, except the stop signal, which any thread may set.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "config/config_file.h"
#include "frame/nt_service.h"
#include "log/logger.h"

namespace platform {
class ConsoleSignals;
}

class CRelay : public CNTService {
 public:
  // env: the process's environment (not owned; outlives this object).
  explicit CRelay(platform::Env& env);
  ~CRelay() override;

  // The start arguments are this process's own command line (the unit's ExecStart= holds them):
  // at most 32 of them, the configuration read, the command line checked. False when the
  // configuration cannot be read.
  bool ParseStartupArgs() override;
  // Hands the run to the main thread, turns a stop control into the stop signal 2, and returns when
  // the run is over, so that the service reports stopped only after the transaction under way.
  void RunService() override;

  // Configuration path "relay.ini" and the frame's base defaults.
  virtual void setDefaults();
  // Finds -c (prefix match) and sets the configuration path; false (error 6001) when -c has no name.
  virtual bool parseConfigOption(int argc, char** argv);
  // -c handling and the configuration read; true when the file was read.
  virtual bool readConfigFile(int argc, char** argv, bool quiet);
  // False for a version request (no error) or an invalid argument list (error 6001).
  virtual bool checkCommandLine(int argc, char** argv);
  virtual void printVersion();
  virtual void printUsage(const char* program);
  virtual std::string getVersionBanner() = 0;
  virtual CLogger* createLogger();
  virtual void deleteLogger();
  virtual bool openLog();
  virtual void closeLog();
  virtual bool configureLogger();
  virtual bool shouldStopAtStart();
  virtual void runOnce();
  virtual int finish();
  // `name` resolved against the configuration file's directory when it is readable there.
  virtual std::string getConfigFilePath(const std::string& name);
  virtual int run();
  virtual bool initialize(int argc, char** argv);
  // The whole life of the application; returns the exit code.
  virtual unsigned execute(int argc, char** argv);
  virtual bool prepareRun();
  virtual void cleanup();
  // Records and logs an error; warnings (5000..5999) are logged only. Code 0 clears. Returns code.
  virtual unsigned long setError(unsigned long code, std::string message);
  virtual unsigned long getError();
  // Also the loop's heartbeat for the service watchdog (on the main thread).
  virtual bool isStopRequested();
  virtual void setStopSignal(int n);
  virtual int isForeground();

  CLogger* logger() const { return logger_.get(); }
  CConfigFile& config() { return config_; }
  const CConfigFile& config() const { return config_; }

 protected:
  // Logs through the logger when there is one.
  void log(int level, const std::string& text);

  // SIGTERM becomes the stop control.
  bool RegisterControlHandler() override;
  // The root directory (Main's RootDir; empty or "." is the program's directory) and the log's
  // directory, resolved as the running service resolves them.
  std::vector<std::string> ServiceWritablePaths(const std::string& workingDirectory) override;

 private:
  // Ends the process at once, for a usage or version request: nothing is open yet to close.
  [[noreturn]] void exitNow(int code);

  unsigned long error_ = 0;
  std::unique_ptr<CLogger> logger_;
  CConfigFile config_;
  std::unique_ptr<platform::ConsoleSignals> consoleSignals_;
  // The process's command line, for the service thread.
  int startArgc_ = 0;
  char** startArgv_ = nullptr;
};
