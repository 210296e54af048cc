// Dictionaries and code lists: counts, order, terminators, and the entries
// whose width or format differs between versions.
#include "cdanet/field_dictionary.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "cdanet/cdanet_text.h"

namespace {

// The scan stops at the terminator entry, whose id is empty, and returns nullptr when the id is
// not present.
const CDAnetFieldDef* lookup(int version, const char* id) {
  for (const CDAnetFieldDef* d = cdanetDictionary(version); d->id[0] != '\0'; ++d) {
    if (std::strcmp(d->id, id) == 0) return d;
  }
  return nullptr;
}

TEST(FieldDictionary, CountsOrderAndTerminator) {
  // These are the only format strings allowed in any dictionary.
  const std::set<std::string> formats = {"N", "D", "A", "AN", "AE", "AEN", "%AAN"};
  for (int version : {2, 3, 4}) {
    SCOPED_TRACE("version " + std::to_string(version));
    const CDAnetFieldDef* dict = cdanetDictionary(version);
    ASSERT_NE(dict, nullptr);
    std::size_t n = 0;
    // Each id must be a letter followed by two digits, and ids must rise strictly. This also rules
    // out duplicates.
    for (; dict[n].id[0] != '\0'; ++n) {
      const CDAnetFieldDef& d = dict[n];
      ASSERT_EQ(std::strlen(d.id), 3u) << d.id;
      EXPECT_TRUE(d.id[0] >= 'A' && d.id[0] <= 'Z' && d.id[1] >= '0' && d.id[1] <= '9' && d.id[2] >= '0' &&
                  d.id[2] <= '9')
          << d.id;
      EXPECT_EQ(formats.count(d.format), 1u) << d.id << " " << d.format;
      EXPECT_GE(d.length, 0) << d.id;
      EXPECT_GT(std::strlen(d.name), 0u) << d.id;
      if (n > 0) {
        EXPECT_LT(std::string(dict[n - 1].id), std::string(d.id)) << "order at " << d.id;
      }
    }
    // The terminator must also have an empty name, an empty format and a length of 0.
    EXPECT_EQ(n, cdanetDictionarySize(version));
    EXPECT_STREQ(dict[n].name, "");
    EXPECT_STREQ(dict[n].format, "");
    EXPECT_EQ(dict[n].length, 0);
  }
  EXPECT_EQ(cdanetDictionarySize(2), 84u);
  EXPECT_EQ(cdanetDictionarySize(3), 70u);
  EXPECT_EQ(cdanetDictionarySize(4), 181u);
  // Versions 1 and 5 have no dictionary, and version 0 has a size of 0.
  EXPECT_EQ(cdanetDictionary(1), nullptr);
  EXPECT_EQ(cdanetDictionary(5), nullptr);
  EXPECT_EQ(cdanetDictionarySize(0), 0u);
}

TEST(FieldDictionary, EntriesThatDifferBetweenVersions) {
  struct Case {
    int version;
    const char* id;
    // A length of 0 also appears on present fields such as v4 G40.
    const char* format;  // null: the version has no such field
    int length;
  } cases[] = {
      {2, "A07", "N", 4},   {3, "A07", "N", 4},    {4, "A07", "N", 5},    {2, "C01", "AN", 8},
      {3, "C01", "AN", 8},  {4, "C01", "AN", 12},  {2, "C02", "AN", 11},  {3, "C02", "AN", 12},
      {2, "D09", "AN", 6},  {4, "D09", "AN", 9},   {2, "F08", "N", 5},    {3, "F08", "AN", 5},
      {2, "A11", "N", 1},   {4, "A11", "A", 1},    {2, "A08", "AN", 1},   {3, "A08", "A", 1},
      {4, "A06", "%AAN", 3}, {2, "A06", "%AAN", 3}, {4, "G40", "AEN", 0}, {4, "P22", "A", 22},
      {4, "R01", "AEN", 6}, {3, "F17", "N", 2},    {4, "G62", "N", 1},    {2, "G30", "AN", 10},
      {4, "F14", nullptr, 0}, {3, "A09", nullptr, 0}, {2, "F16", nullptr, 0}, {3, "G09", nullptr, 0},
  };
  for (const Case& c : cases) {
    const CDAnetFieldDef* d = lookup(c.version, c.id);
    // When a field is expected to be absent, the test checks only that lookup returns nullptr and
    // then moves to the next case.
    if (c.format == nullptr) {
      EXPECT_EQ(d, nullptr) << "v" << c.version << " " << c.id;
      continue;
    }
    ASSERT_NE(d, nullptr) << "v" << c.version << " " << c.id;
    EXPECT_STREQ(d->format, c.format) << "v" << c.version << " " << c.id;
    EXPECT_EQ(d->length, c.length) << "v" << c.version << " " << c.id;
  }
}

TEST(FieldDictionary, CodeLists) {
  EXPECT_EQ(cdanetCodeListSize(cdanet4::SexCodes), 2u);
  EXPECT_EQ(cdanetCodeListSize(cdanet2::LanguageCodes), 3u);
  EXPECT_EQ(cdanetCodeListSize(cdanet3::PlacementAnswers), 4u);
  EXPECT_EQ(cdanetCodeListSize(cdanet4::YesNoOther), 3u);
  EXPECT_EQ(cdanetCodeListSize(cdanet2::ToothSurfaceLetters), 7u);
  EXPECT_EQ(cdanetCodeListSize(cdanet3::ProcedureTypeLetters), 8u);
  // The first letter in the v4 procedure-type list is a single space.
  EXPECT_STREQ(cdanet4::ProcedureTypeLetters[0], " ");
  EXPECT_EQ(cdanetCodeListSize(cdanet4::AttachmentSources), 2u);
  EXPECT_EQ(cdanetCodeListSize(cdanet4::AttachmentTypes), 4u);
  EXPECT_STREQ(cdanet4::AttachmentTypes[3], "DOC");
  EXPECT_EQ(cdanetCodeListSize(nullptr), 0u);

  // 16 Canadian codes, then 51 United States codes (50 states and DC), all distinct.
  CDAnetCodeList provinces = cdanet2::ProvinceStateCodes;
  // 67 is 16 Canadian codes plus 51 US codes.
  ASSERT_EQ(cdanetCodeListSize(provinces), 67u);
  EXPECT_STREQ(provinces[0], "AB");
  EXPECT_STREQ(provinces[15], "YT");
  EXPECT_STREQ(provinces[16], "AL");
  EXPECT_STREQ(provinces[66], "WY");
  std::set<std::string> distinct;
  // The walk stops at the nullptr terminator, and a set of 67 shows there are no repeats.
  for (CDAnetCodeList p = provinces; *p != nullptr; ++p) distinct.insert(*p);
  EXPECT_EQ(distinct.size(), 67u);
  EXPECT_EQ(distinct.count("DC"), 1u);
  // Every version sees the same contents.
  EXPECT_EQ(cdanet3::ProvinceStateCodes, cdanet4::ProvinceStateCodes);
}

// Leading spaces are skipped, a sign is optional, and reading stops at the first non-digit. A call
// fails when there are no digits or the value falls outside int. Leading zeros alone never trigger
// overflow, so twenty-six zeros followed by 1 still gives 1.
TEST(CDAnetText, IntegerParsingNeverOverflows) {
  struct Case {
    const char* text;
    bool ok;
    int value;
  } cases[] = {
      {"0", true, 0},           {"00444", true, 444},    {"  12ab", true, 12},    {"-5", true, -5},
      {"+7", true, 7},          {"", false, 0},          {"  ", false, 0},        {"ab", false, 0},
      {"-", false, 0},          {"2147483647", true, 2147483647}, {"2147483648", false, 0},
      {"-2147483648", true, -2147483647 - 1}, {"-2147483649", false, 0}, {"99999999999999999999999", false, 0},
      {"000000000000000000000000001", true, 1},
  };
  for (const Case& c : cases) {
    // v starts at -99 because it is checked only when parsing succeeds.
    int v = -99;
    EXPECT_EQ(cdanet_text::parseLeadingInt(c.text, &v), c.ok) << "'" << c.text << "'";
    if (c.ok) {
      EXPECT_EQ(v, c.value) << "'" << c.text << "'";
    }
  }
  unsigned long u = 0;
  // The upper limit is 4294967295 whatever the width of unsigned long, and a minus sign is
  // refused.
  EXPECT_TRUE(cdanet_text::parseLeadingUnsigned("4294967295", &u));
  EXPECT_EQ(u, 4294967295ul);
  EXPECT_FALSE(cdanet_text::parseLeadingUnsigned("4294967296", &u));
  EXPECT_FALSE(cdanet_text::parseLeadingUnsigned("-1", &u));
}

}  // namespace
