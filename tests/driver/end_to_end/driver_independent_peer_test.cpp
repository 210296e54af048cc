// The driver against an insurer built on WS-Security libraries we did not write: the Node peer of
// tests/peers/node_insurer signs with xml-crypto and encrypts with node-forge. Each row of the table
// is one kind of answer (signature and digest methods, canonical form, how the key is named, which
// parts are signed, forgeries, encryption) and what the real driver must make of it; every row also
// reads the peer's verdict on our request: its XML signature verified by xml-crypto with the office's
// certificate after node-forge decrypted the Body, and the UsernameToken digest recomputed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "end_to_end/driver_fixture.h"
#include "end_to_end/wsse_keys.h"

namespace {

using wsse_keys::key;
using wsse_keys::kKeyPassword;
using wsse_keys::keys;

using e2e::contains;
using e2e::DriverRun;
using testsupport::runProcess;
using testsupport::SpawnedServer;
using testsupport::TempDir;

const std::string kClaim = e2e::sample(e2e::kClaimV4);
const char kUser[] = "office1";
const char kUserPassword[] = "Us3r-Pa55word";
const char kOfficeSubject[] = "CN=Test Dental Office, O=TAVRIN Tests";
const char kWsRefused[] = "WS-Security: response refused: ";
const char kAnswerRefused[] = "Answer refused: ";

bool nodePeerInstalled() {
  struct stat info;
  return ::stat((std::string(NODE_INSURER_MODULES) + "/xml-crypto/package.json").c_str(), &info) == 0;
}

// The Node peer answering request n with variants[n - 1] (the last one beyond the list), over HTTPS
// with the insurer's certificate when tls.
std::unique_ptr<SpawnedServer> nodeInsurer(const std::string& variants, const TempDir& work, bool tls = false) {
  std::vector<std::string> argv = {"env", std::string("NODE_PATH=") + NODE_INSURER_MODULES, "node", NODE_INSURER_SERVER,
                                   "--port", "0", "--keys", keys(), "--variants", variants, "--user", kUser,
                                   "--password", kUserPassword};
  if (tls) argv.push_back("--tls");
  auto peer = std::make_unique<SpawnedServer>(argv, work.file("peer.err"));
  EXPECT_TRUE(peer->started()) << peer->firstLine() << testsupport::readFile(work.file("peer.err"));
  return peer;
}

// The peer's verdicts on the requests it received, in order (its "verdict {...}" lines).
std::vector<nlohmann::json> verdicts(const std::string& output) {
  std::vector<nlohmann::json> out;
  const std::string mark = "verdict ";
  for (std::string::size_type at = output.find(mark); at != std::string::npos; at = output.find(mark, at + 1)) {
    const std::string::size_type end = output.find('\n', at);
    if (end == std::string::npos) break;
    out.push_back(nlohmann::json::parse(output.substr(at + mark.size(), end - at - mark.size()), nullptr, false));
  }
  return out;
}

// The claim with another office sequence number (A02, six digits after the twelve of A01).
std::string claimWithSequence(const std::string& sequence) {
  std::string claim = kClaim;
  claim.replace(12, 6, sequence);
  return claim;
}

// A request for outstanding responses (version 4, code 04) from the claim's header: carrier,
// software, encryption method, transaction counter, provider, office and billing provider.
std::string outstandingRequest() {
  return kClaim.substr(0, 18) + "04" + "04" + kClaim.substr(22, 10) + "00064" + kClaim.substr(38, 5) +
         kClaim.substr(43, 13) + kClaim.substr(43, 9);
}

// Every row's destination: the office's certificate and key sign the request, the insurer's
// certificate (EncryptCertificateFile) encrypts its Body and is the key answers are checked with,
// a UsernameToken with a digest, no retries.
std::string destinationLines(const std::string& password = kUserPassword) {
  return "WS-Security=1\nCertificateFile=" + key("client.pem") + "\nCertificateKeyPassword=" + kKeyPassword +
         "\nCACertificateFile=" + key("ca.pem") + "\nEncryptCertificateFile=" + key("insurer-cert.pem") +
         "\nUsername=" + kUser + "\nUserPassword=" + password +
         "\nAuthentication=UsernameTokenDigest BinarySecurityToken\nSignMessageBody=1\nEncryptMessageBody=1\n"
         "MaxRetries=0\n";
}

// The requests through the driver to url, one input file each; the run, stopped, with every record
// written.
std::unique_ptr<DriverRun> runRequests(const std::string& url, const std::string& lines,
                                       const std::vector<std::string>& requests) {
  auto run = std::make_unique<DriverRun>();
  run->makeDestination("D");
  for (std::size_t i = 0; i < requests.size(); ++i) run->put("D", "input.00" + std::to_string(i + 1), requests[i]);
  run->configure({{"DumpMsgBuffers", "1"}}, {{"D", "endPoint=" + url + "\n" + lines}});
  run->start();
  for (std::size_t i = 0; i < requests.size(); ++i) {
    EXPECT_TRUE(run->waitForFile("D", "output.00" + std::to_string(i + 1))) << run->brief();
  }
  run->stop();
  return run;
}

// The Ids the request's signature references, sorted.
std::vector<std::string> signedIds(const nlohmann::json& verdict) {
  std::vector<std::string> ids = verdict.value("signedIds", std::vector<std::string>{});
  std::sort(ids.begin(), ids.end());
  return ids;
}

// What the peer must have found in every request of these destinations.
void expectRequestVerified(const nlohmann::json& verdict) {
  EXPECT_EQ("rsa-1_5 tripledes-cbc", verdict.value("decrypted", "")) << verdict.dump();
  EXPECT_EQ("verified", verdict.value("signature", "")) << verdict.dump();
  EXPECT_EQ(kOfficeSubject, verdict.value("signer", "")) << verdict.dump();
  EXPECT_TRUE(verdict.value("signerIssuedByCa", false)) << verdict.dump();
  EXPECT_EQ((std::vector<std::string>{"Body", "User", "X509Token"}), signedIds(verdict)) << verdict.dump();
  EXPECT_EQ("digest verified", verdict.value("usernameToken", "")) << verdict.dump();
}

enum class Request { kClaim, kOutstanding };

struct AnswerCase {
  const char* variant;  // the peer's answer (tests/peers/node_insurer/server.js --list-variants)
  Request request;
  int resultCode;    // of the record
  // The beginning of the refusal's log line; "" for a recorded answer, or for a refusal that may
  // come from the WS-Security check or from the binding to the request.
  const char* line;
};

// One answer of the peer to one request through the driver: the record and the log as the row
// says, and the peer's verdict on the request.
void expectAnswerTaken(const AnswerCase& row) {
  SCOPED_TRACE(std::string(row.variant) +
               (row.request == Request::kOutstanding ? " to a request for outstanding responses" : ""));
  TempDir work;
  auto peer = nodeInsurer(row.variant, work);
  const std::string request = row.request == Request::kClaim ? kClaim : outstandingRequest();
  auto run = runRequests(peer->url(), destinationLines(), {request});
  const std::vector<nlohmann::json> seen = verdicts(peer->stopAndCollectOutput());
  ASSERT_EQ(1u, seen.size()) << run->brief();
  expectRequestVerified(seen[0]);
  EXPECT_FALSE(seen[0].contains("error")) << seen[0].dump();

  const std::string record = run->read("D", "output.001");
  if (row.resultCode == 0) {
    const std::string answered =
        "100427,0,001," + request.substr(0, 18) + "04" + (row.request == Request::kClaim ? "11" : "14");
    EXPECT_EQ(0u, record.find(answered)) << record << "\n" << run->brief();
    EXPECT_EQ(0, run->count(kWsRefused)) << run->brief();
    EXPECT_EQ(0, run->count(kAnswerRefused)) << run->brief();
  } else {
    EXPECT_EQ("100427," + std::to_string(row.resultCode) + ",001,", record) << run->brief();
    EXPECT_EQ(1, run->count(kWsRefused) + run->count(kAnswerRefused)) << run->brief();
    if (*row.line != '\0') {
      EXPECT_EQ(1, run->count(row.line)) << run->brief();
    }
  }
}

// Genuine answers, the key the insurer's certificate (EncryptCertificateFile) however it is named,
// signed and encrypted in the ways other libraries do: recorded.
TEST(DriverIndependentPeer, GenuineAnswersAreRecorded) {
  ASSERT_TRUE(nodePeerInstalled()) << "the Node peer's packages are not in " << NODE_INSURER_MODULES
                                   << ": run scripts/install-deps.sh";
  const AnswerCase cases[] = {
      {"rsa-sha1", Request::kClaim, 0, ""},
      {"rsa-sha256", Request::kClaim, 0, ""},
      {"sha256-digests", Request::kClaim, 0, ""},
      {"key-ski", Request::kClaim, 0, ""},
      {"key-issuer-serial", Request::kClaim, 0, ""},
      {"key-thumbprint", Request::kClaim, 0, ""},
      {"key-none", Request::kClaim, 0, ""},
      {"rsa-sha1", Request::kOutstanding, 0, ""},
      // Encrypted to the office's certificate, the key transported with RSA PKCS#1 v1.5.
      {"encrypted-tripledes", Request::kClaim, 0, ""},
      {"encrypted-aes128", Request::kClaim, 0, ""},
  };
  for (const AnswerCase& row : cases) expectAnswerTaken(row);
}

// Headers that are not signed bind nothing, and forged answers are refused.
TEST(DriverIndependentPeer, UnsignedHeadersBindNothingAndForgeriesAreRefused) {
  ASSERT_TRUE(nodePeerInstalled()) << "the Node peer's packages are not in " << NODE_INSURER_MODULES
                                   << ": run scripts/install-deps.sh";
  const AnswerCase cases[] = {
      // The office sequence number binds a claim's answer; an answer to a request for outstanding
      // responses has nothing else to bind it.
      {"relates-to-unsigned-rewritten", Request::kClaim, 0, ""},
      {"relates-to-unsigned-rewritten", Request::kOutstanding, 1001, ""},
      {"timestamp-unsigned-expired", Request::kClaim, 0, ""},
      // A body nobody signed, another signer, changes after signing, signature wrapping.
      {"body-unsigned", Request::kClaim, 1001, kWsRefused},
      {"other-key", Request::kClaim, 1001, kWsRefused},
      {"other-key-without-keyinfo", Request::kClaim, 1001, kWsRefused},
      {"body-changed", Request::kClaim, 1001, kWsRefused},
      {"relates-to-changed", Request::kClaim, 1001, kWsRefused},
      {"wrapped-body", Request::kClaim, 1001, kWsRefused},
      // Genuine, but its SignedInfo is canonicalized inclusively, which the toolkit's verification
      // does not do: it cannot be verified, so it is refused like a forgery, never taken unchecked.
      {"inclusive-c14n", Request::kClaim, 1001, kWsRefused},
  };
  for (const AnswerCase& row : cases) expectAnswerTaken(row);
}

// An answer encrypted with an RSA-OAEP key transport, which the toolkit's decryption cannot open:
// recorded as the failed decryption it is (the toolkit reports it as a TLS-layer error, 1045, which
// the retry rules send again), and the next claim of the same process is answered.
TEST(DriverIndependentPeer, AnOaepAnswerIsRefusedAndTheNextClaimAnswered) {
  ASSERT_TRUE(nodePeerInstalled()) << "run scripts/install-deps.sh";
  TempDir work;
  auto peer = nodeInsurer("encrypted-oaep,rsa-sha1", work);
  auto run = runRequests(peer->url(), destinationLines(), {kClaim, claimWithSequence("100428")});
  const std::vector<nlohmann::json> seen = verdicts(peer->stopAndCollectOutput());
  ASSERT_EQ(2u, seen.size()) << run->brief();
  for (const nlohmann::json& verdict : seen) expectRequestVerified(verdict);
  EXPECT_EQ("100427,1045,001,", run->read("D", "output.001")) << run->brief();
  EXPECT_EQ(1, run->count("SOAP fault message: soap_mec_upd_dec() failed")) << run->brief();
  EXPECT_EQ(0u, run->read("D", "output.002").find("100428,0,002," + kClaim.substr(0, 12))) << run->brief();
}

// The peer's checks of our requests fail where they must: a wrong password gives a wrong digest; a
// request whose signature covers header parts by their wsu:Id, unencrypted, verifies as it is; the
// same WS-Security over TLS, the peer's certificate checked against the test CA.
TEST(DriverIndependentPeer, ThePeerChecksOurRequests) {
  ASSERT_TRUE(nodePeerInstalled()) << "run scripts/install-deps.sh";
  {
    SCOPED_TRACE("wrong password");
    TempDir work;
    auto peer = nodeInsurer("rsa-sha1", work);
    auto run = runRequests(peer->url(), destinationLines("not-the-password"), {kClaim});
    const std::vector<nlohmann::json> seen = verdicts(peer->stopAndCollectOutput());
    ASSERT_EQ(1u, seen.size()) << run->brief();
    EXPECT_EQ("digest wrong", seen[0].value("usernameToken", "")) << seen[0].dump();
    EXPECT_EQ("verified", seen[0].value("signature", "")) << seen[0].dump();
  }
  {
    SCOPED_TRACE("header parts signed");
    TempDir work;
    auto peer = nodeInsurer("rsa-sha1", work);
    // Nothing encrypted: the answer's signer is the insurer by its subject, under the test CA.
    const std::string lines = "WS-Security=1\nCertificateFile=" + key("client.pem") +
                              "\nCertificateKeyPassword=" + kKeyPassword + "\nCACertificateFile=" + key("ca.pem") +
                              "\nResponseSignerSubject=2.5.4.3=Test Insurer, 2.5.4.10=TAVRIN Tests" +
                              "\nUsername=" + kUser + "\nUserPassword=" + kUserPassword +
                              "\nAuthentication=UsernameTokenDigest BinarySecurityToken\n"
                              "SignMessageParts=wsa5:To,wsa5:Action,wsa5:MessageID\nMaxRetries=0\n";
    auto run = runRequests(peer->url(), lines, {kClaim});
    const std::vector<nlohmann::json> seen = verdicts(peer->stopAndCollectOutput());
    ASSERT_EQ(1u, seen.size()) << run->brief();
    EXPECT_EQ("", seen[0].value("decrypted", "?")) << seen[0].dump();
    EXPECT_EQ("verified", seen[0].value("signature", "")) << seen[0].dump();
    EXPECT_EQ((std::vector<std::string>{"User", "X509Token", "wsa5-Action", "wsa5-MessageID", "wsa5-To"}),
              signedIds(seen[0]))
        << seen[0].dump();
    EXPECT_EQ("digest verified", seen[0].value("usernameToken", "")) << seen[0].dump();
    EXPECT_EQ(0u, run->read("D", "output.001").find("100427,0,001,")) << run->brief();
  }
  {
    SCOPED_TRACE("over TLS");
    TempDir work;
    auto peer = nodeInsurer("rsa-sha1", work, true);
    std::string url = peer->url();
    url.replace(0, std::string("http:").size(), "https:");
    auto run = runRequests(url, destinationLines(), {kClaim});
    const std::vector<nlohmann::json> seen = verdicts(peer->stopAndCollectOutput());
    ASSERT_EQ(1u, seen.size()) << run->brief();
    expectRequestVerified(seen[0]);
    EXPECT_EQ(0u, run->read("D", "output.001").find("100427,0,001,")) << run->brief();
  }
}

}  // namespace
