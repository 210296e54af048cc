// insurer-sim as a program: started on a free loopback port, it answers
// requests posted by curl and by the driver's own client.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "insurer_sim/insurer_responder.h"
#include "soap/pexa_client.h"
#include "support/process_runner.h"
#include "support/spawned_server.h"

namespace {

using testsupport::SpawnedServer;

constexpr int kClientFault = 1;  // the toolkit's code for a client (sender) fault

std::string sample(const std::string& name) {
  return testsupport::readFile(std::string(TAVRIN_SAMPLES_DIR) + "/" + name);
}

// Runs a shell command and returns its standard output.
std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  pclose(pipe);
  return out;
}

std::string between(const std::string& text, const std::string& open, const std::string& close) {
  const std::size_t a = text.find(open);
  if (a == std::string::npos) return std::string();
  const std::size_t b = text.find(close, a + open.size());
  return b == std::string::npos ? std::string() : text.substr(a + open.size(), b - a - open.size());
}

class InsurerSim : public ::testing::Test {
 protected:
  void SetUp() override {
    sim_ = std::make_unique<SpawnedServer>(
        std::vector<std::string>{testsupport::binPath("insurer-sim"), "--port", "0"});
    ASSERT_GT(sim_->port(), 0) << sim_->firstLine();
    EXPECT_EQ(sim_->firstLine(), "insurer-sim listening on 127.0.0.1:" + std::to_string(sim_->port()));
  }

  // Posts body with curl; returns "STATUS\n" followed by the answer's body.
  std::string curlPost(const std::string& body) {
    testsupport::writeFile(dir_.file("request.xml"), body);
    const std::string status = run("curl -s -S --max-time 20 -o " + dir_.file("answer.xml") +
               " -w '%{http_code}' -H 'Content-Type: text/xml; charset=utf-8'"
               " -H 'SOAPAction: \"urn:pexa:v1:PEXAService\"' --data-binary @" + dir_.file("request.xml") + " " +
               sim_->url());
    return status + "\n" + testsupport::readFile(dir_.file("answer.xml"));
  }

  testsupport::TempDir dir_;
  std::unique_ptr<SpawnedServer> sim_;
};

TEST_F(InsurerSim, AnswersCurlWithAWellFormedResponse) {
  const std::string request = sample("v4_01_axxbill-red_1.txt");
  ASSERT_FALSE(request.empty());
  // A request as another SOAP stack would write it: its own prefixes, a prolog.
  const std::string answer = curlPost(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
      "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
      "<p:request xmlns:p=\"urn:pexa:v1\"><p:Format>CDANET4</p:Format><p:Value>" + request +
      "</p:Value></p:request></soap:Body></soap:Envelope>");
  ASSERT_EQ(answer.substr(0, 4), "200\n") << answer;
  const std::string xml = answer.substr(4);

  // Well-formed XML by an independent parser, with korvid:response directly in the Body.
  testsupport::writeFile(dir_.file("answer.xml"), xml);
  EXPECT_EQ(run("python3 -c 'import sys, xml.dom.minidom as m; d = m.parse(sys.argv[1]); "
                "b = d.getElementsByTagNameNS(\"http://schemas.xmlsoap.org/soap/envelope/\", \"Body\")[0]; "
                "r = [n for n in b.childNodes if n.nodeType == 1]; "
                "print(len(r), r[0].namespaceURI, r[0].localName, "
                "[c.localName for c in r[0].childNodes if c.nodeType == 1])' " + dir_.file("answer.xml")),
            "1 urn:pexa:v1 response ['Format', 'Value']\n")
      << xml;

  EXPECT_EQ(between(xml, "<korvid:Format>", "</korvid:Format>"), "CDANET4");
  const std::string value = between(xml, "<korvid:Value>", "</korvid:Value>");
  const InsurerAnswer expected = answerCdanetRequest(request, "SIM00000000001");
  EXPECT_EQ(value, expected.text);

  const std::string log = sim_->stopAndCollectOutput();
  EXPECT_NE(log.find("127.0.0.1 Format=CDANET4 version 4 request 01 -> response " +
                     std::to_string(expected.responseCode)),
            std::string::npos)
      << log;
}

TEST_F(InsurerSim, AnswersTheDriversClientAndLogsOneLinePerRequest) {
  CPexaClient client;
  const char* samples[] = {"v4_01_axxbill-red_2.txt", "v2_01_axxbill-red_1.txt", "v4_02_axxbill-red_1.txt"};
  for (const char* name : samples) {
    SCOPED_TRACE(name);
    PexaTransaction request;
    request.format = std::string("CDANET") + sample(name)[19];
    request.value = sample(name);
    PexaTransaction response;
    ASSERT_EQ(client.post(sim_->url(), "", request, &response), 0);
    client.reset();
    EXPECT_EQ(response.format, request.format);
    ASSERT_TRUE(response.value.has_value());
    EXPECT_EQ(response.value->substr(0, 20), request.value->substr(0, 20));
  }
  const std::string log = sim_->stopAndCollectOutput();
  int lines = 0;
  for (char c : log) lines += c == '\n';
  EXPECT_EQ(lines, 3) << log;
}

TEST_F(InsurerSim, NonCdanetAndBrokenRequestsGetFaultsAndTheServerGoesOn) {
  CPexaClient client;
  PexaTransaction request;
  request.format = "CDANET4";
  request.value = "NOT A CDANET MESSAGE";
  PexaTransaction response;
  EXPECT_EQ(client.post(sim_->url(), "", request, &response), kClientFault);
  std::string str;
  client.getSoapFault(nullptr, nullptr, &str, nullptr);
  EXPECT_EQ(str, "The request is not a CDAnet message");
  client.reset();

  request.value.reset();
  EXPECT_EQ(client.post(sim_->url(), "", request, &response), kClientFault);
  client.reset();

  const std::string garbage = curlPost("this is not XML");
  EXPECT_NE(garbage.substr(0, 4), "200\n") << garbage;

  request.value = sample("v4_01_axxbill-red_1.txt");
  EXPECT_EQ(client.post(sim_->url(), "", request, &response), 0);
  EXPECT_TRUE(response.value.has_value());

  const std::string log = sim_->stopAndCollectOutput();
  EXPECT_NE(log.find("Format=CDANET4 fault: message shorter than the CDAnet header\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Format=CDANET4 fault: no message\n"), std::string::npos) << log;
  EXPECT_NE(log.find("request not understood"), std::string::npos) << log;
  EXPECT_NE(log.find("request 01 -> response 11"), std::string::npos) << log;
}

TEST(InsurerSimCommandLine, RefusesBadArguments) {
  testsupport::TempDir dir;
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {}, {"--port"}, {"--port", "x"}, {"--port", "70000"}, {"--bind", "127.0.0.1"}, {"--port", "0", "extra"}}) {
    const auto result = testsupport::runProcess(testsupport::binPath("insurer-sim"), args, dir.path());
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_NE(result.err.find("usage: insurer-sim --port N [--bind ADDR]"), std::string::npos);
  }
}

}  // namespace
