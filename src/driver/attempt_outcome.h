// What one attempt to reach the insurer came to, as a value: made fresh for every attempt, filled by
// the attempt's set-up and the insurer link's call, and read by the retry rules and the claim. Nothing
// of one attempt reaches the next but through it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/result_codes.h"
#include "base/status.h"
#include "soap/answer_binding.h"

namespace driver {

struct AttemptOutcome {
  // The attempt's result code: what the claim records when this attempt is its last.
  Status status;
  // The request was posted (false: the set-up refused the attempt, and nothing went out).
  bool called = false;
  // The toolkit's code of the call, or the HTTP status it ended with; kSoapOk: an answer came.
  int callError = 0;
  // The fault of a failed call (getSoapFault in soap_fault.h), not read for an HTTP error status.
  std::string faultClass;  // "Server", "Client" or empty
  std::string faultCode;
  std::string faultString;
  std::string faultDetail;
  std::string faultText;  // the detail when there is one, else the string; empty: no fault
  // The call ended at or after its deadline (the read-write time-out after the connection was made).
  bool deadlinePassed = false;
  std::int64_t callNs = 0;  // time spent in the call, on the monotonic clock
  // The WS-Addressing MessageID the set-up gave the request (empty without WS-Addressing); absent
  // when the set-up ended before the request's headers were made.
  std::optional<std::string> messageId;
  // The insurer's answer and what its header said about the request it answers (calls that
  // succeeded only).
  std::optional<std::string> answer;
  AnswerHeaders answerHeaders;

  // The call was made and ended without an answer.
  bool callFailed() const { return called && callError != kSoapOk; }
  // The HTTP status a failed call ended with (an error status, or a success without a SOAP answer);
  // 0 for every other failure.
  int httpStatus() const {
    return isHttpError(callError) || isHttpSuccess(callError) ? callError : 0;
  }
};

}  // namespace driver
