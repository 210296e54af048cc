#include "certs/tls_credentials.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <strings.h>

#include <vector>

#include "certs/cert_store.h"
#include "certs/certificate_text.h"
#include "certs/credential_cache.h"
#include "log/logger.h"
#include "util/text.h"

namespace certs {

namespace {

enum : int {
  kGeneralError = 1001,
  kEncryptKeyError = 1013,
};

void logLine(CLogger* logger, int level, const std::string& text) {
  if (logger != nullptr) logger->log(level, text);
}

bool containsIgnoringCase(const std::string& text, const std::string& part) {
  return util::toUpper(text).find(util::toUpper(part)) != std::string::npos;
}

}  // namespace

int loadClientCertificate(const std::string& storeDirectory, TlsMaterial* material,
                          const ClientCertificateSearch& search, CLogger* logger, ClientCertificateFacts* facts,
                          CCredentialCache* cache) {
  // Identifiers from fixed-width fields may carry blanks: the number is what is matched.
  const std::string providerText = search.providerPrefix + util::trim(search.provider);
  const std::string officeText = search.officePrefix + util::trim(search.office);
  logLine(logger, 6, "CTavrin::loadCertKeyFromCertStore(" + search.provider + ", " + search.office + ")");
  logLine(logger, 6, "Searching for certificate with subject containing " + providerText + " and " + officeText);
  facts->certificate.clear();
  facts->crlPrimary.clear();
  facts->crlAlternate.clear();

  CCertDirectoryStore store(storeDirectory, cache);
  std::vector<PersonalCertificate> candidates;
  std::vector<std::string> problems;
  if (!store.personal(search.password, &candidates, &problems)) {
    for (const std::string& problem : problems) logLine(logger, 2, problem);  // the last one says why
    logLine(logger, 2, "Could not open system certificate store");
    if (problems.empty()) logLine(logger, 2, "No personal certificates at " + storeDirectory + "/MY");
    return kGeneralError;
  }
  for (const std::string& problem : problems) logLine(logger, 3, problem);

  PersonalCertificate* chosen = nullptr;
  for (PersonalCertificate& candidate : candidates) {
    // Whole attributes only: office 5957 must never take the certificate of office 59570.
    const X509_NAME* subject = X509_get_subject_name(candidate.certificate.get());
    if (!nameHasWholeAttribute(subject, providerText) || !nameHasWholeAttribute(subject, officeText)) continue;
    logLine(logger, 6, "Found certificate for provider ID " + search.provider + " and office ID " + search.office);
    if (search.verify) {
      const int validity = validityNow(candidate.certificate.get());
      if (validity > 0) {
        logLine(logger, 6, "Certificate is expired.");
        continue;
      }
      if (validity < 0) {
        logLine(logger, 6, "Certificate is not yet valid.");
        continue;
      }
    }
    chosen = &candidate;
    break;
  }
  if (chosen == nullptr) {
    const std::string text =
        "Could not find valid certificate for provider ID " + search.provider + " and office ID " + search.office;
    logLine(logger, search.verify ? 2 : 3, text);
    return search.verify ? kEncryptKeyError : 0;
  }
  if (!chosen->key) {
    logLine(logger, 2,
            "TAVRIN could not extract the certificate/key pair from the Windows certificate store because the key is "
            "marked as non-exportable.");
    logLine(logger, 2, chosen->file + " holds the certificate without a usable private key");
    return kEncryptKeyError;
  }

  X509* certificate = chosen->certificate.get();
  const std::string algorithm = signatureAlgorithmName(certificate);
  logLine(logger, 6, "Signature hash algorithm: " + algorithm);
  facts->hashKind = hashKindOf(algorithm);
  facts->serial = integerText(X509_get0_serialNumber(certificate));
  if (facts->serial.empty()) {
    logLine(logger, 3, "Cannot get certificate serial number");
  } else {
    logLine(logger, 6, "Serial number: " + facts->serial);
  }

  if (material != nullptr) {
    material->certificate = sharedRef(certificate);
    material->key = sharedRef(chosen->key.get());
  }

  const std::string issuer = oidNameText(X509_get_issuer_name(certificate));
  if (issuer.empty()) {
    logLine(logger, 2, "Could not get certificate issuer");
    return kGeneralError;
  }
  facts->environment = environmentOf(issuer);
  logLine(logger, 6, facts->environment == kEnvironmentTest ? "Certificate environment: Test"
                                                            : "Certificate environment: Production");
  crlDistributionPoints(certificate, &facts->crlPrimary, &facts->crlAlternate);
  unsigned char* der = nullptr;
  const int length = i2d_X509(certificate, &der);
  if (length > 0) facts->certificate.assign(reinterpret_cast<const char*>(der), static_cast<std::size_t>(length));
  OPENSSL_free(der);
  return 0;
}

int loadAuthorities(const std::string& storeDirectory, TlsMaterial* material, const std::string& name, CLogger* logger,
                    CCredentialCache* cache) {
  const std::string storeName = name.find("ROOT") != std::string::npos ? "ROOT" : "CA";
  logLine(logger, 6, "CTavrin::loadCaCertsFromCertStore(" + name + ")");
  CCertDirectoryStore store(storeDirectory, cache);
  std::vector<X509Ptr> certificates;
  std::vector<std::string> problems;
  if (!store.authorities(storeName, &certificates, &problems)) {
    for (const std::string& problem : problems) logLine(logger, 2, problem);  // the last one says why
    logLine(logger, 2, "Could not open system " + storeName + " certificate store");
    return kGeneralError;
  }
  for (const std::string& problem : problems) logLine(logger, 3, problem);
  if (material == nullptr) {
    logLine(logger, 2, "Could not open X509 certificate store");
    return kGeneralError;
  }
  for (X509Ptr& certificate : certificates) {
    if (!containsIgnoringCase(simpleNameText(X509_get_subject_name(certificate.get())), name)) continue;
    // A certificate that is already present is no error.
    bool present = false;
    for (const X509Ptr& known : material->authorities) present = present || X509_cmp(known.get(), certificate.get()) == 0;
    if (present) continue;
    material->authorities.push_back(std::move(certificate));
    logLine(logger, 6, "Added " + storeName + " certificate to X509 store");
  }
  return 0;
}

}  // namespace certs
