// The simulated insurer's answers, built with the CDAnet engine from real requests.
#include "insurer_sim/insurer_responder.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "cdanet/cdanet4_msg.h"
#include "support/process_runner.h"

namespace {

std::string sample(const std::string& name) {
  return testsupport::readFile(std::string(TAVRIN_SAMPLES_DIR) + "/" + name);
}

TEST(InsurerResponseCode, Mapping) {
  const struct {
    int request;
    bool rejected;
    int response;
  } cases[] = {{1, false, 21}, {1, true, 11}, {7, false, 21}, {7, true, 11}, {2, false, 12}, {2, true, 12},
               {3, false, 23}, {3, true, 13}, {4, false, 14}, {5, false, 15}, {6, false, 16}, {8, false, 18},
               {9, false, 19}, {0, true, 11}, {11, true, 11}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    EXPECT_EQ(insurerResponseCode(c.request, c.rejected), c.response);
  }
}

TEST(InsurerResponder, AnswersRealRequestsWithAResponseOfTheirVersion) {
  for (const char* name : {"v4_01_axxbill-red_1.txt", "v4_01_axxbill-red_2.txt", "v4_02_axxbill-red_1.txt",
                           "v2_01_axxbill-red_1.txt", "v2_02_axxbill-red_1.txt"}) {
    SCOPED_TRACE(name);
    const std::string request = sample(name);
    ASSERT_GE(request.size(), 22u) << "sample missing";
    const InsurerAnswer answer = answerCdanetRequest(request, "SIM00000000042");
    ASSERT_TRUE(answer.isCdanet) << answer.problem;
    EXPECT_EQ(answer.version, request[19] - '0');
    EXPECT_EQ(answer.requestCode, std::stoi(request.substr(20, 2)));
    EXPECT_EQ(answer.responseCode, insurerResponseCode(answer.requestCode, !answer.requestErrors.empty()));
    // Same prefix, office sequence number and version; the response's code.
    ASSERT_GE(answer.text.size(), 22u);
    EXPECT_EQ(answer.text.substr(0, 20), request.substr(0, 20));
    EXPECT_EQ(std::stoi(answer.text.substr(20, 2)), answer.responseCode);
    // The errors reported back are the request's own.
    EXPECT_EQ(answer.reportedErrors, answer.requestErrors);
  }
}

TEST(InsurerResponder, RejectsARequestWithErrorsCarryingThem) {
  // A version 4 claim whose office sequence number is not a number.
  std::string request = sample("v4_01_axxbill-red_1.txt");
  ASSERT_GE(request.size(), 22u);
  request.replace(12, 6, "12AB56");
  const InsurerAnswer answer = answerCdanetRequest(request, "SIMREF");
  ASSERT_TRUE(answer.isCdanet);
  ASSERT_FALSE(answer.requestErrors.empty());
  EXPECT_EQ(answer.responseCode, 11);
  EXPECT_EQ(answer.reportedErrors, answer.requestErrors);

  // Read back as a response, the message reports the same errors.
  CCDAnet4Msg response;
  response.setDirection(1);
  response.parse(answer.text);
  EXPECT_EQ(response.getTransactionCode(), 11);
  EXPECT_EQ(response.getFieldValue("G05"), "R");
  EXPECT_EQ(std::stoi(response.getFieldValue("A07")), static_cast<int>(answer.text.size()));
  for (std::size_t i = 0; i < answer.requestErrors.size(); ++i) {
    EXPECT_EQ(std::stoi(response.getFieldValue("G08", static_cast<int>(i))), answer.requestErrors[i]);
  }
}

TEST(InsurerResponder, AcceptedClaimGetsTheInsurersReference) {
  // A real claim whose only fault is its old date of service, dated today.
  std::string request = sample("v4_01_axxbill-red_1.txt");
  const std::size_t at = request.find("20180202");
  ASSERT_NE(at, std::string::npos);
  char today[9];
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::strftime(today, sizeof today, "%Y%m%d", &local);
  request.replace(at, 8, today);

  const InsurerAnswer answer = answerCdanetRequest(request, "SIM00000000007");
  ASSERT_TRUE(answer.isCdanet);
  ASSERT_TRUE(answer.requestErrors.empty()) << answer.requestErrors.front();
  EXPECT_EQ(answer.responseCode, 21);
  EXPECT_TRUE(answer.reportedErrors.empty());
  CCDAnet4Msg response;
  response.setDirection(1);
  response.parse(answer.text);
  EXPECT_EQ(response.getTransactionCode(), 21);
  EXPECT_EQ(response.getFieldValue("A02"), request.substr(12, 6));
  EXPECT_EQ(response.getFieldValue("G01"), "SIM00000000007");
}

TEST(InsurerResponder, NotCdanet) {
  for (const char* text : {"", "HELLO", "HD*         123456XX01000", "HD*         1234560501"}) {
    SCOPED_TRACE(text);
    const InsurerAnswer answer = answerCdanetRequest(text, "R");
    EXPECT_FALSE(answer.isCdanet);
    EXPECT_FALSE(answer.problem.empty());
    EXPECT_TRUE(answer.text.empty());
  }
}

}  // namespace
