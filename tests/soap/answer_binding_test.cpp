// An answer's header against the request it is taken for: RelatesTo and the Timestamp.
#include "soap/answer_binding.h"

#include <gtest/gtest.h>

namespace {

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
    EXPECT_EQ(c.ok, parseXsdDateTime(c.text, &seconds)) << c.text;
    if (c.ok) {
      EXPECT_EQ(c.seconds, seconds) << c.text;
    }
  }
}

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
      {"SameId", {id, {}, {}}, id, ""},
      {"SameIdWithBlanks", {" " + id + "\n", {}, {}}, id, ""},
      {"OtherId", {"urn:other", {}, {}}, id, "the answer relates to message urn:other, not to the request " + id},
      {"NoRequestId", {"urn:other", {}, {}}, "", ""},
      {"Fresh", {{}, std::string("2026-12-13T02:01:20Z"), std::string("2026-12-13T02:06:20Z")}, id, ""},
      {"Expired", {{}, {}, std::string("2026-12-13T02:01:28Z")}, id,
       "the answer's Timestamp expired at 2026-12-13T02:01:28Z"},
      {"CreatedWithinSkew", {{}, std::string("2026-12-13T02:06:28Z"), {}}, id, ""},
      {"CreatedAhead", {{}, std::string("2026-12-13T02:06:29Z"), {}}, id,
       "the answer's Timestamp was created at 2026-12-13T02:06:29Z, more than 5 minutes ahead"},
      {"UnreadableExpires", {{}, {}, std::string("tomorrow")}, id, "the answer's Timestamp Expires \"tomorrow\""},
      {"UnreadableCreated", {{}, std::string("now"), {}}, id, "the answer's Timestamp Created \"now\""},
      // The relation is looked at first: a replay with a fresh timestamp is still a replay.
      {"OtherIdFresh", {"urn:other", std::string("2026-12-13T02:01:20Z"), std::string("2026-12-13T02:06:20Z")}, id,
       "the answer relates to message urn:other"},
  };
  for (const auto& c : cases) {
    const std::string problem = answerBindingProblem(c.answer, c.messageId, now);
    if (c.problem.empty()) {
      EXPECT_EQ("", problem) << c.name;
    } else {
      EXPECT_EQ(0u, problem.find(c.problem)) << c.name << ": " << problem;
    }
  }
}

}  // namespace
