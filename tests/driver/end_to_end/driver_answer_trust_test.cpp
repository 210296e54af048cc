// Answers that must not be taken for the insurer's, end to end: the insurer simulator plays the
// attacker (a signature under an HMAC key the answer carries itself, a signature by another holder
// of a certificate of the same authority, by the office's own key, an expired timestamp, a genuine
// answer recorded and replayed to a later request), and the real driver refuses each with its line
// and result 1001, storing no message; the sound answers beside them are still recorded.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "end_to_end/driver_fixture.h"

namespace {

using e2e::contains;
using e2e::DriverRun;
using testsupport::runProcess;
using testsupport::SpawnedServer;
using testsupport::TempDir;

const std::string kClaim = e2e::sample(e2e::kClaimV4);
const char kKeyPassword[] = "client-key-pw";  // set by the key script
const char kInsurerSubject[] = "2.5.4.3=Test Insurer, 2.5.4.10=TAVRIN Tests";
const char kRefused[] = "WS-Security: response refused: ";

// The directory of the test keys, made once for the whole run.
const std::string& keys() {
  static TempDir dir;
  static const bool made = runProcess("/bin/bash", {WSSE_KEYS_SCRIPT, dir.path()}, dir.path()).exitStatus == 0;
  EXPECT_TRUE(made) << "make-wsse-keys.sh failed";
  return dir.path();
}
std::string key(const std::string& name) { return keys() + "/" + name; }

// The claim with another office sequence number (A02, six digits after the twelve of A01).
std::string claimWithSequence(const std::string& sequence) {
  std::string claim = kClaim;
  claim.replace(12, 6, sequence);
  return claim;
}

// Verification on: the office's certificate and key, the CA of the insurer's certificate, no retry.
std::string verifyingLines() {
  return "WS-Security=1\nCertificateFile=" + key("client.pem") + "\nCertificateKeyPassword=" + kKeyPassword +
         "\nCACertificateFile=" + key("ca.pem") + "\nMaxRetries=0\n";
}

std::unique_ptr<SpawnedServer> simulator(const std::vector<std::string>& args, const TempDir& work) {
  std::vector<std::string> argv = {testsupport::binPath("insurer-sim"), "--port", "0"};
  argv.insert(argv.end(), args.begin(), args.end());
  auto sim = std::make_unique<SpawnedServer>(argv, work.file("sim.err"));
  EXPECT_TRUE(sim->started()) << sim->firstLine();
  return sim;
}

// One claim through the driver to url; the run, stopped, with its record written.
std::unique_ptr<DriverRun> runClaim(const std::string& url, const std::string& lines, const std::string& claim) {
  auto run = std::make_unique<DriverRun>();
  run->makeDestination("D");
  run->put("D", "input.001", claim);
  run->configure({{"DumpMsgBuffers", "1"}}, {{"D", "endPoint=" + url + "\n" + lines}});
  run->start();
  EXPECT_TRUE(run->waitForFile("D", "output.001")) << run->brief();
  run->stop();
  return run;
}

bool answered(const DriverRun& run, const std::string& sequence = "100427") {
  return run.read("D", "output.001").find(sequence + ",0,001," + kClaim.substr(0, 12)) == 0;
}

struct SignerCase {
  const char* name;
  std::vector<std::string> simArgs;
  std::string lines;  // after verifyingLines()
  std::string refusal;  // the whole log line; "" for an answer that is recorded
};

TEST(DriverAnswerTrust, OnlyTheInsurersSignatureIsTaken) {
  const std::string signer = "ResponseSignerSubject=" + std::string(kInsurerSubject) + "\n";
  const std::vector<std::string> insurer = {"--wsse-key", key("insurer.pem"), "--wsse-sign"};
  std::vector<std::string> withTimestamp = insurer;
  withTimestamp.insert(withTimestamp.end(), {"--wsse-timestamp", "300"});
  // An insurer that reads encrypted requests checks their signature as well.
  const std::vector<std::string> verifyingInsurer = {"--wsse-verify", key("ca.pem"), "--wsse-key", key("insurer.pem"),
                                                     "--wsse-sign"};
  std::vector<std::string> expired = insurer;
  expired.insert(expired.end(), {"--wsse-timestamp", "-60"});
  const SignerCase cases[] = {
      {"InsurerBySubject", insurer, signer, ""},
      {"InsurerWithTimestamp", withTimestamp, signer, ""},
      // The service's own certificate names the insurer without a subject setting.
      {"InsurerByEncryptionCertificate", verifyingInsurer,
       "Authentication=BinarySecurityToken\nSignMessageBody=1\nEncryptMessageBody=1\nEncryptCertificateFile=" +
           key("insurer-cert.pem") + "\n",
       ""},
      {"HmacUnderItsOwnKey", {"--wsse-forge-hmac"}, signer,
       std::string(kRefused) + "the signature method http://www.w3.org/2000/09/xmldsig#hmac-sha1 is not accepted."},
      {"AnotherCertificateOfTheCa", {"--wsse-key", key("other.pem"), "--wsse-sign"}, signer,
       std::string(kRefused) + "the signer 2.5.4.3=Another Party, 2.5.4.10=TAVRIN Tests is not the insurer."},
      // A subject setting that the office's certificate matches too does not let the office sign.
      {"TheOfficesOwnKey", {"--wsse-key", key("office.pem"), "--wsse-sign"}, "ResponseSignerSubject=2.5.4.10=TAVRIN Tests\n",
       std::string(kRefused) +
           "the signer 2.5.4.3=Test Dental Office, 2.5.4.10=TAVRIN Tests is not the insurer (it is the office's own "
           "certificate)."},
      // Whole attributes only: "Test" is not "Test Insurer".
      {"PartOfTheSubject", insurer, "ResponseSignerSubject=2.5.4.3=Test\n",
       std::string(kRefused) + "the signer " + kInsurerSubject + " is not the insurer."},
      {"NoSignerNamed", insurer, "", std::string(kRefused) + "the signer " + kInsurerSubject + " is not the insurer."},
      {"ExpiredTimestamp", expired, signer, "Answer refused: the answer's Timestamp expired at "},
  };
  for (const SignerCase& row : cases) {
    SCOPED_TRACE(row.name);
    TempDir work;
    auto sim = simulator(row.simArgs, work);
    auto run = runClaim(sim->url(), verifyingLines() + row.lines, kClaim);
    const std::string simulator = sim->stopAndCollectOutput();
    ASSERT_TRUE(contains(simulator, "request 01 -> response")) << simulator;
    if (row.refusal.empty()) {
      EXPECT_TRUE(answered(*run)) << run->read("D", "output.001") << run->brief();
      EXPECT_EQ(0, run->count(kRefused)) << run->brief();
      EXPECT_EQ(0, run->count("Answer refused")) << run->brief();
    } else {
      EXPECT_EQ("100427,1001,001,", run->read("D", "output.001"));
      EXPECT_EQ(1, run->count(row.refusal)) << run->brief();
      EXPECT_EQ(0, run->count("Retrying SOAP call"));
    }
  }
}

// A genuine, signed answer recorded from one call and sent again for later requests: refused by its
// RelatesTo when the request carried a MessageID, else by its office sequence number; taken only
// where nothing tells it apart from the answer it was (the same number, no MessageID).
TEST(DriverAnswerTrust, ReplayedAnswersAreRefused) {
  TempDir work;
  const std::string recorded = work.file("answer.xml");
  const std::string lines = verifyingLines() + "ResponseSignerSubject=" + kInsurerSubject + "\n";
  std::string firstMessageId;
  {
    auto sim = simulator({"--wsse-key", key("insurer.pem"), "--wsse-sign", "--record", recorded}, work);
    auto run = runClaim(sim->url(), lines, kClaim);
    ASSERT_TRUE(answered(*run)) << run->brief();
    firstMessageId = e2e::elementText(run->read("D", "send_dump.001"), "wsa5:MessageID");
    ASSERT_NE("<absent>", firstMessageId);
  }
  ASSERT_EQ(firstMessageId, e2e::elementText(testsupport::readFile(recorded), "wsa5:RelatesTo"));

  const struct {
    const char* name;
    std::string lines;
    std::string sequence;
    std::string refusal;  // "" when the replay cannot be told apart
  } cases[] = {
      {"AnotherMessageId", lines, "100427", "Answer refused: the answer relates to message " + firstMessageId + ", not to the request "},
      {"AnotherOfficeSequence", lines + "WS-Addressing=0\n", "100428",
       "Answer refused: the answer carries office sequence number 100427, the request 100428."},
      {"IndistinguishableReplay", lines + "WS-Addressing=0\n", "100427", ""},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    auto sim = simulator({"--replay", recorded}, work);
    auto run = runClaim(sim->url(), row.lines, claimWithSequence(row.sequence));
    EXPECT_TRUE(contains(sim->stopAndCollectOutput(), "answered with the recorded answer"));
    if (row.refusal.empty()) {
      EXPECT_TRUE(answered(*run)) << run->brief();
    } else {
      EXPECT_EQ(row.sequence + ",1001,001,", run->read("D", "output.001"));
      EXPECT_EQ(1, run->count(row.refusal)) << run->brief();
    }
  }
}

}  // namespace
