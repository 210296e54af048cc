// The retry rules of a failed SOAP call, apart from the call: what the failure is reported as and
// whether the request is sent again. A pure function of what the call left behind, so that every
// rule has its row in a table test.
#pragma once

#include <chrono>
#include <string>

namespace driver {

// Fault class of a SOAP fault the insurer may answer again.
extern const char kRetriedFaultClass[];

// What a failed call left behind.
struct FailedCall {
  int error = 0;           // the toolkit's code, or an HTTP status
  std::string faultClass;  // "Server", "Client" or empty
  bool deadlinePassed = false;  // the receive deadline had passed when the call ended
};

struct RetryDecision {
  int error = 0;          // the code reported (kSoapErrorBase + error is the internal code)
  bool retry = false;     // the request may be sent again
  bool httpError = false; // error is an HTTP status (reported without the fault report)
};

RetryDecision decideRetry(const FailedCall& call);

// The receive deadline of one call: measured on the monotonic clock, so a step of the wall clock
// during the call does not turn a time-out into a disconnect or back.
class CallDeadline {
 public:
  using Clock = std::chrono::steady_clock;
  CallDeadline(Clock::time_point start, int timeoutSeconds) : at_(start + std::chrono::seconds(timeoutSeconds)) {}
  bool passed(Clock::time_point now) const { return now >= at_; }

 private:
  Clock::time_point at_;
};

}  // namespace driver
