/*
 * Maps a failed call to the code that is reported and to whether it is retried. HTTP statuses
 * return early: every one is retried except unauthorized and forbidden. A SOAP "Server" fault, a
 * TCP error, an end of input after the deadline, and an HTTP success without a usable answer are
 * also retried.
 */
#include "driver/retry_policy.h"

#include "base/result_codes.h"
#include "util/text.h"

namespace driver {

const char kRetriedFaultClass[] = "Server";

RetryDecision decideRetry(const AttemptOutcome& outcome) {
  RetryDecision decision;
  // No call, or an answered call, gives the zero decision.
  if (!outcome.callFailed()) return decision;
  decision.error = outcome.callError;
  if (isHttpSuccess(decision.error)) {
    decision.error = kSoapVersionMismatch;  // an HTTP success without a usable SOAP answer
    decision.retry = true;
  }
  // The replaced HTTP-success code is tested here along with every other code.
  if (isHttpError(decision.error)) {
    decision.httpError = true;
    decision.retry = decision.error != kHttpUnauthorized && decision.error != kHttpForbidden;
    return decision;
  }
  // Trimmed, so " Server " still counts as a fault the insurer may answer again.
  if (util::trim(outcome.faultClass) == kRetriedFaultClass) decision.retry = true;
  if (decision.error == kSoapEndOfInput) {
    // End of input after the deadline counts as a read time-out. Before the deadline it counts as
    // the server hanging up, which is retried only if the fault class said so.
    if (outcome.deadlinePassed) {
      decision.error = kSoapReadTimeout;
      decision.retry = true;
    } else {
      decision.error = kSoapServerDisconnect;
    }
  } else if (decision.error == kSoapTcpError) {
    decision.retry = true;
  }
  return decision;
}

}  // namespace driver
