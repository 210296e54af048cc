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
#include "driver/certificate_watch.h"
#include "driver/handoff_names.h"
#include "driver/metrics.h"
#include "driver/settings.h"
#include "driver/submission_entry.h"
#include "frame/relay.h"
#include "platform/file_system.h"

class CConfigurationReport;
class CPexaClient;
class CWsSecurity;
struct TlsCertificateProblem;

class CTlsContextKeeper;
namespace certs {
class CCredentialCache;
class CCrlCache;
struct ClientCertificateFacts;
struct TlsMaterial;
}
namespace driver {
class Transaction;
class DestinationScan;
struct Recovery;
}
namespace journal {
class Journal;
}
namespace platform {
class DirectoryWatcher;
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

  // The commands beside the run: "tavrin journal ..." (the journal command) and "-t"
  // (checkConfiguration); anything else runs the frame's life cycle.
  unsigned execute(int argc, char** argv) override;
  // tavrin -t [-c FILE] [--provider N --office N] [--connect]: one line per finding, a summary,
  // 0 when the driver would run, 1 otherwise. Nothing is sent.
  unsigned checkConfiguration(int argc, char** argv);
  // With --connect: fetches the revocation lists a claim with the store's certificate would need.
  void checkRevocationLists(CConfigurationReport& report, const driver::DestinationSettings& settings,
                            const certs::ClientCertificateFacts& facts);

  // The polling loop: claims, submits and publishes requests until the stop signal is set.
  int run() override;
  // One cycle of the loop: recovery of dead claims, the listing, the requests in turn; returns false
  // when the stop signal was seen.
  bool runCycle();

  // File hand-off (one destination directory per destination under the root directory).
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

  // WS-Security of the attempt (a part of configureSoap): tokens, signature and encryption of the
  // request, decryption and verification of the response. Returns the entry's result code.
  int configureWsSecurity();
  // TLS and certificates of an attempt (certificates.cpp), from the destination's settings read at
  // start. The verification switch, and the certificate files checked against the trust rules.
  int prepareTls();
  // The client certificate and key, the trusted authorities and the revocation list (from the
  // certificate store where no file names them), then the TLS client context made of them, or the
  // kept one when they did not change (https endpoints only).
  int setupTls();
  // Each puts what it finds into material.
  int loadCertKeyFromCertStore(const std::string& provider, const std::string& office, const std::string& password,
                               certs::TlsMaterial* material, certs::ClientCertificateFacts* facts);
  int loadCaCertsFromCertStore(const std::string& name, certs::TlsMaterial* material);
  int loadCrl(const certs::ClientCertificateFacts& facts, certs::TlsMaterial* material);
  // 0 done, -1 nothing usable fetched (the other address may be tried), 1001 a local failure.
  int downloadCrl(const std::string& url, const std::string& fileName, const std::string& issuerDer);
  int certificateInCRL(const std::string& fileName);
  // The TLS verification callback's decision on a certificate (ok: OpenSSL's verdict).
  int verifyServerCertificate(int ok, const TlsCertificateProblem& problem);
  // Main's CertificateStore resolved against the root directory (default "certs").
  std::string certificateStoreDirectory();
  // The credentials parsed once per file, kept for the life of the process.
  certs::CCredentialCache& credentials();

  // The transaction journal (claim_journal.cpp), when JournalFile is set: the claim's row is written
  // when its request is about to go out and completed when its record is published (or when a
  // claim refused before sending ends). A journal that cannot be written is logged and the claim
  // goes on.
  void openJournal();
  void journalTaken(CSubmissionEntry& entry);
  void journalSending(CSubmissionEntry& entry);
  void journalFinished(CSubmissionEntry& entry, bool published);
  // A claim given back after its record could not be written (nothing was sent).
  void journalReleased(const CSubmissionEntry& entry);
  void journalRecovered(const std::string& destination, const std::string& extension,
                        const driver::Recovery& recovery);
  // `tavrin journal [-c FILE] ...`: reads the configuration for the journal's path; the exit code.
  unsigned runJournalCommand(int argc, char** argv);

  // Tests may put a file system with injected faults in place; not owned.
  void setFileSystem(platform::FileSystem* fileSystem) { fs_ = fileSystem; }

  // The certificates the destinations use: their configured files, and the certificate store when
  // a destination takes its client certificate from it. Each once.
  std::vector<driver::WatchedCertificate> certificatesInUse();
  // A line for each certificate in use that expires within kExpiryWarningDays (level 2) or has
  // expired (level 1).
  // Returns the certificates it looked at.
  std::vector<driver::WatchedCertificate> logCertificateExpiry(std::time_t now);
  // Replaces the metrics file when something changed since it was last written.
  void writeMetrics(std::time_t now);

  // Path of a file of the entry's destination directory.
  std::string destinationPath(const CSubmissionEntry& entry, const std::string& fileName) const;

  // Request files larger than this are refused unread: CDAnet messages stay far below.
  static constexpr std::uint64_t kMaxRequestBytes = 16ULL * 1024 * 1024;

  const driver::MainSettings& settings() const { return main_; }
  const std::string& rootDirectory() const { return main_.rootDirectory; }
  const std::string& inputFilename() const { return main_.inputFilename; }
  const std::string& outputFilename() const { return main_.outputFilename; }
  const std::vector<std::string>& destinations() const { return destinations_; }
  int sleepSeconds() const { return main_.sleepSeconds; }
  int nextCrlPublishNid() const { return libraries_.nextCrlPublishNid(); }

 protected:
  // The longest claim the configuration allows plus kStopMarginSeconds: a stop during a claim lets
  // it finish and record its answer before systemd ends the process.
  int ServiceStopTimeoutSeconds() override;

 private:
  // Beyond the claim itself: the revocation list download and the publication after it.
  static constexpr int kStopMarginSeconds = 30;

  std::string directoryOf(const std::string& destination) const;
  const driver::DestinationSettings& destinationSettings(const std::string& destination);
  bool isCDAnet() const;
  // Logs a failure line, then the C library's text of the error.
  void logFailure(const std::string& text, int error);

  CCryptoLibraries libraries_;
  platform::FileSystem* fs_ = &platform::FileSystem::posix();  // not owned
  std::unique_ptr<CPexaClient> soap_;
  // WS-Security state of the current attempt (certificates and keys), reset with the SOAP context.
  struct WsSecurityDeleter {
    void operator()(CWsSecurity* wsSecurity) const;
  };
  std::unique_ptr<CWsSecurity, WsSecurityDeleter> wsSecurity_;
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
  std::unique_ptr<journal::Journal> journal_;  // open when the loop runs with a journal
  std::unique_ptr<platform::DirectoryWatcher> watcher_;  // ends the pause when a request arrives
  std::unique_ptr<driver::DestinationScan> scan_;          // of the loop's destinations
  std::int64_t nextExpiryCheckNs_ = 0;
  std::unique_ptr<driver::Metrics> metrics_;  // null without MetricsFile
  std::string metricsPath_;
  int metricsError_ = 0;  // of the last write, so that a failure is logged once
  std::map<std::string, int> foundThisCycle_;  // requests listed per destination  // at start, then once a day
  std::set<std::string> waitingForSpace_;  // requests held back by a full disk, reported once
  std::vector<std::string> destinations_;

  // Kept between attempts (certificates.cpp): parsed credentials, the TLS client context, the
  // parsed revocation lists. Each is read again when its files change.
  std::unique_ptr<certs::CCredentialCache> credentials_;
  std::unique_ptr<CTlsContextKeeper> tlsContexts_;
  std::unique_ptr<certs::CCrlCache> crlCache_;  // parsed revocation lists kept between attempts
};

// The banner text for a build date and time in the compiler's forms ("Nov  4 2015", "hh:mm:ss").
std::string formatVersionBanner(const char* buildDate, const char* buildTime);
