// WS-Security end to end, checked by tools we did not write: requests captured from the wire verify
// with xmlsec1 and decrypt with openssl and xmlsec1 to the claim; the UsernameToken digest is
// recomputed with openssl; responses signed by the insurer simulator are accepted and their tampered,
// wrapped, foreign-key and duplicate-Id variants refused; the driver and the simulator speak
// WS-Security both ways. Keys are made afresh by tests/fixtures/make-wsse-keys.sh.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "driver/secret_mask.h"
#include "end_to_end/driver_fixture.h"
#include "end_to_end/wsse_keys.h"

namespace {

using wsse_keys::key;
using wsse_keys::kKeyPassword;

using e2e::Answer;
using e2e::contains;
using e2e::DriverRun;
using e2e::Peer;
using testsupport::ProcessResult;
using testsupport::readFile;
using testsupport::runProcess;
using testsupport::SpawnedServer;
using testsupport::TempDir;
using testsupport::writeFile;

const std::string kClaim = e2e::sample(e2e::kClaimV4);
const char kUserPassword[] = "Us3r-Pa55word";
const char kEnvNs[] = "http://schemas.xmlsoap.org/soap/envelope/";
const char kWsseNs[] = "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd";
const char kWsuNs[] = "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd";

ProcessResult shell(const std::string& command, const std::string& workDir) {
  return runProcess("/bin/sh", {"-c", command}, workDir);
}

// --- Reading what went over the wire -----------------------------------------------------------

std::string between(const std::string& text, const std::string& open, const std::string& close,
                    std::string::size_type from = 0) {
  const std::string::size_type start = text.find(open, from);
  if (start == std::string::npos) return "<absent>";
  const std::string::size_type contentStart = text.find('>', start) + 1;
  const std::string::size_type end = text.find(close, contentStart);
  return end == std::string::npos ? "<absent>" : text.substr(contentStart, end - contentStart);
}

std::vector<std::string> referenceIds(const std::string& xml) {
  std::vector<std::string> ids;
  const std::string mark = "<ds:Reference URI=\"#";
  for (std::string::size_type at = xml.find(mark); at != std::string::npos; at = xml.find(mark, at + 1)) {
    at += mark.size();
    ids.push_back(xml.substr(at, xml.find('"', at) - at));
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

// An attribute of the first element with this start tag, "<absent>" when it has none.
std::string attributeOf(const std::string& xml, const std::string& tag, const std::string& attribute) {
  const std::string::size_type start = xml.find("<" + tag + " ");
  if (start == std::string::npos) return "<absent>";
  const std::string head = xml.substr(start, xml.find('>', start) - start);
  const std::string::size_type at = head.find(" " + attribute + "=\"");
  if (at == std::string::npos) return "<absent>";
  const std::string::size_type value = at + attribute.size() + 3;
  return head.substr(value, head.find('"', value) - value);
}
std::string wsuIdOf(const std::string& xml, const std::string& tag) { return attributeOf(xml, tag, "wsu:Id"); }

// xmlsec1's verdict on the signature of a message, with the client's certificate.
bool xmlsecVerifies(const std::string& xml, const std::string& workDir) {
  writeFile(workDir + "/signed.xml", xml);
  std::string command = "xmlsec1 --verify --pubkey-cert-pem '" + key("client-cert.pem") + "'";
  for (const std::string& node : {std::string(kEnvNs) + ":Body", std::string(kWsuNs) + ":Timestamp",
                                  std::string(kWsseNs) + ":BinarySecurityToken", std::string(kWsseNs) + ":UsernameToken",
                                  std::string("http://www.w3.org/2005/08/addressing:To"),
                                  std::string("http://www.w3.org/2005/08/addressing:Action"),
                                  std::string("urn:pexa:v1:request")}) {
    command += " --id-attr:Id '" + node + "'";
  }
  return shell(command + " signed.xml", workDir).exitStatus == 0;
}

// The message decrypted without our code: the EncryptedKey's CipherValue opened with the service's
// private key (RSA PKCS#1 v1.5), then the content decrypted with that Triple-DES key by xmlsec1.
std::string decryptIndependently(const std::string& xml, const std::string& workDir) {
  const std::string::size_type encryptedKey = xml.find("<xenc:EncryptedKey");
  writeFile(workDir + "/key.b64", between(xml, "<xenc:CipherValue", "</xenc:CipherValue>", encryptedKey));
  writeFile(workDir + "/encrypted.xml", xml);
  const ProcessResult result = shell(
      "openssl base64 -d -A -in key.b64 -out key.bin && openssl pkeyutl -decrypt -inkey '" + key("insurer-key.pem") +
          "' -pkeyopt rsa_padding_mode:pkcs1 -in key.bin -out des.key && "
          "xmlsec1 --decrypt --deskey des.key encrypted.xml",
      workDir);
  EXPECT_EQ(0, result.exitStatus) << result.err;
  return result.out;
}

// Base64(SHA-1(nonce + created + password)) computed with the openssl command.
std::string digestOf(const std::string& nonce, const std::string& created, const std::string& password,
                     const std::string& workDir) {
  return shell("( printf %s '" + nonce + "' | openssl base64 -d -A; printf %s '" + created + "'; printf %s '" +
                   password + "' ) | openssl dgst -sha1 -binary | openssl base64 -A",
               workDir)
      .out;
}

// --- One driver run ------------------------------------------------------------------------------

// The lines every WS-Security destination of these tests has: the client's certificate and
// encrypted key, the CA that issued the service's certificate, no retries.
std::string securityLines() {
  return "WS-Security=1\nCertificateFile=" + key("client.pem") + "\nCertificateKeyPassword=" + kKeyPassword +
         "\nCACertificateFile=" + key("ca.pem") + "\nUsername=office1\nUserPassword=" + kUserPassword +
         "\nMaxRetries=0\n";
}

// Runs the driver on the given requests of destination D until each has its response file.
std::unique_ptr<DriverRun> runDriver(const std::string& endPoint, const std::string& lines, int requests = 1,
                                     const std::map<std::string, std::string>& main = {}) {
  auto run = std::make_unique<DriverRun>();
  run->makeDestination("D");
  for (int i = 1; i <= requests; ++i) run->put("D", "input.00" + std::to_string(i), kClaim);
  run->configure(main, {{"D", "endPoint=" + endPoint + "\n" + lines}});
  run->start();
  for (int i = 1; i <= requests; ++i) EXPECT_TRUE(run->waitForFile("D", "output.00" + std::to_string(i))) << run->brief();
  run->stop();
  return run;
}

// --- Requests -----------------------------------------------------------------------------------

struct RequestCase {
  const char* name;
  std::string lines;
  const char* token;                    // "", "text" or "digest"
  bool binaryToken;
  std::vector<std::string> references;  // signed Ids, sorted; empty: no signature
  std::vector<std::string> wsuIdTags;   // elements that carry a wsu:Id
  const char* encrypted;                // "", "Body" or "korvid:request"
};

TEST(DriverWsSecurity, RequestsVerifyAndDecryptWithIndependentTools) {
  const std::string encryptTo = "EncryptCertificateFile=" + key("insurer-cert.pem") + "\n";
  const RequestCase cases[] = {
      {"TextToken", "Authentication=UsernameTokenText\n", "text", false, {}, {}, ""},
      {"DigestAndTextGiveText", "Authentication=UsernameTokenDigest UsernameTokenText\n", "text", false, {}, {}, ""},
      {"DigestTokenAndBinaryTokenBodySigned",
       "Authentication=UsernameTokenDigest,BinarySecurityToken\nSignMessageBody=1\n", "digest", true,
       {"Body", "User", "X509Token"}, {"SOAP-ENV:Body"}, ""},
      // Encryption is switched on by the list, but without a certificate nothing is encrypted; the
      // names still join the wsu:Id list once each.
      {"MergedIdList",
       "Authentication=BinarySecurityToken\nSignMessageParts=wsa5:To,wsa5:Action\n"
       "EncryptMessageParts=wsa5:Action,korvid:request\n",
       "", true, {"X509Token", "korvid-request", "wsa5-Action", "wsa5-To"}, {"wsa5:To", "wsa5:Action", "korvid:request"},
       ""},
      {"EncryptBodyWithoutCertificate", "Authentication=UsernameTokenText\nEncryptMessageBody=1\n", "text", false, {}, {},
       ""},
      {"BodySignedAndEncrypted",
       "Authentication=BinarySecurityToken\nSignMessageBody=1\nEncryptMessageBody=1\n" + encryptTo, "", true,
       {"Body", "X509Token"}, {"SOAP-ENV:Body"}, "Body"},
      {"RequestElementEncrypted",
       "EncryptMessageParts=korvid:request\nEncryptCertificateSubjectKeyId=insurer-key-1\n" + encryptTo, "", false, {},
       {}, "korvid:request"},
  };
  for (const RequestCase& row : cases) {
    SCOPED_TRACE(row.name);
    auto peer = Peer::canned({e2e::okAnswer()});
    ASSERT_TRUE(peer->started());
    auto run = runDriver(peer->url(), securityLines() + row.lines);
    ASSERT_EQ(1, peer->requestCount()) << run->brief();
    const std::string wire = e2e::httpBody(peer->request(1));
    TempDir work;

    // Tokens.
    const std::string password = between(wire, "<wsse:Password", "</wsse:Password>");
    if (std::string(row.token).empty()) {
      EXPECT_EQ("<absent>", password);
    } else {
      EXPECT_EQ("User", wsuIdOf(wire, "wsse:UsernameToken"));
      EXPECT_EQ("office1", between(wire, "<wsse:Username>", "</wsse:Username>"));
    }
    if (std::string(row.token) == "text") {
      EXPECT_TRUE(contains(wire, "#PasswordText\">")) << wire;
      EXPECT_EQ(kUserPassword, password);
    } else if (std::string(row.token) == "digest") {
      EXPECT_TRUE(contains(wire, "#PasswordDigest\">")) << wire;
      const std::string nonce = between(wire, "<wsse:Nonce", "</wsse:Nonce>");
      const std::string created = between(wire, "<wsu:Created", "</wsu:Created>");
      EXPECT_EQ(password, digestOf(nonce, created, kUserPassword, work.path()));
      EXPECT_FALSE(contains(wire, kUserPassword));
    }
    EXPECT_EQ(row.binaryToken, contains(wire, "<wsse:BinarySecurityToken")) << wire;
    if (row.binaryToken) {
      EXPECT_EQ("X509Token", wsuIdOf(wire, "wsse:BinarySecurityToken"));
      EXPECT_EQ(row.references.empty() ? "<absent>" : "#X509Token", attributeOf(wire, "wsse:Reference", "URI")) << wire;
    }
    EXPECT_FALSE(contains(wire, kKeyPassword));

    // Encryption, undone by openssl and xmlsec1.
    std::string plain = wire;
    if (std::string(row.encrypted).empty()) {
      EXPECT_FALSE(contains(wire, "EncryptedKey"));
      EXPECT_EQ(kClaim, e2e::elementText(wire, "korvid:Value"));
    } else {
      EXPECT_EQ("<absent>", e2e::elementText(wire, "korvid:Value"));
      EXPECT_TRUE(contains(wire, "<xenc:EncryptedKey xmlns:xenc=\"http://www.w3.org/2001/04/xmlenc#\" Id=\"Cert\">"));
      EXPECT_TRUE(contains(wire, "xmlenc#rsa-1_5")) << wire;
      EXPECT_TRUE(contains(wire, "xmlenc#tripledes-cbc")) << wire;
      if (contains(row.lines, "SubjectKeyId")) {
        EXPECT_TRUE(contains(wire, "#X509SubjectKeyIdentifier\">aW5zdXJlci1rZXktMQ==<")) << wire;  // "insurer-key-1"
      } else {
        EXPECT_TRUE(contains(wire, "#X509v3\">MII")) << wire;  // the certificate itself
      }
      plain = decryptIndependently(wire, work.path());
      EXPECT_EQ(kClaim, e2e::elementText(plain, "korvid:Value")) << plain;
    }

    // Signature, verified by xmlsec1; a byte changed in the Body breaks it.
    EXPECT_EQ(row.references, referenceIds(wire));
    if (!row.references.empty()) {
      EXPECT_TRUE(contains(wire, "xml-exc-c14n#")) << wire;
      EXPECT_TRUE(contains(wire, "xmldsig#rsa-sha1")) << wire;
      EXPECT_TRUE(xmlsecVerifies(plain, work.path())) << plain;
      std::string changed = plain;
      const std::string::size_type value = changed.find("<korvid:Value>") + 20;
      changed[value] = changed[value] == 'X' ? 'Y' : 'X';
      const bool bodySigned = std::find(row.references.begin(), row.references.end(), "Body") != row.references.end();
      const bool requestSigned =
          std::find(row.references.begin(), row.references.end(), "korvid-request") != row.references.end();
      if (bodySigned || requestSigned) {
        EXPECT_FALSE(xmlsecVerifies(changed, work.path()));
      }
    }
    for (const std::string& tag : row.wsuIdTags) EXPECT_NE("<absent>", wsuIdOf(plain, tag)) << tag << "\n" << plain;

    // The canned answer is unsigned: with verification on it is refused, whatever the request had.
    EXPECT_EQ("100427,1001,001,", run->read("D", "output.001"));
    EXPECT_EQ(1, run->count("WS-Security: response refused: the message carries no signature.")) << run->brief();
    EXPECT_EQ(0, run->count("Cannot read"));
  }
}

// Certificate and key files that cannot be used end the set-up with result 1001 and say why.
TEST(DriverWsSecurity, UnusableCertificateFilesFailTheSetUp) {
  TempDir files;
  writeFile(files.file("empty.pem"), "");
  ::chmod(files.file("empty.pem").c_str(), 0600);  // serves as a key file: others may not read it
  const std::string kSslError = "Error (7030): SOAP: An SSL error occurred.";
  const struct {
    const char* name;
    std::string lines;
    std::string line;
    std::string errorLine;
  } cases[] = {
      {"NoCertificate", "CertificateFile=" + files.file("empty.pem") + "\n",
       "Cannot read certificate from CertificateFile=" + files.file("empty.pem"), kSslError},
      {"WrongKeyPassword", "CertificateFile=" + key("client.pem") + "\nCertificateKeyPassword=wrong\n",
       "Cannot read private key from CertificateFile=" + key("client.pem"), kSslError},
      {"EncryptionCertificateWithoutCertificate",
       "CertificateFile=" + key("client.pem") + "\nCertificateKeyPassword=" + kKeyPassword +
           "\nEncryptMessageBody=1\nEncryptCertificateFile=" + files.file("empty.pem") + "\n",
       "Cannot read certificate from EncryptCertificateFile=" + files.file("empty.pem"), kSslError},
      // A file that is not there is found out by the file checks before any WS-Security step.
      {"NoEncryptionCertificate",
       "CertificateFile=" + key("client.pem") + "\nCertificateKeyPassword=" + kKeyPassword +
           "\nEncryptMessageBody=1\nEncryptCertificateFile=" + files.file("missing.pem") + "\n",
       "Cannot access EncryptCertificateFile=" + files.file("missing.pem"), "Error (2): No such file or directory."},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    auto peer = Peer::canned({e2e::okAnswer()});
    auto run = runDriver(peer->url(), "WS-Security=1\nMaxRetries=0\nSignMessageBody=1\n" + row.lines);
    EXPECT_EQ("100427,1001,001,", run->read("D", "output.001"));
    EXPECT_EQ(1, run->count(row.line + ".")) << run->brief();
    EXPECT_EQ(1, run->count(row.errorLine)) << run->brief();
    EXPECT_EQ(0, peer->requestCount());
    EXPECT_FALSE(contains(run->log(), "wrong")) << "a key password in the log";
  }
}

// --- Responses ----------------------------------------------------------------------------------

// The simulator's answer to one plain request, exactly as it sent it.
std::string simulatorAnswer(const std::vector<std::string>& wsseArgs) {
  TempDir work;
  std::vector<std::string> argv = {testsupport::binPath("insurer-sim"), "--port", "0"};
  argv.insert(argv.end(), wsseArgs.begin(), wsseArgs.end());
  SpawnedServer sim(argv, work.file("sim.err"));
  EXPECT_TRUE(sim.started()) << sim.firstLine();
  writeFile(work.file("request.xml"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><S:Envelope xmlns:S=\"" + std::string(kEnvNs) +
                "\" xmlns:k=\"urn:pexa:v1\"><S:Body><k:request><k:Format>CDANET4</k:Format><k:Value>" + kClaim +
                "</k:Value></k:request></S:Body></S:Envelope>");
  const ProcessResult post = runProcess(
      "/usr/bin/env",
      {"python3", "-c",
       "import sys, urllib.request\n"
       "r = urllib.request.Request(sys.argv[1], data=open(sys.argv[2], 'rb').read(),\n"
       "    headers={'Content-Type': 'text/xml; charset=utf-8', 'SOAPAction': '\"urn:pexa:v1:PEXAService\"'})\n"
       "sys.stdout.buffer.write(urllib.request.urlopen(r).read())\n",
       sim.url(), work.file("request.xml")},
      work.path());
  EXPECT_EQ(0, post.exitStatus) << post.err;
  return post.out;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const std::string::size_type at = text.find(from);
  EXPECT_NE(std::string::npos, at) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// A signed answer of the simulator and its variants from the canned peer: only the sound one is
// stored; each other is refused with its reason and gets no success record.
TEST(DriverWsSecurity, SignedResponsesAreTrustedOnlyWhenSound) {
  const std::string signedAnswer = simulatorAnswer({"--wsse-key", key("insurer.pem"), "--wsse-sign"});
  const std::string foreignAnswer = simulatorAnswer({"--wsse-key", key("rogue.pem"), "--wsse-sign"});
  ASSERT_TRUE(contains(signedAnswer, "<ds:Reference URI=\"#Body\">")) << signedAnswer;
  const std::string cdanet = e2e::elementText(signedAnswer, "korvid:Value");
  ASSERT_EQ(kClaim.substr(0, 18) + "04", cdanet.substr(0, 20));

  const std::string bodyStart = signedAnswer.substr(signedAnswer.find("<SOAP-ENV:Body"));
  const std::string body = bodyStart.substr(0, bodyStart.find("</SOAP-ENV:Body>") + 16);
  const std::string headerEnd = "</SOAP-ENV:Header>";
  const std::string unsignedBody =
      "<SOAP-ENV:Body><korvid:response xmlns:korvid=\"urn:pexa:v1\"><korvid:Format>CDANET4</korvid:Format>"
      "<korvid:Value>FORGED</korvid:Value></korvid:response></SOAP-ENV:Body>";
  const struct {
    const char* name;
    std::string answer;
    std::string reason;  // "" for the sound answer
  } cases[] = {
      {"Sound", signedAnswer, ""},
      {"Tampered", replaced(signedAnswer, cdanet.substr(0, 30), cdanet.substr(0, 29) + "9"),
       "the signature does not verify: The signature or decryption was invalid."},
      {"Wrapped",
       replaced(replaced(signedAnswer, body, unsignedBody), headerEnd,
                "<w:Wrapper xmlns:w=\"urn:w\">" + body + "</w:Wrapper>" + headerEnd),
       // The toolkit keeps no DOM of header elements it does not know, so the moved copy is not even
       // found; a copy where it would be found is refused by the Body check (the trust table).
       "the signature does not verify: The signature or decryption was invalid (SignedInfo reference URI target not "
       "found)."},
      {"ForeignKey", foreignAnswer,
       "the signature does not verify: Referenced security token could not be retrieved (Invalid certificate)."},
      {"DuplicateSignedId",
       replaced(signedAnswer, headerEnd,
                "<x:Extra xmlns:x=\"urn:x\" xmlns:wsu=\"" + std::string(kWsuNs) + "\" wsu:Id=\"Body\"/>" + headerEnd),
       "the signature does not verify: The signature or decryption was invalid (SignedInfo duplicate Id)."},
      {"DuplicateOtherId",
       replaced(signedAnswer, headerEnd,
                "<x:A xmlns:x=\"urn:x\" xmlns:wsu=\"" + std::string(kWsuNs) + "\" wsu:Id=\"T\"/><x:B xmlns:x=\"urn:x\" "
                "xmlns:wsu=\"" + std::string(kWsuNs) + "\" wsu:Id=\"T\"/>" + headerEnd),
       "the Id \"T\" names more than one element."},
      {"Unsigned", e2e::soapResponse(cdanet.c_str()), "the message carries no signature."},
  };
  std::vector<Answer> answers;
  for (const auto& row : cases) answers.push_back(Answer{200, row.answer, ""});
  auto peer = Peer::canned(answers);
  ASSERT_TRUE(peer->started());
  const int count = static_cast<int>(answers.size());
  // The insurer is named by its subject: the destination has no encryption certificate.
  auto run = runDriver(peer->url(), securityLines() + "ResponseSignerSubject=2.5.4.3=Test Insurer, 2.5.4.10=TAVRIN Tests\n",
                       count);

  int stored = 0;
  for (int i = 1; i <= count; ++i) {
    const std::string extension = "00" + std::to_string(i);
    const std::string record = run->read("D", "output." + extension);
    if (record == "100427,0," + extension + "," + cdanet) {
      ++stored;
    } else {
      EXPECT_EQ("100427,1001," + extension + ",", record);
    }
  }
  EXPECT_EQ(1, stored) << run->brief();
  for (const auto& row : cases) {
    if (!row.reason.empty()) {
      EXPECT_EQ(1, run->count("WS-Security: response refused: " + row.reason)) << row.name << "\n" << run->brief();
    }
  }
  EXPECT_EQ(count - 1, run->count("WS-Security: response refused: ")) << run->brief();
  EXPECT_EQ(0, run->count("Retrying SOAP call"));
}

// --- With the insurer simulator both ways --------------------------------------------------------

struct SimulatorCase {
  const char* name;
  std::string lines;                // the driver's destination, after securityLines()
  std::vector<std::string> simArgs;
  int result;
  std::string simSays;
  std::string client = "";  // over mutual TLS: the subject the simulator names on the same line
};

std::vector<std::string> fullSimulator(const std::string& password) {
  return {"--wsse-user", "office1", "--wsse-password", password, "--wsse-verify", key("ca.pem"),
          "--wsse-key", key("insurer.pem"), "--wsse-sign", "--wsse-encrypt"};
}

// Over mutual TLS as well: the insurer's certificate serves TLS, and the client certificate of
// CertificateFile both authenticates the connection and signs and decrypts the messages.
std::vector<std::string> overMutualTls(std::vector<std::string> simArgs) {
  for (const char* name : {"--tls-cert", "insurer-cert.pem", "--tls-key", "insurer-key.pem", "--client-ca", "ca.pem"}) {
    simArgs.push_back(name[0] == '-' ? std::string(name) : key(name));
  }
  return simArgs;
}

// The claim gets its answer with a UsernameToken, the body signed and encrypted both ways; the
// simulator says what it checked; no secret reaches the log, the dumps or the record.
TEST(DriverWsSecurity, DriverAndSimulatorSpeakWsSecurityBothWays) {
  const std::string both = "SignMessageBody=1\nEncryptMessageBody=1\nEncryptCertificateFile=" + key("insurer-cert.pem") + "\n";
  const SimulatorCase cases[] = {
      {"Digest", "Authentication=UsernameTokenDigest BinarySecurityToken\n" + both, fullSimulator(kUserPassword), 0,
       "wsse: UsernameToken digest ok, signature ok (Body signed), decrypted; reply encrypted to "
       "/CN=Test Dental Office/O=TAVRIN Tests, reply signed\n"},
      {"Text", "Authentication=UsernameTokenText,BinarySecurityToken\n" + both, fullSimulator(kUserPassword), 0,
       "wsse: UsernameToken text ok, signature ok (Body signed), decrypted; reply encrypted to "},
      {"WrongPassword", "Authentication=UsernameTokenDigest BinarySecurityToken\n" + both, fullSimulator("other"), 1001,
       "fault: wsse: UsernameToken refused\n"},
      {"UnsignedRequest", "Authentication=UsernameTokenDigest\n", fullSimulator(kUserPassword), 1001,
       "request refused: wsse: the message carries no signature\n"},
      // A valid signature that leaves the Body out proves nothing about the claim.
      {"BodyNotSigned", "Authentication=UsernameTokenDigest BinarySecurityToken\nSignMessageParts=wsa5:To\n",
       fullSimulator(kUserPassword), 1001, "request refused: wsse: the SOAP Body is not among the signed parts\n"},
      {"DigestOverMutualTls", "Authentication=UsernameTokenDigest BinarySecurityToken\n" + both,
       overMutualTls(fullSimulator(kUserPassword)), 0,
       "wsse: UsernameToken digest ok, signature ok (Body signed), decrypted; reply encrypted to "
       "/CN=Test Dental Office/O=TAVRIN Tests, reply signed\n",
       " client 2.5.4.3=Test Dental Office, 2.5.4.10=TAVRIN Tests, Format=CDANET4 "},
  };
  for (const SimulatorCase& row : cases) {
    SCOPED_TRACE(row.name);
    TempDir work;
    std::vector<std::string> argv = {testsupport::binPath("insurer-sim"), "--port", "0"};
    argv.insert(argv.end(), row.simArgs.begin(), row.simArgs.end());
    SpawnedServer sim(argv, work.file("sim.err"));
    ASSERT_TRUE(sim.started()) << sim.firstLine();
    const bool tls = contains(sim.firstLine(), "(TLS)");
    const std::string endPoint =
        tls ? "https://127.0.0.1:" + std::to_string(sim.port()) + "/NVB1/PEXAService" : sim.url();
    auto run = runDriver(endPoint, securityLines() + row.lines, 1, {{"DumpMsgBuffers", "1"}});
    const std::string record = run->read("D", "output.001");
    const std::string simulator = sim.stopAndCollectOutput();
    EXPECT_TRUE(contains(simulator, row.simSays)) << simulator;
    if (!row.client.empty()) {
      // One line names the client of the TLS connection and what the messages proved.
      const std::string::size_type says = simulator.find(row.simSays);
      const std::string::size_type start = says == std::string::npos ? 0 : simulator.rfind('\n', says) + 1;
      EXPECT_TRUE(contains(simulator.substr(start, says - start), row.client)) << simulator;
    }
    if (row.result == 0) {
      ASSERT_EQ(0u, record.find("100427,0,001," + kClaim.substr(0, 18) + "04")) << record << run->brief();
      EXPECT_EQ(0, run->count("WS-Security: response refused")) << run->brief();
      // WS-Addressing reply headers: a new message id, related to the request's, the reply action.
      const std::string sent = run->read("D", "send_dump.001");
      const std::string received = run->read("D", "recv_dump.001");
      const std::string requestId = e2e::elementText(sent, "wsa5:MessageID");
      ASSERT_NE("<absent>", requestId);
      EXPECT_EQ(requestId, e2e::elementText(received, "wsa5:RelatesTo")) << received;
      EXPECT_NE("<absent>", e2e::elementText(received, "wsa5:MessageID"));
      EXPECT_NE(requestId, e2e::elementText(received, "wsa5:MessageID"));
      EXPECT_EQ("urn:pexa:v1:PEXAServiceResponse", e2e::elementText(received, "wsa5:Action"));
      EXPECT_FALSE(contains(received, "<wsse:UsernameToken")) << "the request's token came back";
      EXPECT_EQ("<absent>", e2e::elementText(received, "korvid:Value")) << "the reply travelled in the clear";
    } else {
      EXPECT_EQ("100427," + std::to_string(row.result) + ",001,", record);
      // The simulator's unsigned fault is refused, and its text still shows.
      EXPECT_EQ(1, run->count("WS-Security: response refused: the message carries no signature (a SOAP Fault: "))
          << run->brief();
    }
    // Secrets: nowhere in the log (hex dumps included), the dumps or the record.
    std::string everything = run->log() + record;
    for (const std::string& dump : run->hexDumps()) everything += dump;
    for (const char* name : {"send_dump.001", "recv_dump.001"}) everything += run->read("D", name);
    EXPECT_FALSE(contains(everything, kUserPassword)) << row.name;
    EXPECT_FALSE(contains(everything, kKeyPassword)) << row.name;
  }
}

// The masking of dumps and log keeps the digest form's nonce and digest readable; the password
// never travels in that form.
TEST(DriverWsSecurity, DigestTokenMasking) {
  const std::string token =
      "<wsse:Password Type=\"x#PasswordDigest\">ZljIuTZlEB9Yf6FJb/056wJ52Dk=</wsse:Password>"
      "<wsse:Nonce EncodingType=\"x#Base64Binary\">ePwda8Lcp7jn3pnwz3ynGqZSm98=</wsse:Nonce>"
      "<wsu:Created>2026-12-13T02:01:28Z</wsu:Created>";
  const std::string masked = maskSecrets(token);
  EXPECT_EQ(token.size(), masked.size());
  EXPECT_TRUE(contains(masked, ">ePwda8Lcp7jn3pnwz3ynGqZSm98=</wsse:Nonce>")) << masked;
  EXPECT_TRUE(contains(masked, ">2026-12-13T02:01:28Z<")) << masked;
  EXPECT_FALSE(contains(masked, "ZljIuTZlEB9Yf6FJb")) << "the digest is masked like any password element";
}

}  // namespace
