// An answer's header against the request it is taken for: RelatesTo and the Timestamp.
#include "soap/answer_binding.h"

#include <gtest/gtest.h>

namespace {

// Accepted: date and time with an optional fraction, Z or a ±hh:mm offset, blanks around, no zone
// meaning UTC; +01:00 subtracts an hour, so 03:01:28+01:00 equals 02:01:28Z. Refused: date alone,
// month 13, a dot with no digits, trailing text, an offset without colon, empty text.
TEST(XsdDateTime, Forms) {
  const struct {
    const char* text;
    bool ok;
    std::int64_t seconds;
  } cases[] = {
      {"1970-01-01T00:00:00Z", true, 0},
      {"2026-12-13T02:01:28Z", true, 1797127288},
      {"2026-12-13T02:01:28.123Z", true, 1797127288},
      {"2026-12-13T02:01:28", true, 1797127288},  // no zone: UTC
      {" 2026-12-13T02:01:28Z ", true, 1797127288},
      {"2026-12-13T03:01:28+01:00", true, 1797127288},
      {"2026-12-12T21:01:28-05:00", true, 1797127288},
      {"2000-02-29T00:00:00Z", true, 951782400},
      {"2026-12-13", false, 0},
      {"2026-13-13T02:01:28Z", false, 0},
      {"2026-12-13T02:01:28.Z", false, 0},
      {"2026-12-13T02:01:28Zjunk", false, 0},
      {"2026-12-13T02:01:28+0100", false, 0},
      {"", false, 0},
  };
  for (const auto& c : cases) {
    std::int64_t seconds = -1;
    // seconds starts at -1 and is compared only when parsing succeeds.
    EXPECT_EQ(c.ok, parseXsdDateTime(c.text, &seconds)) << c.text;
    if (c.ok) {
      EXPECT_EQ(c.seconds, seconds) << c.text;
    }
  }
}

using Text = std::optional<std::string>;

// The headers of an answer whose signature was not verified (or that carries none).
AnswerHeaders plain(Text relatesTo, Text created = {}, Text expires = {}) {
  // signedAnswer keeps its default, so these headers stand for an unverified answer.
  AnswerHeaders headers;
  headers.relatesTo = std::move(relatesTo);
  headers.created = std::move(created);
  headers.expires = std::move(expires);
  return headers;
}

// RelatesTo is trimmed of blanks before comparing, and an empty request id skips the relation
// check. Expires equal to now already counts as expired; Created may be at most 300 s ahead, so
// 02:06:28 (now plus 300) passes and 02:06:29 fails. An unreadable date is quoted in the problem.
TEST(AnswerBinding, RelatesToAndTimestamp) {
  const std::int64_t now = 1797127288;  // 2026-12-13T02:01:28Z
  const std::string id = "5e0a4a8c-93b1-4f0e-9d7e-0b4c7f1d2a11";
  const struct {
    const char* name;
    AnswerHeaders answer;
    std::string messageId;
    std::string problem;  // "" when the answer belongs to the request; else its start
  } cases[] = {
      {"Nothing", {}, id, ""},
      {"SameId", plain(id), id, ""},
      {"SameIdWithBlanks", plain(" " + id + "\n"), id, ""},
      {"OtherId", plain("urn:other"), id, "the answer relates to message urn:other, not to the request " + id},
      {"NoRequestId", plain("urn:other"), "", ""},
      {"Fresh", plain({}, "2026-12-13T02:01:20Z", "2026-12-13T02:06:20Z"), id, ""},
      {"Expired", plain({}, {}, "2026-12-13T02:01:28Z"), id,
       "the answer's Timestamp expired at 2026-12-13T02:01:28Z"},
      {"CreatedWithinSkew", plain({}, "2026-12-13T02:06:28Z"), id, ""},
      {"CreatedAhead", plain({}, "2026-12-13T02:06:29Z"), id,
       "the answer's Timestamp was created at 2026-12-13T02:06:29Z, more than 5 minutes ahead"},
      {"UnreadableExpires", plain({}, {}, "tomorrow"), id, "the answer's Timestamp Expires \"tomorrow\""},
      {"UnreadableCreated", plain({}, "now"), id, "the answer's Timestamp Created \"now\""},
      // The relation is looked at first: a replay with a fresh timestamp is still a replay.
      {"OtherIdFresh", plain("urn:other", "2026-12-13T02:01:20Z", "2026-12-13T02:06:20Z"), id,
       "the answer relates to message urn:other"},
  };
  for (const auto& c : cases) {
    const std::string problem = answerBindingProblem(c.answer, c.messageId, now);
    if (c.problem.empty()) {
      EXPECT_EQ("", problem) << c.name;
    } else {
      // find returning 0 means the problem begins with the expected text; more detail may follow.
      EXPECT_EQ(0u, problem.find(c.problem)) << c.name << ": " << problem;
    }
  }
}

// Of a verified answer only the signed headers bind it (answerHeaders leaves the others out and
// flags them); a signed RelatesTo naming the request may be required.
TEST(AnswerBinding, SignedHeadersAndRequiredRelation) {
  const std::int64_t now = 1797127288;
  const std::string id = "5e0a4a8c-93b1-4f0e-9d7e-0b4c7f1d2a11";
  // Marks headers as signed; the flags say a RelatesTo or Timestamp existed outside the signed
  // parts and was left out.
  const auto verified = [](Text relatesTo, bool unsignedRelatesTo = false, bool unsignedTimestamp = false) {
    AnswerHeaders headers = plain(std::move(relatesTo));
    headers.signedAnswer = true;
    headers.unsignedRelatesTo = unsignedRelatesTo;
    headers.unsignedTimestamp = unsignedTimestamp;
    return headers;
  };
  AnswerHeaders twoRelations = verified({});
  // A problem found while reading the headers becomes the verdict's problem.
  twoRelations.problem = "the answer carries 2 RelatesTo headers";
  const std::string noteRelatesTo = "the answer's RelatesTo is not among its signed parts; it does not bind the answer";
  const std::string noteTimestamp = "the answer's Timestamp is not among its signed parts; it does not bind the answer";
  const struct {
    const char* name;
    AnswerHeaders answer;
    std::string messageId;
    bool require;
    std::string problem;  // "" or its start
    bool relationMissing;
    std::vector<std::string> notes;
  } cases[] = {
      {"SignedRelation", verified(id), id, true, "", false, {}},
      {"SignedRelationToAnother", verified("urn:other"), id, true,
       "the answer relates to message urn:other, not to the request " + id, false, {}},
      // A rewritten RelatesTo outside the signature is left out, with a note.
      {"UnsignedRelationLeftOut", verified({}, true), id, false, "", false, {noteRelatesTo}},
      {"UnsignedRelationWhereOneIsRequired", verified({}, true), id, true,
       "the answer carries no signed RelatesTo (only an unsigned one) naming the request " + id, true, {noteRelatesTo}},
      {"NoRelationWhereOneIsRequired", verified({}), id, true, "the answer carries no signed RelatesTo naming the request " + id,
       true, {}},
      {"UnverifiedAnswerWhereARelationIsRequired", plain(id), id, true,
       "the answer is not signed, so no signed RelatesTo names the request " + id, true, {}},
      {"RequestWithoutMessageId", verified(id), "", true, "the request carried no MessageID", true, {}},
      {"UnsignedTimestampLeftOut", verified(id, false, true), id, false, "", false, {noteTimestamp}},
      {"TwoRelations", twoRelations, id, false, "the answer carries 2 RelatesTo headers", false, {}},
  };
  for (const auto& c : cases) {
    // When a relation is required, an unsigned answer, a missing signed RelatesTo or a request
    // without MessageID each set signedRelationMissing with a problem; an unsigned header adds its
    // note whether or not one is required.
    const AnswerBindingVerdict verdict = judgeAnswerBinding(c.answer, c.messageId, c.require, now);
    if (c.problem.empty()) {
      EXPECT_EQ("", verdict.problem) << c.name;
    } else {
      EXPECT_EQ(0u, verdict.problem.find(c.problem)) << c.name << ": " << verdict.problem;
    }
    EXPECT_EQ(c.relationMissing, verdict.signedRelationMissing) << c.name;
    // The notes must match exactly, in order, so no extra note may appear.
    EXPECT_EQ(c.notes, verdict.notes) << c.name;
  }
}

}  // namespace
