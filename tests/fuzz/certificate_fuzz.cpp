// Fuzz target: any bytes as a certificate file of the store: a PKCS#12 file in MY/ (opened with the
// transfer password), a PEM or DER file in ROOT/, read by the store's own readers from a private
// temporary store; then the texts the driver makes of what it found (the OID-form subject, the
// whole-attribute matches, the serial, the signature hash, the environment, the distribution points).
#include <openssl/x509.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "certs/cert_store.h"
#include "certs/certificate_text.h"

namespace {

std::string storeDirectory;

void writeFile(const std::string& path, const std::string& bytes) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) std::abort();
  std::fwrite(bytes.data(), 1, bytes.size(), out);
  std::fclose(out);
  ::chmod(path.c_str(), 0600);
}

void describe(const X509* certificate) {
  const X509_NAME* subject = X509_get_subject_name(certificate);
  const std::string text = certs::oidNameText(subject);
  certs::simpleNameText(subject);
  certs::onelineNameText(X509_get_issuer_name(certificate));
  certs::nameHasAttributes(subject, text);
  certs::nameHasAttributes(subject, "2.5.4.3=Test Insurer, 2.5.4.10=TAVRIN Tests");
  certs::nameHasWholeAttribute(subject, "2.16.840.1.113883.3.20.2.5957");
  certs::integerText(X509_get0_serialNumber(certificate));
  certs::hashKindOf(certs::signatureAlgorithmName(certificate));
  certs::environmentOf(certs::onelineNameText(X509_get_issuer_name(certificate)));
  certs::validityNow(certificate);
  std::string primary, alternate;
  certs::crlDistributionPoints(certificate, &primary, &alternate);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char directory[] = "/tmp/tavrin-cert-fuzz-XXXXXX";
  if (mkdtemp(directory) == nullptr) std::abort();
  storeDirectory = directory;
  for (const char* part : {"/MY", "/ROOT", "/CA"}) ::mkdir((storeDirectory + part).c_str(), 0700);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const bool personal = (data[0] & 1) != 0;
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string my = storeDirectory + "/MY/office.p12";
  const std::string root = storeDirectory + "/ROOT/root.pem";
  ::unlink(my.c_str());
  ::unlink(root.c_str());
  writeFile(personal ? my : root, bytes);

  const certs::CCertDirectoryStore store(platform::FileSystem::posix(), storeDirectory);
  std::vector<std::string> problems;
  if (personal) {
    std::vector<certs::PersonalCertificate> found;
    store.personal("transfer-pw", &found, &problems);  // the test store's transfer password
    for (const auto& entry : found) describe(entry.certificate.get());
  } else {
    std::vector<certs::X509Ptr> found;
    store.authorities("ROOT", &found, &problems);
    for (const auto& certificate : found) describe(certificate.get());
  }
  return 0;
}
