// The program's frame (`CRelay`): what every command shares from start to exit. It takes the
// console's signals (before any other thread exists), installs the crash report, owns the log, and
// records the error that becomes the exit code.
//
// Threads: used on the main thread; the signal thread only sets the stop signal.
#pragma once

#include <memory>
#include <string>

#include "driver/settings.h"
#include "log/logger.h"
#include "platform/console_signals.h"
#include "platform/env.h"

class CRelay {
 public:
  // env is not owned and outlives the frame.
  explicit CRelay(platform::Env& env);
  // Closes the log (cleanup).
  ~CRelay();
  CRelay(const CRelay&) = delete;
  CRelay& operator=(const CRelay&) = delete;

  // Opens the log the settings describe. A target that cannot be written is reported by the logger
  // (on standard error) and the program goes on without it; clears the recorded error.
  void openLog(const driver::LogSettings& settings);
  // Logs "CRelay::cleanup()" and closes the log.
  void cleanup();

  // Records and logs an error; warnings (5000..5999) are logged only. Code 0 clears. Returns code.
  unsigned long setError(unsigned long code, const std::string& message = std::string());
  unsigned long getError() const { return error_; }

  CLogger* logger() const { return logger_.get(); }
  platform::ConsoleSignals& signals() { return signals_; }

 private:
  platform::Env& env_;
  platform::ConsoleSignals signals_;
  unsigned long error_ = 0;
  std::unique_ptr<CLogger> logger_;
};
