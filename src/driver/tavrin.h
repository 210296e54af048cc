// The driver's application object: the frame specialised with the driver's defaults, settings and
// destinations, its banner, its run loop with the file hand-off, and the submission cycle.
//
// Threads: everything runs on the main thread; other threads only set the stop signal.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "certs/library_state.h"
#include "driver/handoff_names.h"
#include "driver/settings.h"
#include "driver/submission_entry.h"
#include "frame/relay.h"
#include "platform/file_system.h"

class CPexaClient;

namespace driver {
class Transaction;
}

class CTavrin : public CRelay {
 public:
  CTavrin();
  ~CTavrin() override;

  // Configuration path "tavrin.ini" and every default of the driver, replacing the frame's.
  void setDefaults() override;
  std::string getVersionBanner() override;
  // The frame's initialize, then the settings and the destinations; returns the frame's result, or
  // false when the base names would make the files of a transaction collide.
  bool initialize(int argc, char** argv) override;

  // Appends the destinations named by the "Destination ..." sections.
  void getDestinations();

  // The polling loop: claims, submits and publishes requests until the stop signal is set.
  int run() override;
  // One cycle of the loop: recovery of dead claims, the listing, the requests in turn; returns false
  // when the stop signal was seen.
  bool runCycle();

  // File hand-off (one destination directory per destination under the root directory).
  void collectInputs(std::list<CSubmissionEntry>& inputs);
  void scanDestination(std::list<CSubmissionEntry>& inputs, const std::string& destination);
  // Settles the claims that dead processes left in a destination directory.
  void recoverClaims(const std::string& destination);
  // Claims the request: creates its temporary response file exclusively and opens the request.
  // Returns the entry's result code, 0 when both files are open.
  int openFiles(CSubmissionEntry& entry);
  // Closes both files and publishes: request to its processed name, temporary file to the response.
  void closeFiles(CSubmissionEntry& entry);

  // The submission cycle of one claimed request; returns its final result code.
  int submit(CSubmissionEntry& entry);
  int populateRequest();
  int parseRequest();
  std::string getRequestFormat();
  int translateRequest();
  int translateResponse();
  int storeResponse();
  void dumpMessages();
  // Logs text at level 4, with a hex dump of the bytes when the log level is 5 or more.
  void logWithData(const std::string& text, const char* data, std::size_t size);
  void recordSent(const char* data, std::size_t size);
  void recordReceived(const char* data, std::size_t size);

  // SOAP set-up around each attempt.
  int initSoap();
  int configureSoap();
  void resetSoap();

  // Tests may put a file system with injected faults in place; not owned.
  void setFileSystem(platform::FileSystem* fileSystem) { fs_ = fileSystem; }

  // Path of a file of the entry's destination directory.
  std::string destinationPath(const CSubmissionEntry& entry, const std::string& fileName) const;

  // Request files larger than this are refused unread: CDAnet messages stay far below.
  static constexpr std::uint64_t kMaxRequestBytes = 16ULL * 1024 * 1024;
  // A request changed more recently than this may still be being written.
  static constexpr std::int64_t kRequestSettleNs = 1000000000LL;

  const driver::MainSettings& settings() const { return main_; }
  const std::string& rootDirectory() const { return main_.rootDirectory; }
  const std::string& inputFilename() const { return main_.inputFilename; }
  const std::string& outputFilename() const { return main_.outputFilename; }
  const std::vector<std::string>& destinations() const { return destinations_; }
  int sleepSeconds() const { return main_.sleepSeconds; }
  int nextCrlPublishNid() const { return libraries_.nextCrlPublishNid(); }

 private:
  std::string directoryOf(const std::string& destination) const;
  const driver::DestinationSettings& destinationSettings(const std::string& destination);
  bool isCDAnet() const;
  // Logs a failure line, then the C library's text of the error.
  void logFailure(const std::string& text, int error);
  // Logs a name that is no request once while it stays in place.
  void reportOnce(const std::string& path, const std::string& text);

  CCryptoLibraries libraries_;
  platform::FileSystem* fs_ = &platform::FileSystem::posix();  // not owned
  std::unique_ptr<CPexaClient> soap_;
  driver::MainSettings main_;
  std::unique_ptr<driver::HandoffNames> names_;
  std::map<std::string, driver::DestinationSettings> destinationSettings_;
  std::vector<std::string> settingWarnings_;  // logged once the log is open
  std::list<CSubmissionEntry> inputs_;
  int inputsFound_ = 0;
  int transactionsProcessed_ = 0;
  int transactionsSucceeded_ = 0;
  driver::Transaction* transaction_ = nullptr;  // not owned: the claim being processed
  CSubmissionEntry* currentEntry_ = nullptr;    // not owned: the entry being submitted
  const driver::DestinationSettings* currentDestination_ = nullptr;  // not owned
  std::string requestFormat_;
  std::string providerOidPrefix_;  // of the current set-up, ending in "." when not empty
  std::string officeOidPrefix_;
  std::set<std::string> reported_;        // names logged as no request, while they stay
  std::set<std::string> reportedThisScan_;
  // Requests answered whose name could not be changed: never sent again by this process.
  std::set<std::tuple<std::uint64_t, std::uint64_t, std::int64_t>> answeredInPlace_;
  std::vector<std::string> destinations_;
};

// The banner text for a build date and time in the compiler's forms ("Nov  4 2015", "hh:mm:ss").
std::string formatVersionBanner(const char* buildDate, const char* buildTime);
