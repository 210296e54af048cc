// Result codes, SOAP and HTTP texts, and the mapping to the codes KORVID receives.
#include "base/result_codes.h"

#include <gtest/gtest.h>

#include <string>

#include "base/error_text.h"

namespace {

// Each table has one end row of code 0 at index kResultCodeRows or kSoapHttpRows, just past the
// counted rows.
TEST(SoapErrorTables, RowsAreAscendingUniqueAndEnded) {
  // Result codes: 0 first, then ascending in 1001-1054.
  EXPECT_EQ(kResultCodeTable[0].code, 0u);
  EXPECT_STREQ(kResultCodeTable[0].text, "Success");
  // Requiring each code to exceed the previous one also rules out any code appearing twice.
  for (std::size_t i = 1; i < kResultCodeRows; ++i) {
    SCOPED_TRACE(kResultCodeTable[i].code);
    EXPECT_GT(kResultCodeTable[i].code, kResultCodeTable[i - 1].code);
    EXPECT_GE(kResultCodeTable[i].code, 1001u);
    EXPECT_LE(kResultCodeTable[i].code, 1054u);
    EXPECT_STRNE(kResultCodeTable[i].text, "");
  }
  EXPECT_EQ(kResultCodeTable[kResultCodeRows].code, 0u);
  EXPECT_STREQ(kResultCodeTable[kResultCodeRows].text, "");

  // Only rows from 200 up count as HTTP statuses. The rows below 200 hold SOAP statuses such as 28
  // or 97.
  std::size_t httpRows = 0;
  for (std::size_t i = 0; i < kSoapHttpRows; ++i) {
    SCOPED_TRACE(kSoapHttpTable[i].code);
    if (i > 0) {
      EXPECT_GT(kSoapHttpTable[i].code, kSoapHttpTable[i - 1].code);
    }
    EXPECT_STRNE(kSoapHttpTable[i].text, "");
    if (kSoapHttpTable[i].code >= 200) ++httpRows;
  }
  // Any change to the HTTP rows must update this count.
  EXPECT_EQ(httpRows, 38u);  // every RFC 2616 status from 200 to 505
  EXPECT_EQ(kSoapHttpTable[kSoapHttpRows].code, 0u);
}

// With the base at 7000, as 7028 giving SOAP status 28 shows, x = 10 is code 7010. Each listed
// code has no row and falls back to "Unknown SOAP error" under the prefix.
TEST(SoapErrorTables, NoRowsForTheUnassignedSoapCodes) {
  for (unsigned long x : {10ul, 17ul, 18ul, 19ul, 21ul, 22ul, 24ul, 37ul, 38ul, 46ul, 60ul, 96ul, 208ul, 306ul, 418ul,
                          506ul}) {
    SCOPED_TRACE(x);
    EXPECT_EQ(getSoapErrorText(kSoapErrorBase + x, "", true),
              "Error (" + std::to_string(kSoapErrorBase + x) + "): Unknown SOAP error");
  }
}

// One expectation: a code, whether the "Error (code): " prefix is requested, and the full expected
// text.
struct TextCase {
  unsigned long code;
  bool prefix;
  const char* expected;
};

TEST(GetSoapErrorText, Examples) {
  // 0 gives an empty text either way. SOAP rows read "SOAP: " plus their text, and HTTP rows read
  // "HTTP: " plus number and reason, so 7404 is status 404. An unknown result code gives an empty
  // text, while an unknown SOAP code gives the fallback.
  const TextCase cases[] = {
      {0, true, ""},
      {0, false, ""},
      {7028, true, "Error (7028): SOAP: A connection error occurred"},
      {7028, false, "SOAP: A connection error occurred"},
      {7404, true, "Error (7404): HTTP: 404 Not Found"},
      {7010, true, "Error (7010): Unknown SOAP error"},
      {7010, false, "Unknown SOAP error"},
      {7000, true, "Error (7000): Unknown SOAP error"},
      {1001, true, "Error (1001): General error"},
      {1054, false, "COM read error"},
      {1004, true, ""},  // in the result range, no row: empty, without prefix
      {1000, true, ""},
      {7200, true, "Error (7200): HTTP: 200 OK"},
      {7097, true, "Error (7097): SOAP: Response larger than the message size limit"},
      {7098, true, "Error (7098): SOAP: Read timeout"},
      {7099, false, "SOAP: Server disconnect"},
      {7039, true, "Error (7039): SOAP: SOAP version mismatch or no SOAP message"},
      {7408, false, "HTTP: 408 Request Timeout"},
      {7414, false, "HTTP: 414 Request URI Too Large"},
      {7504, false, "HTTP: 504 Gateway Timeout"},
      {7416, false, "HTTP: 416 Requested range not satisfiable"},
      {7505, false, "HTTP: 505 HTTP Version not supported"},
      {7599, true, "Error (7599): Unknown SOAP error"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(getSoapErrorText(c.code, "", c.prefix), c.expected);
  }
}

// These codes lie outside the result and SOAP ranges exercised above. They must give exactly what
// getErrorText gives, for both the argument and the prefix flag.
TEST(GetSoapErrorText, OtherCodesGoToTheFrameTexts) {
  for (unsigned long code : {2ul, 13ul, 999ul, 1055ul, 6001ul, 6012ul, 6999ul, 7600ul, 19001ul}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(getSoapErrorText(code, "arg", true), getErrorText(code, "arg", true));
    EXPECT_EQ(getSoapErrorText(code, "arg", false), getErrorText(code, "arg", false));
  }
}

// Rows without a placeholder drop the argument, for result and SOAP codes alike.
TEST(GetSoapErrorText, ArgumentDoesNotShowWithoutPlaceholder) {
  EXPECT_EQ(getSoapErrorText(7028, "ignored", true), "Error (7028): SOAP: A connection error occurred");
  EXPECT_EQ(getSoapErrorText(1034, "ignored", false), "Request invalid");
}

// Many internal codes fold into a few result codes. 0 and 7000 become success, system errors 2, 9,
// 13, 21 and 24 become 1033, and 6012 becomes 1034. Any code not singled out becomes 1001,
// including a result code such as 1026 given as input.
TEST(GetResultCode, Mapping) {
  const struct {
    unsigned long internal;
    int result;
  } cases[] = {
      {0, 0},       {7000, 0},    {2, 1033},    {9, 1033},    {13, 1033},   {21, 1033},  {24, 1033},
      {6012, 1034}, {7014, 1043}, {7039, 1043}, {7028, 1026}, {7030, 1045}, {7099, 1045}, {7097, 1045}, {7098, 1042},
      // everything else is a general error
      {1, 1001},    {3, 1001},    {6011, 1001}, {7001, 1001}, {7002, 1001}, {7012, 1001}, {7404, 1001},
      {7500, 1001}, {7403, 1001}, {7200, 1001}, {6999, 1001}, {1026, 1001}, {19001, 1001}, {7029, 1001},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.internal);
    EXPECT_EQ(getResultCode(c.internal), c.result);
  }
}

// Each listed result constant must have a text, so none of these codes reaches a caller with an
// empty description.
TEST(GetResultCode, ProducedCodesAllHaveTexts) {
  for (int code : {kResultGeneralError, kResultEncryptKeyError, kResultNoAnswer, kResultErrorReadingInput,
                   kResultRequestInvalid, kResultServerTimeout, kResultInvalidCharacters, kResultServerDisconnect}) {
    SCOPED_TRACE(code);
    EXPECT_FALSE(getSoapErrorText(static_cast<unsigned long>(code), "", false).empty());
  }
}

// Success spans 200–299 and error spans 300–599. Anything outside 200–599, including 0 and -1, is
// neither.
TEST(HttpStatusClasses, Boundaries) {
  const struct {
    int status;
    bool success;
    bool error;
  } cases[] = {
      {0, false, false},   {199, false, false}, {kHttpOk, true, false},     {kHttpAccepted, true, false},
      {299, true, false},  {300, false, true},  {kHttpUnauthorized, false, true}, {kHttpForbidden, false, true},
      {500, false, true},  {599, false, true},  {600, false, false},        {-1, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    EXPECT_EQ(isHttpSuccess(c.status), c.success);
    EXPECT_EQ(isHttpError(c.status), c.error);
  }
}

TEST(SoapStatuses, NamedOnesHaveTexts) {
  const int named[] = {kSoapNoData,           kSoapTcpError,    kSoapSslError,         kSoapVersionMismatch,
                       kSoapResponseTooLarge, kSoapReadTimeout, kSoapServerDisconnect, kHttpOk,
                       kHttpAccepted,         kHttpUnauthorized, kHttpForbidden,       kHttpVersionNotSupported};
  // HTTP constants are offset by kSoapErrorBase like the SOAP ones, so kHttpOk gives 7200. Each
  // named status must have a row rather than the unknown fallback.
  for (int status : named) {
    SCOPED_TRACE(status);
    EXPECT_NE(getSoapErrorText(kSoapErrorBase + static_cast<unsigned long>(status), "", false), "Unknown SOAP error");
  }
}

}  // namespace
