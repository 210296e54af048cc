/*
 * Checks the retry rules as a function of an attempt's outcome alone. Each row builds an outcome
 * from an error code, a fault class and a deadline flag, and decideRetry turns it into the error
 * to report, whether to send again and whether that error is an HTTP status. A refused attempt
 * that made no call is checked apart from the rows. The call deadline's arithmetic is checked on
 * fixed monotonic time points, so no real time has to pass.
 */
#include "driver/retry_policy.h"

#include <gtest/gtest.h>

#include "base/call_deadline.h"
#include "base/result_codes.h"

namespace {

using driver::decideRetry;

// What the rules read of an attempt's outcome.
struct FailedCall {
  int error;
  const char* faultClass;
  bool deadlinePassed;
};

// Only called, callError, faultClass and deadlinePassed are set; every other field keeps its
// default, so each row varies just these four.
driver::AttemptOutcome outcomeOf(const FailedCall& call) {
  driver::AttemptOutcome outcome;
  outcome.called = true;
  outcome.callError = call.error;
  outcome.faultClass = call.faultClass;
  outcome.deadlinePassed = call.deadlinePassed;
  return outcome;
}

// Every rule of a failed call: the code reported and whether the request goes again.
TEST(RetryPolicy, EveryRuleOfAFailedCall) {
  // From the rows: 200 and 204 without a SOAP answer report a version mismatch and are retried.
  // 401 and 403 are the only final HTTP statuses listed. A padded " Server " class still counts as
  // a server fault. An end of input becomes a read time-out when the deadline has passed, and a
  // server disconnect otherwise, which is retried only when a server fault class comes with it.
  const struct {
    const char* name;
    FailedCall call;
    int error;
    bool retry;
    bool httpError;
  } rows[] = {
      {"HTTP success without a SOAP answer", {200, "", false}, kSoapVersionMismatch, true, false},
      {"HTTP 204 likewise", {204, "", false}, kSoapVersionMismatch, true, false},
      {"HTTP redirect", {302, "", false}, 302, true, true},
      {"HTTP server error", {500, "", false}, 500, true, true},
      {"HTTP 599, the last status", {599, "", false}, 599, true, true},
      {"HTTP unauthorized is final", {401, "", false}, 401, false, true},
      {"HTTP forbidden is final", {403, "", false}, 403, false, true},
      {"HTTP error with a server fault class is still an HTTP error", {404, "Server", false}, 404, true, true},
      {"server fault", {12, "Server", false}, 12, true, false},
      {"server fault, padded class", {12, " Server ", false}, 12, true, false},
      {"client fault is final", {12, "Client", false}, 12, false, false},
      {"connection ended at the deadline", {kSoapEndOfInput, "", true}, kSoapReadTimeout, true, false},
      {"connection ended before the deadline", {kSoapEndOfInput, "", false}, kSoapServerDisconnect, false, false},
      {"ended before the deadline with a server fault", {kSoapEndOfInput, "Server", false}, kSoapServerDisconnect, true, false},
      {"no connection", {kSoapTcpError, "", false}, kSoapTcpError, true, false},
      {"TLS failure is final", {kSoapSslError, "", false}, 30, false, false},
      {"no SOAP message from the toolkit", {kSoapVersionMismatch, "", false}, kSoapVersionMismatch, false, false},
      {"answer over the size limit", {kSoapResponseTooLarge, "", false}, kSoapResponseTooLarge, false, false},
      {"answered", {kSoapOk, "Server", true}, 0, false, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const driver::RetryDecision decision = decideRetry(outcomeOf(row.call));
    EXPECT_EQ(row.error, decision.error);
    EXPECT_EQ(row.retry, decision.retry);
    EXPECT_EQ(row.httpError, decision.httpError);
  }
  // An attempt whose set-up refused it made no call: nothing to report or retry, whatever it holds.
  driver::AttemptOutcome refused = outcomeOf({kSoapTcpError, "Server", true});
  // Clearing called outweighs the error code, the server fault class and the passed deadline still
  // held in the outcome.
  refused.called = false;
  refused.status = Status(kResultGeneralError);
  const driver::RetryDecision decision = decideRetry(refused);
  EXPECT_EQ(0, decision.error);
  EXPECT_FALSE(decision.retry);
}

// The deadline is a point on the monotonic clock, a full time-out after the call started.
TEST(RetryPolicy, DeadlineIsAFullTimeOutAfterTheStart) {
  // With a 5-second time-out from 1000 s, 4.999 s after the start has not passed but exactly 5 s
  // has, so the bound is inclusive. A zero time-out has already passed at its own start.
  const CallDeadline::Clock::time_point start{std::chrono::seconds(1000)};
  const CallDeadline deadline(start, 5);
  EXPECT_FALSE(deadline.passed(start));
  EXPECT_FALSE(deadline.passed(start + std::chrono::milliseconds(4999)));
  EXPECT_TRUE(deadline.passed(start + std::chrono::seconds(5)));
  EXPECT_EQ(std::chrono::seconds(2), deadline.left(start + std::chrono::seconds(3)));
  EXPECT_TRUE(CallDeadline(start, 0).passed(start));
}

}  // namespace
