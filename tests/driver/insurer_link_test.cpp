// The insurer link's call as the value it returns: for each way a call to a real peer on loopback
// ends, what the outcome carries, and the retry decision made from that value alone.
#include "driver/insurer_link.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/result_codes.h"
#include "certs/library_state.h"
#include "driver/retry_policy.h"
#include "support/canned_peer_client.h"
#include "support/fake_env.h"

namespace {

using testsupport::Answer;

const char kEnvelopeStart[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><S:Envelope xmlns:S=\"http://schemas.xmlsoap.org/soap/envelope/\" "
    "xmlns:k=\"urn:pexa:v1\"><S:Body>";
const char kEnvelopeEnd[] = "</S:Body></S:Envelope>";
const std::string kOk = std::string(kEnvelopeStart) +
                        "<k:response><k:Format>CDANET4</k:Format><k:Value>HD*RESPONSE</k:Value></k:response>" +
                        kEnvelopeEnd;

std::string fault(const std::string& code, const std::string& text, const std::string& detail) {
  return std::string(kEnvelopeStart) + "<S:Fault><faultcode>S:" + code + "</faultcode><faultstring>" + text +
         "</faultstring>" + (detail.empty() ? "" : "<detail>" + detail + "</detail>") + "</S:Fault>" + kEnvelopeEnd;
}

CCryptoLibraries& libraries() {
  static CCryptoLibraries once;
  return once;
}

driver::CallRequest request(const std::string& endpoint, const std::string& messageId) {
  driver::CallRequest call;
  call.endpoint = endpoint;
  call.transaction.format = "CDANET4";
  call.transaction.value = "HD*REQUEST";
  call.messageId = messageId;
  call.connectTimeout = 2;
  call.readWriteTimeout = 1;
  return call;
}

// Every field a failure may set, empty: what an answered call's outcome holds of them.
void expectNoFailure(const driver::AttemptOutcome& outcome) {
  EXPECT_EQ(kSoapOk, outcome.callError);
  EXPECT_EQ(0, outcome.httpStatus());
  EXPECT_EQ("", outcome.faultClass);
  EXPECT_EQ("", outcome.faultCode);
  EXPECT_EQ("", outcome.faultString);
  EXPECT_EQ("", outcome.faultDetail);
  EXPECT_EQ("", outcome.faultText);
  EXPECT_FALSE(outcome.deadlinePassed);
  EXPECT_TRUE(outcome.status.isOk());
}

// Each kind of ending, through one link reset between calls as the pipeline does: the outcome's
// code, HTTP status, fault and deadline, and the decision and result code made of it.
TEST(InsurerLink, OutcomeCarriesWhatEachKindOfCallEndingProduces) {
  const struct {
    const char* label;
    std::vector<Answer> answers;  // empty: nobody listens
    int callError;
    int httpStatus;
    const char* faultClass;   // nullptr: not checked
    const char* faultString;  // part of it; "" when none
    bool deadlinePassed;
    bool retry;
    int result;  // what the claim would record
  } cases[] = {
      {"answered", {{200, kOk, ""}}, kSoapOk, 0, "", "", false, false, kResultSuccess},
      {"SOAP server fault", {{500, fault("Server", "Busy", "try later"), ""}}, -1, 0, "Server", "Busy", false, true,
       kResultGeneralError},
      {"SOAP client fault", {{500, fault("Client", "Bad request", ""), ""}}, -1, 0, "Client", "Bad request", false,
       false, kResultGeneralError},
      {"HTTP error status",
       {{500, "<html>down</html>", "\"headers\": {\"Content-Type\": \"text/html\"}"}}, 500, 500, "", "", false, true,
       kResultGeneralError},
      {"connection refused", {}, kSoapTcpError, 0, nullptr, "", false, true, kResultNoAnswer},
      {"time-out", {{200, kOk, "\"delay\": 3"}}, kSoapEndOfInput, 0, "Client", "no complete answer within 1 second",
       true, true, kResultServerTimeout},
      {"disconnect", {{200, kOk, "\"drop\": \"before_answer\""}}, kSoapEndOfInput, 0, "Client",
       "ended before it was complete", false, false, kResultServerDisconnect},
  };
  driver::InsurerLink link(testsupport::systemEnv(), libraries().nextCrlPublishNid());
  std::vector<driver::AttemptOutcome> kept;
  std::vector<driver::RetryDecision> decided;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::unique_ptr<testsupport::CannedPeer> peer;
    std::string endpoint = "http://127.0.0.1:9/NVB1/PEXAService";  // discard port: nothing listens
    if (!c.answers.empty()) {
      peer = std::make_unique<testsupport::CannedPeer>(c.answers);
      ASSERT_TRUE(peer->started());
      endpoint = peer->url();
    }
    const std::string messageId = std::string("urn:uuid:") + c.label;
    driver::AttemptOutcome outcome = link.call(request(endpoint, messageId));
    link.reset();
    EXPECT_TRUE(outcome.called);
    EXPECT_EQ(messageId, outcome.messageId.value_or("none"));
    if (c.callError == -1) {
      EXPECT_TRUE(outcome.callFailed());  // a fault: the toolkit's fault code, not an HTTP status
      EXPECT_FALSE(isHttpError(outcome.callError)) << outcome.callError;
    } else {
      EXPECT_EQ(c.callError, outcome.callError);
    }
    EXPECT_EQ(c.httpStatus, outcome.httpStatus());
    if (c.faultClass != nullptr) {
      EXPECT_EQ(c.faultClass, outcome.faultClass);
    }
    EXPECT_NE(std::string::npos, outcome.faultString.find(c.faultString)) << outcome.faultString;
    EXPECT_EQ(c.deadlinePassed, outcome.deadlinePassed);
    EXPECT_EQ(c.callError == kSoapOk, outcome.answer.has_value());
    EXPECT_GT(outcome.callNs, 0);
    if (std::string(c.label) == "SOAP server fault") {
      EXPECT_EQ("try later", outcome.faultDetail);
      EXPECT_EQ("try later", outcome.faultText);
    }
    const driver::RetryDecision decision = driver::decideRetry(outcome);
    EXPECT_EQ(c.retry, decision.retry);
    const int result = outcome.callFailed() ? getResultCode(kSoapErrorBase + decision.error) : kResultSuccess;
    EXPECT_EQ(c.result, result);
    kept.push_back(std::move(outcome));
    decided.push_back(decision);
  }
  // The client has made other calls and been reset since: each kept value still decides as it did.
  for (std::size_t i = 0; i < kept.size(); ++i) {
    SCOPED_TRACE(cases[i].label);
    const driver::RetryDecision again = driver::decideRetry(kept[i]);
    EXPECT_EQ(decided[i].error, again.error);
    EXPECT_EQ(decided[i].retry, again.retry);
    EXPECT_EQ(decided[i].httpError, again.httpError);
  }
}

// An attempt after a failed one starts from a fresh outcome: neither a time-out's deadline nor a
// fault's texts reach the next call's outcome.
TEST(InsurerLink, ASecondCallStartsFromAFreshOutcome) {
  testsupport::CannedPeer peer(
      {{200, kOk, "\"delay\": 2"}, {500, fault("Server", "Busy", "try later"), ""}, {200, kOk, ""}});
  ASSERT_TRUE(peer.started());
  driver::InsurerLink link(testsupport::systemEnv(), libraries().nextCrlPublishNid());

  const driver::AttemptOutcome timedOut = link.call(request(peer.url(), "urn:uuid:1"));
  link.reset();
  EXPECT_EQ(kSoapEndOfInput, timedOut.callError);
  EXPECT_TRUE(timedOut.deadlinePassed);

  const driver::AttemptOutcome faulted = link.call(request(peer.url(), "urn:uuid:2"));
  link.reset();
  EXPECT_TRUE(faulted.callFailed());
  EXPECT_FALSE(faulted.deadlinePassed);
  EXPECT_EQ("Server", faulted.faultClass);
  EXPECT_EQ("try later", faulted.faultText);

  const driver::AttemptOutcome answered = link.call(request(peer.url(), "urn:uuid:3"));
  link.reset();
  expectNoFailure(answered);
  EXPECT_EQ("HD*RESPONSE", answered.answer.value_or(""));
  EXPECT_EQ("urn:uuid:3", answered.messageId.value_or(""));
  EXPECT_EQ(3, peer.requestCount());
}

}  // namespace
