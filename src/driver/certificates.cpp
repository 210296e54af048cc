// The TLS part of the set-up of an attempt: the destination's switches and certificate files, the
// TLS client context, the client certificate and trusted authorities from the certificate store,
// the revocation list, and the verification callback's decision.
#include <strings.h>

#include <cstdio>
#include <ctime>

#include "base/log_levels.h"
#include "base/result_codes.h"
#include "base/status.h"
#include "certs/cert_store.h"
#include "certs/credential_cache.h"
#include "certs/crl_download.h"
#include "certs/file_bio.h"
#include "certs/revocation_list.h"
#include "certs/tls_credentials.h"
#include "driver/claim_pipeline.h"
#include "driver/insurer_link.h"
#include "driver/metrics.h"
#include "driver/own_outputs.h"
#include "driver/tls_trust.h"
#include "platform/service_watchdog.h"
#include "soap/pexa_client.h"
#include "soap/tls_setup.h"
#include "util/path.h"
#include "util/url.h"

namespace {
const char kCrlCacheDirectory[] = "crl";  // under RootDir
}  // namespace

namespace driver {

Status ClaimPipeline::prepareTls() {
  const DestinationSettings& destination = destination_;
  const TlsSettings& tls = destination.tls;
  if (!tls.verify) log(kLogDetail, "SSL verification disabled");

  // Each file is opened as setupTls will open it: a link, a pipe, or a file that others than root and
  // the driver's user can change is not trusted (a relative name lies in the destination's directory,
  // which the practice software writes). Checked at every attempt, also when the file's content is
  // already parsed; the credential cache checks each file once more at its first use in the attempt.
  services_.link.credentials().beginAttempt();
  const struct {
    const std::string& name;
    const char* key;
    certs::TrustKind kind;
    bool applies;
  } files[] = {
      // The authorities also anchor the signers of answers when WS-Security verifies them.
      {tls.caFile, "CACertificateFile", certs::TrustKind::kPublic, tls.verify || destination.wsSecurity},
      {tls.certificateFile, "CertificateFile", certs::TrustKind::kSecret, true},
      {tls.encryptCertificateFile, "EncryptCertificateFile", certs::TrustKind::kPublic, destination.security.encrypt},
  };
  Status status;
  for (const auto& file : files) {
    if (!status.isOk() || file.name.empty() || !file.applies) continue;
    const std::string text = std::string(file.key) + "=" + file.name;
    log(kLogTrace, text);
    platform::TrustRefusal refusal;
    const int error = certs::checkTrustedFile(services_.files(), file.name, file.kind, &refusal);
    if (const std::string own = ownOutputProblem(services_.names, file.name); !own.empty()) {
      // A record or a dump the driver wrote holds what the peer chose.
      log(kLogError, std::string(file.key) + " " + file.name + " " + own + "; it is not trusted");
      status = Status(kResultGeneralError);
    } else if (refusal.refused()) {
      log(kLogError, std::string(file.key) + " " + file.name + " " + refusal.text() + "; it is not trusted");
      status = Status(kResultGeneralError);
    } else if (error != 0) {
      log(kLogError, "Cannot access " + text);
      log(kLogError, getSoapErrorText(static_cast<unsigned long>(error), "", true));
      status = Status(kResultGeneralError);
    }
  }
  return status;
}

Status ClaimPipeline::setupTls() {
  // A plain HTTP destination has no TLS connection to set up, and no certificate to find for it.
  if (strcasecmp(util::splitUrl(endpoint()).scheme.c_str(), "https") != 0) return Status::ok();
  CSubmissionEntry& entry = this->entry();
  const DestinationSettings& destination = destination_;
  const TlsSettings& tls = destination.tls;
  const TlsClientSettings settings = tlsClientSettingsOf(tls, endpoint(), tls.verify);
  if (settings.verify && !settings.verifyHost) {
    log(kLogWarning, "Host name check of the server certificate is off for destination " + entry.destination +
               " (sslVerifyHost=0): any certificate of a trusted authority is accepted for " + endpoint());
  }
  // What the context is made of is gathered first (parsed once per file); the context itself is
  // made only when that changed.
  certs::TlsMaterial material;
  if (loadTlsFiles(services_.link.client(), settings, services_.link.credentials(), &material) != 0) {
    return Status(kResultGeneralError);
  }

  // The facts of the store's client certificate, for this attempt only.
  certs::ClientCertificateFacts facts;
  Status status;
  if (tls.certificateFile.empty()) {
    status = loadCertKeyFromCertStore(entry.requestPayload ? entry.requestPayload->getPropertyStr("B01") : "",
                                      entry.requestPayload ? entry.requestPayload->getPropertyStr("B02") : "",
                                      tls.keyPassword, &material, &facts);
  }
  if (status.isOk() && tls.caFile.empty() && tls.verify) {
    status = loadCaCertsFromCertStore(rootAuthorityNameOf(tls), &material);
    if (status.isOk()) status = loadCaCertsFromCertStore(authorityNameOf(tls, facts.environment), &material);
    if (status.isOk()) status = loadCrl(facts, &material);
  } else if (status.isOk() && tls.verify && destination.requireRevocationCheck) {
    // Revocation lists come with the store's authorities only.
    log(kLogError, "Revocation of the server certificate cannot be checked with CACertificateFile and "
                   "RequireRevocationCheck=1, submission will not be attempted");
    status = Status(kResultGeneralError);
  }
  if (status.isOk() &&
      setupTlsClient(services_.link.client(), settings, material, services_.link.tlsContexts()) != 0) {
    status = Status(kResultGeneralError);
  }
  return status;
}

Status ClaimPipeline::loadCertKeyFromCertStore(const std::string& provider, const std::string& office,
                                      const std::string& password, certs::TlsMaterial* material,
                                      certs::ClientCertificateFacts* facts) {
  log(kLogTrace, "CTavrin::loadCertKeyFromCertStore(" + provider + ", " + office + ")");
  const DestinationSettings& destination = destination_;
  certs::ClientCertificateSearch search;
  search.provider = provider;
  search.office = office;
  search.providerPrefix = destination.providerOidPrefix;
  search.officePrefix = destination.officeOidPrefix;
  search.password = password;
  search.verify = destination.tls.verify;
  return Status(certs::loadClientCertificate(services_.files(), services_.main.certificateStore, material, search,
                                             services_.logger, facts, &services_.link.credentials()));
}

Status ClaimPipeline::loadCaCertsFromCertStore(const std::string& name, certs::TlsMaterial* material) {
  log(kLogTrace, "CTavrin::loadCaCertsFromCertStore(" + name + ")");
  return Status(certs::loadAuthorities(services_.files(), services_.main.certificateStore, material, name,
                                       services_.logger, &services_.link.credentials()));
}

Status ClaimPipeline::loadCrl(const certs::ClientCertificateFacts& facts, certs::TlsMaterial* material) {
  log(kLogTrace, "CTavrin::loadCrl()");
  const DestinationSettings& destination = destination_;
  const bool required = destination.requireRevocationCheck;
  // Without a list in force the server's revocation goes unchecked: said at level 2 when a list was
  // wanted, and a refusal where the destination requires the check.
  const auto withoutList = [this, required](bool wanted) {
    if (required) {
      log(kLogError, wanted ? "No CRL could be obtained and RequireRevocationCheck=1, submission will not be attempted"
                            : "Revocation of the server certificate cannot be checked and RequireRevocationCheck=1, "
                              "submission will not be attempted");
      return Status(kResultGeneralError);
    }
    if (wanted) log(kLogError, "No CRL could be obtained, revocation of the server certificate is not checked for this attempt");
    return Status::ok();
  };
  if (facts.environment == 0) {
    log(kLogTrace, "Unknown environment (test or prod), will not use CRL");
    return withoutList(false);
  }
  std::string primary = destination.tls.crlDistributionPoint.value_or(facts.crlPrimary);
  std::string alternate = destination.tls.crlAltDistributionPoint.value_or(facts.crlAlternate);
  if (primary.empty() && alternate.empty()) {
    log(kLogWarning, "CRL distribution and alternate distribution points are disabled, will not use CRL");
    return withoutList(false);
  }

  // One cache per list, named after the primary address (the alternate serves the same list), in a
  // directory of its own: no address can name another file, and two addresses never share a cache.
  // An address whose path ends in no file name is not used.
  std::string name = certs::crlCacheName(primary.empty() ? alternate : primary);
  if (name.empty() && !primary.empty()) {
    log(kLogError, "CRL distribution point " + primary + " names no file to cache the list in, it is not used");
    primary.clear();
    name = certs::crlCacheName(alternate);
  }
  if (name.empty()) {
    if (!alternate.empty()) {
      log(kLogError, "CRL distribution point " + alternate + " names no file to cache the list in, it is not used");
    }
    log(kLogError, "No usable CRL distribution point, submission will not be attempted");
    return Status(kResultGeneralError);
  }
  const std::string directory = util::joinPath(kCrlCacheDirectory, services_.main.rootDirectory);
  if (const std::string problem = certs::prepareCrlCacheDirectory(services_.files(), directory); !problem.empty()) {
    log(kLogError, "CRL cache directory " + directory + ": " + problem + "; it is not trusted");
    return Status(kResultGeneralError);
  }
  const std::string path = directory + "/" + name;
  const std::string issuerDer = certs::issuerCertificateOf(services_.files(), facts.certificate, services_.main.certificateStore, destination.tls.caFile);
  if (issuerDer.empty()) {
    log(kLogError, "The authority that issued the client certificate is not among the trusted certificates, no CRL can be checked");
  }

  certs::CCrlCache& crlCache = services_.link.crlCache();
  const long long now = static_cast<long long>(services_.env.wallNs() / 1000000000LL);
  certs::CrlFreshness freshness = crlCache.freshness(path, facts.hashKind, now, services_.logger);
  long long size = 0;
  long long modified = 0;
  // A cached list its issuer did not sign is replaced if it can be (and reported below if not).
  if (certs::fileFacts(services_.files(), path, &size, &modified) && !crlCache.issuerProblem(path, issuerDer).empty()) {
    freshness.download = true;
  }
  if (services_.main.crlRefreshDelay > 0 && certs::fileFacts(services_.files(), path, &size, &modified) && modified + services_.main.crlRefreshDelay < now) {
    freshness.download = true;
  }

  Status status;
  if (freshness.download) {
    int fetched = certs::kCrlNotFetched;
    if (!primary.empty()) fetched = downloadCrl(primary, path, issuerDer);
    if (fetched == certs::kCrlNotFetched && !alternate.empty()) fetched = downloadCrl(alternate, path, issuerDer);
    if (fetched > 0) status = Status(fetched);
    if (fetched == certs::kCrlNotFetched && freshness.expired && certs::fileFacts(services_.files(), path, &size, &modified)) {
      // Kept rather than dropped: without it the server's revocation would go unchecked. A list past
      // its next update fails the server's verification, and the log says so.
      log(kLogError, "The cached CRL " + path + " is out of date and no new list could be downloaded");
    }
  }
  if (!status.isOk()) return status;
  if (!certs::fileFacts(services_.files(), path, &size, &modified) || size == 0) return withoutList(true);
  if (const std::string problem = crlCache.issuerProblem(path, issuerDer); !problem.empty()) {
    log(kLogError, "Cached CRL " + path + " is not signed by its issuer, it is not used: " + problem);
    return withoutList(true);
  }
  if (certificateInCRL(path, facts.serial) != 0) {
    log(kLogError, "Found certificate in CRL, submission will not be attempted");
    return Status(kResultGeneralError);
  }
  return Status(crlCache.install(path, material, services_.logger));
}

int ClaimPipeline::downloadCrl(const std::string& url, const std::string& fileName, const std::string& issuerDer) {
  certs::CrlDownloadSettings settings;
  settings.timeoutSeconds = services_.main.readWriteTimeout;
  settings.proxy = services_.main.proxyServer;
  settings.proxyPort = services_.main.proxyPort;
  settings.issuerCertificate = issuerDer;
  services_.setError(0);
  // The download cannot block longer than its time-out: no hang for the service watchdog meanwhile.
  if (settings.timeoutSeconds > 0) {
    platform::watchdogExpectBlocking(1000ULL * static_cast<unsigned>(settings.timeoutSeconds));
  }
  const certs::CrlDownloadOutcome outcome = certs::downloadCrl(services_.files(), url, fileName, settings, services_.logger);
  if (services_.metrics) services_.metrics->crlDownload(isOk(outcome.result));
  if (outcome.systemError != 0) services_.setError(static_cast<unsigned long>(outcome.systemError));
  return outcome.result;
}

int ClaimPipeline::certificateInCRL(const std::string& fileName, const std::string& serial) {
  log(kLogTrace, "CTavrin::certificateInCRL()");
  return services_.link.crlCache().contains(fileName, serial, services_.logger);
}

int ClaimPipeline::verifyServerCertificate(int ok, const TlsCertificateProblem& problem) {
  const int verdict = serverCertificateVerdict(ok, destination_.tls.verify);
  if (ok || verdict) return verdict;
  char line[200];
  std::snprintf(line, sizeof line, "SSL verify error or warning with certificate at depth %d: ", problem.depth);
  log(kLogWarning, line + problem.reason);
  log(kLogWarning, "  Certificate issuer: " + problem.issuer);
  log(kLogWarning, "  Certificate subject: " + problem.subject);
  return 0;
}

}  // namespace driver
