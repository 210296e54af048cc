// The driver's attempts at the service end to end: which answers are tried again, how often, and the
// result code each leaves in the response record, against the canned peer or a refused connection.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "end_to_end/driver_fixture.h"

namespace {

using e2e::Answer;
using e2e::DriverRun;
using e2e::Peer;

const char kHtml[] = "<html><body>not a SOAP answer</body></html>";

enum class Target { kPeer, kRefused, kNone };

struct RetryCase {
  const char* name;
  std::vector<Answer> answers;
  std::map<std::string, std::string> main;  // section Main
  std::string settings;                     // more lines of the destination section
  Target target;
  int attempts;
  int result;
  std::string responseText;  // what follows the third comma of the record
  std::vector<std::string> lines;  // log lines (their beginnings) each attempt leaves
};

Answer html(int status) { return Answer{status, kHtml, "\"headers\": {\"Content-Type\": \"text/html\"}"}; }
Answer with(Answer answer, const std::string& extra) {
  answer.extra += (answer.extra.empty() ? "" : ", ") + extra;
  return answer;
}

const Answer kOk = e2e::okAnswer("HD*RESPONSE");
const Answer kServerFault{500, e2e::soapFault("S:Server", "Back end down"), ""};
const Answer kClientFault{500, e2e::soapFault("S:Client", "Bad claim", "field A05"), ""};

const RetryCase kCases[] = {
    {"Success", {kOk}, {}, "", Target::kPeer, 1, 0, "HD*RESPONSE", {"SOAP Action=urn:pexa:v1:PEXAService."}},
    // The answer travels as UTF-8 and is recorded in Windows-1252, as KORVID reads it.
    {"SuccessWithAccents", {e2e::okAnswer("CAF\xC3\x89 cr\xC3\xA8me")}, {}, "", Target::kPeer, 1, 0,
     "CAF\xC9 cr\xE8me", {}},
    {"SuccessWithoutValue", {Answer{200, e2e::soapResponse(nullptr), ""}}, {}, "", Target::kPeer, 1, 0, "", {}},
    {"ConfiguredAction", {kOk}, {}, "action=urn:example:Other\n", Target::kPeer, 1, 0, "HD*RESPONSE",
     {"SOAP Action=urn:example:Other."}},
    // An HTTP success status without a SOAP answer.
    {"Http200NotSoap", {Answer{200, "not xml at all", ""}}, {}, "", Target::kPeer, 2, 1043, "",
     {"Error (7039): SOAP: SOAP version mismatch or no SOAP message."}},
    {"Http202Empty", {Answer{202, "", ""}}, {}, "", Target::kPeer, 2, 1043, "",
     {"Error (7039): SOAP: SOAP version mismatch or no SOAP message."}},
    {"Http200NotSoapThenAnswer", {Answer{200, "not xml at all", ""}, kOk}, {}, "", Target::kPeer, 2, 0,
     "HD*RESPONSE", {}},
    // HTTP error statuses: tried again, except 401 and 403.
    {"Http500", {html(500)}, {}, "", Target::kPeer, 2, 1001, "", {"Error (7500): HTTP: 500 Internal Server Error."}},
    {"Http404", {html(404)}, {}, "", Target::kPeer, 2, 1001, "", {"Error (7404): HTTP: 404 Not Found."}},
    {"Http503ThenAnswer", {html(503), kOk}, {}, "", Target::kPeer, 2, 0, "HD*RESPONSE", {}},
    {"Http401", {html(401)}, {}, "", Target::kPeer, 1, 1001, "", {"Error (7401): HTTP: 401 Unauthorized."}},
    {"Http403", {html(403)}, {}, "", Target::kPeer, 1, 1001, "", {"Error (7403): HTTP: 403 Forbidden."}},
    // SOAP faults: a server fault is tried again, a client fault is not.
    {"ServerFault", {kServerFault}, {}, "", Target::kPeer, 2, 1001, "",
     {"SOAP fault actor: Server.", "SOAP fault message: Back end down.",
      "Error (7002): SOAP: The service returned a server fault."}},
    {"ServerFaultWithSubcode", {Answer{500, e2e::soapFault("S:Server.Busy", "Busy"), ""}}, {}, "", Target::kPeer,
     2, 1001, "", {"SOAP fault actor: Server.", "SOAP fault code: Busy."}},
    {"ClientFault", {kClientFault}, {}, "", Target::kPeer, 1, 1001, "",
     {"SOAP fault actor: Client.", "SOAP fault code: .", "SOAP fault message: Bad claim.",
      "SOAP fault detail: field A05.", "Error (7001): SOAP: The service returned a client fault."}},
    // The connection ends before an answer: before the deadline a disconnect, not tried again; at or
    // after it a time-out, tried again.
    {"DroppedBeforeTheDeadline", {Answer{200, "", "\"drop\": \"before_answer\""}}, {}, "", Target::kPeer, 1, 1045,
     "", {"Error (7099): SOAP: Server disconnect."}},
    {"DroppedAfterTheDeadline", {Answer{200, "", "\"delay\": 3, \"drop\": \"before_answer\""}}, {},
     "ReadWriteTimeout=1\n", Target::kPeer, 2, 1042, "", {"Error (7098): SOAP: Read timeout."}},
    {"AnswerAfterTheDeadline", {with(kOk, "\"delay\": 3")}, {}, "ReadWriteTimeout=1\n", Target::kPeer, 2, 1042, "",
     {"Error (7098): SOAP: Read timeout."}},
    // A time-out of 0 or less in the destination section falls back to Main's.
    {"ZeroTimeoutFallsBackToMain", {with(kOk, "\"delay\": 3")}, {{"ReadWriteTimeout", "1"}},
     "ReadWriteTimeout=0\n", Target::kPeer, 2, 1042, "", {"Error (7098): SOAP: Read timeout."}},
    {"TimeoutThenAnswer", {with(kOk, "\"delay\": 3"), kOk}, {}, "ReadWriteTimeout=1\n", Target::kPeer, 2, 0,
     "HD*RESPONSE", {}},
    {"ConnectionRefused", {}, {}, "", Target::kRefused, 2, 1026, "",
     {"Error (7028): SOAP: A connection error occurred."}},
    // The retry limit: destination first, then Main; a negative limit still makes one attempt.
    {"ConnectionRefusedMaxRetriesZero", {}, {}, "MaxRetries=0\n", Target::kRefused, 1, 1026, "",
     {"Error (7028): SOAP: A connection error occurred."}},
    {"MaxRetriesZero", {html(500)}, {}, "MaxRetries=0\n", Target::kPeer, 1, 1001, "", {}},
    {"MaxRetriesNegative", {html(500)}, {}, "MaxRetries=-1\n", Target::kPeer, 1, 1001, "", {}},
    {"MaxRetriesTwoInMain", {html(500)}, {{"MaxRetries", "2"}}, "", Target::kPeer, 3, 1001, "", {}},
    {"DestinationLimitBeforeMain", {html(500)}, {{"MaxRetries", "3"}}, "MaxRetries=0\n", Target::kPeer, 1, 1001, "",
     {}},
    // Without an endpoint the set-up fails and nothing is sent.
    {"NoEndpoint", {}, {}, "MaxRetries=1\n", Target::kNone, 0, 1001, "",
     {"No SOAP endpoint defined.", "Error (7028): SOAP: A connection error occurred."}},
};

void PrintTo(const RetryCase& c, std::ostream* os) { *os << c.name; }

class DriverRetry : public ::testing::TestWithParam<RetryCase> {};

TEST_P(DriverRetry, AttemptsAndResult) {
  const RetryCase& c = GetParam();
  std::unique_ptr<Peer> peer;
  e2e::RefusingPort refusing;
  std::string settings = c.settings;
  if (c.target == Target::kPeer) {
    peer = Peer::canned(c.answers);
    ASSERT_TRUE(peer->started());
    settings += "endPoint=" + peer->url() + "\n";
  } else if (c.target == Target::kRefused) {
    ASSERT_GT(refusing.port(), 0);
    settings += "endPoint=http://127.0.0.1:" + std::to_string(refusing.port()) + "/NVB1/PEXAService\n";
  }
  DriverRun run;
  run.makeDestination("D1");
  run.put("D1", "input.001", e2e::sample(e2e::kClaimV4));
  std::map<std::string, std::string> main = c.main;
  main["DumpMsgBuffers"] = "1";
  run.configure(main, {{"D1", settings}});
  run.start();
  ASSERT_TRUE(run.waitForLine("Processed 1 transaction")) << run.brief();
  run.stop();

  EXPECT_EQ("100427," + std::to_string(c.result) + ",001," + c.responseText, run.read("D1", "output.001"))
      << run.brief();
  if (peer) {
    EXPECT_EQ(c.attempts, peer->requestCount());
  }
  EXPECT_EQ(c.attempts > 0 ? 1 : 0, run.count("Making SOAP call.")) << run.brief();
  EXPECT_EQ(c.attempts > 0 ? c.attempts - 1 : 0, run.count("Retrying SOAP call.")) << run.brief();
  for (const std::string& line : c.lines) {
    // Every attempt that fails logs its lines; an attempt that succeeded logs none of them.
    const int expected = c.result == 0 ? 1 : (c.attempts > 0 ? c.attempts : 1);
    EXPECT_EQ(expected, run.count(line)) << line << "\n" << run.brief();
  }
  EXPECT_EQ(c.result == 0 ? 1 : 0, run.count("Processed 1 transaction: 1 succeeded, 0 failed."));
  // The send dump holds every attempt.
  const std::string sent = run.read("D1", "send_dump.001");
  int posts = 0;
  for (std::string::size_type at = 0; (at = sent.find("POST /NVB1/PEXAService HTTP/1.1\r\n", at)) != std::string::npos;
       ++at) {
    ++posts;
  }
  EXPECT_EQ(c.target == Target::kPeer ? c.attempts : 0, posts);
  EXPECT_TRUE(run.exists("D1", "recv_dump.001"));
  // The action of the set-up is the one that goes out.
  if (peer && peer->requestCount() >= 1) {
    const int at = run.indexOf("SOAP Action=");
    ASSERT_LE(0, at);
    std::string action = run.lines()[at].substr(12);
    action.pop_back();  // the log's full stop
    EXPECT_TRUE(e2e::contains(peer->request(1), "SOAPAction: \"" + action + "\"\r\n")) << peer->request(1);
  }
  // Each attempt is a message of its own.
  if (peer && peer->requestCount() >= 2) {
    const std::string first = e2e::elementText(e2e::httpBody(peer->request(1)), "wsa5:MessageID");
    const std::string second = e2e::elementText(e2e::httpBody(peer->request(2)), "wsa5:MessageID");
    EXPECT_NE("<absent>", first);
    EXPECT_NE(first, second);
  }
}

INSTANTIATE_TEST_SUITE_P(Rules, DriverRetry, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<RetryCase>& info) { return info.param.name; });

// The wall clock is set back or forward while the call waits for its answer: whether the connection
// ended at the deadline is measured on the monotonic clock, so the result stays what it would be.
TEST(DriverRetryClock, WallClockStepDuringACallChangesNoResult) {
  const struct {
    const char* name;
    long step;
    const char* answer;
    const char* timeout;
    int result;
  } rows[] = {
      // Set back an hour: the time-out must not read as a disconnect (1045).
      {"back", -3600, "\"delay\": 5, \"drop\": \"before_answer\"", "ReadWriteTimeout=2\n", 1042},
      // Set forward an hour: the disconnect must not read as a time-out (1042).
      {"forward", 3600, "\"delay\": 2, \"drop\": \"before_answer\"", "ReadWriteTimeout=10\n", 1045},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto peer = Peer::canned({Answer{200, "", row.answer}});
    ASSERT_TRUE(peer->started());
    DriverRun run;
    run.makeDestination("D1");
    run.put("D1", "input.001", e2e::sample(e2e::kClaimV4));
    run.configure({}, {{"D1", std::string(row.timeout) + "MaxRetries=0\nendPoint=" + peer->url() + "\n"}});
    const std::string trigger = run.root() + "/clock-stepped";
    run.start("export ASAN_OPTIONS=verify_asan_link_order=0 LD_PRELOAD=" CLOCK_PRELOAD_PATH
              " TAVRIN_TEST_CLOCK_STEP=" + std::to_string(row.step) + ":" + trigger);
    ASSERT_TRUE(testsupport::ChildProcess::waitFor([&] { return peer->requestCount() == 1; })) << run.brief();
    std::ofstream(trigger).put('\n');  // the request is out: the clock steps now
    ASSERT_TRUE(run.waitForLine("Processed 1 transaction")) << run.brief();
    run.stop();
    EXPECT_EQ("100427," + std::to_string(row.result) + ",001,", run.read("D1", "output.001")) << run.brief();
    EXPECT_EQ(1, peer->requestCount());
  }
}

}  // namespace
