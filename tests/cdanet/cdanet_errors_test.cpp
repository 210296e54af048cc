// The error table and the recording rules: entry selection by field and
// keyword, duplicates, the ten-record cap, priority errors, reading back.
#include "cdanet/cdanet_errors.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "cdanet/field_dictionary.h"

namespace {

// Reads each record back as a (code, line) pair in list order; passing null for the text and
// identifier outputs makes errorAt return only the code and line, and the -1 start would show up
// in a failed comparison if errorAt never wrote the line.
std::vector<std::pair<int, int>> records(const CCDAnetErrorList& list) {
  std::vector<std::pair<int, int>> out;
  for (int i = 0; i < list.errorCount(); ++i) {
    int line = -1;
    const int code = list.errorAt(i, &line, nullptr, nullptr, 'E');
    out.emplace_back(code, line);
  }
  return out;
}

using Records = std::vector<std::pair<int, int>>;

// The table must hold codes 1 to 153 followed by 997, 998 and 999, which is 156 entries, and end
// with a terminator entry of code 0 whose English text is empty; lookups of 0, 154 and -1 must
// find nothing.
TEST(CDAnetErrorTable, CodesAndTerminator) {
  std::vector<int> expected;
  for (int c = 1; c <= 153; ++c) expected.push_back(c);
  expected.insert(expected.end(), {997, 998, 999});
  std::vector<int> codes;
  const CDAnetErrorDef* e = cdanetErrorTable;
  // The walk stops on the terminator and leaves e pointing at it, which is what the empty-text
  // check below relies on.
  for (; e->code != 0; ++e) codes.push_back(e->code);
  EXPECT_EQ(codes, expected);
  EXPECT_EQ(codes.size(), kCDAnetErrorCount);
  EXPECT_STREQ(e->english, "");
  EXPECT_EQ(cdanetFindError(0), nullptr);
  EXPECT_EQ(cdanetFindError(154), nullptr);
  EXPECT_EQ(cdanetFindError(-1), nullptr);
  ASSERT_NE(cdanetFindError(999), nullptr);
  EXPECT_STREQ(cdanetFindError(999)->english, "Host Processing Error - Resubmit Claim Manually");
}

// Every text is compared byte for byte with escaped single-byte characters, so re-encoding the
// table's source file would break these cases.
TEST(CDAnetErrorTable, TextsAreWindows1252Bytes) {
  struct Case {
    int code;
    const char* english;
    const char* french;
    const char* fieldIds;
  } cases[] = {
      {1, "Missing/Invalid Transaction Prefix", "Pr\xE9" "fixe de la transaction absent ou invalide", "A01"},
      {5, "Missing/Invalid Carrier Identification Number", "Num\xE9ro de l'assureur absent ou invalide", "A05"},
      {21, "Missing Subscriber's Address", "Adresse du titulaire de l'assurance absente", "D05,D06"},
      {31, "Claim should be submitted to the Secondary Carrier first. (The secondary is the primary carrier)",
       "Demande doit d'abord \xEAtre soumise au second assureur (second assureur = premier assureur)", ""},
      {88, "Missing Secondary Subscriber's Province/State Code",
       "Province ou \xC9tat du titulaire (second assureur) absent", "E14"},
      {102, "Invalid Patient\x92s Middle Initial", "Initiale du second pr\xE9nom du patient invalide", "C08"},
      {121, "Primary EOB Altered from the Original",
       "D\xE9tail des prestations (premi\xE8re assurance) modifi\xE9, diff\xE9rent de l\x92original", "EOB"},
      {124, "Transaction Type not supported by the carrier", "Transaction non accept\xE9" "e par l\x92" "assureur",
       "A04"},
      {147, "Overage dependant is not a student or disabled",
       "Le d\xE9pendant ayant d\xE9pass\xE9 la limite d\x92\xE2ge n\x92" "est ni \xE9tudiant ni handicap\xE9", "C03"},
      {151, "Patient\x92s name / birth year does not match our files",
       "Le nom et/ou la date de naissance du patient ne correspondent pas \xE0 nos dossiers", "C05"},
      {998, "Reserved by CDAnet for future use", "Pour usage futur par l'ADC", ""},
  };
  // ASSERT_NE ends the test at the first missing code, so the three string comparisons never
  // dereference null.
  for (const Case& c : cases) {
    const CDAnetErrorDef* e = cdanetFindError(c.code);
    ASSERT_NE(e, nullptr) << c.code;
    EXPECT_STREQ(e->english, c.english) << c.code;
    EXPECT_STREQ(e->french, c.french) << c.code;
    EXPECT_STREQ(e->fieldIds, c.fieldIds) << c.code;
  }
  // One byte per accented letter: "Préfixe" is 7 bytes.
  EXPECT_EQ(std::strncmp(cdanetFindError(1)->french, "Pr\xE9" "fixe ", 8), 0);
  // No UTF-8 lead bytes anywhere: 0xC3 would start "é" in UTF-8 and is no French letter here.
  for (const CDAnetErrorDef* e = cdanetErrorTable; e->code != 0; ++e) {
    // 0xC3 would begin a two-byte UTF-8 accented letter, and 0xE2 begins the UTF-8 form of
    // typographic quotes. The English check uses 0xE2 because some French texts legitimately
    // contain that byte as a single-byte letter.
    EXPECT_EQ(std::strchr(e->french, '\xC3'), nullptr) << e->code;
    EXPECT_EQ(std::strchr(e->english, '\xE2'), nullptr) << e->code;
  }
}

// The entry that the reading primitives select for each field: the same
// with "Missing" and "Invalid", found with or without the keyword.
TEST(CDAnetErrors, EntrySelectedForEveryField) {
  // Each field identifier is paired with the one code addError must pick for it. D05 and D06 share
  // entry 21, and A07 maps to 44. The same code must come out whatever the keyword.
  const std::vector<std::pair<const char*, int>> selected = {
      {"A01", 1}, {"A02", 2}, {"A03", 3}, {"A04", 4}, {"A05", 5}, {"A06", 6}, {"A07", 44}, {"A08", 45},
      {"A09", 80}, {"A10", 99}, {"B01", 7}, {"B02", 8}, {"B03", 62}, {"B04", 63}, {"B05", 64}, {"B06", 65},
      {"B07", 135}, {"B08", 136}, {"C01", 9}, {"C02", 11}, {"C03", 12}, {"C04", 13}, {"C05", 14}, {"C06", 15},
      {"C07", 16}, {"C08", 102}, {"C09", 17}, {"C10", 18}, {"C11", 10}, {"C12", 66}, {"C13", 68}, {"C14", 69},
      {"C15", 70}, {"C16", 81}, {"C17", 103}, {"C18", 130}, {"C19", 131}, {"D01", 25}, {"D02", 19}, {"D03", 20},
      {"D04", 101}, {"D05", 21}, {"D06", 21}, {"D07", 22}, {"D08", 53}, {"D09", 23}, {"D10", 24}, {"D11", 82},
      {"E01", 26}, {"E02", 27}, {"E03", 29}, {"E04", 30}, {"E05", 28}, {"E06", 71}, {"E07", 105}, {"E08", 83},
      {"E09", 84}, {"E10", 85}, {"E11", 86}, {"E12", 134}, {"E13", 87}, {"E14", 88}, {"E15", 89}, {"E16", 106},
      {"E17", 104}, {"E18", 107}, {"E19", 109}, {"E20", 132}, {"F01", 32}, {"F02", 33}, {"F03", 51}, {"F04", 39},
      {"F05", 40}, {"F06", 34}, {"F07", 50}, {"F08", 35}, {"F09", 36}, {"F10", 37}, {"F11", 38}, {"F12", 41},
      {"F13", 42}, {"F15", 57}, {"F16", 72}, {"F17", 73}, {"F18", 90}, {"F19", 91}, {"F20", 92}, {"F21", 93},
      {"F22", 94}, {"F23", 95}, {"F24", 96}, {"F25", 110}, {"F26", 111}, {"F27", 112}, {"F28", 113},
      {"F29", 114}, {"F30", 115}, {"F31", 116}, {"F32", 117}, {"F33", 97}, {"F34", 98}, {"F35", 118},
      {"F36", 119}, {"F37", 120}, {"F38", 123}, {"F39", 126}, {"F40", 127}, {"F41", 137}, {"F42", 138},
      {"F43", 139}, {"F44", 140}, {"F45", 141}, {"F46", 142}, {"F47", 143}, {"F48", 144}, {"G01", 46},
      {"G39", 133}, {"G46", 128}, {"G47", 129}};
  // This collects the identifiers checked above, so the dictionary sweep below tests only the
  // fields expected to select nothing.
  std::set<std::string> named;
  for (const auto& s : selected) {
    named.insert(s.first);
    // Each keyword gets a fresh list, so a record from an earlier keyword cannot suppress this one
    // as a duplicate. The empty keyword must give the same entry as "Missing" and "Invalid".
    for (const char* keyword : {"Missing", "Invalid", ""}) {
      CCDAnetErrorList list;
      list.addError(s.first, keyword, false, 0);
      EXPECT_EQ(records(list), (Records{{s.second, 0}})) << s.first << " " << keyword;
    }
  }
  // Every other field of every dictionary selects nothing and records nothing.
  for (int version : {2, 3, 4}) {
    // Each dictionary ends at an entry whose identifier starts with a null character. A field
    // present in several versions is checked once per version.
    for (const CDAnetFieldDef* d = cdanetDictionary(version); d->id[0] != '\0'; ++d) {
      if (named.count(d->id) != 0) continue;
      CCDAnetErrorList list;
      list.addError(d->id, "Missing", false, 0);
      EXPECT_EQ(list.errorCount(), 0) << d->id;
    }
  }
}

// Keywords match without regard to case, as "future" and "FUTURE" both give 74, and so do
// identifiers ("f13", "d06"). A keyword no entry contains falls back to the keyword-free choice:
// F09 with "unheard" gives 36, the same as "invalid".
TEST(CDAnetErrors, KeywordChoosesAmongEntriesOfOneField) {
  struct Case {
    const char* id;
    const char* keyword;
    int code;
  } cases[] = {
      {"F09", "invalid", 36},  {"F09", "future", 74},     {"F09", "FUTURE", 74},  {"F09", "more than", 75},
      {"F09", "unheard", 36},  // no entry has it: retried without the keyword
      {"A04", "supported", 124}, {"A03", "supported", 125}, {"A04", "", 4},         {"f13", "Missing", 42},
      {"C05", "birth year", 151}, {"d06", "", 21},        {"F03", "expired", 146}, {"F03", "Missing", 51},
  };
  for (const Case& c : cases) {
    CCDAnetErrorList list;
    list.addError(c.id, c.keyword, false, 0);
    EXPECT_EQ(records(list), (Records{{c.code, 0}})) << c.id << " '" << c.keyword << "'";
  }
  // Identifiers match whole: no partial or empty identifier selects an entry.
  for (const char* id : {"", "D0", "05,D", "Z99", "EO"}) {
    CCDAnetErrorList list;
    list.addError(id, "", false, 0);
    EXPECT_EQ(list.errorCount(), 0) << "'" << id << "'";
  }
}

TEST(CDAnetErrors, DuplicatesByCodeAndLine) {
  CCDAnetErrorList list;
  list.addError("F09", "more than", false, 3);
  list.addError("F09", "more than", false, 3);
  list.addError("F09", "more than", false, 4);
  list.addError("D05", "", false, 0);
  list.addError("D06", "", false, 0);  // same entry 21, same line
  list.addErrorCode(75, false, 3);
  list.addError("A07", "", true, 0);
  list.addError("A07", "", true, 0);  // a priority duplicate changes nothing either
  EXPECT_EQ(records(list), (Records{{44, 0}, {75, 3}, {75, 4}, {21, 0}}));
}

// There are eleven ordinary adds but the cap is ten, so D02 (19) is refused and the list ends with
// D01's 25.
TEST(CDAnetErrors, TenRecordCapAndPriorityInsertion) {
  const char* ids[] = {"B01", "B02", "C01", "C02", "C03", "C04", "C05", "C06", "C07", "D01", "D02"};
  CCDAnetErrorList list;
  for (const char* id : ids) list.addError(id, "Missing", false, 0);
  EXPECT_EQ(records(list), (Records{{7, 0}, {8, 0}, {9, 0}, {11, 0}, {12, 0}, {13, 0}, {14, 0}, {15, 0},
                                    {16, 0}, {25, 0}}));
  // A priority error goes first and pushes the tenth record out.
  list.addError("A07", "", true, 0);
  // The priority record goes in at index 0 and everything shifts right by one. Because the list
  // was full, the last record, 25, falls off.
  EXPECT_EQ(records(list), (Records{{44, 0}, {7, 0}, {8, 0}, {9, 0}, {11, 0}, {12, 0}, {13, 0}, {14, 0},
                                    {15, 0}, {16, 0}}));
  // A second priority record goes ahead of the first, giving 124 then 44. This pushes 16 out,
  // leaving 15 at index 9.
  list.addError("A04", "supported", true, 0);
  EXPECT_EQ(list.errorCount(), 10);
  EXPECT_EQ(list.errorAt(0, nullptr, nullptr, nullptr, 'E'), 124);
  EXPECT_EQ(list.errorAt(1, nullptr, nullptr, nullptr, 'E'), 44);
  EXPECT_EQ(list.errorAt(9, nullptr, nullptr, nullptr, 'E'), 15);
  // Codes are refused on a full list, even with priority.
  list.addErrorCode(999, true, 0);
  list.addErrorCode(999, false, 0);
  EXPECT_EQ(list.errorCount(), 10);
  EXPECT_FALSE(list.hasCode(999));
  // An ordinary error is refused too.
  list.addError("F01", "", false, 0);
  EXPECT_FALSE(list.hasCode(32));
}

TEST(CDAnetErrors, ErrorCodeRecording) {
  CCDAnetErrorList list;
  list.addErrorCode(41, false, 1);
  list.addErrorCode(36, false, 2);
  list.addErrorCode(0, false, 0);    // the terminator is no entry
  list.addErrorCode(500, false, 0);  // unknown
  list.addErrorCode(41, false, 1);   // duplicate
  list.addErrorCode(124, true, 0);   // priority goes first
  EXPECT_EQ(records(list), (Records{{124, 0}, {41, 1}, {36, 2}}));
}

// The language letter picks the text: 'E' gives English and 'F' gives French. Any other letter,
// such as 'G', gives empty text but still returns the code and fills in the line.
TEST(CDAnetErrors, ErrorAtByLanguageAndOutOfRange) {
  CCDAnetErrorList list;
  list.addError("F09", "future", false, 2);
  int line = -1;
  std::string text = "unchanged";
  std::string ids = "unchanged";
  EXPECT_EQ(list.errorAt(0, &line, &text, &ids, 'E'), 74);
  EXPECT_EQ(line, 2);
  EXPECT_EQ(text, "Date of Service is a future date");
  EXPECT_EQ(ids, "F09");
  EXPECT_EQ(list.errorAt(0, nullptr, &text, nullptr, 'F'), 74);
  EXPECT_EQ(text, "Date \xE0 laquelle l'acte a \xE9t\xE9 ex\xE9" "cut\xE9 est une date ult\xE9rieure");
  line = -1;
  EXPECT_EQ(list.errorAt(0, &line, &text, nullptr, 'G'), 74);
  EXPECT_EQ(line, 2);
  EXPECT_EQ(text, "");

  // The values -7 and "unchanged" act as sentinels. They prove that an index past the end, or a
  // negative one, returns 0 and writes nothing to the outputs.
  line = -7;
  text = "unchanged";
  EXPECT_EQ(list.errorAt(1, &line, &text, &ids, 'E'), 0);
  EXPECT_EQ(list.errorAt(-1, &line, &text, &ids, 'E'), 0);
  EXPECT_EQ(line, -7);
  EXPECT_EQ(text, "unchanged");

  // After clearErrors, index 0 is out of range, so the call returns 0 just like the out-of-range
  // reads above.
  list.clearErrors();
  EXPECT_EQ(list.errorCount(), 0);
  EXPECT_EQ(list.errorAt(0, &line, nullptr, nullptr, 'E'), 0);
}

}  // namespace
