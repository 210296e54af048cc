// A broken answer leaves nothing behind, end to end: one driver process gets, on a destination that
// decrypts and verifies its answers, an answer of each broken kind (its key wrapped with RSA-OAEP,
// or for another certificate of the same authority; its signature changed; cut off inside the
// encrypted Body; over the size limit inside it; a SOAP fault; no SOAP at all), and after each one
// a claim on a destination without WS-Security, one that signs and verifies, and the same
// destination again: each of those is recorded 0. The insurer simulator answers the other
// destinations and made the sound encrypted answer the canned peer serves; the broken kinds are
// made from it with the openssl command.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "end_to_end/driver_fixture.h"
#include "end_to_end/wsse_keys.h"

namespace {

using wsse_keys::key;
using wsse_keys::kKeyPassword;
using wsse_keys::kInsurerSubject;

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

ProcessResult shell(const std::string& command, const std::string& workDir) {
  return runProcess("/bin/sh", {"-c", command}, workDir);
}

// The base64 text of a PEM certificate file's DER, on one line.
std::string base64OfCertificate(const std::string& pemFile, const std::string& workDir) {
  const ProcessResult der = shell("openssl x509 -in '" + pemFile + "' -outform DER | openssl base64 -A", workDir);
  EXPECT_EQ(0, der.exitStatus) << der.err;
  return der.out;
}

std::string xmlEscaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else out += c;
  }
  return out;
}

// The simulator's answer to the claim from a client that names its certificate in a
// BinarySecurityToken (the simulator encrypts to it), exactly as sent.
std::string simulatorAnswer(const std::vector<std::string>& simArgs, const TempDir& work) {
  std::vector<std::string> argv = {testsupport::binPath("insurer-sim"), "--port", "0"};
  argv.insert(argv.end(), simArgs.begin(), simArgs.end());
  SpawnedServer sim(argv, work.file("sim.err"));
  EXPECT_TRUE(sim.started()) << sim.firstLine();
  writeFile(work.file("request.xml"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><S:Envelope xmlns:S=\"http://schemas.xmlsoap.org/soap/envelope/\" "
            "xmlns:wsse=\"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd\" "
            "xmlns:k=\"urn:pexa:v1\"><S:Header><wsse:Security><wsse:BinarySecurityToken ValueType=\"http://docs.oasis-"
            "open.org/wss/2004/01/oasis-200401-wss-x509-token-profile-1.0#X509v3\" EncodingType=\"http://docs.oasis-open.org/"
            "wss/2004/01/oasis-200401-wss-soap-message-security-1.0#Base64Binary\">" +
                base64OfCertificate(key("client-cert.pem"), work.path()) +
                "</wsse:BinarySecurityToken></wsse:Security></S:Header><S:Body><k:request><k:Format>CDANET4</k:Format>"
                "<k:Value>" + xmlEscaped(kClaim) + "</k:Value></k:request></S:Body></S:Envelope>");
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

// The text between `open` (an element's start tag, its name and what follows up to ">") and
// `close`, from `from` on: where it starts, or npos.
std::string::size_type contentAt(const std::string& xml, const std::string& open, std::string::size_type from = 0) {
  const std::string::size_type start = xml.find(open, from);
  return start == std::string::npos ? start : xml.find('>', start) + 1;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const std::string::size_type at = text.find(from);
  EXPECT_NE(std::string::npos, at) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The answer with the Triple-DES key of its EncryptedKey (wrapped for the office) wrapped again by
// openssl: with `padding` ("oaep" or "pkcs1") for the certificate of `certificateFile`.
std::string rewrapped(const std::string& answer, const std::string& padding, const std::string& certificateFile,
                      const TempDir& work) {
  const std::string::size_type keyStart = contentAt(answer, "<xenc:CipherValue", answer.find("<xenc:EncryptedKey"));
  const std::string::size_type keyEnd = answer.find("</xenc:CipherValue>", keyStart);
  writeFile(work.file("key.b64"), answer.substr(keyStart, keyEnd - keyStart));
  const ProcessResult wrapped = shell(
      "openssl base64 -d -A -in key.b64 -out key.bin && openssl pkeyutl -decrypt -inkey '" + key("client-key.pem") +
          "' -pkeyopt rsa_padding_mode:pkcs1 -in key.bin -out des.key && openssl pkeyutl -encrypt -certin -inkey '" +
          certificateFile + "' -pkeyopt rsa_padding_mode:" + padding + " -in des.key | openssl base64 -A",
      work.path());
  EXPECT_EQ(0, wrapped.exitStatus) << wrapped.err;
  std::string changed = answer;
  changed.replace(keyStart, keyEnd - keyStart, wrapped.out);
  return changed;
}

struct BrokenKind {
  const char* name;
  Answer answer;
};

TEST(DriverBrokenAnswers, LeaveNothingForLaterClaims) {
  TempDir work;
  const std::string sound = simulatorAnswer({"--wsse-key", key("insurer.pem"), "--wsse-sign", "--wsse-encrypt"}, work);
  ASSERT_TRUE(contains(sound, "<xenc:EncryptedKey")) << sound;
  ASSERT_TRUE(contains(sound, "<ds:SignatureValue>")) << sound;
  const std::string::size_type bodyCipher = contentAt(sound, "<xenc:CipherValue", sound.find("<xenc:EncryptedData"));
  ASSERT_NE(std::string::npos, bodyCipher);

  const std::string signatureValue = sound.substr(contentAt(sound, "<ds:SignatureValue"), 20);
  std::string otherSignature = signatureValue;
  otherSignature[10] = otherSignature[10] == 'A' ? 'B' : 'A';
  const std::string oversized = sound.substr(0, bodyCipher + 40) + "@PAD@" + sound.substr(bodyCipher + 40);
  const BrokenKind kinds[] = {
      {"KeyWrappedWithOaep",
       {200, replaced(rewrapped(sound, "oaep", key("client-cert.pem"), work), "xmlenc#rsa-1_5", "xmlenc#rsa-oaep-mgf1p"),
        ""}},
      // Another certificate of the same authority: the key it names verifies, the office's key
      // cannot unwrap it.
      {"KeyForAnotherCertificate",
       {200,
        replaced(rewrapped(sound, "pkcs1", key("other-cert.pem"), work),
                 base64OfCertificate(key("client-cert.pem"), work.path()),
                 base64OfCertificate(key("other-cert.pem"), work.path())),
        ""}},
      {"SignatureChanged", {200, replaced(sound, signatureValue, otherSignature), ""}},
      {"CutInsideTheEncryptedBody", {200, sound.substr(0, bodyCipher + 100), ""}},
      // Over the message size limit (4 MiB) inside the encrypted Body.
      {"OversizedInsideTheEncryptedBody", {200, oversized, "\"pad\": \"\\n\", \"pad_repeat\": 5000000"}},
      {"Soap12Fault",
       {500,
        "<E:Envelope xmlns:E=\"http://www.w3.org/2003/05/soap-envelope\"><E:Body><E:Fault><E:Code><E:Value>E:Sender"
        "</E:Value></E:Code><E:Reason><E:Text xml:lang=\"en\">claim refused</E:Text></E:Reason></E:Fault></E:Body>"
        "</E:Envelope>",
        ""}},
      {"NotSoap", {200, "<html><body><h1>Service temporarily unavailable</h1></body></html>", ""}},
  };
  // The canned peer answers the decrypting destination: each broken kind, then the sound answer.
  std::vector<Answer> script;
  for (const BrokenKind& kind : kinds) {
    script.push_back(kind.answer);
    script.push_back(Answer{200, sound, ""});
  }
  auto canned = Peer::canned(script);
  ASSERT_TRUE(canned->started());
  SpawnedServer sim({testsupport::binPath("insurer-sim"), "--port", "0", "--wsse-key", key("insurer.pem"), "--wsse-sign"},
                    work.file("sim2.err"));
  ASSERT_TRUE(sim.started()) << sim.firstLine();

  const std::string office = "CertificateFile=" + key("client.pem") + "\nCertificateKeyPassword=" + kKeyPassword +
                             "\nCACertificateFile=" + key("ca.pem") + "\nResponseSignerSubject=" + kInsurerSubject +
                             "\nMaxRetries=0\n";
  DriverRun run;
  for (const char* destination : {"Decrypting", "Signing", "Plain"}) run.makeDestination(destination);
  run.configure({},
                {
                    // Requests signed and encrypted to the insurer, answers decrypted and verified; without
                    // WS-Addressing, so that the served answer belongs to each request.
                    {"Decrypting", "endPoint=" + canned->url() + "\nWS-Security=1\nWS-Addressing=0\n" + office +
                                       "Authentication=BinarySecurityToken\nSignMessageBody=1\nEncryptMessageBody=1\n"
                                       "EncryptCertificateFile=" + key("insurer-cert.pem") + "\n"},
                    {"Signing", "endPoint=" + sim.url() + "\nWS-Security=1\n" + office +
                                    "Authentication=BinarySecurityToken\nSignMessageBody=1\n"},
                    {"Plain", "endPoint=" + sim.url() + "\nMaxRetries=0\n"},
                });
  run.start();
  int claims = 0;
  // One claim on a destination, waited for; its record.
  auto claim = [&run, &claims](const std::string& destination) {
    const std::string extension = std::to_string(100 + ++claims);
    run.put(destination, "input." + extension, kClaim);
    EXPECT_TRUE(run.waitForFile(destination, "output." + extension)) << destination << "\n" << run.brief();
    return run.read(destination, "output." + extension);
  };
  const std::string answered = "100427,0,";
  ASSERT_EQ(0u, claim("Signing").find(answered)) << run.brief();
  for (const BrokenKind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    const std::string broken = claim("Decrypting");
    EXPECT_EQ(0u, broken.find("100427,")) << broken;
    EXPECT_NE(0u, broken.find(answered)) << broken;
    EXPECT_EQ(0u, claim("Plain").find(answered)) << run.brief();
    EXPECT_EQ(0u, claim("Signing").find(answered)) << run.brief();
    EXPECT_EQ(0u, claim("Decrypting").find(answered)) << run.brief();
  }
  EXPECT_EQ(static_cast<int>(script.size()), canned->requestCount());
  run.stop();
}

}  // namespace
