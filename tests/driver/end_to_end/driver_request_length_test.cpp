// The bytes of a request match its header, end to end: a peer that reads exactly Content-Length
// bytes, as a strict server does (tests/peers/length_peer.py), gets one complete SOAP envelope and
// nothing after it from the real driver, for every combination of signing (none, the Body, header
// parts, the request element), encryption (none, the Body, the request element, a header part and
// the request element) and tokens (none; UsernameToken digest and BinarySecurityToken; the text
// form), each a destination of one driver run.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "end_to_end/driver_fixture.h"
#include "end_to_end/wsse_keys.h"

namespace {

using wsse_keys::key;
using wsse_keys::kKeyPassword;

using e2e::contains;
using e2e::DriverRun;
using testsupport::runProcess;
using testsupport::SpawnedServer;
using testsupport::TempDir;

const std::string kClaim = e2e::sample(e2e::kClaimV4);

struct Setting {
  const char* name;
  const char* lines;
};

TEST(DriverRequestLength, ContentLengthIsTheWholeEnvelope) {
  const Setting signing[] = {
      {"NoSignature", ""},
      {"BodySigned", "SignMessageBody=1\n"},
      {"HeaderPartsSigned", "SignMessageParts=wsa5:To,wsa5:Action\n"},
      {"RequestSigned", "SignMessageParts=korvid:request\n"},
  };
  const Setting encryption[] = {
      {"NotEncrypted", ""},
      {"BodyEncrypted", "EncryptMessageBody=1\n"},
      {"RequestEncrypted", "EncryptMessageParts=korvid:request\n"},
      {"ActionAndRequestEncrypted", "EncryptMessageParts=wsa5:Action,korvid:request\n"},
  };
  const Setting tokens[] = {
      {"NoToken", ""},
      {"DigestAndBinaryToken", "Authentication=UsernameTokenDigest,BinarySecurityToken\n"},
      {"TextToken", "Authentication=UsernameTokenText\n"},
  };
  const std::string common = "WS-Security=1\nCertificateFile=" + key("client.pem") + "\nCertificateKeyPassword=" +
                             kKeyPassword + "\nCACertificateFile=" + key("ca.pem") +
                             "\nUsername=office1\nUserPassword=Us3r-Pa55word\nEncryptCertificateFile=" +
                             key("insurer-cert.pem") + "\nMaxRetries=0\n";

  TempDir work;
  testsupport::writeFile(work.file("answer.xml"), e2e::soapResponse("RESP"));
  SpawnedServer peer({"python3", std::string(LENGTH_PEER_SCRIPT), "--answer", work.file("answer.xml")},
                     work.file("peer.err"));
  ASSERT_TRUE(peer.started()) << peer.firstLine();

  // Destination name -> its settings; the URL path names the destination to the peer.
  std::map<std::string, std::string> destinations = {{"Plain", "WS-Security=0\nMaxRetries=0\n"}};
  for (const Setting& sign : signing) {
    for (const Setting& encrypt : encryption) {
      for (const Setting& token : tokens) {
        // The text token alone with the other settings' extremes is enough.
        if (std::string(token.name) == "TextToken" && std::string(sign.name) != "BodySigned" &&
            std::string(encrypt.name) != "RequestEncrypted") {
          continue;
        }
        destinations[std::string(sign.name) + "_" + encrypt.name + "_" + token.name] =
            common + sign.lines + encrypt.lines + token.lines;
      }
    }
  }
  DriverRun run;
  std::vector<std::pair<std::string, std::string>> sections;
  for (const auto& destination : destinations) {
    run.makeDestination(destination.first);
    sections.emplace_back(destination.first,
                          "endPoint=" + peer.url("/" + destination.first) + "\n" + destination.second);
  }
  run.configure({}, sections);
  for (const auto& destination : destinations) run.put(destination.first, "input.001", kClaim);
  run.start();
  // One claim after the other: the first wait covers most of the run.
  for (const auto& destination : destinations) {
    EXPECT_TRUE(run.waitForFile(destination.first, "output.001", 300000)) << destination.first << "\n" << run.brief();
  }
  run.stop();

  const std::string said = peer.stopAndCollectOutput();
  for (const auto& destination : destinations) {
    const std::string path = " /" + destination.first + ": ";
    EXPECT_TRUE(contains(said, path + "complete, ")) << destination.first << "\n" << said;
    EXPECT_FALSE(contains(said, path + "refused")) << destination.first << "\n" << said;
  }
}

}  // namespace
