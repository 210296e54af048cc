// Times of a revocation list: the UTCTime and GeneralizedTime texts and the Next CRL Publish
// extension's bytes.
#include <gtest/gtest.h>

#include <string>

#include "certs/crl_time.h"

namespace {

TEST(CrlTime, Forms) {
  const struct {
    std::string text;
    long long seconds;
  } cases[] = {
      {"700101000000Z", 0},               // 70 is 1970
      {"690101000000Z", 3124224000LL},    // 69 is 2069
      {"991231235959Z", 946684799LL},
      {"20380119031408Z", 2147483648LL},  // GeneralizedTime
      {"2038011903140Z", 0},              // 14 characters: no form
      {"7001010000Z", 0},
      {"7a0101000000Z", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(certs::crlTimeFromText(c.text), c.seconds) << c.text;
  EXPECT_EQ(certs::crlTimeFromExtension(std::string("\x17\x0d") + "991231235959Z"), 946684799LL);
  EXPECT_EQ(certs::crlTimeFromExtension("991231235959Z"), 0);
}

}  // namespace
