// The retry rules of an attempt, apart from the attempt: what a failed call is reported as and
// whether the request is sent again. A pure function of the attempt's outcome, so that every rule
// has its row in a table test.
#pragma once

#include "driver/attempt_outcome.h"

namespace driver {

// Fault class of a SOAP fault the insurer may answer again.
extern const char kRetriedFaultClass[];

struct RetryDecision {
  int error = 0;          // the code reported (kSoapErrorBase + error is the internal code); 0: none
  bool retry = false;     // the request may be sent again
  bool httpError = false; // error is an HTTP status (reported without the fault report)
};

// Reads the call's code, fault class and deadline; an attempt that made no call, or whose call was
// answered, is neither reported nor retried here.
RetryDecision decideRetry(const AttemptOutcome& outcome);

}  // namespace driver
