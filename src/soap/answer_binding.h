// Whether an answer belongs to the request just sent, by what its SOAP header says: the
// WS-Addressing RelatesTo names the request's MessageID, and a wsu:Timestamp is neither expired nor
// made in the future. Absent headers are not required (the service may not send them) unless the
// caller requires a signed RelatesTo; present ones must hold. A genuine answer replayed to a later
// request fails here. Of a signed answer only the signed headers count: anybody on the way can
// rewrite or add an unsigned one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A Created time may lie this far ahead of our clock (the two clocks are not the same).
constexpr std::int64_t kAnswerClockSkewSeconds = 300;

// What the header of an answer says about the request it answers.
struct AnswerHeaders {
  std::optional<std::string> relatesTo;  // wsa5:RelatesTo
  std::optional<std::string> created;    // wsu:Timestamp/wsu:Created
  std::optional<std::string> expires;    // wsu:Timestamp/wsu:Expires
  // The answer's signature was verified: the members above then hold only what its signed parts
  // say, and these tell what was left out for being unsigned.
  bool signedAnswer = false;
  bool unsignedRelatesTo = false;  // a RelatesTo outside the signed parts, not used
  bool unsignedTimestamp = false;  // a Timestamp outside the signed parts, not used
  // Why the header cannot be read for binding at all ("" when it can), e.g. two RelatesTo.
  std::string problem;
};

// What the binding rules make of an answer.
struct AnswerBindingVerdict {
  std::string problem;             // "" when the answer may be taken for the request; else why not
  bool signedRelationMissing = false;  // refused because no signed RelatesTo names the request
  std::vector<std::string> notes;  // headers left out for being unsigned, one line each
};

// The verdict on an answer for the request whose MessageID was requestMessageId (empty: the
// request carried none, so RelatesTo binds to nothing and is not compared), at nowSeconds (seconds
// since 1970, UTC). With requireSignedRelation the answer must be signed and carry a signed
// RelatesTo equal to requestMessageId (a request without one cannot be answered then).
AnswerBindingVerdict judgeAnswerBinding(const AnswerHeaders& answer, const std::string& requestMessageId,
                                        bool requireSignedRelation, std::int64_t nowSeconds);

// The problem of judgeAnswerBinding without a required signed RelatesTo: "" when the answer may be
// taken, else why not.
std::string answerBindingProblem(const AnswerHeaders& answer, const std::string& requestMessageId,
                                 std::int64_t nowSeconds);

// An xsd:dateTime ("2026-12-13T02:01:28Z", fractions of a second and a "+hh:mm"/"-hh:mm" offset
// allowed; no zone counts as UTC) as seconds since 1970. False when it is not one.
bool parseXsdDateTime(const std::string& text, std::int64_t* seconds);
