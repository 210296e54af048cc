// Small certificate hierarchies made with the OpenSSL API for unit tests: EC keys, authorities,
// end-entity certificates with chosen subjects, revocation lists, and their DER, PEM and PKCS#12.
#pragma once

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <ctime>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace testpki {

using Key = std::shared_ptr<EVP_PKEY>;
using Certificate = std::shared_ptr<X509>;
// A name as (attribute, value) pairs in order, e.g. {{"CN", "CanDentAssocCA"}, {"O", "TAVRIN"}}.
using Name = std::vector<std::pair<std::string, std::string>>;

inline Key newKey() { return Key(EVP_EC_gen("P-256"), EVP_PKEY_free); }

inline X509_NAME* nameOf(const Name& name) {
  X509_NAME* result = X509_NAME_new();
  for (const auto& entry : name) {
    X509_NAME_add_entry_by_txt(result, entry.first.c_str(), MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(entry.second.c_str()), -1, -1, 0);
  }
  return result;
}

// A certificate of subject for key, signed by signerKey under signerName (itself when the signer
// is null), valid from an hour ago for a month.
inline Certificate makeCertificate(const Name& subject, const Key& key, long serial, const Name* signerName = nullptr,
                                   const Key* signerKey = nullptr) {
  X509* certificate = X509_new();
  X509_set_version(certificate, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(certificate), serial);
  X509_NAME* subjectName = nameOf(subject);
  X509_NAME* issuerName = nameOf(signerName != nullptr ? *signerName : subject);
  X509_set_subject_name(certificate, subjectName);
  X509_set_issuer_name(certificate, issuerName);
  X509_NAME_free(subjectName);
  X509_NAME_free(issuerName);
  X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
  X509_gmtime_adj(X509_getm_notAfter(certificate), 30L * 86400);
  X509_set_pubkey(certificate, key.get());
  X509_sign(certificate, (signerKey != nullptr ? *signerKey : key).get(), EVP_sha256());
  return Certificate(certificate, X509_free);
}

// A DER list under issuer, signed by key, revoking serials, next update in a week.
inline std::string makeCrlDer(const Name& issuer, const Key& key, const std::vector<long>& serials) {
  X509_CRL* crl = X509_CRL_new();
  X509_CRL_set_version(crl, 1);
  X509_NAME* issuerName = nameOf(issuer);
  X509_CRL_set_issuer_name(crl, issuerName);
  X509_NAME_free(issuerName);
  const std::time_t now = std::time(nullptr);
  ASN1_TIME* last = ASN1_TIME_set(nullptr, now - 3600);
  ASN1_TIME* next = ASN1_TIME_set(nullptr, now + 7 * 86400);
  X509_CRL_set1_lastUpdate(crl, last);
  X509_CRL_set1_nextUpdate(crl, next);
  for (const long serial : serials) {
    X509_REVOKED* revoked = X509_REVOKED_new();
    ASN1_INTEGER* number = ASN1_INTEGER_new();
    ASN1_INTEGER_set(number, serial);
    X509_REVOKED_set_serialNumber(revoked, number);
    X509_REVOKED_set_revocationDate(revoked, last);
    X509_CRL_add0_revoked(crl, revoked);
    ASN1_INTEGER_free(number);
  }
  X509_CRL_sign(crl, key.get(), EVP_sha256());
  unsigned char* bytes = nullptr;
  const int length = i2d_X509_CRL(crl, &bytes);
  std::string der = length > 0 ? std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length)) : "";
  OPENSSL_free(bytes);
  ASN1_TIME_free(last);
  ASN1_TIME_free(next);
  X509_CRL_free(crl);
  return der;
}

inline std::string derOf(const Certificate& certificate) {
  unsigned char* bytes = nullptr;
  const int length = i2d_X509(certificate.get(), &bytes);
  std::string der = length > 0 ? std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length)) : "";
  OPENSSL_free(bytes);
  return der;
}

inline std::string pemOf(const Certificate& certificate) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, certificate.get());
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio, &data);
  std::string pem(data, static_cast<std::size_t>(length));
  BIO_free(bio);
  return pem;
}

// PKCS#12 (DER) of certificate and key under password.
inline std::string pkcs12Of(const Certificate& certificate, const Key& key, const std::string& password) {
  PKCS12* p12 = PKCS12_create(password.c_str(), nullptr, key.get(), certificate.get(), nullptr, 0, 0, 0, 0, 0);
  unsigned char* bytes = nullptr;
  const int length = p12 != nullptr ? i2d_PKCS12(p12, &bytes) : 0;
  std::string der = length > 0 ? std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length)) : "";
  OPENSSL_free(bytes);
  PKCS12_free(p12);
  return der;
}

}  // namespace testpki
