// The driver's application object: the frame specialised with the driver's defaults, settings and
// destinations, its banner, its commands, and its run loop. Each claim of the loop is a
// driver::ClaimPipeline; the loop's lasting parts (the link to the insurers, the journal, the scan,
// the watcher, the metrics) live in one object made when the loop starts.
//
// Threads: everything runs on the main thread; other threads only set the stop signal.
#pragma once

#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "certs/library_state.h"
#include "driver/certificate_watch.h"
#include "driver/handoff_names.h"
#include "driver/settings.h"
#include "frame/relay.h"
#include "platform/env.h"
#include "platform/file_system.h"

class CConfigurationReport;
namespace certs {
struct ClientCertificateFacts;
}

class CTavrin : public CRelay {
 public:
  // env: the process's environment (not owned; outlives this object).
  explicit CTavrin(platform::Env& env);
  ~CTavrin() override;

  // Configuration path "tavrin.ini" and every default of the driver, replacing the frame's.
  void setDefaults() override;
  std::string getVersionBanner() override;
  // The frame's initialize, then the settings and the destinations; returns the frame's result, or
  // false when the base names would make the files of a transaction collide.
  bool initialize(int argc, char** argv) override;

  // The commands beside the run: "tavrin journal ..." (the journal command) and "-t"
  // (checkConfiguration); anything else runs the frame's life cycle.
  unsigned execute(int argc, char** argv) override;

  // The polling loop: claims, submits and publishes requests until the stop signal is set.
  int run() override;

  const driver::MainSettings& settings() const { return main_; }
  const std::string& rootDirectory() const { return main_.rootDirectory; }
  const std::string& inputFilename() const { return main_.inputFilename; }
  const std::string& outputFilename() const { return main_.outputFilename; }
  const std::vector<std::string>& destinations() const { return destinations_; }
  int nextCrlPublishNid() const { return libraries_.nextCrlPublishNid(); }

 protected:
  // The longest claim the configuration allows plus kStopMarginSeconds: a stop during a claim lets
  // it finish and record its answer before systemd ends the process.
  int ServiceStopTimeoutSeconds() override;

 private:
  // Beyond the claim itself: the revocation list download and the publication after it.
  static constexpr int kStopMarginSeconds = 30;
  // What the running loop owns (run_loop.cpp).
  struct Loop;

  // The environment's file system: every file of the driver goes through it.
  platform::FileSystem& files() const { return env().files(); }

  // Appends the destinations named by the "Destination ..." sections.
  void getDestinations();
  const driver::DestinationSettings& destinationSettings(const std::string& destination);
  std::string directoryOf(const std::string& destination) const;

  // tavrin -t [-c FILE] [--provider N --office N] [--connect]: one line per finding, a summary,
  // 0 when the driver would run, 1 otherwise. Nothing is sent.
  unsigned checkConfiguration(int argc, char** argv);
  // With --connect: fetches the revocation lists a claim with the store's certificate would need.
  void checkRevocationLists(CConfigurationReport& report, const driver::DestinationSettings& settings,
                            const certs::ClientCertificateFacts& facts);
  // `tavrin journal [-c FILE] ...`: reads the configuration for the journal's path; the exit code.
  unsigned runJournalCommand(int argc, char** argv);

  // One cycle of the loop: recovery of dead claims, the listing, the requests in turn; returns false
  // when the stop signal was seen.
  bool runCycle(Loop& loop);
  // Settles the claims that dead processes left in a destination directory.
  void recoverClaims(Loop& loop, const std::string& destination);
  // A line for each certificate in use that expires within kExpiryWarningDays (level 2) or has
  // expired (level 1). Returns the certificates it looked at.
  std::vector<driver::WatchedCertificate> logCertificateExpiry(std::time_t now);
  // Replaces the metrics file when something changed since it was last written.
  void writeMetrics(Loop& loop, std::time_t now);

  CCryptoLibraries libraries_;
  driver::MainSettings main_;
  std::unique_ptr<driver::HandoffNames> names_;
  std::vector<std::string> destinations_;
  std::map<std::string, driver::DestinationSettings> destinationSettings_;
  std::vector<std::string> settingWarnings_;  // logged once the log is open
};

// The banner text for a build date and time in the compiler's forms ("Nov  4 2015", "hh:mm:ss").
std::string formatVersionBanner(const char* buildDate, const char* buildTime);
