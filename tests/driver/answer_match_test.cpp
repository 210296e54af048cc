// The office sequence number of an answer against its request's, in every version.
#include "driver/answer_match.h"

#include <gtest/gtest.h>

#include "support/process_runner.h"

namespace {

std::string sample(const std::string& name) { return testsupport::readFile(std::string(TAVRIN_SAMPLES_DIR) + "/" + name); }

// A message whose leading fields say office sequence `sequence`, version `version`, code `code`.
std::string message(const std::string& sequence, const std::string& version, const std::string& code) {
  return "123456      " + sequence + version + code + "rest of the message";
}

TEST(AnswerMatch, ReadsTheLeadingFieldsOfEveryVersion) {
  driver::CdanetHeader header;
  ASSERT_TRUE(driver::readCdanetHeader(sample("v4_01_axxbill-red_1.txt"), &header));
  EXPECT_EQ("100427", header.officeSequence);
  EXPECT_EQ(4, header.version);
  EXPECT_EQ(1, header.transactionCode);
  ASSERT_TRUE(driver::readCdanetHeader(sample("v2_21_axxbill_1.txt"), &header));
  EXPECT_EQ(2, header.version);
  EXPECT_EQ(21, header.transactionCode);
  ASSERT_TRUE(driver::readCdanetHeader(message("000042", "04", "11"), &header));
  EXPECT_EQ("42", header.officeSequence);
  EXPECT_FALSE(driver::readCdanetHeader("short", &header));
  EXPECT_FALSE(driver::readCdanetHeader(message("10042A", "04", "11"), &header));
  EXPECT_FALSE(driver::readCdanetHeader(message("100427", "0x", "11"), &header));
}

TEST(AnswerMatch, TheAnswerCarriesTheRequestsNumber) {
  const struct {
    const char* name;
    std::string requestSequence;
    int requestCode;
    std::string answer;
    std::string problem;
  } cases[] = {
      {"Same", "100427", 1, message("100427", "04", "11"), ""},
      {"LeadingZeros", "42", 1, message("000042", "04", "21"), ""},
      {"ZeroBoth", "", 1, message("000000", "02", "11"), ""},
      {"Other", "100428", 1, message("100427", "04", "11"),
       "the answer carries office sequence number 100427, the request 100428"},
      {"OtherVersion2", "7", 2, message("000008", "02", "12"), "the answer carries office sequence number 8, the request 7"},
      {"ZeroAgainstOne", "1", 1, message("000000", "04", "11"), "the answer carries office sequence number 0, the request 1"},
      // A request for outstanding responses is answered with an earlier transaction's answer.
      {"OutstandingVersion4", "100428", driver::kOutstandingResponsesRequestCode, message("100427", "04", "11"), ""},
      {"OutstandingVersion2", "9", driver::kOutstandingResponsesRequestCode, message("000003", "02", "21"), ""},
      // Not a CDAnet message: nothing to compare.
      {"NoMessage", "100427", 1, "OK", ""},
      {"Empty", "100427", 1, "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.problem, driver::answerSequenceProblem(c.requestSequence, c.requestCode, c.answer)) << c.name;
  }
}

}  // namespace

// When an answer needs a signed RelatesTo naming the request: always with RequireSignedBinding=1;
// where answers are verified, for a request for outstanding responses only.
TEST(AnswerMatch, SignedRelationReason) {
  const std::string outstanding =
      "the reply to a request for outstanding responses carries no office sequence number of the request";
  const struct {
    bool verifies;
    bool required;
    int code;
    std::string reason;
  } cases[] = {
      {false, false, 1, ""},
      {true, false, 1, ""},
      {false, false, driver::kOutstandingResponsesRequestCode, ""},  // nothing is signed: as before
      {true, false, driver::kOutstandingResponsesRequestCode, outstanding},
      {true, true, 1, "RequireSignedBinding=1"},
      {false, true, 0, "RequireSignedBinding=1"},
      {true, true, driver::kOutstandingResponsesRequestCode, "RequireSignedBinding=1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.reason, driver::signedRelationReason(c.verifies, c.required, c.code))
        << c.verifies << c.required << " " << c.code;
  }
}
