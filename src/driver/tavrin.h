// The driver's application object: the frame specialised with the driver's defaults, settings and
// destinations, its banner, its run loop with the file hand-off, and the submission cycle.
//
// Threads: everything runs on the main thread; other threads only set the stop signal.
#pragma once

#include <cstdio>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "certs/library_state.h"
#include "driver/submission_entry.h"
#include "frame/relay.h"
#include "platform/file_system.h"

class CPexaClient;
struct TlsCertificateProblem;
namespace certs {
class CCrlCache;
}

class CTavrin : public CRelay {
 public:
  CTavrin();
  ~CTavrin() override;

  // Configuration path "tavrin.ini" and every default of the driver, replacing the frame's.
  void setDefaults() override;
  std::string getVersionBanner() override;
  // The frame's initialize, then the cached settings and the destinations; returns the frame's result.
  bool initialize(int argc, char** argv) override;

  // Appends the destinations named by the "Destination ..." sections.
  void getDestinations();

  // The polling loop: claims, submits and publishes requests until the stop signal is set.
  int run() override;

  // File hand-off (one destination directory per destination under the root directory).
  void collectInputs(std::list<CSubmissionEntry>& inputs);
  void scanDestination(std::list<CSubmissionEntry>& inputs, const std::string& destination);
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

  // TLS and certificates of an attempt (certificates.cpp).
  // The switches and files of the destination's TLS set-up: encryption switch, verification
  // switch, the three certificate files resolved and checked for existence, the key password.
  int prepareTls(const std::string& section);
  // The TLS client context, then the client certificate, the trusted authorities and the
  // revocation list from the certificate store where no file names them (https endpoints only).
  int setupTls(const std::string& section);
  int loadCertKeyFromCertStore(const std::string& provider, const std::string& office, const std::string& password);
  int loadCaCertsFromCertStore(const std::string& name);
  int loadCrl();
  // 0 done, -1 nothing usable fetched (the other address may be tried), 1001 a local failure.
  int downloadCrl(const std::string& url, const std::string& fileName, bool expired);
  int certificateInCRL(const std::string& fileName);
  // The TLS verification callback's decision on a certificate (ok: OpenSSL's verdict).
  int verifyServerCertificate(int ok, const TlsCertificateProblem& problem);
  // Main's CertificateStore resolved against the root directory (default "certs").
  std::string certificateStoreDirectory();

  // Tests may put a file system with injected faults in place; not owned.
  void setFileSystem(platform::FileSystem* fileSystem) { fs_ = fileSystem; }

  // Path of a file of the entry's destination directory.
  std::string destinationPath(const CSubmissionEntry& entry, const std::string& fileName) const;

  // Request files larger than this are refused unread: CDAnet messages stay far below.
  static constexpr long kMaxRequestBytes = 16L * 1024 * 1024;

  const std::string& rootDirectory() const { return rootDirectory_; }
  const std::string& inputFilename() const { return inputFilename_; }
  const std::string& outputFilename() const { return outputFilename_; }
  const std::vector<std::string>& destinations() const { return destinations_; }
  int sleepSeconds() const { return sleepSeconds_; }
  int nextCrlPublishNid() const { return libraries_.nextCrlPublishNid(); }

 private:
  std::string requestName(const std::string& extension) const;
  std::string processedName(const std::string& extension) const;
  std::string responseName(const std::string& extension) const;
  std::string temporaryName(const std::string& extension) const;
  std::string sectionOf(const CSubmissionEntry& entry) const;
  bool isCDAnet() const;
  // Closes the request and temporary files without publishing anything.
  void abandonFiles();

  CCryptoLibraries libraries_;
  platform::FileSystem* fs_ = &platform::FileSystem::posix();  // not owned
  std::unique_ptr<CPexaClient> soap_;
  std::FILE* requestFile_ = nullptr;
  std::FILE* temporaryFile_ = nullptr;
  bool temporaryFileComplete_ = false;  // the response record was written and synced whole
  std::list<CSubmissionEntry> inputs_;
  int inputsFound_ = 0;
  int transactionsProcessed_ = 0;
  int transactionsSucceeded_ = 0;
  CSubmissionEntry* currentEntry_ = nullptr;  // not owned: the entry being submitted
  std::string requestFormat_;
  std::string providerOidPrefix_;  // of the current set-up, ending in "." when not empty
  std::string officeOidPrefix_;
  std::string proxyServer_;
  std::string proxyUserId_;
  std::string proxyPassword_;
  int proxyPort_ = 0;
  std::string inputFilename_;
  std::string outputFilename_;
  std::string rootDirectory_;
  int sleepSeconds_ = 0;
  int readWriteTimeout_ = 0;
  int connectTimeout_ = 0;
  int dumpMsgBuffers_ = 0;
  int crlRefreshDelay_ = 0;
  std::vector<std::string> destinations_;

  // TLS and certificates of the current set-up (certificates.cpp).
  struct TlsFiles {
    bool encrypt = false;     // WS-Security encryption switched on
    bool verifyHost = true;   // the server certificate must name the endpoint's host
    std::string caFile;       // resolved names, empty when not configured
    std::string certificateFile;
    std::string encryptCertificateFile;
    std::string keyPassword;
  };
  TlsFiles tls_;
  std::string caCertificateName_;
  std::string rootCaCertificateName_;
  std::string crlDistributionPoint_;  // of the client certificate from the store
  std::string crlAltDistributionPoint_;
  std::unique_ptr<certs::CCrlCache> crlCache_;  // parsed revocation lists kept between attempts
};

// The banner text for a build date and time in the compiler's forms ("Nov  4 2015", "hh:mm:ss").
std::string formatVersionBanner(const char* buildDate, const char* buildTime);
