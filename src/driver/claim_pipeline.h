// One claimed request, from its claim to its published response record: the files claimed, the
// request read, checked and given its prefix, the attempts with their SOAP, TLS and WS-Security
// set-up under the retry rules, the record written and published. The pipeline owns the claim's
// Transaction (and with it the entry); each attempt comes to a fresh AttemptOutcome, of which the
// entry keeps only the claim's share; what lasts between claims comes from the ClaimServices.
//
// The steps keep the operation names the log shows ("CTavrin::submit()", ...). Used on the loop
// thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/status.h"
#include "driver/attempt_outcome.h"
#include "driver/settings.h"
#include "driver/submission_entry.h"
#include "driver/transaction.h"
#include "platform/env.h"

class CLogger;
struct TlsCertificateProblem;
namespace certs {
struct ClientCertificateFacts;
struct TlsMaterial;
}

namespace driver {

class ClaimJournal;
class DestinationScan;
class InsurerLink;
class Metrics;

// What every claim of the loop uses; each outlives the claims.
struct ClaimServices {
  const MainSettings& main;
  platform::Env& env;
  const HandoffNames& names;
  CLogger* logger;  // null before the log is open
  std::function<void(int level, const std::string& text)> log;
  // The run's last error, the exit code (a revocation list download's system error; 0 clears it).
  std::function<void(unsigned long error)> setError;
  InsurerLink& link;
  ClaimJournal& journal;
  DestinationScan& scan;
  Metrics* metrics;  // null without MetricsFile

  platform::FileSystem& files() const { return env.files(); }
};

class ClaimPipeline {
 public:
  // Request files larger than this are refused unread: CDAnet messages stay far below.
  static constexpr std::uint64_t kMaxRequestBytes = 16ULL * 1024 * 1024;

  // found: the request as the scan listed it; directory: its destination directory.
  ClaimPipeline(ClaimServices& services, CSubmissionEntry found, const DestinationSettings& destination,
                const std::string& directory);
  // Settles the claim as the Transaction does and detaches the SOAP client's hooks from it.
  ~ClaimPipeline();
  ClaimPipeline(const ClaimPipeline&) = delete;
  ClaimPipeline& operator=(const ClaimPipeline&) = delete;

  CSubmissionEntry& entry() { return transaction_.entry(); }

  // Claims the request: creates its temporary response file exclusively, opens the request once it
  // has settled and reserves the record's space. Returns the entry's result code: 0 when the claim
  // holds; a failure once the temporary file was created releases the claim, and the request waits
  // for the next cycle.
  int openFiles();
  // The submission of the claimed request; returns its final result code.
  int submit();
  // Whether the record is complete on disk (what closeFiles publishes).
  bool recorded() const { return transaction_.recordComplete(); }
  // Closes both files and, when the record is complete on disk, publishes: request to its processed
  // name, temporary file to the response. An incomplete record is never published: the request is
  // released, or answered by the next scan when it may have been sent.
  void closeFiles();

 private:
  bool isCDAnet() const { return destination_.isCDAnet; }
  void log(int level, const std::string& text) const { services_.log(level, text); }
  // Logs a failure line, then the C library's text of the error.
  void logFailure(const std::string& text, int error) const;
  // Logs text at the notice level, with a hex dump of the bytes when the log level is detail or more.
  void logWithData(const std::string& text, const char* data, std::size_t size) const;
  std::string destinationPath(const std::string& fileName) const { return directory_ + "/" + fileName; }

  // The steps of submit; each returns the claim's status after it.
  void createPayloads();
  Status populateRequest();
  Status parseRequest();
  std::string getRequestFormat();
  void translateRequest();
  Status markSending();
  // The attempts under the retry rules; keeps the last accepted answer in the entry.
  Status sendWithRetries();
  Status translateResponse();
  // Writes the record of the claim's result; returns it, or the failure to write it.
  Status storeResponse(const Status& result);
  void dumpMessages();

  // One attempt: its set-up, the insurer link's call and the judgment of the answer, as a fresh
  // value; *retry: the retry rules send the request again.
  AttemptOutcome runAttempt(bool retrying, bool* retry);
  // What the claim keeps of an attempt: the attempts made, the time spent in calls, the MessageID
  // of the last request built, and the attempt's result code.
  void keepAttempt(const AttemptOutcome& outcome);

  // The endpoint and action the destination names (empty endpoint: none).
  const std::string& endpoint() const { return destination_.endpoint; }
  std::string soapAction() const;
  // The set-up of an attempt (soap_setup.cpp): endpoint and action, TLS, proxy, WS-Addressing,
  // WS-Security. *messageId: the MessageID given to the request once its headers are made.
  Status configureSoap(std::optional<std::string>* messageId);
  // WS-Security (claim_ws_security.cpp): tokens, signature and encryption of the request, decryption
  // and verification of the response.
  Status configureWsSecurity();
  // TLS (certificates.cpp): the certificate files checked against the trust rules at every attempt.
  Status prepareTls();
  // The client certificate and key, the trusted authorities and the revocation list (from the
  // certificate store where no file names them), then the TLS client context made of them, or the
  // kept one when they did not change (https endpoints only).
  Status setupTls();
  Status loadCertKeyFromCertStore(const std::string& provider, const std::string& office, const std::string& password,
                                  certs::TlsMaterial* material, certs::ClientCertificateFacts* facts);
  Status loadCaCertsFromCertStore(const std::string& name, certs::TlsMaterial* material);
  Status loadCrl(const certs::ClientCertificateFacts& facts, certs::TlsMaterial* material);
  // 0 done, kCrlNotFetched nothing usable fetched (the other address may be tried), else a local failure.
  int downloadCrl(const std::string& url, const std::string& fileName, const std::string& issuerDer);
  // Nonzero when the revocation list names the client certificate's serial number.
  int certificateInCRL(const std::string& fileName, const std::string& serial);
  // The TLS verification callback's decision on a certificate (ok: OpenSSL's verdict).
  int verifyServerCertificate(int ok, const TlsCertificateProblem& problem);

  ClaimServices& services_;
  const DestinationSettings& destination_;
  std::string directory_;
  Transaction transaction_;
  std::string requestFormat_;
};

}  // namespace driver
