#include "util/text.h"

#include <gtest/gtest.h>

namespace {

TEST(Trim, Cases) {
  struct Case {
    const char* text;
    char ch;
    const char* both;
    const char* left;
    const char* right;
  };
  const Case cases[] = {
      {" a ", 0, "a", "a ", " a"},
      {"\t\r\n\v\f a b \f\v\n\r\t", 0, "a b", "a b \f\v\n\r\t", "\t\r\n\v\f a b"},
      {"00120", '0', "12", "120", "0012"},
      {"  ", 0, "", "", ""},
      {"", 0, "", "", ""},
      {"", 'x', "", "", ""},
      {"xxx", 'x', "", "", ""},
      {" x ", 'x', " x ", " x ", " x "},  // only the given character is removed
      {"\xA0" "a\xA0", 0, "\xA0" "a\xA0", "\xA0" "a\xA0", "\xA0" "a\xA0"},  // no-break space is text
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.both, util::trim(c.text, c.ch)) << "'" << c.text << "' ch " << int(c.ch);
    EXPECT_EQ(c.left, util::trimLeft(c.text, c.ch)) << "'" << c.text << "' ch " << int(c.ch);
    EXPECT_EQ(c.right, util::trimRight(c.text, c.ch)) << "'" << c.text << "' ch " << int(c.ch);
  }
}

TEST(CaseConversion, AsciiOnlyOtherBytesUnchanged) {
  EXPECT_EQ("ABC-XYZ 09", util::toUpper("aBc-xYz 09"));
  EXPECT_EQ("abc-xyz 09", util::toLower("aBc-xYz 09"));
  // Windows-1252 letters (e acute, E acute) and a zero byte pass through.
  const std::string accented("\xE9\xC9\0z", 4);
  EXPECT_EQ(std::string("\xE9\xC9\0Z", 4), util::toUpper(accented));
  EXPECT_EQ(std::string("\xE9\xC9\0z", 4), util::toLower(accented));
}

}  // namespace
