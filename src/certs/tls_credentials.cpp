#include "certs/tls_credentials.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <strings.h>

#include <vector>

#include "base/log_levels.h"
#include "base/result_codes.h"
#include "certs/cert_store.h"
#include "certs/certificate_text.h"
#include "certs/credential_cache.h"
#include "log/logger.h"
#include "util/text.h"

namespace certs {

namespace {

void logLine(CLogger* logger, int level, const std::string& text) {
  if (logger != nullptr) logger->log(level, text);
}

bool containsIgnoringCase(const std::string& text, const std::string& part) {
  return util::toUpper(text).find(util::toUpper(part)) != std::string::npos;
}

}  // namespace

int loadClientCertificate(platform::FileSystem& fs, const std::string& storeDirectory, TlsMaterial* material,
                          const ClientCertificateSearch& search, CLogger* logger, ClientCertificateFacts* facts,
                          CCredentialCache* cache) {
  // Identifiers from fixed-width fields may carry blanks: the number is what is matched.
  const std::string providerText = search.providerPrefix + util::trim(search.provider);
  const std::string officeText = search.officePrefix + util::trim(search.office);
  logLine(logger, kLogTrace, "Searching for certificate with subject containing " + providerText + " and " + officeText);
  facts->certificate.clear();
  facts->crlPrimary.clear();
  facts->crlAlternate.clear();

  CCertDirectoryStore store(fs, storeDirectory, cache);
  std::vector<PersonalCertificate> candidates;
  std::vector<std::string> problems;
  if (!store.personal(search.password, &candidates, &problems)) {
    for (const std::string& problem : problems) logLine(logger, kLogError, problem);  // the last one says why
    logLine(logger, kLogError, "Could not open system certificate store");
    if (problems.empty()) logLine(logger, kLogError, "No personal certificates at " + storeDirectory + "/MY");
    return kResultGeneralError;
  }
  for (const std::string& problem : problems) logLine(logger, kLogWarning, problem);

  PersonalCertificate* chosen = nullptr;
  for (PersonalCertificate& candidate : candidates) {
    // Whole attributes only: office 5957 must never take the certificate of office 59570.
    const X509_NAME* subject = X509_get_subject_name(candidate.certificate.get());
    if (!nameHasWholeAttribute(subject, providerText) || !nameHasWholeAttribute(subject, officeText)) continue;
    logLine(logger, kLogTrace, "Found certificate for provider ID " + search.provider + " and office ID " + search.office);
    if (search.verify) {
      const int validity = validityNow(candidate.certificate.get());
      if (validity > 0) {
        logLine(logger, kLogTrace, "Certificate is expired.");
        continue;
      }
      if (validity < 0) {
        logLine(logger, kLogTrace, "Certificate is not yet valid.");
        continue;
      }
    }
    chosen = &candidate;
    break;
  }
  if (chosen == nullptr) {
    const std::string text =
        "Could not find valid certificate for provider ID " + search.provider + " and office ID " + search.office;
    logLine(logger, search.verify ? kLogError : kLogWarning, text);
    return search.verify ? kResultEncryptKeyError : 0;
  }
  if (!chosen->key) {
    logLine(logger, kLogError,
            "TAVRIN could not extract the certificate/key pair from the Windows certificate store because the key is "
            "marked as non-exportable.");
    logLine(logger, kLogError, chosen->file + " holds the certificate without a usable private key");
    return kResultEncryptKeyError;
  }

  X509* certificate = chosen->certificate.get();
  const std::string algorithm = signatureAlgorithmName(certificate);
  logLine(logger, kLogTrace, "Signature hash algorithm: " + algorithm);
  facts->hashKind = hashKindOf(algorithm);
  facts->serial = integerText(X509_get0_serialNumber(certificate));
  if (facts->serial.empty()) {
    logLine(logger, kLogWarning, "Cannot get certificate serial number");
  } else {
    logLine(logger, kLogTrace, "Serial number: " + facts->serial);
  }

  if (material != nullptr) {
    material->certificate = sharedRef(certificate);
    material->key = sharedRef(chosen->key.get());
  }

  const std::string issuer = oidNameText(X509_get_issuer_name(certificate));
  if (issuer.empty()) {
    logLine(logger, kLogError, "Could not get certificate issuer");
    return kResultGeneralError;
  }
  facts->environment = environmentOf(issuer);
  logLine(logger, kLogTrace, facts->environment == kEnvironmentTest ? "Certificate environment: Test"
                                                            : "Certificate environment: Production");
  crlDistributionPoints(certificate, &facts->crlPrimary, &facts->crlAlternate);
  unsigned char* der = nullptr;
  const int length = i2d_X509(certificate, &der);
  if (length > 0) facts->certificate.assign(reinterpret_cast<const char*>(der), static_cast<std::size_t>(length));
  OPENSSL_free(der);
  return 0;
}

int loadAuthorities(platform::FileSystem& fs, const std::string& storeDirectory, TlsMaterial* material,
                    const std::string& name, CLogger* logger, CCredentialCache* cache) {
  const std::string storeName = name.find("ROOT") != std::string::npos ? "ROOT" : "CA";
  CCertDirectoryStore store(fs, storeDirectory, cache);
  std::vector<X509Ptr> certificates;
  std::vector<std::string> problems;
  if (!store.authorities(storeName, &certificates, &problems)) {
    for (const std::string& problem : problems) logLine(logger, kLogError, problem);  // the last one says why
    logLine(logger, kLogError, "Could not open system " + storeName + " certificate store");
    return kResultGeneralError;
  }
  for (const std::string& problem : problems) logLine(logger, kLogWarning, problem);
  if (material == nullptr) {
    logLine(logger, kLogError, "Could not open X509 certificate store");
    return kResultGeneralError;
  }
  for (X509Ptr& certificate : certificates) {
    if (!containsIgnoringCase(simpleNameText(X509_get_subject_name(certificate.get())), name)) continue;
    // A certificate that is already present is no error.
    bool present = false;
    for (const X509Ptr& known : material->authorities) present = present || X509_cmp(known.get(), certificate.get()) == 0;
    if (present) continue;
    material->authorities.push_back(std::move(certificate));
    logLine(logger, kLogTrace, "Added " + storeName + " certificate to X509 store");
  }
  return 0;
}

}  // namespace certs
