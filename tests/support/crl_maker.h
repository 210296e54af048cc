// Revocation lists made with the OpenSSL API for tests and benchmarks: a fresh EC authority key, N
// revoked serials (1..N, as 3-byte or longer integers), written as DER.
#pragma once

#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstdio>
#include <ctime>
#include <string>

namespace testcrl {

// Writes a list revoking serials first..first+count-1 to path, signed with SHA-256, next update in
// nextUpdateSeconds from now. True on success.
inline bool writeCrl(const std::string& path, long first, long count, long nextUpdateSeconds = 7 * 86400) {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509_CRL* crl = X509_CRL_new();
  X509_NAME* issuer = X509_NAME_new();
  X509_NAME_add_entry_by_txt(issuer, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("CanDentAssocCA"), -1,
                             -1, 0);
  X509_CRL_set_version(crl, 1);
  X509_CRL_set_issuer_name(crl, issuer);
  const std::time_t now = std::time(nullptr);
  ASN1_TIME* last = ASN1_TIME_set(nullptr, now - 3600);
  ASN1_TIME* next = ASN1_TIME_set(nullptr, now + nextUpdateSeconds);
  X509_CRL_set1_lastUpdate(crl, last);
  X509_CRL_set1_nextUpdate(crl, next);
  for (long serial = first; serial < first + count; ++serial) {
    X509_REVOKED* revoked = X509_REVOKED_new();
    ASN1_INTEGER* number = ASN1_INTEGER_new();
    ASN1_INTEGER_set(number, serial * 7919 + 65536);  // spread, at least three bytes
    X509_REVOKED_set_serialNumber(revoked, number);
    X509_REVOKED_set_revocationDate(revoked, last);
    X509_CRL_add0_revoked(crl, revoked);
    ASN1_INTEGER_free(number);
  }
  X509_CRL_sort(crl);
  bool ok = X509_CRL_sign(crl, key, EVP_sha256()) > 0;
  std::FILE* file = ok ? std::fopen(path.c_str(), "wb") : nullptr;
  ok = file != nullptr && i2d_X509_CRL_fp(file, crl) == 1;
  if (file != nullptr) std::fclose(file);
  ASN1_TIME_free(last);
  ASN1_TIME_free(next);
  X509_NAME_free(issuer);
  X509_CRL_free(crl);
  EVP_PKEY_free(key);
  return ok;
}

// The serial text of the n-th revoked entry as OpenSSL writes it.
inline std::string serialText(long n) {
  const long value = n * 7919 + 65536;
  char text[32];
  std::snprintf(text, sizeof text, "%lX", value);
  std::string hex = text;
  if (hex.size() % 2 != 0) hex = "0" + hex;
  return hex;
}

}  // namespace testcrl
