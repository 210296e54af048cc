// Version 3 transaction layouts: every layout read from a complete text with
// exactly the expected errors and written back byte for byte, the claim rules
// that differ from version 2, and the values that change when a version 3
// message is built from a version 2 or 4 message.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "cdanet/cdanet_versions.h"
#include "layout_test_support.h"

namespace {

// The same helpers, instantiated for CCDAnet3Msg, so each call reads its text as a version 3
// message.
const auto expectLayout = &expectLayoutAs<CCDAnet3Msg>;
const auto parseErrors = &parseErrorsAs<CCDAnet3Msg>;

// Dates are checked against a fixed day.
class V3Layouts : public CFixedTodayTest {
 protected:
  // Same fixed day as the version 2 tests, 2018-03-15, so the date cases use the same numbers.
  V3Layouts() : CFixedTodayTest({2018, 3, 15}) {}
};

// Version 3 procedure line: tooth "45", surfaces "MOD" and F14 "100" are fixed; F16 takes the
// procedure types and F17 ends the line; F09 is sent only for claims.
void addProcedureLine(CWire& w, bool claim, const std::string& line, const std::string& code,
                      const std::string& fee, const std::string& labFee, const std::string& types) {
  w.add("F07", line).add("F08", code);
  if (claim) w.add("F09", "20180131");
  w.add("F10", "45").add("F11", "MOD").add("F12", fee).add("F13", labFee).add("F14", "100").add("F16", types);
  w.add("F17", "0");
}

// A claim (or predetermination) without a fault: a secondary carrier and two procedure lines.
CWire claimWire(bool claim = true) {
  // Compared with version 2 the claim adds B03–B06, C12, E06 inside the secondary carrier block,
  // F16 and F17 on each line, and C13–C15 after the lines.
  CWire w(3, claim ? "01" : "03");
  w.add("A05", "000036").add("A06", "FM2").add("A07").add("A08").add("B01", "052181000").add("B02", "5957");
  w.add("B03", "052181000").add("B04", "5957").add("B05", "R12345").add("B06", "2");
  w.add("C01", "359846").add("C11").add("C02", "329362259912").add("C03", "1").add("C04", "M").add("C05", "19710420");
  w.add("C06", "GAGNON").add("C07", "LUC").add("C08").add("C09", "4").add("C10").add("C12");
  w.add("D01", "19710420").add("D02", "GAGNON").add("D03", "LUC").add("D04").add("D05", "45 RUE DU QUAI").add("D06");
  w.add("D07", "TORONTO").add("D08", "ON").add("D09", "M5V2T6").add("D10", "E");
  // The secondary carrier is filled in because version 3 records errors for an empty block, as
  // ClaimFieldRules shows.
  w.add("E01", "123").add("E02", "A1").add("E05").add("E03", "X9").add("E06", "1").add("E04", "19700101");
  if (claim) w.add("F01", "0");
  w.add("F02", "0");
  if (claim) w.add("F03");
  w.add("F15", "Y").add("F04", "0").add("F05", "N").add("F06", "2");
  addProcedureLine(w, claim, "1", "21212", "11000", "0", "X");
  addProcedureLine(w, claim, "2", "01202", "3500", "1500", "AB");
  // C13–C15 follow the procedure lines, so F06 decides where they start in the text.
  w.add("C13").add("C14").add("C15");
  return w;
}

// --- Complete texts of every layout ------------------------------------------------

TEST_F(V3Layouts, ClaimAndPredeterminationReadEveryFieldInOrder) {
  CWire claim = claimWire();
  expectLayout(claim, {}, "claim");
  const std::vector<std::string> opening = {
      "A01", "A02", "A03", "A04", "A05", "A06", "A07", "A08", "B01", "B02", "B03", "B04", "B05", "B06", "C01",
      "C11", "C02", "C03", "C04", "C05", "C06", "C07", "C08", "C09", "C10", "C12", "D01", "D02", "D03", "D04",
      "D05", "D06", "D07", "D08", "D09", "D10", "E01", "E02", "E05", "E03", "E06", "E04", "F01", "F02", "F03",
      "F15", "F04", "F05", "F06", "F07", "F08", "F09", "F10", "F11", "F12", "F13", "F14", "F16", "F17"};
  const std::vector<std::string> ids = claim.ids();
  // The first 59 ids run up to the first line's F17; the last three must be C13, C14 and C15.
  EXPECT_EQ(std::vector<std::string>(ids.begin(), ids.begin() + static_cast<long>(opening.size())), opening);
  EXPECT_EQ(std::vector<std::string>(ids.end() - 3, ids.end()), (std::vector<std::string>{"C13", "C14", "C15"}));

  expectLayout(claimWire(false), {}, "predetermination");

  // A postal code sent with its space reads without fault and is written back without it.
  CWire spaced = claimWire();
  // Lowercase with a space: read without error, stored as "M5V2T6" padded to 9, and written back
  // equal to the unspaced wire, so the output differs from the input.
  spaced.set("D09", "m5v 2t6");
  CCDAnet3Msg m;
  EXPECT_EQ(m.parse(spaced.text()), 0);
  EXPECT_EQ(m.getFieldValue("D09"), "M5V2T6   ");
  EXPECT_EQ(m.getText(), claim.text());
}

TEST_F(V3Layouts, ClaimFieldRules) {
  const struct {
    const char* what;
    bool claim;
    std::vector<std::pair<const char*, std::string>> changes;
    Records errors;
  } cases[] = {
      // The secondary carrier block is required even when E01 names none.
      {"secondary carrier of zeros", true, {{"E01", "0"}}, {{26, 0}}},
      {"secondary carrier block empty", true, {{"E01", "0"}, {"E02", ""}, {"E03", ""}, {"E06", "0"}, {"E04", "0"}},
       {{26, 0}, {27, 0}, {29, 0}, {71, 0}, {30, 0}}},
      {"billing provider missing", true, {{"B03", ""}, {"B04", ""}}, {{62, 0}, {63, 0}}},
      {"policy number with a space", true, {{"C01", "3598 46"}}, {{9, 0}}},
      {"secondary policy with a space", true, {{"E02", "A 1"}}, {{27, 0}}},
      {"eligibility exception 0 unknown in version 3", true, {{"C09", "0"}}, {{17, 0}}},
      {"eligibility exception 5", true, {{"C09", "5"}}, {{17, 0}}},
      {"student over 18 without a school", true, {{"C09", "1"}}, {{18, 0}}},
      {"language A", true, {{"D10", "A"}}, {{24, 0}}},
      {"postal code of another province", true, {{"D09", "H0H0H0"}}, {{23, 0}}},
      {"placement answer X", true, {{"F15", "X"}}, {{57, 0}}},
      {"not an initial placement without a date", true, {{"F15", "N"}}, {{39, 0}}},
      {"orthodontic answer O", true, {{"F05", "O"}}, {{40, 0}}},
      {"orthodontic answer O in a predetermination", false, {{"F05", "O"}}, {{40, 0}}},
      {"relationship 6 in a predetermination", false, {{"C03", "6"}}, {{12, 0}}},
      {"procedure type Z", true, {{"F16", "Z"}}, {{72, 1}}},
      {"procedure types missing, recorded once", true, {{"F16", ""}}, {{72, 1}}},
      {"procedure types of two letters, one bad", true, {{"F16", "AZ"}}, {{72, 1}}},
      {"units of time zero: no error entry", true, {{"F14", "0"}}, {}},
      {"claim fee zero is allowed", true, {{"F12", "0"}}, {}},
      {"predetermination fee zero is missing", false, {{"F12", "0"}}, {{41, 1}}},
      {"accident in the future", true, {{"F02", "20180401"}}, {{33, 0}}},
  };
  // Unlike version 2, C09 0 is refused and 4 accepted, F05 O and C03 6 are refused in a
  // predetermination too, and a zero fee counts as missing only in a predetermination. An empty
  // secondary block gives five records in wire order E01, E02, E03, E06, E04: 26, 27, 29, 71, 30.
  for (const auto& c : cases) {
    CWire w = claimWire(c.claim);
    for (const auto& change : c.changes) w.set(change.first, change.second);
    const Records got = parseErrors(w);
    EXPECT_EQ(got, c.errors) << c.what << ": got" << recordsText(got);
  }
  // Dates of service, at their line.
  CWire w = claimWire();
  w.set("F09", "20180316", 1).set("F09", "20170101", 0);
  EXPECT_EQ(parseErrors(w), (Records{{75, 1}, {74, 2}}));
  w.set("F09", "20180230", 0).set("F09", "20180101", 1);
  EXPECT_EQ(parseErrors(w), (Records{{36, 1}}));
}

TEST_F(V3Layouts, AcknowledgementsAndPredeterminationResponse) {
  // Version 3 acknowledgements send no G27; each F07/G08 pair becomes a record of code and line.
  for (const char* code : {"11", "13"}) {
    CWire w(3, code);
    w.add("A05", "000011").add("A07").add("B01", "051570800").add("B02", "8316").add("G01", "171666197A");
    w.add("G05", "R").add("G06", "2").add("G07", "VOIR LES ERREURS").add("G02", "Y").add("G04", "52200");
    w.add("F07", "1").add("G08", "41").add("F07", "2").add("G08", "72");
    expectLayout(w, {{41, 1}, {72, 2}}, code);
  }
  CWire p(3, "23");
  p.add("A05", "000011").add("A07").add("B01", "051570800").add("B02", "8316").add("G01");
  p.add("G05", "A").add("G06", "1").add("G07", "OK").add("G02", "N").add("G04", "35000").add("F07", "3").add("G08", "37");
  expectLayout(p, {{37, 3}}, "23");
  // The certified flag defaults to N.
  p.set("G02", "");
  CCDAnet3Msg m;
  m.parse(p.text());
  EXPECT_EQ(m.getFieldValue("G02"), "N");
}

TEST_F(V3Layouts, ExplanationOfBenefitsCarriesOnlyItsProcedureLines) {
  CWire w(3, "21");
  w.add("A05", "000060").add("A07").add("B01", "058317900").add("B02", "3359").add("G01", "171666197A");
  w.add("G03", "20180320").add("G04", "24500").add("F06", "2").add("F07", "1").add("F07", "2");
  expectLayout(w, {}, "21");
  // 77 bytes: the 22-byte header, then A05 6, A07 4, B01 9, B02 4, G01 14, G03 8, G04 7, F06 1 and
  // one byte for each of the two F07.
  EXPECT_EQ(w.text().size(), 22u + 6 + 4 + 9 + 4 + 14 + 8 + 7 + 1 + 2);
  CCDAnet3Msg m;
  // The extra "1" gives only record 44; F06 counts two lines, so no third F07 is stored.
  m.parse(w.text() + "1");  // a third line nobody announced: surplus text
  EXPECT_EQ(recordsOf(m), (Records{{44, 0}}));
  EXPECT_FALSE(m.hasField("F07", 2));
}

TEST_F(V3Layouts, UnsupportedTransactionsReadOnlyTheHeader) {
  // Here 02 and 04 are also unsupported, though the version 2 reader reads them.
  for (const char* code : {"02", "04", "05", "06", "07", "08", "09", "19"}) {
    CCDAnet3Msg m;
    m.parse(cdanetHeader("03", code) + "000036FM20100");
    EXPECT_EQ(recordsOf(m), (Records{{124, 0}})) << code;
    EXPECT_EQ(m.fieldCount(), 4) << code;
  }
  for (const char* code : {"12", "14", "15", "16", "18", "24"}) {
    CCDAnet3Msg m;
    // Header plus "000036" for these codes still keeps only the four header fields.
    m.parse(cdanetHeader("03", code) + "000036");
    EXPECT_EQ(m.fieldCount(), 4) << code;
  }
}

TEST_F(V3Layouts, HostileCountsEndAsErrors) {
  std::vector<std::string> texts;
  CWire eob(3, "21");
  eob.add("A05", "1").add("A07").add("B01").add("B02").add("G01").add("G03", "0").add("G04", "0").add("F06", "9");
  texts.push_back(eob.text());
  for (const char* code : {"11", "13", "23"}) {
    CWire ack(3, code);
    ack.add("A05", "1").add("A07").add("B01").add("B02").add("G01").add("G05", "R").add("G06", "99");
    texts.push_back(ack.text());
    // "-5" is written raw, giving each acknowledgement a negative count as well.
    ack.raw("G06", "-5");
    texts.push_back(ack.text());
  }
  CWire claim = claimWire();
  claim.set("F06", "9");
  texts.push_back(claim.text());
  for (const std::string& text : texts) {
    CCDAnet3Msg m;
    EXPECT_LE(m.parse(text), 10) << text;
    // What was read is written back; a field cut by the end of the text is not.
    EXPECT_LE(m.computedLength(), static_cast<int>(text.size())) << text;
    // A read may stop before the end, so getText must equal the text only up to computedLength.
    EXPECT_EQ(m.getText(), text.substr(0, static_cast<std::size_t>(m.computedLength()))) << text;
  }
  // Nine lines announced where two were sent: the third reads into C13 to C15
  // and stops where a field no longer fits; C13 to C15 are never reached.
  CCDAnet3Msg nine;
  nine.parse(claim.text());
  // computedLength is 3 short of the size: the last three bytes, sent as C13–C15, stay unread.
  EXPECT_EQ(nine.computedLength(), static_cast<int>(claim.text().size()) - 3);
  EXPECT_TRUE(nine.hasField("F10", 2));
  EXPECT_FALSE(nine.hasField("F11", 2));
  EXPECT_FALSE(nine.hasField("C13"));
  // Seed 777 fixes the 400 rounds; positions from 22 keep the first 22 bytes intact and at least
  // 22 bytes after the cut.
  std::mt19937 rng(777);
  std::uniform_int_distribution<int> byte(0, 255);
  const std::vector<std::string> bases = {claimWire().text(), claimWire(false).text(), texts[0], texts[1]};
  for (int round = 0; round < 400; ++round) {
    std::string text = bases[static_cast<std::size_t>(round) % bases.size()];
    std::uniform_int_distribution<std::size_t> at(22, text.size() - 1);
    for (int k = 0; k < 4; ++k) text[at(rng)] = static_cast<char>(byte(rng));
    text.resize(at(rng));
    CCDAnet3Msg m;
    EXPECT_LE(m.parse(text), 10);
    EXPECT_LE(m.computedLength(), static_cast<int>(text.size()));
    EXPECT_EQ(m.getText().size(), static_cast<std::size_t>(m.computedLength()));
  }
}

// --- Built from version 2 and version 4 messages -----------------------------------------

TEST_F(V3Layouts, ClaimFromVersion2BillsTheTreatingProvider) {
  CCDAnet2Msg v2;
  v2.parse(loadSample("v2_01_axxbill-red_5.txt"));
  // The sample's C09 is "0", which version 3 refuses; the translation below must turn it into "4".
  ASSERT_EQ(v2.getFieldValue("C09"), "0");
  CCDAnet3Msg claim;
  EXPECT_EQ(claim.translateFrom(&v2), 0);
  EXPECT_EQ(claim.getFieldValue("A03"), "03");
  // B03 and B04 are filled from B01 and B02, since version 2 sends no billing provider.
  EXPECT_EQ(claim.getFieldValue("B03"), "052181000");
  EXPECT_EQ(claim.getFieldValue("B04"), "5957");
  EXPECT_EQ(claim.getFieldValue("C09"), "4");
  // C02 is padded on the right to 12, F11 to 5, and only the sample's two lines are built.
  EXPECT_EQ(claim.getFieldValue("C02"), "5603758666  ");
  EXPECT_EQ(claim.getFieldValue("F08", 1), "21211");
  EXPECT_EQ(claim.getFieldValue("F11", 1), "M    ");
  EXPECT_FALSE(claim.hasField("F07", 2));
  CWire layout = claimWire();
  EXPECT_EQ(fieldIds(claim), layout.ids());
  const std::string text = claim.getText();
  EXPECT_EQ(claim.getFieldValue("A07"), "0" + std::to_string(text.size()));
  // Version 3 requires what version 2 left out: the secondary carrier block,
  // units of time, procedure types.
  CCDAnet3Msg parsed;
  parsed.parse(text);
  // Records: 14 from the sample's own birthday, the five of the empty secondary block, and 72 on
  // each of the two lines.
  EXPECT_EQ(recordsOf(parsed), (Records{{14, 0}, {26, 0}, {27, 0}, {29, 0}, {71, 0}, {30, 0}, {72, 1}, {72, 2}}))
      << recordsText(recordsOf(parsed));
  EXPECT_EQ(parsed.getText(), text);

  // The other values of version 2 stay as they are.
  for (const char* c09 : {"1", "2", "3"}) {
    CWire w(2, "01");
    w.add("A05", "000036").add("A07").add("B01", "1").add("B02", "2").add("C09", c09);
    CSourceMsg source(w);
    CCDAnet3Msg m;
    m.translateFrom(&source);
    // C09 1, 2 and 3 carry over unchanged, and B03 takes B01 padded to 9.
    EXPECT_EQ(m.getFieldValue("C09"), c09);
    EXPECT_EQ(m.getFieldValue("B03"), "1        ");
  }
}

// A version 4 claim with the values that version 3 spells differently.
CWire v4Claim() {
  CWire w(4, "01");
  w.add("A05", "000036").add("A06", "FM2").add("A10", "1").add("A07").add("A08", "E").add("A09", "1");
  w.add("B01", "052181000").add("B02", "5957").add("B03", "099999999").add("B04", "9999").add("B05").add("B06");
  w.add("C01", "ABCDEFGHIJKL").add("C11").add("C02", "123456789012").add("C17").add("C03", "1").add("C04", "F");
  w.add("C05", "19710420").add("C06", "GAGNON").add("C07", "JULIE").add("C08").add("C09", "4").add("C10").add("C12");
  w.add("C18", "0").add("D01", "19710420").add("D02", "GAGNON").add("D03", "LUC").add("D04");
  w.add("D05", "45 RUE DU QUAI").add("D06").add("D07", "QUEBEC").add("D08", "QC").add("D09", "G1A1A1");
  w.add("D10", "A").add("D11").add("E18", "Y").add("E20", "1").add("F06", "2").add("F22", "0");
  w.add("E19", "1").add("E01", "000123").add("E02", "P7").add("E05").add("E03", "S9");
  w.add("E17").add("E06", "1").add("E04", "19720101");
  // F15 X with F18 N and F19 dated 20150101: version 3 takes N from F18.
  w.add("F01", "4").add("F02", "0").add("F03").add("F15", "X").add("F04", "0").add("F18", "N").add("F19", "20150101");
  w.add("F05", "O").add("F20", "0").add("F21", "0");
  for (const char* line : {"1", "2"}) {
    w.add("F07", line).add("F08", "21212").add("F09", "20180131").add("F10", "45").add("F11", "DO");
    w.add("F12", "11000").add("F34", "99111").add("F13", "1500").add("F35", "99222").add("F36", "250");
    w.add("F16", "X").add("F17");
  }
  return w;
}

TEST_F(V3Layouts, ClaimFromVersion4) {
  CSourceMsg v4(v4Claim());
  CCDAnet3Msg claim;
  EXPECT_EQ(claim.translateFrom(&v4), 0);
  // F04 stays "00000000" though F19 is dated, which is why the reparse records 39; C01 keeps its
  // first 8 and C02 all 12 digits; F13 is 1500 plus 250, "001750".
  const struct {
    const char* id;
    int occurrence;
    const char* value;
  } expected[] = {
      {"A03", 0, "03"},      {"B03", 0, "099999999"}, {"B04", 0, "9999"},     {"C01", 0, "ABCDEFGH"},
      {"C02", 0, "123456789012"}, {"C09", 0, "4"},    {"D10", 0, "E"},        {"D09", 0, "G1A1A1   "},
      {"F01", 0, "0"},       {"F15", 0, "N"},         {"F04", 0, "00000000"}, {"F05", 0, "Y"},
      {"F13", 0, "001750"},  {"F13", 1, "001750"},    {"F16", 1, "X    "},    {"F14", 1, "0000"},
  };
  for (const auto& e : expected) {
    EXPECT_EQ(claim.getFieldValue(e.id, e.occurrence), e.value) << e.id << " #" << e.occurrence;
  }
  EXPECT_EQ(fieldIds(claim), claimWire().ids());
  // F15 N without the upper placement date, units of time not in version 4.
  CCDAnet3Msg parsed;
  parsed.parse(claim.getText());
  EXPECT_EQ(recordsOf(parsed), (Records{{39, 0}})) << recordsText(recordsOf(parsed));

  const struct {
    const char* id;
    const char* value;
    const char* mapped;
  } answers[] = {{"F15", "O", "Y"}, {"F15", "Y", "Y"}, {"F18", "X", "Y"}, {"F05", "N", "N"}, {"D10", "F", "F"},
                 {"F01", "1", "1"}, {"C09", "2", "2"}};
  for (const auto& a : answers) {
    CWire w = v4Claim();
    w.set(a.id, a.value);
    CSourceMsg source(w);
    CCDAnet3Msg m;
    m.translateFrom(&source);
    // F18 has no version 3 field, so its effect is checked through F15.
    const std::string id = std::string(a.id) == "F18" ? "F15" : a.id;
    EXPECT_EQ(m.getFieldValue(id), a.mapped) << a.id << " " << a.value;
  }
}

TEST_F(V3Layouts, ResponsesFromVersion4AndRejection) {
  for (const char* code : {"11", "13", "23"}) {
    for (const char* form : {"04", "06"}) {
      CWire w(4, code);
      w.add("A05", "000011").add("A07").add("A11", "N").add("B01", "1").add("B02", "1").add("G01");
      w.add("G05", "A").add("G06", "0").add("G07").add("G04", "0").add("G42", form);
      CSourceMsg v4(w);
      CCDAnet3Msg m;
      EXPECT_EQ(m.translateFrom(&v4), 0);
      // Form 04 gives Y and form 06 gives N for 11, 13 and 23 alike.
      EXPECT_EQ(m.getFieldValue("G02"), std::string(form) == "04" ? "Y" : "N") << code << " " << form;
    }
  }

  // An acknowledgement built from a claim that failed its checks rejects it.
  CWire w = claimWire();
  w.set("C04", "X").set("F16", "Z", 1);
  CCDAnet3Msg claim;
  ASSERT_EQ(claim.parse(w.text()), 2);
  for (int code : {11, 13}) {
    CCDAnet3Msg answer;
    answer.setTransactionCode(code);
    answer.translateFrom(&claim);
    EXPECT_EQ(answer.getFieldValue("G05"), "R");
    EXPECT_EQ(answer.getFieldValue("G06"), "02");
    EXPECT_EQ(recordsOf(answer), (Records{{13, 0}, {72, 2}})) << code;
    const std::string text = answer.getText();
    EXPECT_EQ(text.substr(text.size() - 8), "0" "013" "2" "072");
    CCDAnet3Msg again;
    again.parse(text);
    EXPECT_EQ(recordsOf(again), (Records{{13, 0}, {72, 2}}));
    EXPECT_EQ(again.getText(), text);
  }
  CCDAnet3Msg predetermination;
  predetermination.setTransactionCode(23);
  predetermination.translateFrom(&claim);
  // A predetermination answer from the failed claim carries no error group.
  EXPECT_FALSE(predetermination.hasField("G08"));
}

// --- From the real version 4 messages ---------------------------------------------------

TEST_F(V3Layouts, RealVersion4ClaimsAsVersion3) {
  const struct {
    const char* name;
    const char* f15;
    const char* e01;
  } cases[] = {
      {"v4_01_axxbill-red_1.txt", "Y", "000079"},  // F15 and F18 both X
      {"v4_01_axxbill-red_2.txt", "N", "000000"},
      {"v4_01_axxbill-red_3.txt", "Y", "000000"},
  };
  for (const auto& c : cases) {
    CCDAnet4Msg v4;
    v4.parse(loadSample(c.name));
    CCDAnet3Msg v3;
    EXPECT_EQ(v3.translateFrom(&v4), 0) << c.name;
    EXPECT_EQ(v3.getFieldValue("A03"), "03") << c.name;
    // The first sample carries a secondary carrier (E01 000079); the others send zeros.
    EXPECT_EQ(v3.getFieldValue("C09"), "4") << c.name;   // the same code in both versions
    EXPECT_EQ(v3.getFieldValue("F01"), "0") << c.name;   // version 4's 4
    EXPECT_EQ(v3.getFieldValue("F15"), c.f15) << c.name;
    EXPECT_EQ(v3.getFieldValue("E01"), c.e01) << c.name;
    EXPECT_EQ(v3.getFieldValue("F16"), "X    ") << c.name;
    EXPECT_EQ(v3.getFieldValue("B03"), v4.getFieldValue("B03")) << c.name;
    const std::string text = v3.getText();
    EXPECT_EQ(v3.getFieldValue("A07"), "0" + std::to_string(text.size())) << c.name;
    CCDAnet3Msg parsed;
    parsed.parse(text);
    EXPECT_EQ(parsed.getText(), text) << c.name;
    // Without a secondary carrier version 3 misses its block: E01, E02, E03, E06, E04.
    const Records missing = {{26, 0}, {27, 0}, {29, 0}, {71, 0}, {30, 0}};
    // Zeros in E01 bring the five block records; an F15 of N adds 39 after them, in wire order.
    Records expected = std::string(c.e01) == "000000" ? missing : Records{};
    if (std::string(c.f15) == "N") expected.push_back({39, 0});
    EXPECT_EQ(recordsOf(parsed), expected) << c.name << ": got" << recordsText(recordsOf(parsed));
  }
}

TEST_F(V3Layouts, RealVersion4AnswersAsVersion3) {
  for (const char* name : {"v4_11_patindex_1.txt", "v4_13_patindex_1.txt"}) {
    CCDAnet4Msg v4;
    v4.parse(loadSample(name));
    CCDAnet3Msg v3;
    v3.translateFrom(&v4);
    EXPECT_EQ(v3.getFieldValue("G06"), v4.getFieldValue("G06")) << name;
    EXPECT_EQ(v3.getFieldValue("G02"), "N") << name;  // forms 02 and 06
    const std::string text = v3.getText();
    CCDAnet3Msg parsed;
    parsed.parse(text);
    EXPECT_EQ(recordsOf(parsed), recordsOf(v3)) << name;
    EXPECT_EQ(parsed.getText(), text) << name;
  }
  // Version 3 has no reversal answer: only the header and the length are built.
  CCDAnet4Msg reversal;
  reversal.parse(loadSample("v4_12_axxbill_1.txt"));
  CCDAnet3Msg v3;
  v3.translateFrom(&reversal);
  // Five fields and 26 bytes: the 22-byte header and the 4-byte A07.
  EXPECT_EQ(v3.fieldCount(), 5);
  EXPECT_EQ(v3.getText().size(), 26u);
}

}  // namespace
