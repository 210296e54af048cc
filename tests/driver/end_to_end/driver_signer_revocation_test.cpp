// The certificate that signs an answer (WS-Security) is checked against the revocation lists in
// force as the server's is: over plain HTTP too, a signer its authority's list revokes is refused,
// and RequireRevocationCheck=1 refuses a signer for whose authority no list is in force. The real
// driver against the insurer simulator; keys made by make-wsse-keys.sh, lists made here with
// OpenSSL and put in CACertificateFile beside the authority.
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "end_to_end/driver_fixture.h"
#include "end_to_end/wsse_keys.h"

namespace {

using wsse_keys::key;
using wsse_keys::kKeyPassword;
using wsse_keys::kInsurerSubject;

using e2e::contains;
using e2e::DriverRun;
using testsupport::readFile;
using testsupport::runProcess;
using testsupport::SpawnedServer;
using testsupport::TempDir;
using testsupport::writeFile;

const std::string kClaim = e2e::sample(e2e::kClaimV4);
const char kRefused[] = "WS-Security: response refused: ";

std::shared_ptr<X509> certificateOf(const std::string& file) {
  BIO* bio = BIO_new_file(file.c_str(), "r");
  X509* certificate = bio != nullptr ? PEM_read_bio_X509(bio, nullptr, nullptr, nullptr) : nullptr;
  BIO_free(bio);
  return std::shared_ptr<X509>(certificate, X509_free);
}

// The test CA's list (PEM), revoking the certificates of the named files, next update in a week
// (or past, with expired).
std::string listRevoking(const std::vector<std::string>& certificateFiles, bool expired = false) {
  BIO* keyBio = BIO_new_file(key("ca.key").c_str(), "r");
  EVP_PKEY* caKey = keyBio != nullptr ? PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr) : nullptr;
  BIO_free(keyBio);
  const auto ca = certificateOf(key("ca.pem"));
  if (caKey == nullptr || !ca) return "";
  X509_CRL* crl = X509_CRL_new();
  X509_CRL_set_version(crl, 1);
  X509_CRL_set_issuer_name(crl, X509_get_subject_name(ca.get()));
  const std::time_t now = std::time(nullptr);
  ASN1_TIME* last = ASN1_TIME_set(nullptr, now - 7200);
  ASN1_TIME* next = ASN1_TIME_set(nullptr, expired ? now - 3600 : now + 7 * 86400);
  X509_CRL_set1_lastUpdate(crl, last);
  X509_CRL_set1_nextUpdate(crl, next);
  for (const std::string& file : certificateFiles) {
    const auto revokedCertificate = certificateOf(key(file));
    X509_REVOKED* revoked = X509_REVOKED_new();
    X509_REVOKED_set_serialNumber(revoked, X509_get_serialNumber(revokedCertificate.get()));
    X509_REVOKED_set_revocationDate(revoked, last);
    X509_CRL_add0_revoked(crl, revoked);
  }
  X509_CRL_sort(crl);
  X509_CRL_sign(crl, caKey, EVP_sha256());
  BIO* out = BIO_new(BIO_s_mem());
  PEM_write_bio_X509_CRL(out, crl);
  char* data = nullptr;
  const long length = BIO_get_mem_data(out, &data);
  std::string pem(data, static_cast<std::size_t>(length));
  BIO_free(out);
  ASN1_TIME_free(last);
  ASN1_TIME_free(next);
  X509_CRL_free(crl);
  EVP_PKEY_free(caKey);
  return pem;
}

struct SignerListCase {
  const char* name;
  std::vector<std::string> revoked;  // key files whose certificates the list revokes
  bool list;                         // CACertificateFile carries the list
  bool expiredList;
  bool required;                     // RequireRevocationCheck=1
  std::string refusal;               // the start of the refusal after kRefused; "" answered
};

TEST(DriverSignerRevocation, AnswerSignerAgainstTheListsOverHttp) {
  const std::string revokedLine = std::string("the signer ") + kInsurerSubject + " is revoked (serial ";
  const std::string noListLine = "no revocation list of /CN=TAVRIN Test CA is in force for the signer " +
                                 std::string(kInsurerSubject) + " and RequireRevocationCheck=1";
  const SignerListCase cases[] = {
      {"RevokedSigner", {"insurer-cert.pem"}, true, false, false, revokedLine},
      {"RevokedSignerRequired", {"insurer-cert.pem"}, true, false, true, revokedLine},
      {"SignerNotListed", {"other-cert.pem"}, true, false, false, ""},
      {"SignerNotListedRequired", {"other-cert.pem"}, true, false, true, ""},
      {"NoListRequired", {}, false, false, true, noListLine},
      {"NoListNotRequired", {}, false, false, false, ""},
      // A list past its next update is no list in force, whatever it says.
      {"ExpiredListRequired", {"other-cert.pem"}, true, true, true, noListLine},
  };
  for (const SignerListCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir work;
    const std::string caFile = work.file("authorities.pem");
    writeFile(caFile, readFile(key("ca.pem")) + (c.list ? listRevoking(c.revoked, c.expiredList) : ""));
    auto sim = std::make_unique<SpawnedServer>(
        std::vector<std::string>{testsupport::binPath("insurer-sim"), "--port", "0", "--wsse-key", key("insurer.pem"),
                                 "--wsse-sign"},
        work.file("sim.err"));
    ASSERT_TRUE(sim->started()) << sim->firstLine();
    DriverRun run;
    run.makeDestination("D");
    run.put("D", "input.001", kClaim);
    run.configure({}, {{"D", "endPoint=" + sim->url() + "\nWS-Security=1\nCertificateFile=" + key("client.pem") +
                                 "\nCertificateKeyPassword=" + kKeyPassword + "\nCACertificateFile=" + caFile +
                                 "\nResponseSignerSubject=" + kInsurerSubject + "\nMaxRetries=0\n" +
                                 (c.required ? "RequireRevocationCheck=1\n" : "")}});
    run.start();
    ASSERT_TRUE(run.waitForFile("D", "output.001")) << run.brief();
    run.stop();
    const std::string simulator = sim->stopAndCollectOutput();
    ASSERT_TRUE(contains(simulator, "request 01 -> response")) << simulator;
    const std::string record = run.read("D", "output.001");
    if (c.refusal.empty()) {
      EXPECT_EQ(record.find("100427,0,001,"), 0u) << record << run.brief();
      EXPECT_EQ(0, run.count(kRefused)) << run.brief();
    } else {
      EXPECT_EQ("100427,1001,001,", record) << run.brief();
      EXPECT_EQ(1, run.count(kRefused + c.refusal)) << run.brief();
    }
  }
}

}  // namespace
