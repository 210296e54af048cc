// The driver (`CTavrin`): built from the environment, the settings read once at start, the log and
// a sink for the errors that become the exit code. Its loop claims, submits and publishes requests
// until the stop signal is set; each claim is a driver::ClaimPipeline, and what lasts between claims
// (the link to the insurers, the journal, the scan, the directory watcher, the metrics) lives in one
// object made when the loop starts.
//
// Threads: everything runs on the main thread; other threads only set the stop signal.
#pragma once

#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "certs/library_state.h"
#include "driver/certificate_watch.h"
#include "driver/handoff_names.h"
#include "driver/settings.h"
#include "platform/env.h"
#include "platform/file_system.h"

class CLogger;

class CTavrin {
 public:
  // Records an error of the run (0 clears): it becomes the program's exit code.
  using ErrorSink = std::function<void(unsigned long error)>;

  // env and logger are not owned and outlive the driver; logger may be null (nothing is logged).
  CTavrin(platform::Env& env, const driver::Settings& settings, CLogger* logger, ErrorSink setError);
  ~CTavrin();
  CTavrin(const CTavrin&) = delete;
  CTavrin& operator=(const CTavrin&) = delete;

  // The polling loop: cycles until the stop signal is set, pausing SleepSeconds between them (a
  // request closed by its writer or moved in ends the pause). Returns 0.
  int run();
  // One cycle of the loop: recovery of dead claims, the listing, the requests in turn. The loop's
  // lasting parts are made on the first call. Returns false when the stop signal was seen.
  bool runCycle();
  // The pause after a cycle: up to SleepSeconds, ended early by a completed request or a stop.
  void pauseAfterCycle();

  int nextCrlPublishNid() const { return libraries_.nextCrlPublishNid(); }

 private:
  // What the running loop owns (run_loop.cpp).
  struct Loop;

  platform::Env& env() const { return env_; }
  // The environment's file system: every file of the driver goes through it.
  platform::FileSystem& files() const { return env_.files(); }
  void log(int level, const std::string& text) const;
  // The loop's heartbeat for the service watchdog, and whether the stop signal is set.
  bool isStopRequested() const;
  // Makes the loop's lasting parts and logs what the settings left to say; once.
  Loop& loop();

  const driver::DestinationSettings& destinationSettings(const std::string& destination) const;
  std::string directoryOf(const std::string& destination) const;

  // Settles the claims that dead processes left in a destination directory.
  void recoverClaims(Loop& loop, const std::string& destination);
  // A line for each certificate in use that expires within kExpiryWarningDays (level 2) or has
  // expired (level 1). Returns the certificates it looked at.
  std::vector<driver::WatchedCertificate> logCertificateExpiry(std::time_t now);
  // Replaces the metrics file when something changed since it was last written.
  void writeMetrics(Loop& loop, std::time_t now);

  platform::Env& env_;
  CLogger* logger_;
  ErrorSink setError_;
  CCryptoLibraries libraries_;
  const driver::Settings& settings_;
  const driver::MainSettings& main_;
  driver::HandoffNames names_;
  std::vector<std::string> destinations_;
  std::unique_ptr<Loop> loop_;
};

// The banner text for a build date and time in the compiler's forms ("Nov  4 2015", "hh:mm:ss").
std::string formatVersionBanner(const char* buildDate, const char* buildTime);
// This build's banner.
std::string versionBanner();
