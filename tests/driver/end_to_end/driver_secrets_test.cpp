// Secrets never reach the log or the message dumps: the masking of header values and UsernameToken
// passwords, as a table, and end to end with proxy credentials on the wire.
#include <gtest/gtest.h>

#include <string>

#include "driver/secret_mask.h"
#include "end_to_end/driver_fixture.h"

namespace {

using e2e::contains;

// Masking replaces each byte of a secret with one star, so expected outputs are written as stars
// of the secret's length; for example, the value "Basic dXNlcjpwdw==" is 18 bytes, hence
// stars(18).
std::string stars(std::size_t n) { return std::string(n, '*'); }

// Each row gives an input block and the exact text maskSecrets must return for it, covering header
// values, password elements and blocks cut off at either end.
TEST(SecretMask, Table) {
  const struct {
    const char* name;
    std::string in;
    std::string out;
  } rows[] = {
      {"Empty", "", ""},
      {"AuthorizationHeader", "POST / HTTP/1.1\r\nAuthorization: Basic dXNlcjpwdw==\r\nHost: x\r\n\r\n",
       "POST / HTTP/1.1\r\nAuthorization: " + stars(18) + "\r\nHost: x\r\n\r\n"},
      {"ProxyHeaderAnyCase", "proxy-AUTHORIZATION:   Basic abc\r\n", "proxy-AUTHORIZATION:   " + stars(9) + "\r\n"},
      {"HeaderWithLineFeedsOnly", "Authorization: x\nB: y\n", "Authorization: *\nB: y\n"},
      {"HeaderEndsTheBlock", "Host: x\r\nAuthorization: Bearer tok", "Host: x\r\nAuthorization: " + stars(10)},
      {"HeaderEndsInCarriageReturn", "Authorization: abc\r", "Authorization: ***\r"},
      {"EmptyHeaderValue", "Authorization:\r\nA: b\r\n", "Authorization:\r\nA: b\r\n"},
      {"OtherHeadersKept", "X-Authorization: keep\r\nNote: Authorization: keep\r\n",
       "X-Authorization: keep\r\nNote: Authorization: keep\r\n"},
      {"AfterZeroByte", std::string("\0\nAuthorization: z\n", 19), std::string("\0\nAuthorization: *\n", 19)},
      {"PasswordText",
       "<wsse:UsernameToken><wsse:Username>u</wsse:Username><wsse:Password Type=\"x#PasswordText\">secret"
       "</wsse:Password></wsse:UsernameToken>",
       "<wsse:UsernameToken><wsse:Username>u</wsse:Username><wsse:Password Type=\"x#PasswordText\">" + stars(6) +
           "</wsse:Password></wsse:UsernameToken>"},
      {"UnprefixedPassword", "<Password>pw</Password>", "<Password>**</Password>"},
      {"TwoPasswords", "<a:Password>one</a:Password><b:Password>three</b:Password>",
       "<a:Password>***</a:Password><b:Password>*****</b:Password>"},
      {"EmptyPassword", "<wsse:Password></wsse:Password>", "<wsse:Password></wsse:Password>"},
      {"EmptyElementPassword", "<wsse:Password/><wsse:Password />x", "<wsse:Password/><wsse:Password />x"},
      {"OtherElementsKept", "<k:PasswordHint>hint</k:PasswordHint><Password", "<k:PasswordHint>hint</k:PasswordHint><Password"},
      {"WordInText", "the Password is here", "the Password is here"},
      // A block of a longer exchange may end inside a password or inside its start tag.
      {"CutInsideThePassword", "<wsse:Password>sec", "<wsse:Password>***"},
      {"CutInsideTheStartTag", "<a>b</a><wsse:Pass", "<a>b</a><wsse:Pass"},
      {"CutInsideTheHeaderValue", "Proxy-Authorization: Basic YWJj", "Proxy-Authorization: " + stars(10)},
      // ... or begin inside one: what stands before a password's end tag is its content.
      {"BlockStartsInsideThePassword", "cret</wsse:Password></wsse:UsernameToken>",
       "****</wsse:Password></wsse:UsernameToken>"},
      {"HeaderAndTokenTogether",
       "POST /x HTTP/1.1\r\nProxy-Authorization: Basic a2V5\r\n\r\n<S:Envelope><wsse:Password>p</wsse:Password>",
       "POST /x HTTP/1.1\r\nProxy-Authorization: " + stars(10) + "\r\n\r\n<S:Envelope><wsse:Password>*</wsse:Password>"},
  };
  // The size check states on its own that masking keeps the length: a row that failed on text
  // would still show whether bytes were added or dropped.
  for (const auto& row : rows) {
    const std::string masked = maskSecrets(row.in);
    EXPECT_EQ(row.out, masked) << row.name;
    EXPECT_EQ(row.in.size(), masked.size()) << row.name;
  }
}

// Proxy credentials travel to the proxy in the clear (that is their purpose) but the send dump, the
// receive dump and the log's hex dumps show stars in their place; so do a token password and an
// Authorization header in the answer.
TEST(DriverSecrets, ProxyCredentialsAndTokensAreMaskedInDumpsAndLog) {
  const std::string password = "S3cret-Pw!";
  const std::string basic = "a29ydmlkOlMzY3JldC1QdyE=";  // base64 of "korvid:S3cret-Pw!"
  const std::string tokenPassword = "Hunter2Secret";
  const std::string bearer = "Bearer R3sp0nseT0ken";
  // The answer's envelope carries a UsernameToken password that the receive dump must mask, and
  // its k:Value, RESP, becomes the text of the output record.
  const std::string body =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><S:Envelope xmlns:S=\"http://schemas.xmlsoap.org/soap/envelope/\" "
      "xmlns:k=\"urn:pexa:v1\" xmlns:wsse=\"http://docs.oasis-open.org/wss/2004/01/"
      "oasis-200401-wss-wssecurity-secext-1.0.xsd\"><S:Header><wsse:Security><wsse:UsernameToken>"
      "<wsse:Username>insurer</wsse:Username><wsse:Password>" +
      tokenPassword +
      "</wsse:Password></wsse:UsernameToken></wsse:Security></S:Header><S:Body><k:response>"
      "<k:Format>CDANET4</k:Format><k:Value>RESP</k:Value></k:response></S:Body></S:Envelope>";
  // The canned answer also carries an Authorization header, so the receive dump holds a header
  // secret as well as a token password.
  auto proxy = e2e::Peer::canned({e2e::Answer{200, body, "\"headers\": {\"Authorization\": \"" + bearer + "\"}"}});
  ASSERT_TRUE(proxy->started());
  // The endpoint names this port, so a request that bypassed the proxy would be refused and the
  // record could not show result 0.
  e2e::RefusingPort service;  // never contacted: everything goes through the proxy

  e2e::DriverRun run;
  run.makeDestination("D1");
  run.put("D1", "input.001", e2e::sample(e2e::kClaimV4));
  // DumpMsgBuffers=1 makes the driver write send_dump.001 and recv_dump.001; the Proxy settings go
  // in Main, not in the destination section.
  run.configure({{"DumpMsgBuffers", "1"},
                 {"ProxyServer", "127.0.0.1"},
                 {"ProxyPort", std::to_string(proxy->port())},
                 {"ProxyUserId", "korvid"},
                 {"ProxyPassword", password}},
                {{"D1", "endPoint=http://127.0.0.1:" + std::to_string(service.port()) + "/NVB1/PEXAService\n"}});
  run.start();
  ASSERT_TRUE(run.waitForLine("Processed 1 transaction")) << run.brief();
  run.stop();

  // Result 0 and the answer's Value show that the call went through the proxy and succeeded.
  EXPECT_EQ("100427,0,001,RESP", run.read("D1", "output.001")) << run.brief();
  ASSERT_EQ(1, proxy->requestCount());
  // On the wire the proxy sees the credentials in the clear, as base64 of user and password.
  EXPECT_TRUE(contains(proxy->request(1), "Proxy-Authorization: Basic " + basic + "\r\n")) << proxy->request(1);
  EXPECT_EQ(1, run.count("Setting up proxy server."));

  const std::string sent = run.read("D1", "send_dump.001");
  const std::string received = run.read("D1", "recv_dump.001");
  // The whole header value is masked, the word Basic with it: 6 bytes for "Basic " plus the 24 of
  // the base64 text gives 30 stars.
  EXPECT_TRUE(contains(sent, "\r\nProxy-Authorization: " + stars(6 + basic.size()) + "\r\n")) << sent;
  // "Bearer R3sp0nseT0ken" is 20 bytes, so the received header must show exactly 20 stars.
  EXPECT_TRUE(contains(received, "\r\nAuthorization: " + stars(bearer.size()) + "\r\n")) << received;
  EXPECT_TRUE(contains(received, "<wsse:Password>" + stars(tokenPassword.size()) + "</wsse:Password>")) << received;
  EXPECT_TRUE(contains(sent, "<korvid:Value>HD*")) << "the message itself is dumped as sent";

  // At least one of the log's hex dumps must show the masked header; otherwise the absence checks
  // on the dumps below would pass with nothing to check.
  const auto dumps = run.hexDumps();
  bool sawMaskedProxyHeader = false;
  for (const std::string& dump : dumps) {
    sawMaskedProxyHeader = sawMaskedProxyHeader || contains(dump, "Proxy-Authorization: " + stars(6 + basic.size()));
  }
  EXPECT_TRUE(sawMaskedProxyHeader) << "the exchange is in the log's hex dumps";
  const std::string log = run.log();
  // Each form of a secret is checked: the proxy password, its base64 form, the token password and
  // the bearer token without its scheme word.
  for (const std::string& secret : {password, basic, tokenPassword, std::string("R3sp0nseT0ken")}) {
    SCOPED_TRACE(secret);
    for (const std::string& text : {sent, received, log}) EXPECT_FALSE(contains(text, secret));
    for (const std::string& dump : dumps) EXPECT_FALSE(contains(dump, secret));
  }
}

// Credentials written into an endpoint's URL go to the service in the Authorization header only:
// not into the WS-Addressing To header, a dump, a record or the log, at any level.
TEST(DriverSecrets, CredentialsOfAnEndpointUrlReachNoFile) {
  const std::string password = "Url-S3cret";
  auto peer = e2e::Peer::canned({e2e::okAnswer()});
  ASSERT_TRUE(peer->started());
  e2e::DriverRun run;
  run.makeDestination("D1");
  run.put("D1", "input.001", e2e::sample(e2e::kClaimV4));
  const std::string url = peer->url();  // http://127.0.0.1:PORT/...
  const std::string withCredentials = "http://claims:" + password + "@" + url.substr(7);
  // Log level 6 is set so that the check covers what the driver logs at that level.
  run.configure({{"DumpMsgBuffers", "1"}, {"LogLevel", "6"}}, {{"D1", "endPoint=" + withCredentials + "\n"}});
  run.start();
  ASSERT_TRUE(run.waitForLine("Processed 1 transaction")) << run.brief();
  run.stop();

  EXPECT_EQ("100427,0,001,RESP", run.read("D1", "output.001")) << run.brief();
  ASSERT_EQ(1, peer->requestCount());
  const std::string request = peer->request(1);
  // The URL's credentials must still reach the service, as a Basic Authorization header.
  EXPECT_TRUE(contains(request, "Authorization: Basic ")) << request;
  // The WS-Addressing To header must equal the URL without its credentials.
  EXPECT_EQ(url, e2e::elementText(e2e::httpBody(request), "wsa5:To"));
  // The logged endpoint is the URL without its credentials, and it appears once.
  EXPECT_EQ(1, run.count("SOAP Endpoint=" + url + ".")) << run.brief();
  // Every file in the destination directory is searched, including the dumps and the output
  // record.
  for (const std::string& name : run.names("D1")) {
    EXPECT_FALSE(contains(run.read("D1", name), password)) << name;
  }
  EXPECT_FALSE(contains(run.log(), password));
  for (const std::string& dump : run.hexDumps()) EXPECT_FALSE(contains(dump, password));
}

}  // namespace
