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

// Whether subject is the authority name: its common name is name as a whole, or its whole name
// reads name in the one-line or the OID form. Never a part of a name, never another letter case:
// the test and the production roots share their common name and differ elsewhere.
bool isNamed(const X509_NAME* subject, const std::string& name) {
  if (name.empty()) return false;
  if (onelineNameText(subject) == name || oidNameText(subject) == name) return true;
  for (int at = X509_NAME_get_index_by_NID(subject, NID_commonName, -1); at >= 0;
       at = X509_NAME_get_index_by_NID(subject, NID_commonName, at)) {
    const ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, at));
    unsigned char* text = nullptr;
    const int length = ASN1_STRING_to_UTF8(&text, value);
    const bool equal = length >= 0 && std::string(reinterpret_cast<char*>(text), static_cast<std::size_t>(length)) == name;
    OPENSSL_free(text);
    if (equal) return true;
  }
  return false;
}

// The authority among candidates that issued certificate: its whole subject equals the
// certificate's issuer name and its key verifies the certificate's signature. Null when none did.
X509* issuerAmong(X509* certificate, const std::vector<X509Ptr>& candidates) {
  for (const X509Ptr& candidate : candidates) {
    if (X509_NAME_cmp(X509_get_subject_name(candidate.get()), X509_get_issuer_name(certificate)) != 0) continue;
    EVP_PKEY* key = X509_get0_pubkey(candidate.get());
    if (key != nullptr && X509_verify(certificate, key) == 1) return candidate.get();
  }
  return nullptr;
}

// The hierarchy of the office certificate in the store: the authority that issued it, the one that
// issued that, and so on to a self-signed root (at most a few levels).
std::vector<X509*> hierarchyOf(X509* office, const std::vector<X509Ptr>& storeAuthorities) {
  constexpr int kMaxDepth = 8;
  std::vector<X509*> hierarchy;
  X509* current = office;
  for (int depth = 0; current != nullptr && depth < kMaxDepth; ++depth) {
    X509* issuer = issuerAmong(current, storeAuthorities);
    if (issuer == nullptr || issuer == current) break;
    hierarchy.push_back(issuer);
    if (X509_NAME_cmp(X509_get_subject_name(issuer), X509_get_issuer_name(issuer)) == 0) break;  // the root
    current = issuer;
  }
  ERR_clear_error();
  return hierarchy;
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
  // Only the authorities of the office certificate's own hierarchy: a production office never
  // trusts the test root, nor a test office the production one, whatever their names share.
  std::vector<X509Ptr> everyAuthority;
  std::vector<std::string> ignored;  // the other store's problems are reported when it is loaded
  store.authorities(storeName == "ROOT" ? "CA" : "ROOT", &everyAuthority, &ignored);
  for (const X509Ptr& certificate : certificates) everyAuthority.push_back(sharedRef(certificate.get()));
  const std::vector<X509*> hierarchy =
      material->certificate ? hierarchyOf(material->certificate.get(), everyAuthority) : std::vector<X509*>();
  if (!material->certificate) {
    logLine(logger, kLogWarning, "No office certificate tells the hierarchy to trust, no " + storeName + " certificate added");
  }
  for (X509Ptr& certificate : certificates) {
    const X509_NAME* subject = X509_get_subject_name(certificate.get());
    if (!isNamed(subject, name)) continue;
    bool ours = false;
    for (X509* member : hierarchy) ours = ours || X509_cmp(member, certificate.get()) == 0;
    if (!ours) {
      logLine(logger, kLogTrace, storeName + " certificate " + onelineNameText(subject) +
                                     " is not an authority of the office certificate's hierarchy, not added");
      continue;
    }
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
