// Windows-1252 <-> UTF-8 at the SOAP boundary.
#include "util/cp1252.h"

#include <gtest/gtest.h>

#include <string>

using util::cp1252ToUtf8;
using util::utf8ToCp1252;

namespace {

TEST(TextEncoding, AccentedLettersAndTypographicMarks) {
  const struct {
    const char* cp1252;
    const char* utf8;
  } cases[] = {
      {"ABC 123", "ABC 123"},
      {"\xE9", "\xC3\xA9"},                        // é
      {"\xC9\xC8\xC0\xC7\xD4", "\xC3\x89\xC3\x88\xC3\x80\xC3\x87\xC3\x94"},  // ÉÈÀÇÔ
      {"l\x92" "eau", "l\xE2\x80\x99" "eau"},     // typographic apostrophe U+2019
      {"\x80", "\xE2\x82\xAC"},                    // euro sign
      {"\x96\x97", "\xE2\x80\x93\xE2\x80\x94"},    // en and em dash
      {"\xA0\xFF", "\xC2\xA0\xC3\xBF"},
      {"\x81\x8D\x8F\x90\x9D", "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D"},  // undefined bytes
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cp1252);
    EXPECT_EQ(cp1252ToUtf8(c.cp1252), c.utf8);
    EXPECT_EQ(utf8ToCp1252(c.utf8), c.cp1252);
  }
}

TEST(TextEncoding, EveryByteSurvivesTheRoundTrip) {
  std::string all;
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(utf8ToCp1252(cp1252ToUtf8(all)), all);
}

TEST(TextEncoding, UnrepresentableAndMalformedInputBecomesQuestionMarks) {
  const struct {
    std::string utf8;
    std::string cp1252;
  } cases[] = {
      {"\xE4\xB8\xAD", "?"},              // a CJK character
      {"\xF0\x9F\x98\x80!", "?!"},        // outside the BMP
      {"\x80" "A", "?A"},                 // continuation byte without a lead
      {"\xC3", "?"},                      // truncated at the end
      {"\xE2\x80" "A", "??A"},            // truncated inside, next byte read again
      {"\xC0\xAF", "??"},                 // invalid lead bytes
      {"\xE0\x80\xAF", "?"},              // overlong
      {"\xED\xA0\x80", "?"},              // surrogate
      {"\xF5\x80\x80\x80", "????"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(utf8ToCp1252(c.utf8), c.cp1252);
  }
}

}  // namespace
