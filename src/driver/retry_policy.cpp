#include "driver/retry_policy.h"

#include "soap/soap_errors.h"
#include "util/text.h"

namespace driver {

const char kRetriedFaultClass[] = "Server";

RetryDecision decideRetry(const FailedCall& call) {
  RetryDecision decision;
  decision.error = call.error;
  if (decision.error >= kHttpSuccessFirst && decision.error <= kHttpSuccessLast) {
    decision.error = kToolkitNoSoapMessage;  // an HTTP success without a usable SOAP answer
    decision.retry = true;
  }
  if (decision.error >= kHttpErrorFirst && decision.error <= kHttpErrorLast) {
    decision.httpError = true;
    decision.retry = decision.error != kHttpUnauthorized && decision.error != kHttpForbidden;
    return decision;
  }
  if (util::trim(call.faultClass) == kRetriedFaultClass) decision.retry = true;
  if (decision.error == kToolkitEndOfFile) {
    if (call.deadlinePassed) {
      decision.error = kSoapReadTimeout;
      decision.retry = true;
    } else {
      decision.error = kSoapServerDisconnect;
    }
  } else if (decision.error == kToolkitConnectError) {
    decision.retry = true;
  }
  return decision;
}

}  // namespace driver
