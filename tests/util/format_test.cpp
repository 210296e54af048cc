#include "util/format.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

namespace {

TEST(FormatValue, Integers) {
  EXPECT_EQ("-5", util::formatValue("%ld", -5));
  EXPECT_EQ("-5", util::formatValue("%d", -5L));
  EXPECT_EQ("4294967295", util::formatValue("%lu", 4294967295UL));
  EXPECT_EQ("007", util::formatValue("%03d", 7));
  EXPECT_EQ("  12:", util::formatValue("%4d:", 12));
  EXPECT_EQ("Invalid version 7", util::formatValue("Invalid version %d", 7));
  EXPECT_EQ("ff", util::formatValue("%x", 255u));
  EXPECT_EQ("0X1F", util::formatValue("%#X", 31));
  EXPECT_EQ("A", util::formatValue("%c", 'A'));
  EXPECT_EQ("100%", util::formatValue("%d%%", 100));
  EXPECT_EQ(std::to_string(LLONG_MIN), util::formatValue("%lld", LLONG_MIN));
  EXPECT_EQ("18446744073709551615", util::formatValue("%llu", UINT64_MAX));
  // The value is narrowed to the type the conversion names, as a C caller passing that type gets.
  EXPECT_EQ("-1", util::formatValue("%d", 0xFFFFFFFFu));
  EXPECT_EQ("ff", util::formatValue("%hhx", -1));
  EXPECT_EQ("4294967295", util::formatValue("%u", -1));
}

TEST(FormatValue, RealsTextsAndPairs) {
  EXPECT_EQ("3.14", util::formatValue("%.2f", 3.14159));
  EXPECT_EQ("1.5e+00", util::formatValue("%.1e", 1.5f));
  EXPECT_EQ("2.50", util::formatValue("%.2Lf", 2.5L));
  EXPECT_EQ("[abc]", util::formatValue("[%s]", "abc"));
  EXPECT_EQ("[  abc]", util::formatValue("[%5s]", std::string("abc")));
  EXPECT_EQ("[]", util::formatValue("[%s]", static_cast<const char*>(nullptr)));
  EXPECT_EQ("2024-07", util::formatValue("%04d-%02d", 2024, 7u));
  const std::string longText(300, 'x');
  EXPECT_EQ("<" + longText + ">", util::formatValue("<%s>", longText));
}

TEST(FormatValue, RefusesFormatsThatDoNotFitTheValues) {
  const char* const intFormats[] = {
      "%s", "%f", "%n", "%p", "%*d", "%.*d", "%1$d", "%d %d", "plain %%", "%", "%ld%", "%lc", "%Ld", "%m",
  };
  for (const char* format : intFormats) {
    EXPECT_EQ("", util::formatValue(format, 42)) << format;
  }
  EXPECT_EQ("", util::formatValue("%d", 1.5));
  EXPECT_EQ("", util::formatValue("%d", "text"));
  EXPECT_EQ("", util::formatValue("%ls", "text"));
  EXPECT_EQ("", util::formatValue("%d", 1, 2));
  EXPECT_EQ("", util::formatValue("%d %s", 1, 2));
  EXPECT_EQ("", util::formatValue(nullptr, 1));
}

}  // namespace
