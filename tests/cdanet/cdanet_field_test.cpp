// Field values: setValue status, normalisation, padding and truncation;
// character classes of every format code, the pattern and the leading-space
// rule; the validator hook.
#include "cdanet/cdanet_field.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const CDAnetFieldDef kNum6 = {"A02", "number", "N", 6};
const CDAnetFieldDef kAmount6 = {"F12", "amount", "D", 6};
const CDAnetFieldDef kAlpha5 = {"F11", "letters", "A", 5};
const CDAnetFieldDef kName25 = {"C06", "name", "AE", 25};
const CDAnetFieldDef kText9 = {"B01", "text", "AN", 9};
const CDAnetFieldDef kEmbedded = {"G40", "embedded", "AEN", 0};
const CDAnetFieldDef kSoftware = {"A06", "software", "%AAN", 3};

TEST(CDAnetField, SetValueStatusAndStoredValue) {
  struct Case {
    const CDAnetFieldDef* def;
    std::string value;
    std::string defaultValue;
    int lengthOverride;
    int status;
    std::string stored;
  } cases[] = {
      // Numbers: leading zeros go, then zeros pad on the left.
      {&kNum6, "12", "", -1, kFieldStored, "000012"},
      {&kNum6, "0000000123", "", -1, kFieldStored, "000123"},
      {&kNum6, "1234567", "", -1, kFieldTruncated, "123456"},
      {&kNum6, "000000", "1", -1, kFieldDefaulted, "000001"},
      {&kNum6, "000000", "", -1, kFieldEmpty, "000000"},
      {&kNum6, "", "", -1, kFieldEmpty, "000000"},
      // A default is taken as given, then fitted like any value.
      {&kNum6, "", "0001234567", -1, kFieldDefaulted, "123456"},
      // Blank numbers are not empty: they fail the digit check and keep their spaces.
      {&kNum6, "      ", "", -1, kFieldInvalid, "      "},
      {&kNum6, "  ", "", -1, kFieldInvalid, "0000  "},
      {&kNum6, "12a", "", -1, kFieldInvalid, "00012a"},
      // The first condition detected wins: invalid before truncated.
      {&kNum6, "12345x7", "", -1, kFieldInvalid, "12345x"},
      {&kNum6, "12", "", 3, kFieldStored, "012"},
      {&kNum6, "1234", "", 9, kFieldStored, "000001234"},
      {&kAmount6, "0150", "", -1, kFieldStored, "000150"},
      // Text: trailing white space goes, then spaces pad on the right.
      {&kAlpha5, "MO   ", "", -1, kFieldStored, "MO   "},
      {&kAlpha5, "MO\t\r\n", "", -1, kFieldStored, "MO   "},
      {&kAlpha5, "  MO", "", -1, kFieldInvalid, "  MO "},
      {&kAlpha5, "ABCDEFG", "", -1, kFieldTruncated, "ABCDE"},
      {&kAlpha5, "1234567", "", -1, kFieldInvalid, "12345"},
      {&kAlpha5, "", "", -1, kFieldEmpty, "     "},
      {&kAlpha5, "   ", "", -1, kFieldEmpty, "     "},
      {&kAlpha5, "", "X", -1, kFieldDefaulted, "X    "},
      {&kAlpha5, "MO", "", 8, kFieldStored, "MO      "},
      // Width 0 stores nothing and reports success whatever the value.
      {&kEmbedded, "anything", "", -1, kFieldStored, ""},
      {&kEmbedded, "\x7f", "", -1, kFieldStored, ""},
      {&kText9, "ABC", "", 0, kFieldStored, ""},
  };
  for (const Case& c : cases) {
    CCDAnetFld field(c.def, nullptr);
    const int status = field.setValue(c.value, c.defaultValue, c.lengthOverride);
    const std::string where = std::string(c.def->format) + " '" + c.value + "' default '" + c.defaultValue +
                              "' override " + std::to_string(c.lengthOverride);
    EXPECT_EQ(status, c.status) << where;
    EXPECT_EQ(field.value(), c.stored) << where;
    const int width = c.lengthOverride < 0 ? c.def->length : c.lengthOverride;
    EXPECT_EQ(field.length(), width) << where;
    EXPECT_EQ(field.value().size(), static_cast<std::size_t>(width)) << where;
  }
}

TEST(CDAnetField, CharacterClassOfEveryFormat) {
  struct Case {
    const char* format;
    std::string text;
    bool valid;
  } cases[] = {
      {"N", "0123456789", true},
      {"N", "12 ", false},
      {"N", "-1", false},
      {"D", "12", true},
      {"D", "1.5", false},
      {"A", "Jean-Luc, O'Neil.", true},
      {"A", "(x)", false},
      {"A", "R2", false},
      {"A", "\xE9", false},
      {"AN", "#123 ~", true},
      {"AN", "\x80", false},
      {"AN", "\x7f", false},
      {"AN", "a\tb", false},
      {"AE", "O'Brien-Smith (Jr.) #2/", false},  // digits are not names
      {"AE", "O'Brien-Smith (Jr.) #/", true},
      {"AE", "M\xFCller \xC9lise", true},
      {"AE", "Ann\tB", false},
      {"AE", "A;B", false},
      {"AEN", "\x80\xFF 1~;", true},
      {"AEN", "a\x7f", false},
      {"AEN", "a\x1f", false},
      // Format codes compare case-insensitively.
      {"an", "\x80", false},
      {"aen", "\x92", true},
      {"n", "1a", false},
      // The one pattern: two letters and a digit; positions past it are free.
      {"%AAN", "AB1", true},
      {"%AAN", "ab9", true},
      {"%AAN", "A11", false},
      {"%AAN", "1B1", false},
      {"%AAN", "ABC", false},
      {"%AAN", "AB", true},
      {"%AAN", "AB1\x01\x7f", true},
      {"%aan", "ab1", true},
      {"%XN", "?5", true},
      {"%XN", "?x", false},
      {"%E", "\x7f", false},
      {"%D", "x", false},
      // Unknown codes check nothing.
      {"X", "\x01\x7f\xff", true},
      {"", "\x01", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cdanetFormatAccepts(c.format, c.text), c.valid) << c.format << " '" << c.text << "'";
    const CDAnetFieldDef def = {"Z99", "test", c.format, 30};
    CCDAnetFld field(&def, nullptr);
    EXPECT_EQ(field.checkCharacters(c.text), c.valid ? 0 : -1) << c.format << " '" << c.text << "'";
  }
}

TEST(CDAnetField, LeadingSpaceIsAlwaysInvalid) {
  for (const CDAnetFieldDef* def : {&kText9, &kAlpha5, &kName25, &kSoftware}) {
    CCDAnetFld field(def, nullptr);
    EXPECT_EQ(field.checkCharacters(" A"), -1) << def->format;
    EXPECT_EQ(field.checkCharacters("A "), 0) << def->format;
    EXPECT_EQ(field.checkCharacters(""), 0) << def->format;
  }
}

const CDAnetFieldDef* seenDefinition = nullptr;

// Rejects "BAD", accepts anything starting with "OK" without the class
// check, and leaves the rest to the standard check.
int testValidator(const CDAnetFieldDef* definition, const std::string& text) {
  seenDefinition = definition;
  if (text == "BAD") return -1;
  if (text.compare(0, 2, "OK") == 0 || text.compare(0, 3, " OK") == 0) return 1;
  return 0;
}

TEST(CDAnetField, ValidatorHookDecidesBeforeTheClass) {
  CCDAnetFld field(&kNum6, testValidator);
  EXPECT_EQ(field.checkCharacters("BAD"), -1);
  EXPECT_EQ(seenDefinition, &kNum6);
  EXPECT_EQ(field.checkCharacters("OK\x01"), 0);   // valid without the digit check
  EXPECT_EQ(field.checkCharacters(" OK"), -1);     // the leading-space rule still applies
  EXPECT_EQ(field.checkCharacters("123"), 0);      // 0: the digit check applies
  EXPECT_EQ(field.checkCharacters("12x"), -1);

  CCDAnetFld text(&kText9, testValidator);
  EXPECT_EQ(text.setValue("BAD"), kFieldInvalid);  // AN would accept it, the hook does not
  EXPECT_EQ(text.value(), "BAD      ");
}

TEST(CDAnetField, AccessorsAndReuse) {
  CCDAnetFld field(&kSoftware, nullptr);
  EXPECT_EQ(field.definition(), &kSoftware);
  EXPECT_STREQ(field.id(), "A06");
  EXPECT_EQ(field.value(), "");
  EXPECT_EQ(field.setValue("AB1"), kFieldStored);
  EXPECT_EQ(field.setValue("A"), kFieldStored);
  EXPECT_EQ(field.value(), "A  ");
  EXPECT_EQ(field.length(), 3);
}

}  // namespace
