// The message engine: header rules, layout dispatch, the length check, the
// reading primitives, field access, translation and reported errors.
#include "cdanet/cdanet_msg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "cdanet/cdanet_text.h"
#include "cdanet/cdanet_versions.h"
#include "cdanet_probe.h"

namespace {

using Records = std::vector<std::pair<int, int>>;
using Codes = std::vector<int>;

// --- Construction, settings, transaction codes --------------------------------

TEST(CDAnetMsg, VersionClassesCarryTheirVersionAndDictionary) {
  CCDAnet2Msg v2;
  CCDAnet3Msg v3;
  CCDAnet4Msg v4("HD*");
  EXPECT_EQ(v2.getVersion(), 2);
  EXPECT_EQ(v3.getVersion(), 3);
  EXPECT_EQ(v4.getVersion(), 4);
  EXPECT_EQ(v2.fieldDefLength("A07"), 4);
  EXPECT_EQ(v3.fieldDefLength("C02"), 12);
  EXPECT_EQ(v4.fieldDefLength("a07"), 5);
  EXPECT_EQ(v4.fieldDefLength("F14"), 0);
  EXPECT_EQ(v2.fieldDefLength("F16"), 0);
  for (CCDAnetMsg* m : std::vector<CCDAnetMsg*>{&v2, &v3, &v4}) {
    EXPECT_EQ(m->getDirection(), 0);
    EXPECT_EQ(m->getTransactionCode(), 0);
    EXPECT_EQ(m->getValidVersions(), "234");
    EXPECT_EQ(m->getSource(), nullptr);
    EXPECT_EQ(m->fieldCount(), 0);
    EXPECT_EQ(m->errorCount(), 0);
  }
  // The constructor stores the text without reading it.
  EXPECT_EQ(v4.getText(), "HD*");
  EXPECT_EQ(v4.computedLength(), 3);
}

TEST(CDAnetMsg, DirectionAndTransactionCodeSettings) {
  CCDAnet4Msg m;
  struct {
    const char* name;
    int direction;
  } names[] = {{"REQUEST", -1}, {"request", -1}, {"Response", 1}, {"RESPONSES", 0}, {"", 0}, {"req", 0}};
  for (const auto& n : names) {
    m.setDirection(n.name);
    EXPECT_EQ(m.getDirection(), n.direction) << n.name;
  }
  for (int d : {-1, 1, 0, 2, -2}) {
    m.setDirection(d);
    EXPECT_EQ(m.getDirection(), (d == -1 || d == 1) ? d : 0) << d;
  }

  struct {
    const char* text;
    int code;
  } texts[] = {{"12abc", 12}, {" 01", 1}, {"x1", 0}, {"10", 0}, {"25", 0}, {"24", 24},
               {"99999999999999999999", 0}, {"-1", 0}, {"", 0}};
  for (const auto& t : texts) {
    m.setTransactionCode(t.text);
    EXPECT_EQ(m.getTransactionCode(), t.code) << t.text;
  }
}

TEST(CDAnetMsg, RequestAndResponseCodes) {
  CCDAnet4Msg m;
  const std::vector<int> requests = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  const std::vector<int> responses = {11, 12, 13, 14, 15, 16, 18, 19, 21, 23, 24};
  for (int code = -1; code <= 30; ++code) {
    if (code == 0) continue;
    const bool request = std::count(requests.begin(), requests.end(), code) != 0;
    const bool response = std::count(responses.begin(), responses.end(), code) != 0;
    EXPECT_EQ(m.isRequestCode(code), request) << code;
    EXPECT_EQ(m.isResponseCode(code), response) << code;
    m.setDirection(-1);
    EXPECT_EQ(m.isValidTransactionCode(code), request) << code;
    m.setDirection(1);
    EXPECT_EQ(m.isValidTransactionCode(code), request || response) << code;
    m.setDirection(0);
    EXPECT_EQ(m.isValidTransactionCode(code), request || response) << code;
    m.setTransactionCode(code);
    EXPECT_EQ(m.getTransactionCode(), (request || response) ? code : 0) << code;
  }
  // Code 0 stands for the current code.
  m.setTransactionCode(5);
  EXPECT_TRUE(m.isRequestCode());
  EXPECT_FALSE(m.isResponseCode(0));
  m.setTransactionCode(21);
  EXPECT_TRUE(m.isResponseCode());
}

// --- Header and dispatch ---------------------------------------------------------

TEST(CDAnetMsg, HeaderVersionAndDirectionRules) {
  struct Case {
    int version;
    const char* validVersions;
    int direction;
    const char* a03;
    const char* a04;
    Codes errors;        // besides the length check's 44, which these texts always earn
    std::string storedA03;
    int code;
  } cases[] = {
      {2, "234", 0, "04", "24", {}, "02", 24},   // a message always carries its own version
      {4, "234", 0, "02", "24", {}, "04", 24},
      {3, "234", 0, "03", "24", {}, "03", 24},
      {4, "4", 0, "02", "24", {3}, "04", 24},
      {4, "4", 0, "03", "24", {3}, "04", 24},
      {4, "4", 0, "04", "24", {}, "04", 24},
      {4, "29", 0, "04", "24", {3}, "04", 24},    // "9" adds no version
      {4, "2234", 0, "04", "24", {3}, "04", 24},  // only the first three digits count
      {4, "", 0, "04", "24", {3}, "04", 24},
      {4, "234", 0, "05", "24", {3}, "04", 24},
      {4, "234", 0, "4 ", "24", {3}, "4 ", 24},   // a blank in a number: invalid, but it reads as 4
      {4, "234", 0, "xx", "24", {3}, "xx", 24},   // no number: A03 stays as read
      {4, "234", 1, "04", "01", {}, "04", 1},     // a response message may carry a request code
      {4, "234", 1, "04", "18", {}, "04", 18},
      {4, "234", -1, "04", "09", {}, "04", 9},
  };
  for (const Case& c : cases) {
    CProbeMsg m(c.version);
    m.hook = [](CProbeMsg&) {};
    m.setValidVersions(c.validVersions);
    m.setDirection(c.direction);
    m.parse(cdanetHeader(c.a03, c.a04));
    Codes expected = {44};
    expected.insert(expected.end(), c.errors.begin(), c.errors.end());
    const std::string where = std::string("v") + std::to_string(c.version) + " valid '" + c.validVersions +
                              "' A03 '" + c.a03 + "' A04 " + c.a04 + " direction " + std::to_string(c.direction);
    EXPECT_EQ(m.errorCodes(), expected) << where;
    EXPECT_EQ(m.getFieldValue("A03"), c.storedA03) << where;
    EXPECT_EQ(m.getTransactionCode(), c.code) << where;
  }
}

TEST(CDAnetMsg, InvalidTransactionCodeRunsNoLayoutAndSkipsTheLengthCheck) {
  struct Case {
    int direction;
    const char* a04;
  } cases[] = {{0, "10"}, {0, "17"}, {0, "20"}, {0, "22"}, {0, "25"}, {0, "00"}, {-1, "11"}, {-1, "24"},
               {0, "x1"}};
  for (const Case& c : cases) {
    CProbeMsg m(4);
    m.hook = [](CProbeMsg& msg) { msg.readField("A05", true); };
    m.setDirection(c.direction);
    EXPECT_EQ(m.parse(cdanetHeader("04", c.a04)), 1) << c.a04;
    EXPECT_EQ(m.errorCodes(), (Codes{4})) << c.a04 << " direction " << c.direction;
    EXPECT_EQ(m.layoutRuns, 0) << c.a04;
    EXPECT_EQ(m.getTransactionCode(), 0) << c.a04;
  }
}

TEST(CDAnetMsg, BaseLayoutsRejectUnsupportedRequests) {
  for (int code = 1; code <= 24; ++code) {
    CProbeMsg m(4);  // no hook: the base layouts run
    char a04[3];
    std::snprintf(a04, sizeof a04, "%02d", code);
    m.parse(cdanetHeader("04", a04) + "000016FM2");
    const bool valid = m.isRequestCode(code) || m.isResponseCode(code);
    const bool unsupported = (code >= 1 && code <= 9) || code == 19;
    Codes expected;
    if (!valid) {
      expected = {4};
    } else if (unsupported) {
      expected = {124};  // and no length check after it
    } else {
      expected = {44};   // the base read nothing, not even A07
    }
    EXPECT_EQ(m.errorCodes(), expected) << code;
    EXPECT_EQ(m.layoutRuns, valid ? 1 : 0) << code;
    EXPECT_EQ(m.fieldCount(), 4) << code;  // the header only
  }
  // Version 3 has no claim reversal, ever.
  CCDAnet3Msg v3;
  v3.parse(cdanetHeader("03", "02") + "000016");
  EXPECT_EQ(v3.errorCount(), 1);
  EXPECT_EQ(v3.errorAt(0, nullptr, nullptr, nullptr, 'E'), 124);
  // The e-mail response has no layout in any version: only the header is read.
  CCDAnet4Msg v4;
  v4.parse(cdanetHeader("04", "24") + "00027");
  EXPECT_EQ(v4.fieldCount(), 4);
  EXPECT_EQ(v4.getTransactionCode(), 24);
}

TEST(CDAnetMsg, PresetTransactionCodeOverridesA04) {
  CProbeMsg m(4);
  m.hook = [](CProbeMsg&) {};
  m.setTransactionCode(11);
  m.parse(cdanetHeader("04", "01"));
  EXPECT_EQ(m.getTransactionCode(), 11);
  EXPECT_EQ(m.getFieldValue("A04"), "11");
  // It survives the next parse.
  m.parse(cdanetHeader("04", "13"));
  EXPECT_EQ(m.getFieldValue("A04"), "11");
}

// The opening of a version 4 claim: A05, A06, A10, A07.
void readClaimOpening(CProbeMsg& m) {
  m.readField("A05", true);
  m.readField("A06", true);
  m.readFieldInRange("A10", true, 1, 1);
  m.readFieldInRange("A07", true, 444, 1502);
}

TEST(CDAnetMsg, LengthCheckAfterTheLayout) {
  const std::string body = cdanetHeader("04", "01") + "000016FM21";
  for (int length : {444, 445, 443}) {  // A07 says 444
    CProbeMsg m(4);
    m.hook = readClaimOpening;
    std::string text = body + "00444";
    text.resize(static_cast<std::size_t>(length), ' ');
    m.parse(text);
    EXPECT_EQ(m.errorCodes(), length == 444 ? Codes{} : Codes{44}) << length;
  }
  // A07 that is no number at all: one error 44 (Invalid and length share the entry and line).
  CProbeMsg bad(4);
  bad.hook = readClaimOpening;
  std::string text = body + "0044x";
  text.resize(444, ' ');
  bad.parse(text);
  EXPECT_EQ(bad.errorCodes(), (Codes{44}));
}

TEST(CDAnetMsg, ElevenMissingFieldsThenThePriorityLengthError) {
  CProbeMsg m(4);
  m.hook = [](CProbeMsg& msg) {
    for (const char* id : {"B01", "B02", "C01", "C02", "C03", "C04", "C05", "C06", "C07", "D01", "D02"}) {
      msg.readField(id, true);
    }
  };
  m.parse(cdanetHeader("04", "01"));
  EXPECT_EQ(m.errorCodes(), (Codes{44, 7, 8, 9, 11, 12, 13, 14, 15, 16}));
}

// --- Reading primitives -------------------------------------------------------------

TEST(CDAnetMsg, ReadFieldFormatsStoresAndAdvances) {
  CProbeMsg m(4);
  m.setText("000016FM2" "0000164" "12  " "x");
  EXPECT_EQ(m.readField("A05", true), "000016");
  EXPECT_EQ(m.readField("A06", true), "FM2");
  EXPECT_EQ(m.readField("A07", true, -7), "0000164");  // read 7 wide instead of 5
  EXPECT_EQ(m.findField("A07")->length(), 7);
  EXPECT_EQ(m.readField("F14", true), "");           // not in version 4: nothing read
  EXPECT_EQ(m.position(), 16u);
  EXPECT_EQ(m.readFieldOfLength("G07", 4, false), "12  ");
  EXPECT_EQ(m.findField("G07")->value(), "12  ");
  EXPECT_EQ(m.readField("A10", false), "x");          // N field: Invalid, stored all the same
  EXPECT_EQ(m.getFieldValue("A10"), "x");
  EXPECT_EQ(m.errorCodes(), (Codes{99}));
  EXPECT_EQ(m.getText(), "000016FM2" "0000164" "12  " "x");
  EXPECT_EQ(m.computedLength(), 21);
}

TEST(CDAnetMsg, TextEndingEarlyMakesEveryLaterFieldMissing) {
  CProbeMsg m(4);
  m.setText("00001");  // A05 is cut after five of its six digits
  EXPECT_EQ(m.readField("A05", true), "");
  EXPECT_EQ(m.readField("A10", true), "");   // one character would still be there: not read
  EXPECT_EQ(m.readField("A06", false), "");  // optional: nothing recorded
  EXPECT_EQ(m.readField("G40", false), "");  // width 0 reads nothing and still exists
  EXPECT_EQ(m.fieldCount(), 1);
  EXPECT_EQ(m.errorCodes(), (Codes{5, 99}));
  EXPECT_EQ(m.readField("A05", true, -2147483647 - 1), "");  // any width, no overflow
}

TEST(CDAnetMsg, ProcedureLineErrorsCarryTheLine) {
  CProbeMsg m(4);
  m.setText("2024x301" "2024x301" "20240301" "2024x301" "x");
  m.readField("F09", true, 2);
  m.readField("F09", true, 2);  // the same error on the same line: recorded once
  m.readField("F09", true, 0);
  m.readField("F09", true, 3);
  m.readField("A10", true, 2);  // not a procedure line field: line 0
  EXPECT_EQ(m.errorList(), (Records{{36, 3}, {36, 4}, {99, 0}}));
  for (const char* id : {"F07", "F08", "f09", "F10", "F11", "F12", "F13", "F16", "F17", "F34", "F35", "F36"}) {
    EXPECT_TRUE(CCDAnetMsg::isProcedureLineField(id)) << id;
  }
  for (const char* id : {"F14", "F15", "F06", "G08", "F0", "07.F0", "F07.F08", ".F07.", ""}) {
    EXPECT_FALSE(CCDAnetMsg::isProcedureLineField(id)) << id;
  }
}

TEST(CDAnetMsg, ReadFieldWithDefault) {
  CProbeMsg m(4);
  m.setText("0" "x" "ab");
  EXPECT_EQ(m.readFieldWithDefault("C18", "1"), "0");
  EXPECT_EQ(m.getFieldValue("C18"), "1");
  EXPECT_EQ(m.readFieldWithDefault("C09", "4"), "x");  // invalid is still recorded
  EXPECT_EQ(m.readFieldWithDefault("F06", "1"), "a");
  EXPECT_EQ(m.readFieldWithDefault("C03", "1"), "b");
  EXPECT_EQ(m.readFieldWithDefault("E06", "1"), "");   // beyond the end: no Missing error
  EXPECT_EQ(m.errorCodes(), (Codes{17, 34, 12}));
}

TEST(CDAnetMsg, ReadFieldInListBothModes) {
  struct Case {
    const char* id;
    std::string value;
    bool mandatory;
    CDAnetCodeList list;
    int index;
    Records errors;
  } cases[] = {
      {"C04", "M", true, cdanet4::SexCodes, 0, {}},
      {"C04", "f", true, cdanet4::SexCodes, 0, {}},
      {"C04", "X", true, cdanet4::SexCodes, 0, {{13, 0}}},
      {"C04", " ", false, cdanet4::SexCodes, 0, {}},
      {"D10", " ", true, cdanet4::LanguageCodes, 0, {{24, 0}}},  // Missing, then Invalid dropped as duplicate
      {"D08", "ON", true, cdanet4::ProvinceStateCodes, 0, {}},
      {"D08", "wy", true, cdanet4::ProvinceStateCodes, 0, {}},
      {"D08", "XX", true, cdanet4::ProvinceStateCodes, 0, {{53, 0}}},
      {"D08", "O ", true, cdanet4::ProvinceStateCodes, 0, {{53, 0}}},
      {"F11", "MOD  ", false, cdanet4::ToothSurfaceLetters, 1, {}},    // each character
      {"F11", "mob  ", false, cdanet4::ToothSurfaceLetters, 1, {}},
      {"F11", "MOX  ", false, cdanet4::ToothSurfaceLetters, 2, {{38, 3}}},
      {"F11", "M    ", false, cdanet4::ToothSurfaceLetters, 0, {}},    // one character: whole value
      {"F16", "A B  ", true, cdanet4::ProcedureTypeLetters, 0, {}},     // the space is a letter of the list
      {"F16", "A Z  ", true, cdanet4::ProcedureTypeLetters, 0, {{72, 1}}},
      {"F16", " AB  ", true, cdanet4::ProcedureTypeLetters, 1, {{72, 2}}},  // but never the first character
      {"F45", "JPG", true, cdanet4::AttachmentTypes, 0, {}},
      {"F45", "JP ", true, cdanet4::AttachmentTypes, 0, {{141, 0}}},
      {"F45", "JPGX", true, cdanet4::AttachmentTypes, 0, {}},         // the field is 3 wide
  };
  for (const Case& c : cases) {
    CProbeMsg m(4);
    m.setText(c.value);
    const std::string raw = m.readFieldInList(c.id, c.mandatory, c.list, c.index);
    EXPECT_EQ(m.errorList(), c.errors) << c.id << " '" << c.value << "'";
    EXPECT_EQ(raw, c.value.substr(0, static_cast<std::size_t>(m.fieldDefLength(c.id)))) << c.id;
  }
  // A list without entries accepts nothing but an optional empty value.
  const char* none[] = {nullptr};
  CProbeMsg m(4);
  m.setText("M ");
  m.readFieldInList("C04", true, none);
  m.readFieldInList("C04", false, none);
  EXPECT_EQ(m.errorCodes(), (Codes{13}));
  // An identifier this version lacks records nothing, even when mandatory.
  CProbeMsg v2(2);
  v2.setText("A");
  EXPECT_EQ(v2.readFieldInList("F16", true, cdanet4::ProcedureTypeLetters), "");
  EXPECT_EQ(v2.readFieldInRange("F16", true, 1, 2), "");
  EXPECT_EQ(v2.errorCount(), 0);
  EXPECT_EQ(v2.position(), 0u);
}

TEST(CDAnetMsg, ReadFieldInRange) {
  struct Case {
    const char* id;
    std::string value;
    bool mandatory;
    int minimum;
    int maximum;
    Codes errors;
  } cases[] = {
      {"C03", "3", true, 1, 5, {}},
      {"C03", "5", true, 1, 5, {}},
      {"C03", "7", true, 1, 5, {12}},
      {"C03", "0", false, 1, 5, {}},   // zero is "not given" for an optional field
      {"C03", "0", true, 1, 5, {12}},
      {"C03", " ", false, 1, 5, {12}},  // blank number: Invalid, once
      {"C03", "x", false, 1, 5, {12}},
      {"B06", "00", false, 1, 13, {}},
      {"B06", "14", false, 1, 13, {65}},
      {"A07", "00443", true, 444, 1502, {44}},
      {"A07", "01502", true, 444, 1502, {}},
      {"G39", "9999", false, -5, 10, {133}},
  };
  for (const Case& c : cases) {
    CProbeMsg m(4);
    m.setText(c.value);
    m.readFieldInRange(c.id, c.mandatory, c.minimum, c.maximum);
    EXPECT_EQ(m.errorCodes(), c.errors) << c.id << " '" << c.value << "'";
  }
  // A value that overflows an int is out of any range, not undefined.
  CProbeMsg big(4);
  big.setText("99999999999");
  big.readFieldInRange("G07", true, 0, 2147483647, -11);
  EXPECT_EQ(big.errorCount(), 0);  // G07 selects no error entry...
  big.setText("99999999999");
  big.readFieldInRange("A07", true, 0, 2147483647, -11);
  EXPECT_EQ(big.errorCodes(), (Codes{44}));  // ...A07 does
}

struct PostalCase {
  const char* value;
  const char* province;
  const char* result;
  const char* stored;  // D09 is 9 wide in version 4
  int errors;
};

TEST(CDAnetMsg, PostalCodeFormAndNormalisation) {
  const PostalCase cases[] = {
      {"k1a 0b1  ", "ON", "K1A0B1", "K1A0B1   ", 0},
      {"k1a 0b1  ", "on", "K1A0B1", "K1A0B1   ", 0},
      {"k1a 0b1  ", "BC", "K1A0B1", "K1A0B1   ", 1},   // one error for the province
      {"K1A0B1   ", "  ", "K1A0B1", "K1A0B1   ", 0},   // blank province: form only
      {"K1A0B1   ", "", "K1A0B1", "K1A0B1   ", 0},
      {"K1A0B1   ", "CA", "K1A0B1", "K1A0B1   ", 0},   // letters make it Canadian; CA is not checked
      {"12345    ", "CA", "12345", "12345    ", 0},    // a ZIP code is kept as read
      {"12345 678", "NY", "12345678", "12345678 ", 0},
      {"123456   ", "", "123456", "123456   ", 0},
      {"12345    ", "ON", "12345", "12345    ", 1},    // Canadian by province: wrong length
      {"K1A0B    ", "ON", "K1A0B", "K1A0B    ", 1},
      {"K1A0B12  ", "ON", "K1A0B12", "K1A0B12  ", 1},
      {"W1A0B1   ", "", "W1A0B1", "W1A0B1   ", 1},
      {"Z1A0B1   ", "", "Z1A0B1", "Z1A0B1   ", 1},
      {"D1A0B1   ", "", "D1A0B1", "D1A0B1   ", 1},
      {"K1U0B1   ", "", "K1U0B1", "K1U0B1   ", 1},
      {"K1A0Q1   ", "", "K1A0Q1", "K1A0Q1   ", 1},
      {"KKA0B1   ", "", "KKA0B1", "KKA0B1   ", 1},     // digit check
      {"KKA0B1   ", "BC", "KKA0B1", "KKA0B1   ", 1},   // digit and province: same entry, once
      {"K1A0B1   ", "QC", "K1A0B1", "K1A0B1   ", 1},
      {"         ", "ON", "", "         ", 0},        // empty: nothing to check
  };
  for (const PostalCase& c : cases) {
    CProbeMsg m(4);
    m.setText(c.value);
    EXPECT_EQ(m.readPostalCode("D09", c.province), c.result) << c.value << " " << c.province;
    EXPECT_EQ(m.getFieldValue("D09"), c.stored) << c.value << " " << c.province;
    EXPECT_EQ(m.errorCount(), c.errors) << c.value << " " << c.province;
    for (int i = 0; i < m.errorCount(); ++i) EXPECT_EQ(m.errorAt(i, nullptr, nullptr, nullptr, 'E'), 23);
  }
}

TEST(CDAnetMsg, PostalCodeFirstLetterPerProvince) {
  struct Case {
    const char* province;
    const char* letters;
  } cases[] = {{"AB", "T"}, {"BC", "V"}, {"LB", "A"}, {"NF", "A"}, {"NL", "A"},     {"MB", "R"},
               {"NB", "E"}, {"NS", "B"}, {"NT", "X"}, {"NU", "X"}, {"ON", "KLMNP"}, {"PE", "C"},
               {"PQ", "GHJ"}, {"QC", "GHJ"}, {"SK", "S"}, {"YT", "Y"}};
  const std::string allowed = "ABCEGHJKLMNPRSTVXY";  // letters a postal code may start with
  for (const Case& c : cases) {
    for (char first : allowed) {
      const std::string code = std::string(1, first) + "1A0B1";
      CProbeMsg m(4);
      m.setText(code + "   ");
      m.readPostalCode("D09", c.province);
      const bool match = std::string(c.letters).find(first) != std::string::npos;
      EXPECT_EQ(m.errorCount(), match ? 0 : 1) << c.province << " " << code;
    }
  }
  // Version 2 reads its six-character D09 and E15 is checked the same way in version 4.
  CProbeMsg v2(2);
  v2.setText("v6b4y8");
  EXPECT_EQ(v2.readPostalCode("D09", "BC"), "V6B4Y8");
  EXPECT_EQ(v2.getFieldValue("D09"), "V6B4Y8");
  EXPECT_EQ(v2.errorCount(), 0);
  CProbeMsg e15(4);
  e15.setText("T2P 1J9  ");
  e15.readPostalCode("E15", "SK");
  EXPECT_EQ(e15.errorCodes(), (Codes{89}));
}

// --- Field access -----------------------------------------------------------------

TEST(CDAnetMsg, FindFieldDefFromAnyCursorPosition) {
  CProbeMsg m(4);
  std::vector<std::string> ids;
  for (const CDAnetFieldDef* d = cdanet4::Dictionary; d->id[0] != '\0'; ++d) ids.push_back(d->id);
  const std::vector<std::string> absent = {"A00", "F14", "G09", "H01", "ZZZ", "", "A0", "R02", "B09"};
  std::vector<std::string> all = ids;
  all.insert(all.end(), absent.begin(), absent.end());
  std::mt19937 rng(7);
  for (int round = 0; round < 5; ++round) {
    std::shuffle(all.begin(), all.end(), rng);
    for (const std::string& id : all) {
      const CDAnetFieldDef* d = m.findFieldDef(id);
      const bool known = std::find(ids.begin(), ids.end(), id) != ids.end();
      ASSERT_EQ(d != nullptr, known) << id;
      if (known) {
        EXPECT_EQ(d->id, id);
      }
    }
  }
  ASSERT_NE(m.findFieldDef("g40"), nullptr);
  EXPECT_STREQ(m.findFieldDef("g40")->id, "G40");
  CProbeMsg noDictionary(7);
  EXPECT_EQ(noDictionary.findFieldDef("A01"), nullptr);
}

TEST(CDAnetMsg, SetFieldValueReplacesOrAppends) {
  CProbeMsg m(4);
  m.setText("000016FM2" "0000164");
  m.readField("A05", true);
  m.readField("A06", true);
  m.readField("A07", true, -7);
  EXPECT_EQ(m.setFieldValue("A07", "444"), kFieldStored);  // the dictionary width applies again
  EXPECT_EQ(m.getFieldValue("A07"), "00444");
  EXPECT_EQ(m.setFieldInt("A05", 79), kFieldStored);
  EXPECT_EQ(m.setFieldValue("F07", "3", 5), kFieldStored);    // occurrence 5 does not exist: appended
  EXPECT_EQ(m.setFieldValue("a06", "XY9"), kFieldStored);
  EXPECT_EQ(m.setFieldValue("F14", "1"), -1);                // unknown to version 4
  EXPECT_EQ(m.appendField("ZZZ", "1"), -1);
  EXPECT_EQ(m.appendField("F07", "", "1"), kFieldDefaulted);
  EXPECT_EQ(m.getText(), "000079XY900444" "3" "1");
  EXPECT_EQ(m.computedLength(), 16);
  EXPECT_TRUE(m.hasField("F07", 1));
  EXPECT_FALSE(m.hasField("F07", 2));
  EXPECT_FALSE(m.hasField("F07", -1));
  EXPECT_EQ(m.getFieldValue("F07", 1), "1");
  EXPECT_EQ(m.fieldAt(3)->id(), std::string("F07"));
  EXPECT_EQ(m.fieldAt(5), nullptr);
  EXPECT_EQ(m.fieldAt(-1), nullptr);
}

int rejectFm2(const CDAnetFieldDef* definition, const std::string& text) {
  return (std::string(definition->id) == "A06" && text == "FM2") ? -1 : 0;
}

TEST(CDAnetMsg, ValidatorReachesFieldsCreatedAfterIt) {
  CProbeMsg m(4);
  m.setText("FM2FM2");
  m.readField("A06", true);
  m.setFieldValidator(rejectFm2);
  m.readField("A06", true);
  EXPECT_EQ(m.errorList(), (Records{{6, 0}}));
}

TEST(CDAnetMsg, ReuseStartsAgainFromTheFirstCharacter) {
  CProbeMsg m(4);
  m.hook = readClaimOpening;
  std::string text = cdanetHeader("04", "01") + "000016FM2100444";
  text.resize(444, ' ');
  EXPECT_EQ(m.parse(text), 0);
  EXPECT_EQ(m.fieldCount(), 8);
  EXPECT_EQ(m.parse(), 0);  // the stored text again, from its first character
  EXPECT_EQ(m.fieldCount(), 8);
  EXPECT_EQ(m.getFieldValue("A05"), "000016");
  // getText writes the fields back, and that text is what a later parse() reads.
  EXPECT_EQ(m.getText(), text.substr(0, 37));
  EXPECT_EQ(m.parse(), 1);
  EXPECT_EQ(m.errorAt(0, nullptr, nullptr, nullptr, 'E'), 44);
  m.setText("short");
  EXPECT_EQ(m.fieldCount(), 0);
  EXPECT_EQ(m.errorCount(), 0);
  EXPECT_EQ(m.getText(), "short");
}

// --- Reported errors and translation ----------------------------------------------

TEST(CDAnetMsg, ReportedErrorsFromAResponse) {
  auto readReport = [](CProbeMsg& msg) {
    msg.readField("A07", true);
    const int count = std::atoi(msg.readField("G06", false).c_str());
    for (int i = 0; i < count; ++i) {
      msg.readField("F07", false, i);
      msg.readField("G08", false, i);
    }
  };
  struct Case {
    std::string report;  // G06, then F07 and G08 per error
    Records errors;
  } cases[] = {
      {"02" "1041" "2036", {{41, 1}, {36, 2}}},
      {"02" "1041" "x036", {{50, 2}, {41, 1}, {36, 0}}},  // a line that is no number: 0
      {"03" "1041" "2036" "1   ", {{41, 1}, {36, 2}}},  // G08 blank: skipped
      {"02" "1000" "2999", {{999, 2}}},             // code 0 is no entry
      {"02" "1041" "1041", {{41, 1}}},              // duplicate
      {"00" "1041", {}},
  };
  for (const Case& c : cases) {
    CProbeMsg m(4);
    m.hook = readReport;
    const std::string body = c.report;
    char a07[6];
    std::snprintf(a07, sizeof a07, "%05zu", 22 + 5 + body.size());
    m.parse(cdanetHeader("04", "11") + a07 + body);
    EXPECT_EQ(m.errorList(), c.errors) << c.report;
  }
  // The same from fields set one by one: getText loads them.
  CCDAnet4Msg built;
  built.setFieldValue("G06", "2");
  built.setFieldValue("F07", "1");
  built.setFieldValue("G08", "41");
  built.setFieldValue("F07", "2", 1);
  built.setFieldValue("G08", "36", 1);
  EXPECT_EQ(built.errorCount(), 0);
  EXPECT_EQ(built.getText(), "02" "1" "041" "2" "036");
  EXPECT_EQ(built.errorAt(1, nullptr, nullptr, nullptr, 'E'), 36);
  built.getText();
  EXPECT_EQ(built.errorCount(), 2);  // loading again adds no duplicates
  built.setFieldValue("G06", "99");    // a count beyond the codes present
  built.getText();
  EXPECT_EQ(built.errorCount(), 2);
}

TEST(CDAnetMsg, TranslationTakesFieldsBySourceIdentifier) {
  CProbeMsg request(2);
  request.hook = [](CProbeMsg& m) {
    m.readField("A05", true);
    m.readField("A06", true);
    m.readField("A07", true);
    m.readField("C01", true);
  };
  const std::string v2 = cdanetHeader("02", "01") + "000016" "FM2" "0043" "ABC12345";
  EXPECT_EQ(request.parse(v2), 0);

  CProbeMsg claim(4);
  claim.hook = [](CProbeMsg& m) {
    readClaimOpening(m);               // A10 is not in the source: missing, but not kept
    m.readField("C01", true);          // 8 wide in version 2, 12 in version 4
    m.readField("C02", false, -3);
  };
  EXPECT_EQ(claim.translateFrom(&request), 0);
  EXPECT_EQ(claim.getSource(), &request);
  EXPECT_EQ(claim.errorCount(), 0);
  EXPECT_EQ(claim.getTransactionCode(), 1);
  EXPECT_EQ(claim.getFieldValue("A03"), "04");
  EXPECT_EQ(claim.getFieldValue("C01"), "ABC12345    ");
  EXPECT_EQ(claim.getFieldValue("A10"), "0");
  EXPECT_EQ(claim.findField("C02")->length(), 3);
  const std::string text = claim.getText();
  EXPECT_EQ(text.size(), 52u);
  EXPECT_EQ(claim.computedLength(), 52);
  EXPECT_EQ(claim.getFieldValue("A07"), "00052");
  EXPECT_EQ(text, "HD*         000001" "04" "01" "000016" "FM2" "0" "00052" "ABC12345    " "   ");

  // The translated message parses back without error and writes the same text.
  CProbeMsg again(4);
  again.hook = [](CProbeMsg& m) {
    m.readField("A05", true);
    m.readField("A06", true);
    m.readField("A10", false);
    m.readField("A07", true);
    m.readField("C01", true);
    m.readField("C02", false, -3);
  };
  EXPECT_EQ(again.parse(text), 0);
  EXPECT_EQ(again.getText(), text);
}

// Every target version and transaction code, from requests and a response of two versions: the
// translated text always declares its own length in A07, also when the target layout does not
// read A07 and the field is added after the layout.
TEST(CDAnetMsg, TranslationDeclaresTheLengthOfTheTextBuilt) {
  const struct {
    int version;
    const char* file;
  } kSources[] = {{4, "v4_01_axxbill-red_1.txt"}, {2, "v2_01_axxbill-red_5.txt"}, {4, "v4_11_patindex_1.txt"}};
  const int kCodes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15, 16, 18, 19, 21, 23, 24};
  const auto create = [](int version) -> std::unique_ptr<CCDAnetMsg> {
    switch (version) {
      case 2: return std::make_unique<CCDAnet2Msg>();
      case 3: return std::make_unique<CCDAnet3Msg>();
      default: return std::make_unique<CCDAnet4Msg>();
    }
  };
  int checked = 0;
  for (const auto& s : kSources) {
    std::ifstream in(std::string(CDANET_SAMPLES_DIR) + "/" + s.file, std::ios::binary);
    std::ostringstream body;
    body << in.rdbuf();
    std::unique_ptr<CCDAnetMsg> source = create(s.version);
    source->parse(body.str());
    ASSERT_GT(source->fieldCount(), 4) << s.file;
    for (int version = 2; version <= 4; ++version) {
      for (int code : kCodes) {
        std::unique_ptr<CCDAnetMsg> target = create(version);
        target->setTransactionCode(code);
        target->translateFrom(source.get());
        const std::string text = target->getText();
        const CCDAnetFld* a07 = target->findField("A07");
        if (a07 == nullptr) continue;
        ++checked;
        const std::string where = std::string(s.file) + " -> " + std::to_string(version) + ":" + std::to_string(code);
        unsigned long declared = 0;
        ASSERT_TRUE(cdanet_text::parseLeadingUnsigned(a07->value(), &declared)) << where;
        EXPECT_EQ(declared, text.size()) << where << " A07=" << a07->value();
        EXPECT_EQ(a07->value().size(), static_cast<std::size_t>(a07->length())) << where;
        EXPECT_EQ(target->computedLength(), static_cast<int>(text.size())) << where;
      }
    }
  }
  EXPECT_EQ(checked, 3 * 3 * 20);  // every translated message carries A07
}

TEST(CDAnetMsg, SetSourceAndTranslationFromNothing) {
  CProbeMsg m(4);
  m.hook = readClaimOpening;
  m.setText("something");
  m.translateFrom(nullptr);  // reads the (now empty) text: errors, no crash
  EXPECT_GT(m.errorCount(), 0);
  EXPECT_EQ(m.getSource(), nullptr);
  CProbeMsg self(4);
  self.hook = readClaimOpening;
  self.translateFrom(&self);  // its own fields are gone as it reads them
  EXPECT_EQ(self.errorCount(), 0);
}

}  // namespace
