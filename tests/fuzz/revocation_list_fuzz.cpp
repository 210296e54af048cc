// Fuzz target: any bytes as a revocation list, the way the driver meets one: a cached DER file read
// for its freshness (the three time forms, the publish extension, the hash rule), searched for the
// client's serial, checked against its issuer and installed in a TLS context; and the same bytes as
// PEM text, where an authority file may carry lists. The first byte picks the client's hash kind
// and whether the rest is wrapped as PEM; the time helpers get slices of the input too.
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "certs/credential_cache.h"
#include "certs/crl_time.h"
#include "certs/openssl_handles.h"
#include "certs/revocation_list.h"

namespace {

std::string listPath;
std::string issuerDer;  // a CA certificate made at start: the issuer every list is checked against

std::string makeIssuer() {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* ca = X509_new();
  X509_set_version(ca, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(ca), 7);
  X509_gmtime_adj(X509_getm_notBefore(ca), 0);
  X509_gmtime_adj(X509_getm_notAfter(ca), 86400);
  X509_NAME_add_entry_by_txt(X509_get_subject_name(ca), "CN", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>("Fuzz CA"), -1, -1, 0);
  X509_set_issuer_name(ca, X509_get_subject_name(ca));
  X509_set_pubkey(ca, key);
  X509_sign(ca, key, EVP_sha256());
  unsigned char* der = nullptr;
  const int size = i2d_X509(ca, &der);
  std::string out(reinterpret_cast<const char*>(der), size > 0 ? static_cast<std::size_t>(size) : 0);
  OPENSSL_free(der);
  X509_free(ca);
  EVP_PKEY_free(key);
  return out;
}

void writeFile(const std::string& path, const std::string& bytes) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) std::abort();
  std::fwrite(bytes.data(), 1, bytes.size(), out);
  std::fclose(out);
}

std::string pemOf(const std::string& der) {
  BIO* b64 = BIO_new(BIO_s_mem());
  PEM_write_bio(b64, "X509 CRL", "", reinterpret_cast<const unsigned char*>(der.data()), static_cast<long>(der.size()));
  char* text = nullptr;
  const long size = BIO_get_mem_data(b64, &text);
  std::string out(text, static_cast<std::size_t>(size));
  BIO_free(b64);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char directory[] = "/tmp/tavrin-crl-fuzz-XXXXXX";
  if (mkdtemp(directory) == nullptr) std::abort();
  listPath = std::string(directory) + "/list.crl";
  issuerDer = makeIssuer();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const unsigned options = data[0];
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  const int hashKind = 1 + (options & 1);

  // The time forms, on the leading bytes.
  certs::crlTimeFromText(bytes.substr(0, 13));
  certs::crlTimeFromText(bytes.substr(0, 15));
  certs::crlTimeFromExtension(bytes.substr(0, 15));

  if ((options & 2) != 0) {
    // As an authority file would carry it.
    const std::string pem = pemOf(bytes);
    BIO* in = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    STACK_OF(X509_INFO)* infos = PEM_X509_INFO_read_bio(in, nullptr, nullptr, nullptr);
    sk_X509_INFO_pop_free(infos, X509_INFO_free);
    BIO_free(in);
  }

  writeFile(listPath, bytes);
  certs::CCrlCache cache(platform::FileSystem::posix(), 0);
  cache.freshness(listPath, hashKind, 1797127288, nullptr);
  cache.contains(listPath, "00", nullptr);
  cache.contains(listPath, bytes.size() >= 2 ? "0" + std::to_string(static_cast<unsigned>(data[1]) % 10) : "01",
                 nullptr);
  cache.issuerProblem(listPath, issuerDer);
  certs::crlIssuerProblem(bytes, issuerDer);
  // Fresh material each time: what an attempt installs belongs to that attempt.
  certs::TlsMaterial attempt;
  cache.install(listPath, &attempt, nullptr);
  ERR_clear_error();
  return 0;
}
