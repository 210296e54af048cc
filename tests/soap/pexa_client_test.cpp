// The client call against the canned peer on loopback: what goes over the
// wire, what is read back, and how bad answers end.
#include "soap/pexa_client.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <fstream>
#include <stdexcept>
#include <sstream>
#include <string>
#include <vector>

#include "base/result_codes.h"
#include "certs/credential_cache.h"
#include "memory_transport.h"
#include "soap/client_setup.h"
#include "soap/soap_context.h"
#include "soap/tls_setup.h"
#include "support/canned_peer_client.h"
#include "support/process_runner.h"
#include "support/spawned_server.h"

namespace {

using testsupport::Answer;
using Peer = testsupport::CannedPeer;

const char kEnv11[] = "http://schemas.xmlsoap.org/soap/envelope/";
const char kEnv12[] = "http://www.w3.org/2003/05/soap-envelope";

// A SOAP envelope of the given version around header and body content.
std::string envelope(const std::string& body, const std::string& header = "", const char* ns = kEnv11) {
  std::string xml = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>") + "<S:Envelope xmlns:S=\"" + ns +
                    "\" xmlns:k=\"urn:pexa:v1\">";
  if (!header.empty()) xml += "<S:Header>" + header + "</S:Header>";
  return xml + "<S:Body>" + body + "</S:Body></S:Envelope>";
}

std::string responseBody(const std::string& inner) { return envelope("<k:response>" + inner + "</k:response>"); }

const std::string kOkBody = responseBody("<k:Format>CDANET4</k:Format><k:Value>HD*RESPONSE</k:Value>");

PexaTransaction transaction(const char* format, const char* value) {
  PexaTransaction t;
  if (format) t.format = format;
  if (value) t.value = value;
  return t;
}

std::string base64(const std::string& bytes) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    unsigned v = 0;
    for (std::size_t k = 0; k < 3; ++k) v = (v << 8) | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
    for (std::size_t k = 0; k < 4; ++k) out += k <= n ? kDigits[(v >> (18 - 6 * k)) & 63] : '=';
  }
  return out;
}

std::string bodyOf(const std::string& httpRequest) {
  const std::size_t at = httpRequest.find("\r\n\r\n");
  return at == std::string::npos ? std::string() : httpRequest.substr(at + 4);
}

// --- What goes over the wire -------------------------------------------------

TEST(PexaClientWire, RequestHasTheContractsShape) {
  Peer peer({{200, kOkBody, ""}});
  ASSERT_GT(peer.port(), 0);
  CPexaClient client;
  PexaTransaction response;
  ASSERT_EQ(client.post(peer.url(), "", transaction("CDANET4", "HD*MSG"), &response), 0);

  const std::string http = peer.request(1);
  EXPECT_EQ(http.rfind("POST /NVB1/PEXAService HTTP/1.1\r\n", 0), 0u) << http;
  EXPECT_NE(http.find("User-Agent: gSOAP/2.8\r\n"), std::string::npos) << http;
  EXPECT_NE(http.find("Content-Type: text/xml; charset=utf-8\r\n"), std::string::npos) << http;
  EXPECT_NE(http.find("SOAPAction: \"urn:pexa:v1:PEXAService\"\r\n"), std::string::npos) << http;

  const std::string xml = bodyOf(http);
  EXPECT_NE(xml.find("<SOAP-ENV:Envelope"), std::string::npos) << xml;
  EXPECT_NE(xml.find("xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\""), std::string::npos) << xml;
  EXPECT_EQ(xml.find("Header"), std::string::npos) << "no header without WS-Addressing or WS-Security: " << xml;
  EXPECT_EQ(xml.find("PEXAService"), std::string::npos) << "no operation wrapper: " << xml;
  EXPECT_EQ(xml.find("xsi:type"), std::string::npos) << xml;
  // The body holds korvid:request directly, with qualified Format then Value.
  const std::size_t body = xml.find("<SOAP-ENV:Body>");
  const std::size_t request = xml.find("<korvid:request");
  ASSERT_NE(body, std::string::npos) << xml;
  ASSERT_NE(request, std::string::npos) << xml;
  EXPECT_EQ(xml.find('<', body + 1), request) << xml;
  EXPECT_NE(xml.find("xmlns:korvid=\"urn:pexa:v1\""), std::string::npos) << xml;
  const std::size_t format = xml.find("<korvid:Format>CDANET4</korvid:Format>");
  const std::size_t value = xml.find("<korvid:Value>HD*MSG</korvid:Value>");
  ASSERT_NE(format, std::string::npos) << xml;
  ASSERT_NE(value, std::string::npos) << xml;
  EXPECT_LT(format, value);
  EXPECT_NE(xml.find("</korvid:Value></korvid:request></SOAP-ENV:Body></SOAP-ENV:Envelope>"), std::string::npos)
      << xml;
}

TEST(PexaClientWire, ConfiguredActionIsQuoted) {
  Peer peer({{200, kOkBody, ""}});
  CPexaClient client;
  PexaTransaction response;
  ASSERT_EQ(client.post(peer.url(), "urn:other:Action", transaction("CDANET4", "X"), &response), 0);
  EXPECT_NE(peer.request(1).find("SOAPAction: \"urn:other:Action\"\r\n"), std::string::npos) << peer.request(1);
}

TEST(PexaClientWire, NullMembersAreWrittenAsNil) {
  Peer peer({{200, kOkBody, ""}});
  CPexaClient client;
  PexaTransaction response;
  ASSERT_EQ(client.post(peer.url(), "", transaction("CDANET4", nullptr), &response), 0);
  const std::string xml = bodyOf(peer.request(1));
  EXPECT_NE(xml.find("<korvid:Value xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:nil=\"true\">"
                     "</korvid:Value>"),
            std::string::npos)
      << xml;
  EXPECT_NE(xml.find("<korvid:Format>CDANET4</korvid:Format>"), std::string::npos) << xml;
}

TEST(PexaClientWire, TextTravelsAsUtf8AndComesBackAsWindows1252) {
  // "é", "É" and the typographic apostrophe 0x92 in both directions.
  Peer peer({{200, responseBody("<k:Format>CDANET4</k:Format><k:Value>R\xC3\x89PONSE l\xE2\x80\x99" "eau</k:Value>"), ""}});
  CPexaClient client;
  PexaTransaction response;
  ASSERT_EQ(client.post(peer.url(), "", transaction("CDANET4", "caf\xE9 d\x92" "abord"), &response), 0);
  EXPECT_NE(bodyOf(peer.request(1)).find("<korvid:Value>caf\xC3\xA9 d\xE2\x80\x99" "abord</korvid:Value>"),
            std::string::npos)
      << peer.request(1);
  ASSERT_TRUE(response.value.has_value());
  EXPECT_EQ(*response.value, "R\xC9PONSE l\x92" "eau");
}

TEST(PexaClientWire, ObserversSeeEveryByteBothWays) {
  Peer peer({{200, kOkBody, ""}});
  CPexaClient client;
  std::string sent, received;
  client.setTransportObservers([&](const char* d, std::size_t n) { sent.append(d, n); },
                               [&](const char* d, std::size_t n) { received.append(d, n); });
  PexaTransaction response;
  ASSERT_EQ(client.post(peer.url(), "", transaction("CDANET4", "HD*MSG"), &response), 0);
  EXPECT_EQ(sent, peer.request(1));
  EXPECT_EQ(received.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << received;
  EXPECT_NE(received.find(kOkBody), std::string::npos);
}

TEST(PexaClientWire, CredentialsOfTheEndpointTravelOnlyInTheAuthorizationHeader) {
  Peer peer({{200, kOkBody, ""}});
  std::string url = peer.url();
  url.insert(url.find("//") + 2, "claims:s3cret@");
  CPexaClient client;
  registerHeaderPlugins(client);
  addWsAddressing(client, "urn:uuid:0f6c1d7e-0000-4000-8000-000000000001", url, CPexaClient::kDefaultAction, "", "",
                  "");
  std::string sent;
  client.setTransportObservers([&](const char* d, std::size_t n) { sent.append(d, n); }, nullptr);
  PexaTransaction response;
  ASSERT_EQ(client.post(url, "", transaction("CDANET4", "X"), &response), 0);
  const std::string http = peer.request(1);
  EXPECT_NE(http.find("Authorization: Basic Y2xhaW1zOnMzY3JldA==\r\n"), std::string::npos) << http;  // claims:s3cret
  const std::string xml = bodyOf(http);
  EXPECT_NE(xml.find(">" + peer.url() + "</wsa5:To>"), std::string::npos) << xml;
  EXPECT_EQ(xml.find("s3cret"), std::string::npos) << xml;
  EXPECT_EQ(xml.find("claims"), std::string::npos) << xml;
}

// --- What is read back --------------------------------------------------------

struct ReadCase {
  const char* name;
  std::string body;
  const char* format;  // null: expected absent
  const char* value;
};

TEST(PexaClientRead, AcceptedResponseShapes) {
  const ReadCase cases[] = {
      {"plain", kOkBody, "CDANET4", "HD*RESPONSE"},
      {"value before format", responseBody("<k:Value>V1</k:Value><k:Format>F1</k:Format>"), "F1", "V1"},
      {"extra child skipped", responseBody("<k:Format>F</k:Format><k:Note><k:Deep>x</k:Deep></k:Note><k:Value>V</k:Value>"),
       "F", "V"},
      {"missing format", responseBody("<k:Value>ONLY</k:Value>"), nullptr, "ONLY"},
      {"nil value", responseBody("<k:Format>F</k:Format><k:Value xmlns:i=\"http://www.w3.org/2001/XMLSchema-instance\" i:nil=\"true\"/>"),
       "F", nullptr},
      {"soap 1.2 envelope", envelope("<k:response><k:Format>F12</k:Format><k:Value>V12</k:Value></k:response>", "", kEnv12),
       "F12", "V12"},
      {"default namespace, other prefixes",
       "<Envelope xmlns=\"http://schemas.xmlsoap.org/soap/envelope/\"><Body><response xmlns=\"urn:pexa:v1\">"
       "<Format>F</Format><Value>V</Value></response></Body></Envelope>",
       "F", "V"},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    Peer peer({{200, c.body, ""}});
    CPexaClient client;
    PexaTransaction response;
    ASSERT_EQ(client.post(peer.url(), "", transaction("CDANET4", "X"), &response), 0);
    EXPECT_EQ(response.format.has_value(), c.format != nullptr);
    if (c.format && response.format) {
      EXPECT_EQ(*response.format, c.format);
    }
    EXPECT_EQ(response.value.has_value(), c.value != nullptr);
    if (c.value && response.value) {
      EXPECT_EQ(*response.value, c.value);
    }
  }
}

TEST(PexaClientRead, WsAddressing2004HeaderIsReadIntoTheSameMembers) {
  const std::string header =
      "<wsa:MessageID xmlns:wsa=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\">urn:uuid:1234</wsa:MessageID>"
      "<wsa:RelatesTo xmlns:wsa=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\">urn:uuid:abcd</wsa:RelatesTo>"
      "<wsa:To xmlns:wsa=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\" "
      "xmlns:S=\"http://schemas.xmlsoap.org/soap/envelope/\" S:mustUnderstand=\"1\">http://client/</wsa:To>";
  Peer peer({{200, envelope("<k:response><k:Format>F</k:Format><k:Value>V</k:Value></k:response>", header), ""}});
  CPexaClient client;
  PexaTransaction response;
  ASSERT_EQ(client.post(peer.url(), "", transaction("CDANET4", "X"), &response), 0);
  EXPECT_EQ(response.value.value_or(""), "V");
  const struct SOAP_ENV__Header* h = client.context()->header;
  ASSERT_NE(h, nullptr);
  ASSERT_NE(h->wsa5__MessageID, nullptr);
  EXPECT_STREQ(h->wsa5__MessageID, "urn:uuid:1234");
  ASSERT_NE(h->wsa5__RelatesTo, nullptr);
  EXPECT_STREQ(h->wsa5__RelatesTo->__item, "urn:uuid:abcd");
  ASSERT_NE(h->wsa5__To, nullptr);
  EXPECT_STREQ(h->wsa5__To, "http://client/");
}

// --- Bad answers ----------------------------------------------------------------

struct FailCase {
  const char* name;
  Answer answer;
  int error;  // the toolkit's code the call returns
  const char* faultClass;
  const char* faultCode;
  const char* faultStringPart;  // expected inside the fault string ("" for any)
};

std::string fault11(const char* code, const char* text, const char* detail) {
  std::string body = std::string("<S:Fault><faultcode>S:") + code + "</faultcode><faultstring>" + text +
                     "</faultstring>";
  if (detail) body += std::string("<detail>") + detail + "</detail>";
  return envelope(body + "</S:Fault>");
}

std::string fault12(const char* code, const char* subcode, const char* text) {
  std::string body = std::string("<S:Fault><S:Code><S:Value>S:") + code + "</S:Value>";
  if (subcode) body += std::string("<S:Subcode><S:Value>k:") + subcode + "</S:Value></S:Subcode>";
  body += std::string("</S:Code><S:Reason><S:Text xml:lang=\"en\">") + text + "</S:Text></S:Reason></S:Fault>";
  return envelope(body, "", kEnv12);
}

TEST(PexaClientFailure, FaultsOfBothVersions) {
  const FailCase cases[] = {
      {"1.1 server fault, toolkit prefix",
       {500, "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"><SOAP-ENV:Body>"
             "<SOAP-ENV:Fault><faultcode>SOAP-ENV:Server</faultcode><faultstring>Down</faultstring></SOAP-ENV:Fault>"
             "</SOAP-ENV:Body></SOAP-ENV:Envelope>", ""},
       SOAP_SVR_FAULT, "Server", "", "Down"},
      {"1.1 server fault", {500, fault11("Server", "Database unavailable", "<k:why>maintenance</k:why>"), ""},
       SOAP_SVR_FAULT, "Server", "", "Database unavailable"},
      {"1.1 client fault with subcode", {500, fault11("Client.Authentication", "Who are you", nullptr), ""},
       SOAP_CLI_FAULT, "Client", "Authentication", "Who are you"},
      {"1.1 fault with status 200", {200, fault11("Server", "Odd but valid", nullptr), ""}, SOAP_SVR_FAULT, "Server",
       "", "Odd but valid"},
      {"1.1 must understand", {500, fault11("MustUnderstand", "Header not understood", nullptr), ""},
       SOAP_MUSTUNDERSTAND, "Client", "SOAP-ENV:MustUnderstand", "Header not understood"},
      {"1.1 version mismatch", {500, fault11("VersionMismatch", "Wrong envelope", nullptr), ""},
       SOAP_VERSIONMISMATCH, "Client", "SOAP-ENV:VersionMismatch", "Wrong envelope"},
      {"1.2 receiver fault", {500, fault12("Receiver", nullptr, "Try later"), ""}, SOAP_SVR_FAULT, "Client",
       "SOAP-ENV:Receiver", "Try later"},
      {"1.2 sender fault with subcode", {400, fault12("Sender", "BadMessage", "Rejected"), ""}, SOAP_CLI_FAULT,
       "Client", "SOAP-ENV:Sender", "Rejected"},
  };
  for (const FailCase& c : cases) {
    SCOPED_TRACE(c.name);
    Peer peer({c.answer});
    CPexaClient client;
    PexaTransaction response;
    EXPECT_EQ(client.post(peer.url(), "", transaction("CDANET4", "X"), &response), c.error);
    EXPECT_EQ(client.errorCode(), c.error);
    std::string cls, code, str, detail;
    const std::string main = client.getSoapFault(&cls, &code, &str, &detail);
    EXPECT_EQ(cls, c.faultClass);
    EXPECT_EQ(code, c.faultCode);
    EXPECT_NE(str.find(c.faultStringPart), std::string::npos) << str;
    EXPECT_EQ(main, detail.empty() ? str : detail);
    EXPECT_FALSE(response.value.has_value());
    client.reset();
  }
}

TEST(PexaClientFailure, FaultDetailIsTheMainText) {
  Peer peer({{500, fault11("Server", "Database unavailable", "<k:why>maintenance</k:why>"), ""}});
  CPexaClient client;
  PexaTransaction response;
  ASSERT_EQ(client.post(peer.url(), "", transaction("CDANET4", "X"), &response), SOAP_SVR_FAULT);
  std::string detail;
  const std::string main = client.getSoapFault(nullptr, nullptr, nullptr, &detail);
  EXPECT_NE(detail.find("maintenance"), std::string::npos) << detail;
  EXPECT_EQ(main, detail);
}

TEST(PexaClientFailure, HttpStatusesWithoutSoapBody) {
  for (int status : {301, 400, 401, 403, 404, 500, 502, 503, 504, 505}) {
    SCOPED_TRACE(status);
    Peer peer({{status, "<html><body>no</body></html>", "\"headers\": {\"Content-Type\": \"text/html\"}"}});
    CPexaClient client;
    PexaTransaction response;
    EXPECT_EQ(client.post(peer.url(), "", transaction("CDANET4", "X"), &response), status);
    std::string cls, code, str;
    EXPECT_FALSE(client.getSoapFault(&cls, &code, &str, nullptr).empty());
    EXPECT_FALSE(cls.empty());
  }
}

TEST(PexaClientFailure, BadBodiesEndWithAnErrorCode) {
  // The codes are the toolkit's: a 2xx answer it cannot use ends with the
  // HTTP status, a document that is not an envelope with a tag mismatch, an
  // answer cut short with end of input; over the size limit with our own code.
  const struct {
    const char* name;
    int error;
    Answer answer;
  } cases[] = {
      {"not xml", 200, {200, "this is not xml at all", "\"headers\": {\"Content-Type\": \"text/plain\"}"}},
      {"html", SOAP_TAG_MISMATCH, {200, "<html><body>hello</body></html>", "\"headers\": {\"Content-Type\": \"text/html\"}"}},
      {"xml but not soap", SOAP_TAG_MISMATCH, {200, "<?xml version=\"1.0\"?><response><Value>x</Value></response>", ""}},
      {"empty body", 200, {200, "", ""}},
      {"body without korvid:response", 200, {200, envelope("<k:other>x</k:other>"), ""}},
      {"bad markup", SOAP_EOF, {200, envelope("<k:response><k:Format>F</k:Format><k:Value>a</k:Value><=></k:response>"), ""}},
      {"unclosed", SOAP_EOF, {200, envelope("<k:response><k:Format>F</k:Format><k:Value>abc"), ""}},
      {"truncated by the peer", 200, {200, kOkBody, "\"drop\": \"mid_body\""}},
      {"truncated length", 200, {200, kOkBody.substr(0, kOkBody.size() / 2), ""}},
      {"huge", kSoapResponseTooLarge, {200, envelope("<k:response><k:Format>F</k:Format>@PAD@<k:Value>V</k:Value></k:response>"),
                "\"pad\": \"<k:pad>0123456789abcdef0123456789abcdef</k:pad>\", \"pad_repeat\": 200000"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Peer peer({c.answer});
    CPexaClient client;
    PexaTransaction response;
    const int error = client.post(peer.url(), "", transaction("CDANET4", "X"), &response);
    EXPECT_EQ(error, c.error);
    std::string cls, code, str;
    EXPECT_FALSE(client.getSoapFault(&cls, &code, &str, nullptr).empty()) << error;
    EXPECT_FALSE(response.value.has_value()) << *response.value;
    client.reset();
  }
}

// n nested elements <k:a>...</k:a>.
std::string nested(const std::string& open, const std::string& close, int n) {
  std::string text;
  text.reserve((open.size() + close.size()) * static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) text += open;
  for (int i = 0; i < n; ++i) text += close;
  return text;
}

TEST(PexaClientFailure, DeepNestingIsBounded) {
  // Nesting that the deserializers follow (fault subcodes) is read to a few
  // levels, and refused beyond the depth limit instead of exhausting the stack:
  // the fault cannot be read and the HTTP status stands.
  const auto deepFault = [](int depth) {
    return envelope("<S:Fault><S:Code><S:Value>S:Sender</S:Value>" +
                        nested("<S:Subcode><S:Value>k:Sub</S:Value>", "</S:Subcode>", depth) +
                        "</S:Code><S:Reason><S:Text xml:lang=\"en\">deep</S:Text></S:Reason></S:Fault>",
                    "", kEnv12);
  };
  Peer shallow({{500, deepFault(3), ""}});
  Peer deep({{500, deepFault(100000), ""}});
  CPexaClient client;
  PexaTransaction response;
  EXPECT_EQ(client.post(shallow.url(), "", transaction("CDANET4", "X"), &response), SOAP_CLI_FAULT);
  client.reset();
  EXPECT_EQ(client.post(deep.url(), "", transaction("CDANET4", "X"), &response), 500);
  std::string str;
  EXPECT_FALSE(client.getSoapFault(nullptr, nullptr, &str, nullptr).empty());
  client.reset();

  // An unknown deep element is skipped without descending into it.
  Peer deepExtra({{200, responseBody("<k:Format>F</k:Format>" + nested("<k:a>", "</k:a>", 100000) +
                                     "<k:Value>V</k:Value>"),
                   ""}});
  EXPECT_EQ(client.post(deepExtra.url(), "", transaction("CDANET4", "X"), &response), 0);
  EXPECT_EQ(response.value.value_or(""), "V");
}

TEST(PexaClientFailure, HugeTextNodeIsRefused) {
  // One Value of 2 MB inside a well-formed envelope: above the string limit.
  const std::string big(2u << 20, 'A');
  Peer peer({{200, responseBody("<k:Format>F</k:Format><k:Value>" + big + "</k:Value>"), ""}});
  CPexaClient client;
  PexaTransaction response;
  EXPECT_EQ(client.post(peer.url(), "", transaction("CDANET4", "X"), &response), SOAP_LENGTH);
}

TEST(PexaClientFailure, ConnectionClosedBeforeTheAnswer) {
  Peer peer({{200, kOkBody, "\"drop\": \"before_answer\""}});
  CPexaClient client;
  PexaTransaction response;
  EXPECT_EQ(client.post(peer.url(), "", transaction("CDANET4", "X"), &response), SOAP_EOF);
  std::string cls;
  EXPECT_FALSE(client.getSoapFault(&cls, nullptr, nullptr, nullptr).empty());
}

TEST(PexaClientFailure, ReadTimeoutEndsTheCall) {
  Peer peer({{200, kOkBody, "\"delay\": 5"}});
  CPexaClient client;
  client.setTimeouts(5, 5, 1);
  EXPECT_EQ(client.receiveTimeout(), 1);
  PexaTransaction response;
  EXPECT_EQ(client.post(peer.url(), "", transaction("CDANET4", "X"), &response), SOAP_EOF);
}

TEST(PexaClientFailure, APeerThatDripsItsAnswerIsCutAtTheDeadline) {
  // One byte every half second never lets a read time out; only the whole call's deadline ends it.
  Peer peer({{200, kOkBody, "\"drip\": 0.5"}});
  CPexaClient client;
  client.setTimeouts(5, 5, 2);
  std::string received;
  client.setTransportObservers(nullptr, [&](const char* d, std::size_t n) { received.append(d, n); });
  PexaTransaction response;
  EXPECT_EQ(client.post(peer.url(), "", transaction("CDANET4", "X"), &response), SOAP_EOF);
  EXPECT_FALSE(response.value.has_value());
  EXPECT_GT(received.size(), 0u);
  EXPECT_LT(received.size(), kOkBody.size());
  std::string str;
  client.getSoapFault(nullptr, nullptr, &str, nullptr);
  EXPECT_EQ(str, "End of file or no input: no complete answer within 2 seconds");
}

TEST(PexaClientFailure, EndOfInputTextsSayWhatHappened) {
  const struct {
    const char* name;
    Answer answer;
    int error;
    const char* text;  // part of the fault string
  } cases[] = {
      {"closed at once", {200, kOkBody, "\"drop\": \"before_answer\""}, SOAP_EOF, "ended before it was complete"},
      {"cut markup", {200, envelope("<k:response><k:Format>F</k:Format><k:Value>a</k:Value><=></k:response>"), ""},
       SOAP_EOF, "ended before it was complete"},
      {"over the size limit",
       {200, envelope("<k:response><k:Format>F</k:Format>@PAD@<k:Value>V</k:Value></k:response>"),
        "\"pad\": \"<k:pad>0123456789abcdef0123456789abcdef</k:pad>\", \"pad_repeat\": 200000"},
       kSoapResponseTooLarge, "message size limit of 4194304 bytes"},
      // The receive time-out bounds the whole call: a silent peer meets the deadline.
      {"silent peer", {200, kOkBody, "\"delay\": 3"}, SOAP_EOF, "no complete answer within 1 second"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Peer peer({c.answer});
    CPexaClient client;
    client.setTimeouts(5, 5, std::string(c.name) == "silent peer" ? 1 : 30);
    PexaTransaction response;
    EXPECT_EQ(client.post(peer.url(), "", transaction("CDANET4", "X"), &response), c.error);
    std::string str;
    client.getSoapFault(nullptr, nullptr, &str, nullptr);
    EXPECT_NE(str.find(c.text), std::string::npos) << str;
    EXPECT_EQ(str.find("timed out"), std::string::npos) << str;
  }
}

TEST(PexaClientRead, SingleByteCharsetsKeepEveryCharacter) {
  // “q” € é and the two bytes that would read as é in UTF-8: Windows-1252 bytes as sent.
  const std::string value = "\x93q\x94 \x80 \xE9 \xC3\xA9";
  const std::string body = "<S:Envelope xmlns:S=\"http://schemas.xmlsoap.org/soap/envelope/\" xmlns:k=\"urn:pexa:v1\">"
                           "<S:Body><k:response><k:Format>F</k:Format><k:Value>" + value +
                           "</k:Value></k:response></S:Body></S:Envelope>";
  const struct {
    const char* name;
    std::string declaration;
    const char* contentType;
  } cases[] = {
      {"XML declaration", "<?xml version=\"1.0\" encoding=\"windows-1252\"?>", "text/xml"},
      {"HTTP header", "", "text/xml; charset=windows-1252"},
      {"both, quoted", "<?xml version=\"1.0\" encoding=\"Windows-1252\"?>", "text/xml; charset=\"WINDOWS-1252\""},
      {"ISO-8859-1 label", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>", "text/xml; charset=iso-8859-1"},
      {"ISO-8859-1 header only", "", "text/xml; charset=iso-8859-1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Peer peer({{200, "", "\"body_b64\": " + testsupport::jsonString(base64(c.declaration + body)) +
                             ", \"headers\": {\"Content-Type\": " + testsupport::jsonString(c.contentType) + "}"}});
    CPexaClient client;
    PexaTransaction response;
    ASSERT_EQ(client.post(peer.url(), "", transaction("CDANET4", "X"), &response), 0);
    EXPECT_EQ(response.value.value_or(""), value);
  }
}

TEST(PexaClientFailure, NobodyListening) {
  // A port that was just free: bind, note it, close.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  CPexaClient client;
  PexaTransaction response;
  const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/NVB1/PEXAService";
  EXPECT_EQ(client.post(url, "", transaction("CDANET4", "X"), &response), SOAP_TCP_ERROR);
  std::string cls;
  EXPECT_FALSE(client.getSoapFault(&cls, nullptr, nullptr, nullptr).empty());
}

TEST(PexaClientFailure, EmptyEndpointIsRefusedWithoutConnecting) {
  CPexaClient client;
  PexaTransaction response;
  EXPECT_EQ(client.post("", "", transaction("CDANET4", "X"), &response), SOAP_TCP_ERROR);
  std::string str;
  client.getSoapFault(nullptr, nullptr, &str, nullptr);
  EXPECT_EQ(str, "No SOAP endpoint defined");
}

TEST(PexaClient, OneClientServesManyCallsWithResets) {
  Peer peer({{500, fault11("Server", "first fails", nullptr), ""}, {200, kOkBody, ""}});
  CPexaClient client;
  PexaTransaction response;
  EXPECT_EQ(client.post(peer.url(), "", transaction("CDANET4", "A"), &response), SOAP_SVR_FAULT);
  client.reset();
  EXPECT_EQ(client.post(peer.url(), "", transaction("CDANET4", "B"), &response), 0);
  EXPECT_EQ(response.value.value_or(""), "HD*RESPONSE");
  EXPECT_NE(bodyOf(peer.request(2)).find("<korvid:Value>B</korvid:Value>"), std::string::npos);
}

TEST(PexaClient, SendOnlyWithoutResponseObject) {
  Peer peer({{200, kOkBody, ""}});
  CPexaClient client;
  EXPECT_EQ(client.post(peer.url(), "", transaction("CDANET4", "ONEWAY"), nullptr), 0);
  ASSERT_TRUE(testsupport::ChildProcess::waitFor([&] { return !peer.request(1).empty(); }, 10000));
  EXPECT_NE(bodyOf(peer.request(1)).find("ONEWAY"), std::string::npos);
}


// --- The TLS handshake is bounded ---------------------------------------------------------------

const std::string kSlowTlsPeer = std::string(TAVRIN_TEST_SOURCE_DIR) + "/tests/peers/slow_tls_peer.py";

std::unique_ptr<testsupport::SpawnedServer> slowTlsPeer(const char* mode) {
  return std::make_unique<testsupport::SpawnedServer>(
      std::vector<std::string>{"python3", kSlowTlsPeer, "--mode", mode, "--interval", "0.05"});
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A server that drips its handshake a byte at a time never lets a wait of the handshake run out; one
// that says nothing does. Both are cut once the receive time-out has passed since the handshake began,
// before any byte of the request went out, with a connection error (tried again by the driver). The
// client's own context (made by the toolkit in the call) and one set up beforehand (as the driver
// does) are both watched.
TEST(PexaClientTls, AHandshakeThatNeverEndsIsCutAtTheReceiveTimeOut) {
  for (const char* mode : {"drip", "silent"}) {
    for (const bool ownContext : {false, true}) {
      SCOPED_TRACE(std::string(mode) + (ownContext ? ", context set up first" : ", toolkit's context"));
      auto peer = slowTlsPeer(mode);
      ASSERT_TRUE(peer->started()) << peer->firstLine();
      CPexaClient client;
      const std::string url = "https://127.0.0.1:" + std::to_string(peer->port()) + "/NVB1/PEXAService";
      CTlsContextKeeper keeper;
      if (ownContext) {
        TlsClientSettings settings;
        settings.verify = false;
        settings.endpoint = url;
        ASSERT_EQ(setupTlsClient(client, settings, certs::TlsMaterial(), keeper), 0);
      }
      client.setTimeouts(3, 2, 2);  // the toolkit would give up on a silent server after 3 s, we after 2 s
      std::string sent;
      client.setTransportObservers([&](const char* d, std::size_t n) { sent.append(d, n); }, nullptr);
      PexaTransaction response;
      const auto start = std::chrono::steady_clock::now();
      EXPECT_EQ(client.post(url, "", transaction("CDANET4", "X"), &response), SOAP_TCP_ERROR);
      EXPECT_LT(secondsSince(start), 3 + 2 + 5);  // the bound, with a generous margin
      EXPECT_FALSE(response.value.has_value());
      EXPECT_TRUE(sent.empty()) << sent;
      std::string text;
      client.getSoapFault(nullptr, nullptr, nullptr, &text);
      EXPECT_EQ(text, "TLS handshake not completed within 2 seconds");
      client.reset();
      resetTls(client);
    }
  }
}

// A stop request ends a handshake in progress at once, not at its time-out, and before any byte of the
// request went out; a stop already requested ends the handshake at its first step.
TEST(PexaClientTls, AStopRequestEndsAHandshakeInProgress) {
  auto peer = slowTlsPeer("drip");
  ASSERT_TRUE(peer->started()) << peer->firstLine();
  const std::string url = "https://127.0.0.1:" + std::to_string(peer->port()) + "/NVB1/PEXAService";
  for (const double stopAfter : {1.0, 0.0}) {
    SCOPED_TRACE(stopAfter);
    CPexaClient client;
    client.setTimeouts(60, 60, 60);
    const auto start = std::chrono::steady_clock::now();
    client.setStopRequested([&] { return secondsSince(start) >= stopAfter; });
    std::string sent;
    client.setTransportObservers([&](const char* d, std::size_t n) { sent.append(d, n); }, nullptr);
    PexaTransaction response;
    EXPECT_EQ(client.post(url, "", transaction("CDANET4", "X"), &response), SOAP_SSL_ERROR);
    EXPECT_LT(secondsSince(start), stopAfter + 5);
    EXPECT_TRUE(sent.empty()) << sent;
    std::string text;
    client.getSoapFault(nullptr, nullptr, nullptr, &text);
    EXPECT_EQ(text, "The TLS handshake was ended by a stop request");
    client.reset();
    resetTls(client);
  }
}

}  // namespace

namespace {

// A whole call on bytes in memory: the request goes through the observers and the answer's header
// and body are read as from a socket, for the fuzzing of answers.
TEST(PexaClientMemory, WholeCallWithoutANetwork) {
  const std::string body =
      "<S:Envelope xmlns:S=\"http://schemas.xmlsoap.org/soap/envelope/\"><S:Header><wsa5:RelatesTo "
      "xmlns:wsa5=\"http://www.w3.org/2005/08/addressing\">urn:id-1</wsa5:RelatesTo></S:Header><S:Body>"
      "<k:response xmlns:k=\"urn:pexa:v1\"><k:Format>CDANET4</k:Format><k:Value>ANSWER</k:Value></k:response>"
      "</S:Body></S:Envelope>";
  const struct {
    const char* name;
    std::string answer;
    int error;
    const char* value;
  } cases[] = {
      {"Answer", "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " + std::to_string(body.size()) +
                     "\r\n\r\n" + body,
       0, "ANSWER"},
      {"CutShort", "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " + std::to_string(body.size()) +
                       "\r\n\r\n" + body.substr(0, 40),
       200, nullptr},  // as over a socket: an HTTP success without a usable answer
      {"Unavailable", "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n\r\n", 503, nullptr},
  };
  for (const auto& c : cases) {
    MemoryTransport memory;
    CPexaClient client(memory);
    std::string observed;
    client.setTransportObservers([&observed](const char* d, std::size_t n) { observed.append(d, n); }, nullptr);
    memory.setAnswer(c.answer);
    PexaTransaction request{std::string("CDANET4"), std::string("CLAIM")};
    PexaTransaction response;
    EXPECT_EQ(c.error, client.post("http://127.0.0.1:9/NVB1/PEXAService", "", request, &response)) << c.name;
    EXPECT_EQ(observed, memory.sent()) << c.name;
    EXPECT_NE(std::string::npos, memory.sent().find("<korvid:Value>CLAIM</korvid:Value>")) << c.name;
    if (c.value != nullptr) {
      ASSERT_TRUE(response.value.has_value()) << c.name;
      EXPECT_EQ(c.value, *response.value);
      EXPECT_EQ("urn:id-1", client.answerHeaders().relatesTo.value_or("<none>"));
    } else {
      EXPECT_FALSE(response.value.has_value()) << c.name;
    }
    client.reset();
  }
}


// A call of client, which travels on memory, with the given answer bytes; the client's error code.
int memoryCall(CPexaClient& client, MemoryTransport& memory, const std::string& answer, PexaTransaction* response) {
  memory.setAnswer(answer);
  PexaTransaction request{std::string("CDANET4"), std::string("CLAIM")};
  return client.post("http://127.0.0.1:9/NVB1/PEXAService", "", request, response);
}

std::string httpAnswer(const std::string& body, const std::string& contentType = "text/xml") {
  return "HTTP/1.1 200 OK\r\nContent-Type: " + contentType + "\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + body;
}

// The peer's bytes are read with every index checked: a declaration or charset cut anywhere ends the
// call with an error code (or reads the answer), never the process.
TEST(PexaClientMemory, OddDeclarationsAndCharsetsEndWithAnErrorCode) {
  enum { kFails, kUtf8, kWindows1252 };  // the call fails; reads the text as UTF-8; as Windows-1252
  const std::string envelopeTail =
      "<S:Envelope xmlns:S=\"http://schemas.xmlsoap.org/soap/envelope/\"><S:Body><k:response xmlns:k=\"urn:pexa:v1\">"
      "<k:Format>F</k:Format><k:Value>V\xC3\xA9</k:Value></k:response></S:Body></S:Envelope>";
  const struct {
    const char* name;
    std::string answer;
    int outcome;
  } cases[] = {
      {"empty encoding, whole input", "<?xml version=\"1.0\" encoding=?>", kFails},
      {"empty encoding, HTTP body", httpAnswer("<?xml version=\"1.0\" encoding=?>"), kFails},
      {"encoding at the end", httpAnswer("<?xml encoding=?>"), kFails},
      {"opening quote only", httpAnswer("<?xml encoding=\"?>"), kFails},
      {"label cut", httpAnswer("<?xml encoding=\"windows-125?>"), kFails},
      {"label without closing quote", httpAnswer("<?xml encoding=\"windows-1252?>"), kFails},
      {"label, then the end", httpAnswer("<?xml encoding=\"windows-1252\""), kFails},
      {"no end of declaration", "HTTP/1.1 200 OK\r\n\r\n<?xml version=\"1.0\" encoding=\"windows-1252\"", kFails},
      {"declaration opener only", "<?xml", kFails},
      {"renamed, no envelope", httpAnswer("<?xml version=\"1.0\" encoding=\"windows-1252\"?>"), kFails},
      {"status line only", "HTTP/1.1 200", kFails},
      {"header cut", "HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=\"", kFails},
      // Not a Windows-1252 declaration or charset: the text is read as UTF-8 (two bytes, one letter).
      {"mismatched quotes", httpAnswer("<?xml encoding=\"windows-1252'?>" + envelopeTail), kUtf8},
      {"label unquoted", httpAnswer("<?xml encoding=windows-1252 ?>" + envelopeTail), kUtf8},
      {"charset empty", httpAnswer(envelopeTail, "text/xml; charset="), kUtf8},
      {"charset quote only", httpAnswer(envelopeTail, "text/xml; charset=\""), kUtf8},
      {"charset at the end", httpAnswer(envelopeTail, "text/xml;charset"), kUtf8},
      // Windows-1252 after all: the two bytes reach us as they were sent.
      {"renamed, label in capitals, single quotes",
       httpAnswer("<?xml version='1.0' encoding='WINDOWS-1252'?>" + envelopeTail), kWindows1252},
      {"charset quoted, unterminated", httpAnswer(envelopeTail, "text/xml; charset=\"windows-1252"), kWindows1252},
      {"charset windows-1252", httpAnswer(envelopeTail, "text/xml; charset=windows-1252"), kWindows1252},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryTransport memory;
    CPexaClient client(memory);
    PexaTransaction response;
    const int error = memoryCall(client, memory, c.answer, &response);
    if (c.outcome == kFails) {
      EXPECT_NE(error, 0);
      EXPECT_FALSE(response.value.has_value());
      std::string text;
      client.getSoapFault(nullptr, nullptr, &text, nullptr);
      EXPECT_FALSE(text.empty());
    } else {
      ASSERT_EQ(error, 0);
      ASSERT_TRUE(response.value.has_value());
      EXPECT_EQ(*response.value, c.outcome == kWindows1252 ? "V\xC3\xA9" : "V\xE9");
    }
    client.reset();
  }
}

// An observer that throws does not throw through the toolkit: the call ends with an error that says
// what failed, and the next call on the same client works.
TEST(PexaClientMemory, AnObserverThatThrowsEndsTheCallWithAnError) {
  const std::string body =
      "<S:Envelope xmlns:S=\"http://schemas.xmlsoap.org/soap/envelope/\"><S:Body><k:response xmlns:k=\"urn:pexa:v1\">"
      "<k:Format>F</k:Format><k:Value>V</k:Value></k:response></S:Body></S:Envelope>";
  const struct {
    const char* name;
    bool throwOnSend;
    const char* text;
  } cases[] = {
      {"send", true, "Internal error in the send observer: observer failed"},
      {"receive", false, "Internal error in the receive observer: observer failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryTransport memory;
    CPexaClient client(memory);
    const auto fail = [](const char*, std::size_t) { throw std::runtime_error("observer failed"); };
    client.setTransportObservers(c.throwOnSend ? CPexaClient::ByteObserver(fail) : nullptr,
                                 c.throwOnSend ? nullptr : CPexaClient::ByteObserver(fail));
    PexaTransaction response;
    EXPECT_EQ(memoryCall(client, memory, httpAnswer(body), &response), SOAP_EOM);
    EXPECT_FALSE(response.value.has_value());
    std::string text;
    client.getSoapFault(nullptr, nullptr, &text, nullptr);
    EXPECT_EQ(text, c.text);
    client.reset();
    client.setTransportObservers(nullptr, nullptr);
    EXPECT_EQ(memoryCall(client, memory, httpAnswer(body), &response), 0);
    EXPECT_EQ(response.value.value_or("<none>"), "V");
  }
}

}  // namespace
