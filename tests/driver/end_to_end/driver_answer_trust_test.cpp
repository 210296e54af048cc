// Answers that must not be taken for the insurer's, end to end: the insurer simulator plays the
// attacker (a signature under an HMAC key the answer carries itself, a signature by another holder
// of a certificate of the same authority, by the office's own key, an expired timestamp, a genuine
// answer recorded and replayed to a later request, its RelatesTo rewritten, a key reference that
// names another certificate than the signer's, another key behind a reference to the insurer's),
// and the real driver refuses each with its line and result 1001, storing no message; the sound
// answers beside them (RSA-SHA1 and RSA-SHA256, the key named by token, SubjectKeyIdentifier,
// IssuerSerial, thumbprint or not at all, some signed by xmlsec1) are still recorded.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "cdanet/cdanet4_msg.h"
#include "end_to_end/driver_fixture.h"
#include "end_to_end/wsse_keys.h"

namespace {

using wsse_keys::key;
using wsse_keys::kKeyPassword;
using wsse_keys::kInsurerSubject;

using e2e::contains;
using e2e::DriverRun;
using testsupport::runProcess;
using testsupport::SpawnedServer;
using testsupport::TempDir;

const std::string kClaim = e2e::sample(e2e::kClaimV4);
const char kRefused[] = "WS-Security: response refused: ";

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

// A request for outstanding responses (transaction 04) of the claim's office, made by the message
// engine from the claim.
std::string outstandingRequest() {
  CCDAnet4Msg claim;
  claim.setDirection(-1);
  claim.parse(kClaim);
  CCDAnet4Msg request;
  request.setDirection(-1);
  request.setTransactionCode(4);
  request.translateFrom(&claim);
  return request.getText();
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

// The insurer's certificate (EncryptCertificateFile) names the signer whether or not requests are
// encrypted. A signature that names its key by SubjectKeyIdentifier, IssuerSerial, thumbprint or
// not at all is verified with that certificate's key, RSA-SHA1 or RSA-SHA256, when the reference
// names it; a reference to another certificate, a key from elsewhere, or no certificate to resolve
// against is refused. The attacker's rows re-sign with another key and swap the reference.
TEST(DriverAnswerTrust, KeyReferencesResolveOnlyToTheInsurersCertificate) {
  const std::string pin = "EncryptCertificateFile=" + key("insurer-cert.pem") + "\n";
  const std::string subject = "ResponseSignerSubject=" + std::string(kInsurerSubject) + "\n";
  const auto insurer = [](const std::string& method, const std::string& reference) {
    return std::vector<std::string>{"--wsse-key", key("insurer.pem"), "--wsse-sign", "--wsse-sign-method", method,
                                    "--wsse-key-reference", reference};
  };
  const auto naming = [](const std::string& keyFile, const std::string& reference, const std::string& named) {
    return std::vector<std::string>{"--wsse-key", key(keyFile), "--wsse-sign", "--wsse-sign-method", "rsa-sha256",
                                    "--wsse-key-reference", reference, "--wsse-reference-cert", key(named)};
  };
  const std::string notTheInsurers = "does not name the insurer's certificate.";
  const std::string doesNotVerify = std::string(kRefused) + "the signature does not verify: ";
  const SignerCase cases[] = {
      // Sign-only: nothing is encrypted, the certificate still names the signer.
      {"SignOnlyToken", insurer("rsa-sha1", "token"), pin, ""},
      // The pinned certificate is trusted as itself, whatever CACertificateFile holds.
      {"SignOnlyTokenOfAnotherAuthority", insurer("rsa-sha1", "token"),
       pin + "CACertificateFile=" + key("rogue-cert.pem") + "\n", ""},
      {"Sha256Token", insurer("rsa-sha256", "token"), subject, ""},
      {"Sha1Ski", insurer("rsa-sha1", "ski"), pin, ""},
      {"Sha256Ski", insurer("rsa-sha256", "ski"), pin, ""},
      {"Sha256IssuerSerial", insurer("rsa-sha256", "issuer-serial"), pin, ""},
      {"Sha256Thumbprint", insurer("rsa-sha256", "thumbprint"), pin, ""},
      {"Sha256WithoutKeyInfo", insurer("rsa-sha256", "none"), pin, ""},
      // The subject setting admits tokens in the message, never a reference.
      {"SkiWithSubjectOnly", insurer("rsa-sha256", "ski"), subject,
       std::string(kRefused) +
           "the signature names its key by reference, and no certificate of the insurer is configured to resolve it."},
      {"NoKeyInfoWithSubjectOnly", insurer("rsa-sha256", "none"), subject,
       std::string(kRefused) + "the signature names no key, and no certificate of the insurer is configured to verify "
                               "it with."},
      {"SkiOfAnotherCertificate", naming("insurer.pem", "ski", "other-cert.pem"), pin,
       std::string(kRefused) + "the signature's key reference (SubjectKeyIdentifier) " + notTheInsurers},
      {"IssuerSerialOfAnotherCertificate", naming("insurer.pem", "issuer-serial", "other-cert.pem"), pin,
       std::string(kRefused) + "the signature's key reference (IssuerSerial) " + notTheInsurers},
      {"ThumbprintOfAnotherCertificate", naming("insurer.pem", "thumbprint", "other-cert.pem"), pin,
       std::string(kRefused) + "the signature's key reference (thumbprint) " + notTheInsurers},
      // Another holder's key with a reference to the insurer's certificate: its key does not verify.
      {"ResignedNamingTheInsurer", naming("other.pem", "ski", "insurer-cert.pem"), pin, doesNotVerify},
      {"ResignedIssuerSerialOfTheInsurer", naming("other.pem", "issuer-serial", "insurer-cert.pem"), pin, doesNotVerify},
      {"ResignedWithoutKeyInfo", naming("other.pem", "none", "insurer-cert.pem"), pin, doesNotVerify},
  };
  for (const SignerCase& row : cases) {
    SCOPED_TRACE(row.name);
    TempDir work;
    auto sim = simulator(row.simArgs, work);
    // A row's line replaces the same key of verifyingLines(): the last value of a key counts.
    auto run = runClaim(sim->url(), verifyingLines() + row.lines, kClaim);
    const std::string simulator = sim->stopAndCollectOutput();
    ASSERT_TRUE(contains(simulator, "request 01 -> response")) << simulator;
    if (row.refusal.empty()) {
      EXPECT_TRUE(answered(*run)) << run->read("D", "output.001") << run->brief();
      EXPECT_EQ(0, run->count(kRefused)) << run->brief();
    } else {
      EXPECT_EQ("100427,1001,001,", run->read("D", "output.001"));
      EXPECT_EQ(1, run->count(row.refusal)) << run->brief();
    }
  }
}

// A destination that verifies answers and names an insurer's certificate it cannot read is
// reported once at start, and its claims are refused before anything is sent.
TEST(DriverAnswerTrust, UnreadableInsurerCertificateIsReportedAtStart) {
  TempDir files;
  testsupport::writeFile(files.file("empty.pem"), "");
  ::chmod(files.file("empty.pem").c_str(), 0644);
  testsupport::writeFile(files.file("shared.pem"), testsupport::readFile(key("insurer-cert.pem")));
  ::chmod(files.file("shared.pem").c_str(), 0664);
  const struct {
    const char* name;
    std::string file;
    std::string why;
  } cases[] = {
      {"NoCertificate", files.file("empty.pem"), "it holds no PEM certificate"},
      {"WritableByItsGroup", files.file("shared.pem"), "is writable by its group, it is not trusted"},
      {"Missing", files.file("missing.pem"), "No such file or directory"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    TempDir work;
    auto sim = simulator({"--wsse-key", key("insurer.pem"), "--wsse-sign"}, work);
    auto run = runClaim(sim->url(), verifyingLines() + "EncryptCertificateFile=" + row.file + "\n", kClaim);
    EXPECT_FALSE(contains(sim->stopAndCollectOutput(), "request 01")) << "the claim was sent";
    EXPECT_EQ("100427,1001,001,", run->read("D", "output.001"));
    EXPECT_EQ(1, run->count("Destination D cannot read the insurer's certificate EncryptCertificateFile=" + row.file +
                            " (" + row.why + "); its claims are refused."))
        << run->brief();
    EXPECT_EQ(1, run->count("Cannot read certificate from EncryptCertificateFile=" + row.file + ".")) << run->brief();
  }
}

// RelatesTo and Timestamp bind a signed answer only when signed. The simulator signs its RelatesTo
// unless told not to; the attacker records a genuine answer and replays it with its RelatesTo
// rewritten to the new request's MessageID. A reply to a request for outstanding responses, which
// no office sequence number binds, needs a signed RelatesTo; RequireSignedBinding=1 asks one of
// every answer.
TEST(DriverAnswerTrust, OnlySignedHeadersBindAnAnswer) {
  TempDir records;
  const std::string signedRecord = records.file("signed.xml");
  const std::string unsignedRecord = records.file("unsigned.xml");
  const std::vector<std::string> insurer = {"--wsse-key", key("insurer.pem"), "--wsse-sign"};
  const std::string pin = "EncryptCertificateFile=" + key("insurer-cert.pem") + "\n";
  for (const auto& recording : {std::make_pair(signedRecord, false), std::make_pair(unsignedRecord, true)}) {
    std::vector<std::string> args = insurer;
    if (recording.second) args.push_back("--wsse-unsigned-relatesto");
    args.insert(args.end(), {"--record", recording.first});
    auto sim = simulator(args, records);
    auto run = runClaim(sim->url(), verifyingLines() + pin, kClaim);
    ASSERT_TRUE(answered(*run)) << run->brief();
    const std::string recorded = testsupport::readFile(recording.first);
    // Signed: its wsu:Id is among the signature's references.
    EXPECT_EQ(!recording.second, contains(recorded, "<ds:Reference URI=\"#wsa5-RelatesTo\">")) << recorded;
  }
  const std::string outstanding = outstandingRequest();
  ASSERT_EQ(kClaim.substr(0, 18) + "0404", outstanding.substr(0, 22));

  const std::string unsignedNote =
      "Answer binding: the answer's RelatesTo is not among its signed parts; it does not bind the answer.";
  const std::string outstandingReason =
      " (the reply to a request for outstanding responses carries no office sequence number of the request).";
  const struct {
    const char* name;
    std::vector<std::string> simArgs;
    std::string lines;  // after verifyingLines()
    std::string claim;
    std::vector<std::string> lineStarts;  // lines the log must have once each; none: the answer is recorded
  } cases[] = {
      {"SignedRelatesTo", insurer, pin, kClaim, {}},
      // A signed RelatesTo rewritten: the signature breaks.
      {"RewrittenSignedRelatesTo", {"--replay", signedRecord, "--rewrite-relatesto"}, pin, claimWithSequence("100428"),
       {std::string(kRefused) + "the signature does not verify: "}},
      // An unsigned one rewritten: left out, so the sequence number decides.
      {"RewrittenUnsignedRelatesTo", {"--replay", unsignedRecord, "--rewrite-relatesto"}, pin, claimWithSequence("100428"),
       {unsignedNote, "Answer refused: the answer carries office sequence number 100427, the request 100428."}},
      {"RewrittenUnsignedRelatesToWhereOneIsRequired", {"--replay", unsignedRecord, "--rewrite-relatesto"},
       pin + "RequireSignedBinding=1\n", kClaim,
       {unsignedNote, "Answer refused: the answer carries no signed RelatesTo (only an unsigned one) naming the request "}},
      {"RequireSignedBindingSigned", insurer, pin + "RequireSignedBinding=1\n", kClaim, {}},
      {"RequireSignedBindingUnsigned", {"--wsse-key", key("insurer.pem"), "--wsse-sign", "--wsse-unsigned-relatesto"},
       pin + "RequireSignedBinding=1\n", kClaim,
       {unsignedNote, "Answer refused: the answer carries no signed RelatesTo (only an unsigned one) naming the request "}},
      {"RequireSignedBindingWithoutMessageId", insurer, pin + "RequireSignedBinding=1\nWS-Addressing=0\n", kClaim,
       {"Destination D has RequireSignedBinding=1 but WS-Addressing=0: no request carries a MessageID, so every answer "
        "is refused.",
        "Answer refused: the request carried no MessageID for a signed RelatesTo to name (RequireSignedBinding=1)."}},
      {"OutstandingSigned", insurer, pin, outstanding, {}},
      {"OutstandingUnsignedRelatesTo", {"--wsse-key", key("insurer.pem"), "--wsse-sign", "--wsse-unsigned-relatesto"}, pin,
       outstanding, {unsignedNote, "Answer refused: the answer carries no signed RelatesTo (only an unsigned one)"}},
      // Another claim's genuine answer, its unsigned RelatesTo rewritten: once taken as the reply.
      {"OutstandingGetsAnotherAnswer", {"--replay", unsignedRecord, "--rewrite-relatesto"}, pin, outstanding,
       {unsignedNote, "Answer refused: the answer carries no signed RelatesTo (only an unsigned one)"}},
      {"OutstandingWithoutAddressing", insurer, pin + "WS-Addressing=0\n", outstanding,
       {"Answer refused: the request carried no MessageID for a signed RelatesTo to name" + outstandingReason}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    TempDir work;
    auto sim = simulator(row.simArgs, work);
    auto run = runClaim(sim->url(), verifyingLines() + row.lines, row.claim);
    const std::string simulator = sim->stopAndCollectOutput();
    const std::string sequence = row.claim.substr(12, 6);
    if (row.lineStarts.empty()) {
      EXPECT_EQ(0u, run->read("D", "output.001").find(sequence + ",0,001," + kClaim.substr(0, 12))) << run->brief();
      EXPECT_EQ(0, run->count("Answer refused")) << run->brief();
      EXPECT_EQ(0, run->count(kRefused)) << run->brief();
    } else {
      EXPECT_EQ(sequence + ",1001,001,", run->read("D", "output.001")) << simulator;
      for (const std::string& line : row.lineStarts) EXPECT_EQ(1, run->count(line)) << line << "\n" << run->brief();
    }
    // A refusal for want of a signed RelatesTo says why one was needed.
    if (!row.lineStarts.empty() && contains(row.lineStarts.back(), "signed RelatesTo")) {
      const std::string why = row.claim == outstanding ? outstandingReason : " (RequireSignedBinding=1).";
      EXPECT_TRUE(contains(run->log(), why)) << run->brief();
    }
  }
}

// Answers signed by xmlsec1, a signer we did not write, naming the key the way other toolkits do
// (ds:X509IssuerSerial with its issuer name and decimal serial, ds:X509SKI, no KeyInfo), RSA-SHA256
// over SHA-256 digests: taken with the insurer's certificate pinned, refused when signed by another
// holder or digested with a method not accepted.
TEST(DriverAnswerTrust, IndependentlySignedAnswersByReference) {
  TempDir work;
  const auto signedBy = [&work](const std::string& holder, const std::string& keyInfo, const std::string& digest) {
    const std::string tmpl =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<S:Envelope xmlns:S=\"http://schemas.xmlsoap.org/soap/envelope/\" "
        "xmlns:k=\"urn:pexa:v1\" xmlns:wsu=\"http://docs.oasis-open.org/wss/2004/01/"
        "oasis-200401-wss-wssecurity-utility-1.0.xsd\" xmlns:wsse=\"http://docs.oasis-open.org/wss/2004/01/"
        "oasis-200401-wss-wssecurity-secext-1.0.xsd\" xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\"><S:Header>"
        "<wsse:Security><ds:Signature><ds:SignedInfo><ds:CanonicalizationMethod "
        "Algorithm=\"http://www.w3.org/2001/10/xml-exc-c14n#\"/><ds:SignatureMethod "
        "Algorithm=\"http://www.w3.org/2001/04/xmldsig-more#rsa-sha256\"/><ds:Reference URI=\"#Body\"><ds:Transforms>"
        "<ds:Transform Algorithm=\"http://www.w3.org/2001/10/xml-exc-c14n#\"/></ds:Transforms><ds:DigestMethod "
        "Algorithm=\"http://www.w3.org/2001/04/xmlenc#" + digest + "\"/><ds:DigestValue></ds:DigestValue></ds:Reference>"
        "</ds:SignedInfo><ds:SignatureValue/>" + keyInfo + "</ds:Signature></wsse:Security></S:Header>"
        "<S:Body wsu:Id=\"Body\"><k:response><k:Format>CDANET4</k:Format><k:Value>RESP</k:Value></k:response>"
        "</S:Body></S:Envelope>";
    testsupport::writeFile(work.file("template.xml"), tmpl);
    const testsupport::ProcessResult sign = runProcess(
        "/bin/sh",
        {"-c", "xmlsec1 --sign --privkey-pem '" + key(holder + "-key.pem") + "," + key(holder + "-cert.pem") +
                   "' --id-attr:Id 'http://schemas.xmlsoap.org/soap/envelope/:Body' --output signed.xml template.xml"},
        work.path());
    EXPECT_EQ(0, sign.exitStatus) << sign.err;
    return testsupport::readFile(work.file("signed.xml"));
  };
  const std::string issuerSerial = "<ds:KeyInfo><ds:X509Data><ds:X509IssuerSerial/></ds:X509Data></ds:KeyInfo>";
  const std::string ski = "<ds:KeyInfo><ds:X509Data><ds:X509SKI/></ds:X509Data></ds:KeyInfo>";
  const struct {
    const char* name;
    std::string answer;
    std::string refusal;  // "" for an answer that is recorded
  } cases[] = {
      {"IssuerSerial", signedBy("insurer", issuerSerial, "sha256"), ""},
      {"X509Ski", signedBy("insurer", ski, "sha256"), ""},
      {"NoKeyInfo", signedBy("insurer", "", "sha256"), ""},
      {"IssuerSerialOfAnother", signedBy("other", issuerSerial, "sha256"),
       "the signature's key reference (IssuerSerial) does not name the insurer's certificate."},
      {"SkiOfAnother", signedBy("other", ski, "sha256"),
       "the signature's key reference (SubjectKeyIdentifier) does not name the insurer's certificate."},
      {"AnotherWithoutKeyInfo", signedBy("other", "", "sha256"), "the signature does not verify: "},
      {"Sha512Digest", signedBy("insurer", issuerSerial, "sha512"),
       "the digest method http://www.w3.org/2001/04/xmlenc#sha512 is not accepted."},
  };
  ASSERT_TRUE(contains(cases[0].answer, "<ds:X509IssuerName>")) << cases[0].answer;
  std::vector<e2e::Answer> answers;
  for (const auto& row : cases) answers.push_back(e2e::Answer{200, row.answer, ""});
  auto peer = e2e::Peer::canned(answers);
  ASSERT_TRUE(peer->started());
  const int count = static_cast<int>(answers.size());
  DriverRun run;
  run.makeDestination("D");
  for (int i = 1; i <= count; ++i) run.put("D", "input.00" + std::to_string(i), kClaim);
  // No MessageID: the answers were made before the requests.
  run.configure({}, {{"D", "endPoint=" + peer->url() + "\n" + verifyingLines() + "WS-Addressing=0\nEncryptCertificateFile=" +
                              key("insurer-cert.pem") + "\n"}});
  run.start();
  for (int i = 1; i <= count; ++i) EXPECT_TRUE(run.waitForFile("D", "output.00" + std::to_string(i))) << run.brief();
  run.stop();
  int recorded = 0;
  for (int i = 1; i <= count; ++i) {
    const std::string extension = "00" + std::to_string(i);
    if (run.read("D", "output." + extension) == "100427,0," + extension + ",RESP") ++recorded;
  }
  EXPECT_EQ(3, recorded) << run.brief();
  for (const auto& row : cases) {
    if (!row.refusal.empty()) {
      EXPECT_EQ(1, run.count(kRefused + row.refusal)) << row.name << "\n" << run.brief();
    }
  }
  EXPECT_EQ(count - 3, run.count(kRefused)) << run.brief();
}

}  // namespace
