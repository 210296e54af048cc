// Whether an answer belongs to the request just sent, by what its SOAP header says: the
// WS-Addressing RelatesTo names the request's MessageID, and a wsu:Timestamp is neither expired nor
// made in the future. Absent headers are not required (the service may not send them); present ones
// must hold. A genuine answer replayed to a later request fails here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// A Created time may lie this far ahead of our clock (the two clocks are not the same).
constexpr std::int64_t kAnswerClockSkewSeconds = 300;

// What the header of an answer says about the request it answers.
struct AnswerHeaders {
  std::optional<std::string> relatesTo;  // wsa5:RelatesTo
  std::optional<std::string> created;    // wsu:Timestamp/wsu:Created
  std::optional<std::string> expires;    // wsu:Timestamp/wsu:Expires
};

// "" when the answer may be taken as the answer to the request whose MessageID was requestMessageId
// (empty: the request carried none, so RelatesTo binds to nothing and is not compared), at
// nowSeconds (seconds since 1970, UTC); else why not.
std::string answerBindingProblem(const AnswerHeaders& answer, const std::string& requestMessageId,
                                 std::int64_t nowSeconds);

// An xsd:dateTime ("2026-12-13T02:01:28Z", fractions of a second and a "+hh:mm"/"-hh:mm" offset
// allowed; no zone counts as UTC) as seconds since 1970. False when it is not one.
bool parseXsdDateTime(const std::string& text, std::int64_t* seconds);
