// Version 2 transaction layouts: every layout read from a complete text with
// exactly the expected errors and written back byte for byte, the real
// version 2 messages, the claim rules, and the spellings that change when a
// version 2 message is built from a version 3 or 4 message.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "cdanet/cdanet_versions.h"
#include "layout_test_support.h"

namespace {

// Both helpers are instantiated for CCDAnet2Msg, so every expectLayout and parseErrors call in
// this file reads its text as a version 2 message and checks the records of that reader.
const auto expectLayout = &expectLayoutAs<CCDAnet2Msg>;
const auto parseErrors = &parseErrorsAs<CCDAnet2Msg>;

// Dates are checked against a fixed day.
class V2Layouts : public CFixedTodayTest {
 protected:
  // Every date case below is measured from 2018-03-15: 20180316 is tomorrow, 20170315 lies exactly
  // 365 days back, and a birthday of 18500101 gives an age of 168 years.
  V2Layouts() : CFixedTodayTest({2018, 3, 15}) {}
};

// Appends one procedure line in wire order. F09, the date of service fixed to 20180131, is sent
// only when claim is true, so the same helper also builds predetermination lines; F14 is always
// "0" here.
void addProcedureLine(CWire& w, bool claim, const std::string& line, const std::string& code,
                      const std::string& tooth, const std::string& surfaces, const std::string& fee,
                      const std::string& labFee) {
  w.add("F07", line).add("F08", code);
  if (claim) w.add("F09", "20180131");
  w.add("F10", tooth).add("F11", surfaces).add("F12", fee).add("F13", labFee).add("F14", "0");
}

// A claim (or predetermination) without a fault: two procedure lines.
CWire claimWire(bool claim = true) {
  // Transaction code "01" builds a claim and "03" a predetermination. The two layouts differ only
  // in F01, F03 and each line's F09, which are added under the same claim flag below, so one
  // builder yields both faultless texts.
  CWire w(2, claim ? "01" : "03");
  w.add("A05", "000036").add("A06", "FM2").add("A07").add("A08", "0").add("B01", "052181000").add("B02", "5957");
  w.add("C01", "359846").add("C11").add("C02", "3293622599").add("C03", "1").add("C04", "M").add("C05", "19710420");
  w.add("C06", "GAGNON").add("C07", "LUC").add("C08").add("C09", "0").add("C10");
  w.add("D01", "19710420").add("D02", "GAGNON").add("D03", "LUC").add("D04").add("D05", "45 RUE DU QUAI").add("D06");
  w.add("D07", "STE-EXEMPLE-DU-LAC").add("D08", "PQ").add("D09", "H0H0H0").add("D10", "F");
  w.add("E01", "0").add("E02").add("E05").add("E03").add("E04", "0");
  // A predetermination has no F01 or F03 in its layout; sending them would shift every later
  // field.
  if (claim) w.add("F01", "0");
  w.add("F02", "0");
  if (claim) w.add("F03");
  w.add("F15", "Y").add("F04", "0").add("F05", "N").add("F06", "2");
  // F06 announces 2, so exactly these two lines follow; the second carries no surfaces and a lab
  // fee of 1500.
  addProcedureLine(w, claim, "1", "21212", "45", "DO", "11000", "0");
  addProcedureLine(w, claim, "2", "01202", "0", "", "3500", "1500");
  return w;
}

// --- Complete texts of every layout ------------------------------------------------

TEST_F(V2Layouts, ClaimReadsEveryFieldInOrder) {
  // An empty record list means the complete claim must read with no error at all.
  expectLayout(claimWire(), {}, "claim");
  // The wire order, written out once: a layout that skips or swaps a field fails here.
  const std::vector<std::string> opening = {"A01", "A02", "A03", "A04", "A05", "A06", "A07", "A08", "B01", "B02",
                                            "C01", "C11", "C02", "C03", "C04", "C05", "C06", "C07", "C08", "C09",
                                            "C10", "D01", "D02", "D03", "D04", "D05", "D06", "D07", "D08", "D09",
                                            "D10", "E01", "E02", "E05", "E03", "E04", "F01", "F02", "F03", "F15",
                                            "F04", "F05", "F06", "F07", "F08", "F09", "F10", "F11", "F12", "F13",
                                            "F14"};
  // Only the first 51 ids are compared: the header A01–A04 through the first procedure line's F14.
  // The second line repeats F07–F14 after them.
  const std::vector<std::string> ids = claimWire().ids();
  EXPECT_EQ(std::vector<std::string>(ids.begin(), ids.begin() + static_cast<long>(opening.size())), opening);
  EXPECT_EQ(claimWire().text().size(), 444u);  // as long as the real two-line claims
}

TEST_F(V2Layouts, PredeterminationReadsEveryFieldInOrder) {
  CWire w = claimWire(false);
  expectLayout(w, {}, "predetermination");
  // No relationship range and no answer list: values a claim refuses pass here.
  w.set("C03", "7").set("F05", "O");
  expectLayout(w, {}, "predetermination, C03 7 and F05 O");
  w.set("C03", "0");
  expectLayout(w, {{12, 0}}, "predetermination, C03 missing");
}

TEST_F(V2Layouts, ReversalAndOutstandingRequests) {
  // Reversal request "02": a short layout ending with G01, 133 bytes when complete.
  CWire reversal(2, "02");
  reversal.add("A05", "000036").add("A06", "FM2").add("A07").add("B01", "052181000").add("B02", "5957");
  reversal.add("C01", "359846").add("C11").add("C02", "5603758666").add("C03", "3").add("D02", "BOUCHARD");
  reversal.add("D03", "MARC").add("D04").add("G01", "171666197A");
  expectLayout(reversal, {}, "reversal");
  EXPECT_EQ(reversal.text().size(), 133u);
  // Three faults set in a different order come back in wire order: B02 (8) before C01 (9) before
  // C03 (12).
  reversal.set("C01", "3598 46").set("C03", "0").set("B02", "");
  expectLayout(reversal, {{8, 0}, {9, 0}, {12, 0}}, "reversal with faults");

  // The "04" request carries only A06, A07, B01 and B02 after the header; blanking A06 and B01
  // gives records 6 and 7.
  CWire outstanding(2, "04");
  outstanding.add("A06", "FM2").add("A07").add("B01", "052181000").add("B02", "5957");
  expectLayout(outstanding, {}, "outstanding");
  outstanding.set("A06", "").set("B01", "");
  expectLayout(outstanding, {{6, 0}, {7, 0}}, "outstanding with faults");
}

// Responses carry the carrier's errors: G06 counts them, F07/G08 give line and code.
TEST_F(V2Layouts, AcknowledgementsReadTheirErrors) {
  // Codes 11 and 13 share one layout; only 11 sends G27.
  for (const char* code : {"11", "13"}) {
    CWire w(2, code);
    w.add("A05", "000011").add("A07").add("B01", "051570800").add("B02", "8316").add("G01", "171666197A");
    w.add("G05", "R").add("G06", "2").add("G07", "VOIR LES ERREURS").add("G02", "Y").add("G04", "52200");
    if (std::string(code) == "11") w.add("G27", "F");
    // G06 "2" announces two F07/G08 pairs; each pair becomes one record with the G08 code first
    // and the F07 line second, here {41,1} and {36,2}.
    w.add("F07", "1").add("G08", "41").add("F07", "2").add("G08", "36");
    expectLayout(w, {{41, 1}, {36, 2}}, code);
  }
  CWire reversal(2, "12");
  reversal.add("A05", "000011").add("A07").add("B01", "051570800").add("B02", "8316").add("G01", "171666197A");
  reversal.add("G05", "R").add("G06", "3").add("G07").add("G04", "0");
  reversal.add("G08", "54").add("G08", "55").add("G08", "60");
  expectLayout(reversal, {{54, 0}, {55, 0}, {60, 0}}, "12");

  // The "23" answer accepts a blank G01 and reads its single pair as {37,3}.
  CWire predetermination(2, "23");
  predetermination.add("A05", "000011").add("A07").add("B01", "051570800").add("B02", "8316").add("G01");
  predetermination.add("G05", "A").add("G06", "1").add("G07", "OK").add("G02", "N").add("G04", "35000");
  predetermination.add("F07", "3").add("G08", "37");
  expectLayout(predetermination, {{37, 3}}, "23");
}

TEST_F(V2Layouts, AcknowledgementCertifiedFlagDefaultsToN) {
  CWire w(2, "11");
  w.add("A05", "000011").add("A07").add("B01", "051570800").add("B02", "8316").add("G01");
  w.add("G05", "A").add("G06", "0").add("G07").add("G02", "").add("G04", "0").add("G27", "E");
  CCDAnet2Msg m;
  // A blank G02 is no error: parse returns 0 and the flag reads back as "N".
  EXPECT_EQ(m.parse(w.text()), 0);
  EXPECT_EQ(m.getFieldValue("G02"), "N");
  // getText writes the filled-in "N", so the expected wire has to carry it before the texts can
  // match.
  w.set("G02", "N");
  EXPECT_EQ(m.getText(), w.text());
  // Only A07 is required of an answer.
  w.set("A05", "").set("B01", "").set("G05", "");
  EXPECT_EQ(parseErrors(w), Records{});
}

TEST_F(V2Layouts, ExplanationOfBenefitsReadsItsThreeGroups) {
  CWire w(2, "21");
  w.add("A05", "000060").add("A07").add("B01", "058317900").add("B02", "3359").add("G01", "171666197A");
  // The counts F06 2 and G11 2 match what follows: two procedure lines from F07 to G17 and two G26
  // notes after the G18 block.
  w.add("G03", "20180320").add("G04", "24500").add("G27", "E").add("G09", "0").add("F06", "2").add("G10", "1");
  w.add("G11", "2").add("G28", "20000").add("G29", "0").add("G30", "X12");
  for (const char* line : {"1", "2"}) {
    w.add("F07", line).add("G12", "11000").add("G13", "0").add("G14", "80").add("G15", "8800");
    w.add("G16", "1").add("G17", "0");
  }
  w.add("G18", "1").add("G19", "23322").add("G20", "19800").add("G21", "0").add("G22", "90").add("G23", "17800");
  w.add("G24", "2").add("G25", "1");
  w.add("G26", "01 - COASSURANCE APPLIQUEE").add("G26", "02 - CODE MODIFIE");
  expectLayout(w, {}, "21");
  w.set("A07", "0");
  expectLayout(w, {{44, 0}}, "21 with a wrong length");
}

// --- The real version 2 messages ---------------------------------------------------------

TEST_F(V2Layouts, RealMessagesReadWithTheirFaultsAndWriteBackUnchanged) {
  // Each real sample must give exactly these records in this order, be read to its last byte, and
  // be written back unchanged.
  const struct {
    const char* name;
    Records errors;
  } cases[] = {
      // Provider number blank, patient birthday zeros, procedure code zeros.
      {"v2_01_axxbill-red_1.txt", {{7, 0}, {14, 0}, {35, 1}}},
      // F15 N (not an initial placement) without the date of the earlier one.
      {"v2_01_axxbill-red_2.txt", {{39, 0}}},
      // Birthday 01980115: an age of 1820 years.
      {"v2_01_axxbill-red_3.txt", {{14, 0}, {39, 0}}},
      {"v2_01_axxbill-red_4.txt", {{39, 0}}},
      {"v2_01_axxbill-red_5.txt", {{14, 0}}},
      {"v2_01_axxbill-red_6.txt", {{39, 0}}},
      {"v2_01_axxbill-red_7.txt", {{39, 0}}},
      {"v2_01_axxbill-red_8.txt", {{39, 0}}},
      {"v2_02_axxbill-red_1.txt", {{7, 0}}},
      {"v2_02_axxbill-red_2.txt", {}},
      {"v2_02_axxbill-red_3.txt", {}},
      {"v2_13_axxbill_1.txt", {}},
      {"v2_21_axxbill_1.txt", {}},
  };
  for (const auto& c : cases) {
    const std::string text = loadSample(c.name);
    // An empty text means the sample could not be loaded; the case stops there instead of passing
    // on nothing.
    ASSERT_FALSE(text.empty()) << c.name;
    CCDAnet2Msg m;
    // The return value is not used here; recordsOf gives the records themselves, which carry more
    // than a count.
    m.parse(text);
    EXPECT_EQ(recordsOf(m), c.errors) << c.name << ": got" << recordsText(recordsOf(m));
    // computedLength equal to the file size shows that even a faulty message is read to its last
    // byte, with no surplus left.
    EXPECT_EQ(m.computedLength(), static_cast<int>(text.size())) << c.name;
    EXPECT_EQ(m.getText(), text) << c.name;
  }
  // The explanation of benefits: one procedure, one carrier procedure, four note lines.
  CCDAnet2Msg eob;
  // Occurrence indices start at 0, so G26 #3 present and #4 absent means four note lines; the
  // second note begins with five spaces.
  eob.parse(loadSample("v2_21_axxbill_1.txt"));
  EXPECT_EQ(eob.getFieldValue("G19"), "23322");
  EXPECT_TRUE(eob.hasField("G26", 3));
  EXPECT_FALSE(eob.hasField("G26", 4));
  EXPECT_EQ(eob.getFieldValue("G26", 1).substr(0, 16), "     PRESTATION.");
}

// --- Claim rules ------------------------------------------------------------------------

TEST_F(V2Layouts, ClaimFieldRules) {
  // Each case changes a fresh faultless claim, so exactly the listed records are expected and any
  // extra record fails it. Worked dates: 20050101 makes the student 13 on the fixed day, the 1971
  // birthday makes 46; an E01 of "123" requires E02, E03 and E04, which gives 27, 29 and 30 when
  // they are left blank.
  const struct {
    const char* what;
    std::vector<std::pair<const char*, std::string>> changes;
    Records errors;
  } cases[] = {
      {"policy number with a space", {{"C01", "3598 46"}}, {{9, 0}}},
      {"policy number starting with a space", {{"C01", " 359846"}}, {{9, 0}}},
      {"relationship out of range", {{"C03", "6"}}, {{12, 0}}},
      {"sex not in the list", {{"C04", "X"}}, {{13, 0}}},
      {"patient born in the future", {{"C05", "20190101"}}, {{14, 0}}},
      {"patient older than 150", {{"C05", "18500101"}}, {{14, 0}}},
      {"eligibility exception 4 unknown in version 2", {{"C09", "4"}}, {{17, 0}}},
      {"student over 18 without a school", {{"C09", "1"}}, {{18, 0}}},
      {"student of 13 needs no school", {{"C09", "1"}, {"C05", "20050101"}}, {}},
      {"student over 18 with a school", {{"C09", "1"}, {"C10", "UNIVERSITE LAVAL"}}, {}},
      {"subscriber born in 1800", {{"D01", "18000101"}}, {{25, 0}}},
      {"province not in the list", {{"D08", "ZZ"}}, {{53, 0}}},
      {"postal code of another province", {{"D09", "K1A0B1"}}, {{23, 0}}},
      {"language A unknown in version 2", {{"D10", "A"}}, {{24, 0}}},
      {"language missing, recorded once", {{"D10", ""}}, {{24, 0}}},
      {"secondary carrier without its fields", {{"E01", "123"}}, {{27, 0}, {29, 0}, {30, 0}}},
      {"secondary carrier complete", {{"E01", "123"}, {"E02", "A1"}, {"E03", "X9"}, {"E04", "19700101"}}, {}},
      {"secondary policy with a space", {{"E01", "123"}, {"E02", "A 1"}, {"E03", "X9"}, {"E04", "19700101"}},
       {{27, 0}}},
      {"secondary subscriber born in the future", {{"E04", "20200101"}}, {{30, 0}}},
      {"payee 1 with the address sent", {{"F01", "1"}}, {}},
      {"accident tomorrow", {{"F02", "20180316"}}, {{33, 0}}},
      {"accident on the 30th of February", {{"F02", "20180230"}}, {{33, 0}}},
      {"accident yesterday", {{"F02", "20180314"}}, {}},
      {"placement answer O", {{"F15", "O"}}, {{57, 0}}},
      {"placement answer X", {{"F15", "X"}}, {{57, 0}}},
      {"placement answer missing, recorded once", {{"F15", ""}}, {{57, 0}}},
      {"placement answer not in the list", {{"F15", "Z"}}, {{57, 0}}},
      {"not an initial placement without a date", {{"F15", "N"}}, {{39, 0}}},
      {"not an initial placement with a past date", {{"F15", "N"}, {"F04", "20150601"}}, {}},
      {"not an initial placement dated tomorrow", {{"F15", "N"}, {"F04", "20180316"}}, {{39, 0}}},
      {"initial placement with a future date", {{"F04", "20190101"}}, {{39, 0}}},
      {"initial placement with a past date", {{"F04", "20150601"}}, {}},
      {"orthodontic answer O", {{"F05", "O"}}, {{40, 0}}},
      {"orthodontic answer not in the list", {{"F05", "Z"}}, {{40, 0}}},
      {"procedure count 0", {{"F06", "0"}}, {{34, 0}}},
      {"line number 8", {{"F07", "8"}}, {{50, 1}}},
      {"procedure code missing", {{"F08", "0"}}, {{35, 1}}},
      {"tooth surface X", {{"F11", "DX"}}, {{38, 1}}},
      {"fee with a letter", {{"F12", "01100A"}}, {{41, 1}}},
  };
  for (const auto& c : cases) {
    CWire w = claimWire();
    // Changes are applied in order, so a case like the complete secondary carrier needs every one
    // of them to reach an empty list.
    for (const auto& change : c.changes) w.set(change.first, change.second);
    const Records got = parseErrors(w);
    EXPECT_EQ(got, c.errors) << c.what << ": got" << recordsText(got);
  }
}

TEST_F(V2Layouts, DateOfServiceRulesCarryTheLine) {
  const struct {
    const char* date;
    Records errors;
  } cases[] = {
      {"20180316", {{74, 2}}},  // tomorrow
      {"20170301", {{75, 2}}},  // 379 days ago
      {"20170315", {}},         // 365 days ago
      {"20170314", {{75, 2}}},  // 366 days ago
      {"20180230", {{36, 2}}},  // no such day
      {"20180315", {}},         // today
  };
  // Worked numbers from 2018-03-15: 20170301 is 365 days to 2018-03-01 plus 14, so 379; 20170315
  // at exactly 365 passes while 20170314 at 366 gives 75. A future date gives 74 and a day that
  // does not exist gives 36 instead of either.
  for (const auto& c : cases) {
    CWire w = claimWire();
    w.set("F09", c.date, 1);
    const Records got = parseErrors(w);
    EXPECT_EQ(got, c.errors) << c.date << ": got" << recordsText(got);
  }
  // The same fault on two lines is two records.
  CWire w = claimWire();
  // Both lines faulty: one record per line, listed by line, {75,1} then {75,2}.
  w.set("F09", "20170101", 0).set("F09", "20170101", 1);
  EXPECT_EQ(parseErrors(w), (Records{{75, 1}, {75, 2}}));
  // A predetermination has no dates of service to check.
  CWire p = claimWire(false);
  // claimWire(false) sends no F09, so no date record can arise.
  EXPECT_EQ(parseErrors(p), Records{});
}

TEST_F(V2Layouts, ProcedureCountDrivesTheLines) {
  // Three lines announced, two sent: the third reads past the end as missing fields.
  CWire w = claimWire();
  w.set("F06", "3");
  CCDAnet2Msg m;
  m.parse(w.text());
  EXPECT_EQ(recordsOf(m), (Records{{50, 3}, {35, 3}, {36, 3}})) << recordsText(recordsOf(m));
  EXPECT_FALSE(m.hasField("F07", 2));
  EXPECT_EQ(m.getText(), w.text());

  // Eight lines: out of range, all eight read all the same.
  CWire eight = claimWire();
  eight.set("F06", "8");
  // Six more lines are appended (i from 3 to 8), all numbered "1", so eight lines are sent.
  for (int i = 3; i <= 8; ++i) addProcedureLine(eight, true, "1", "01202", "0", "", "3500", "0");
  CCDAnet2Msg many;
  many.parse(eight.text());
  // F06 8 is out of range and gives only record 34; all eight lines are still stored, the last F14
  // being occurrence 7.
  EXPECT_EQ(recordsOf(many), (Records{{34, 0}}));
  EXPECT_TRUE(many.hasField("F14", 7));
  EXPECT_EQ(many.getText(), eight.text());

  // A count that is no number reads no line; what follows is surplus text.
  CWire letter = claimWire();
  letter.set("F06", "A");
  // F06 "A" is no number: record 34 is the only record and no procedure line is read.
  EXPECT_EQ(parseErrors(letter), (Records{{34, 0}}));
}

// Counts taken from the text never read beyond it, never loop without end, and end as errors.
TEST_F(V2Layouts, HostileCountsEndAsErrors) {
  std::vector<std::string> texts;
  {
    CWire eob(2, "21");
    eob.add("A05", "1").add("A07").add("B01").add("B02").add("G01").add("G03", "0").add("G04", "0").add("G27");
    // F06 9, G10 9 and G11 99 announce blocks of which none is present.
    eob.add("G09", "0").add("F06", "9").add("G10", "9").add("G11", "99").add("G28", "0");
    eob.add("G29", "0").add("G30");
    texts.push_back(eob.text());
    // raw writes "-1" as given, so the same text also appears with a negative count.
    eob.raw("G11", "-1");
    texts.push_back(eob.text());
  }
  for (const char* code : {"11", "12", "13", "23"}) {
    CWire ack(2, code);
    // G06 99 announces ninety-nine error pairs and none follows.
    ack.add("A05", "1").add("A07").add("B01").add("B02").add("G01").add("G05", "R").add("G06", "99");
    texts.push_back(ack.text());
  }
  // A claim announcing nine lines while carrying two.
  texts.push_back(claimWire().set("F06", "9").text());
  for (const std::string& text : texts) {
    CCDAnet2Msg m;
    const int errors = m.parse(text);
    // However large or negative the counts, parse stops at 10 errors or fewer, still accounts for
    // every byte, and writes the text back unchanged.
    EXPECT_LE(errors, 10) << text;
    EXPECT_EQ(m.computedLength(), static_cast<int>(text.size())) << text;
    EXPECT_EQ(m.getText(), text) << text;
  }

  // Random bytes over the counts and everywhere else: bounded, never beyond the text.
  std::mt19937 rng(4242);
  std::uniform_int_distribution<int> byte(0, 255);
  const std::vector<std::string> bases = {claimWire().text(), claimWire(false).text(), texts[0], texts[2]};
  for (int round = 0; round < 400; ++round) {
    std::string text = bases[static_cast<std::size_t>(round) % bases.size()];
    // Positions start at 22, so the first 22 bytes are never overwritten and the cut keeps at
    // least 22; each round overwrites four bytes with any value 0–255, then shortens the text by
    // at least one byte.
    std::uniform_int_distribution<std::size_t> at(22, text.size() - 1);
    for (int k = 0; k < 4; ++k) text[at(rng)] = static_cast<char>(byte(rng));
    text.resize(at(rng));
    CCDAnet2Msg m;
    EXPECT_LE(m.parse(text), 10);
    // computedLength may stay below the size but never above it, and getText writes exactly
    // computedLength bytes.
    EXPECT_LE(m.computedLength(), static_cast<int>(text.size()));
    EXPECT_EQ(m.getText().size(), static_cast<std::size_t>(m.computedLength()));
  }
}

TEST_F(V2Layouts, UnsupportedTransactionsReadOnlyTheHeader) {
  for (const char* code : {"05", "06", "07", "08", "09", "19"}) {
    CCDAnet2Msg m;
    // Header followed by "000036FM20100": only the four header fields are kept, and the rest
    // yields the single record 124.
    m.parse(cdanetHeader("02", code) + "000036FM20100");
    EXPECT_EQ(recordsOf(m), (Records{{124, 0}})) << code;
    EXPECT_EQ(m.fieldCount(), 4) << code;
  }
  for (const char* code : {"14", "15", "16", "18", "24"}) {
    CCDAnet2Msg m;
    // With a header alone these codes also keep only the four header fields; their records are not
    // checked.
    m.parse(cdanetHeader("02", code));
    EXPECT_EQ(m.fieldCount(), 4) << code;
  }
}

// --- Built from a newer message ----------------------------------------------------------

// A version 4 claim with the values that version 2 spells differently.
CWire v4Claim() {
  // Version 4 values chosen to need a rewrite in version 2: A08 E, C09 4, D10 A, F01 4, F15 X with
  // F18 O, F05 O, twelve-character C01, C02, E02 and E03, and a second fee F36 of 250 on each
  // line.
  CWire w(4, "01");
  w.add("A05", "000036").add("A06", "FM2").add("A10", "1").add("A07").add("A08", "E").add("A09", "1");
  w.add("B01", "052181000").add("B02", "5957").add("B03", "052181000").add("B04", "5957").add("B05").add("B06");
  w.add("C01", "ABCDEFGHIJKL").add("C11").add("C02", "123456789012").add("C17").add("C03", "1").add("C04", "F");
  w.add("C05", "19710420").add("C06", "GAGNON").add("C07", "JULIE").add("C08").add("C09", "4").add("C10").add("C12");
  w.add("C18", "0").add("D01", "19710420").add("D02", "GAGNON").add("D03", "LUC").add("D04");
  w.add("D05", "45 RUE DU QUAI").add("D06").add("D07", "QUEBEC").add("D08", "QC").add("D09", "G1A1A1");
  w.add("D10", "A").add("D11").add("E18", "Y").add("E20", "1").add("F06", "2").add("F22", "0");
  w.add("E19", "1").add("E01", "000123").add("E02", " PX77ZZ9988").add("E05").add("E03", "SUB-00009876");
  w.add("E17").add("E06", "1").add("E04", "19720101");
  w.add("F01", "4").add("F02", "0").add("F03").add("F15", "X").add("F04", "0").add("F18", "O").add("F19", "0");
  w.add("F05", "O").add("F20", "0").add("F21", "0");
  for (const char* line : {"1", "2"}) {
    w.add("F07", line).add("F08", "21212").add("F09", "20180131").add("F10", "45").add("F11", "DO");
    w.add("F12", "11000").add("F34", "99111").add("F13", "1500").add("F35", "99222").add("F36", "250");
    w.add("F16", "X").add("F17");
  }
  return w;
}

TEST_F(V2Layouts, ClaimFromVersion4TakesVersion2Spellings) {
  CSourceMsg v4(v4Claim());
  // The wrapper must report code 1 for "01", or the comparison of transaction codes below means
  // nothing.
  ASSERT_EQ(v4.getTransactionCode(), 1);
  CCDAnet2Msg claim;
  EXPECT_EQ(claim.translateFrom(&v4), 0);  // errors met on the way are the source's
  EXPECT_EQ(claim.getTransactionCode(), 1);
  // Traced widths: C01 "ABCDEFGHIJKL" keeps its last 8, "EFGHIJKL"; C02 and E03 keep their last
  // 11; E02 " PX77ZZ9988" keeps "77ZZ9988"; F13 is 1500 plus F36 250, written "001750"; F14, which
  // the version 4 claim does not send, becomes "0000".
  const struct {
    const char* id;
    int occurrence;
    const char* value;
  } expected[] = {
      {"A03", 0, "02"},       {"A08", 0, "1"},             {"C01", 0, "EFGHIJKL"},  {"C02", 0, "23456789012"},
      {"C09", 0, "0"},        {"D10", 0, "E"},             {"D09", 0, "G1A1A1"},    {"E01", 0, "000123"},
      {"E02", 0, "77ZZ9988"}, {"E03", 0, "UB-00009876"},   {"F01", 0, "0"},         {"F15", 0, "Y"},
      {"F05", 0, "Y"},        {"F13", 0, "001750"},        {"F13", 1, "001750"},    {"F12", 1, "011000"},
      {"F14", 1, "0000"},
  };
  for (const auto& e : expected) {
    EXPECT_EQ(claim.getFieldValue(e.id, e.occurrence), e.value) << e.id << " #" << e.occurrence;
  }
  // Only version 2 fields, in version 2 order; A07 gives the length of the text.
  CWire layout = claimWire();
  // Same ids as the faultless version 2 claim, so version 4 fields with no version 2 place, such
  // as A10, B03 and F18, are dropped.
  EXPECT_EQ(fieldIds(claim), layout.ids());
  const std::string text = claim.getText();
  // A07 is "0" followed by the length, e.g. "0444" for a 444-byte text.
  EXPECT_EQ(claim.getFieldValue("A07"), "0" + std::to_string(text.size()));
  // The text reads back as a version 2 claim without fault.
  CCDAnet2Msg again;
  EXPECT_EQ(again.parse(text), 0) << recordsText(recordsOf(again));
  EXPECT_EQ(again.getText(), text);
}

// Worked mappings: A08 blank, E and C become 0, 1 and 2; a short C01 is padded on the right to 8,
// and a C01 holding a space keeps its first 8 instead of its last; F15 X takes F18's value, and an
// F18 of X turns into Y; F13 adds F36 and counts a non-numeric fee as 0, so "ABC" plus 250 is
// "000250".
TEST_F(V2Layouts, NewerSourceValueMappings) {
  const struct {
    const char* what;
    int version;
    std::vector<std::pair<const char*, std::string>> changes;  // on the version 4 claim
    const char* id;
    const char* expected;
  } cases[] = {
      {"A08 space", 4, {{"A08", ""}}, "A08", "0"},
      {"A08 E", 4, {{"A08", "E"}}, "A08", "1"},
      {"A08 C", 4, {{"A08", "C"}}, "A08", "2"},
      {"C01 short", 4, {{"C01", "A1"}}, "C01", "A1      "},
      {"C01 with a space is not cut from the right", 4, {{"C01", "AB CDEFGHIJK"}}, "C01", "AB CDEFG"},
      {"C09 1 kept", 4, {{"C09", "1"}}, "C09", "1"},
      {"D10 F kept", 4, {{"D10", "F"}}, "D10", "F"},
      {"F01 1 kept", 4, {{"F01", "1"}}, "F01", "1"},
      {"F15 X takes F18 N", 4, {{"F18", "N"}}, "F15", "N"},
      {"F15 X takes F18 X, then Y", 4, {{"F18", "X"}}, "F15", "Y"},
      {"F15 O becomes Y", 4, {{"F15", "O"}}, "F15", "Y"},
      {"F15 N kept", 4, {{"F15", "N"}}, "F15", "N"},
      {"F05 N kept", 4, {{"F05", "N"}}, "F05", "N"},
      {"F13 without a second fee", 4, {{"F36", "0"}}, "F13", "001500"},
      {"F13 fee that is no number counts 0", 4, {{"F13", "ABC"}}, "F13", "000250"},
  };
  for (const auto& c : cases) {
    CWire w = v4Claim();
    for (const auto& change : c.changes) w.set(change.first, change.second);
    CSourceMsg v4(w);
    CCDAnet2Msg claim;
    claim.translateFrom(&v4);
    EXPECT_EQ(claim.getFieldValue(c.id), c.expected) << c.what;
  }
}

// Version 3 is newer: widths and the e-mail flag change, version 4's codes stay.
TEST_F(V2Layouts, ClaimFromVersion3) {
  // From version 3 only A08 (E to 1) and C02 (last 11 of 12 digits) change; C09 4, D10 A, F01 4,
  // F15 X and F05 O stay as sent, and F13 1500 is widened to "001500".
  CWire w(3, "01");
  w.add("A05", "000036").add("A06", "FM2").add("A07").add("A08", "E").add("B01", "052181000").add("B02", "5957");
  w.add("C01", "ABCDEFGH").add("C02", "123456789012").add("C09", "4").add("D10", "A").add("F01", "4");
  w.add("F15", "X").add("F05", "O").add("F06", "1").add("F07", "1").add("F13", "1500");
  CSourceMsg v3(w);
  CCDAnet2Msg claim;
  claim.translateFrom(&v3);
  EXPECT_EQ(claim.getFieldValue("A08"), "1");
  EXPECT_EQ(claim.getFieldValue("C01"), "ABCDEFGH");
  EXPECT_EQ(claim.getFieldValue("C02"), "23456789012");
  EXPECT_EQ(claim.getFieldValue("C09"), "4");
  EXPECT_EQ(claim.getFieldValue("D10"), "A");
  EXPECT_EQ(claim.getFieldValue("F01"), "4");
  EXPECT_EQ(claim.getFieldValue("F15"), "X");
  EXPECT_EQ(claim.getFieldValue("F05"), "O");
  EXPECT_EQ(claim.getFieldValue("F13"), "001500");
  // Translation keeps no errors of its own: the parse of the text finds them.
  EXPECT_EQ(claim.errorCount(), 0);
  CCDAnet2Msg parsed;
  parsed.parse(claim.getText());
  // Those unchanged codes break the version 2 rules, so the reparse finds errors that translation
  // never recorded.
  EXPECT_GT(parsed.errorCount(), 0);
}

TEST_F(V2Layouts, ResponsesFromVersion4) {
  const struct {
    const char* code;
    const char* g42;
    const char* g02;
  } forms[] = {{"11", "04", "Y"}, {"11", "03", "N"}, {"13", "04", "Y"}, {"13", "06", "N"}, {"23", "4", "Y"},
               {"23", "07", "N"}};
  // G42 "04" or "4" sets G02 to Y; "03", "06" and "07" set it to N, for each of 11, 13 and 23.
  for (const auto& f : forms) {
    CWire w(4, f.code);
    w.add("A05", "000011").add("A07").add("A11", "N").add("B01", "1").add("B02", "1").add("G01").add("G05", "A");
    w.add("G06", "0").add("G07").add("G04", "0").add("G42", f.g42);
    CSourceMsg v4(w);
    CCDAnet2Msg m;
    EXPECT_EQ(m.translateFrom(&v4), 0) << f.code;
    EXPECT_EQ(m.getFieldValue("G02"), f.g02) << f.code << " form " << f.g42;
  }
  for (const char* mailbox : {"N", "Y", ""}) {
    CWire w(4, "21");
    w.add("A05", "000011").add("A07").add("A11", mailbox).add("F06", "1").add("G10", "0").add("G11", "0");
    w.add("F07", "1").add("G12", "100");
    CSourceMsg v4(w);
    CCDAnet2Msg m;
    m.translateFrom(&v4);
    // A11 "N" gives G09 0; "Y" and blank both give 1.
    EXPECT_EQ(m.getFieldValue("G09"), std::string(mailbox) == "N" ? "0" : "1") << "A11 " << mailbox;
    EXPECT_EQ(m.getFieldValue("G12"), "000100");
  }
}

// --- Rejection of a failed request --------------------------------------------------------

TEST_F(V2Layouts, AnswerBuiltFromAFailedClaimRejectsIt) {
  CWire w = claimWire();
  w.set("C04", "X").set("F09", "20180316", 1);
  CCDAnet2Msg claim;
  ASSERT_EQ(claim.parse(w.text()), 2);

  for (int code : {11, 13, 12}) {
    const struct {
      int code;
    } c{code};
    CCDAnet2Msg answer;
    answer.setTransactionCode(c.code);
    answer.translateFrom(&claim);
    EXPECT_EQ(answer.getFieldValue("G05"), "R") << c.code;
    EXPECT_EQ(answer.getFieldValue("G06"), "02") << c.code;
    // The answer's errors are the claim's, read back from its G08 (and F07) fields.
    const Records expected = c.code == 12 ? Records{{13, 0}, {74, 0}} : Records{{13, 0}, {74, 2}};
    EXPECT_EQ(recordsOf(answer), expected) << c.code << ": got" << recordsText(recordsOf(answer));
    const std::string text = answer.getText();
    // Each error is written at the end of the text as a one-digit line and a three-digit code, "2"
    // "074"; for 12 only the codes. G06 "02" counts them.
    const std::string errors = c.code == 12 ? "013" "074" : "0" "013" "2" "074";
    EXPECT_EQ(text.substr(text.size() - errors.size()), errors) << c.code;
    EXPECT_EQ(answer.getFieldValue("A07"), "0" + std::to_string(text.size())) << c.code;
    // What was built reads back as the same answer.
    CCDAnet2Msg again;
    again.parse(text);
    EXPECT_EQ(recordsOf(again), expected) << c.code;
    EXPECT_EQ(again.getText(), text) << c.code;
  }

  // The predetermination answer lists what its source sent and rejects nothing.
  CCDAnet2Msg predetermination;
  predetermination.setTransactionCode(23);
  // A predetermination answer (23) built from the failed claim is no rejection: G05 stays blank
  // and no G08 is written.
  predetermination.translateFrom(&claim);
  EXPECT_EQ(predetermination.getFieldValue("G05"), " ");
  EXPECT_FALSE(predetermination.hasField("G08"));
  EXPECT_EQ(predetermination.errorCount(), 0);

  // A claim without errors is not rejected.
  CCDAnet2Msg clean;
  ASSERT_EQ(clean.parse(claimWire().text()), 0);
  CCDAnet2Msg accepted;
  accepted.setTransactionCode(11);
  // A faultless claim gives an answer with a blank G05 and no error group.
  accepted.translateFrom(&clean);
  EXPECT_EQ(accepted.getFieldValue("G05"), " ");
  EXPECT_FALSE(accepted.hasField("G08"));
}

TEST_F(V2Layouts, AnswerCopiedFromAnAnswerKeepsItsErrorGroup) {
  CWire w(2, "11");
  w.add("A05", "000011").add("A07").add("B01", "051570800").add("B02", "8316").add("G01");
  w.add("G05", "R").add("G06", "1").add("G07").add("G02", "N").add("G04", "0").add("G27", "E");
  w.add("F07", "2").add("G08", "36");
  CCDAnet2Msg received;
  // parse returns 1 because the carrier's own F07/G08 pair is read as a record.
  ASSERT_EQ(received.parse(w.text()), 1);
  // Same transaction code: no rejection, the error group is read from the source.
  CCDAnet2Msg copy;
  // No transaction code is set, so the copy keeps 11 and reproduces the source text exactly.
  copy.translateFrom(&received);
  EXPECT_EQ(copy.getText(), w.text());
  EXPECT_EQ(recordsOf(copy), (Records{{36, 2}}));
}

// --- Between the real version 4 and version 2 messages ----------------------------------

TEST_F(V2Layouts, Version2ClaimsSurviveTheTripThroughVersion4) {
  for (int n = 1; n <= 8; ++n) {
    const std::string name = "v2_01_axxbill-red_" + std::to_string(n) + ".txt";
    const std::string original = loadSample(name);
    CCDAnet2Msg v2;
    v2.parse(original);
    CCDAnet4Msg v4;
    // The eight real claims go to version 4 and back; the trip must report no error on the return.
    v4.translateFrom(&v2);
    EXPECT_EQ(v4.getFieldValue("A03"), "04") << name;
    EXPECT_EQ(v4.getFieldValue("C09"), "4") << name;  // version 2's 0, "not applicable"
    CCDAnet2Msg back;
    EXPECT_EQ(back.translateFrom(&v4), 0) << name;
    // Everything version 2 carries comes back; an e-mail flag left blank comes back as 0.
    std::string expected = original;
    if (expected[35] == ' ') expected[35] = '0';
    EXPECT_EQ(back.getText(), expected) << name;
  }
}

TEST_F(V2Layouts, RealVersion4ClaimsAsVersion2) {
  const struct {
    const char* name;
    Records errors;  // of the version 2 text
    const char* f15;
    const char* e02;
  } cases[] = {
      // F15 and F18 both X: a version 2 claim says Y.
      {"v4_01_axxbill-red_1.txt", {}, "Y", "N5687   "},
      // F15 N without the date of the earlier placement, in both versions.
      {"v4_01_axxbill-red_2.txt", {{39, 0}}, "N", "        "},
      {"v4_01_axxbill-red_3.txt", {}, "Y", "        "},
  };
  for (const auto& c : cases) {
    CCDAnet4Msg v4;
    v4.parse(loadSample(c.name));
    CCDAnet2Msg v2;
    // For each real version 4 claim, F01 4, C09 and A08 all become "0", and the text comes out at
    // 407 bytes.
    EXPECT_EQ(v2.translateFrom(&v4), 0) << c.name;
    EXPECT_EQ(v2.getFieldValue("F15"), c.f15) << c.name;
    EXPECT_EQ(v2.getFieldValue("E02"), c.e02) << c.name;
    EXPECT_EQ(v2.getFieldValue("F01"), "0") << c.name;  // version 4's 4
    EXPECT_EQ(v2.getFieldValue("C09"), "0") << c.name;
    EXPECT_EQ(v2.getFieldValue("A08"), "0") << c.name;
    const std::string text = v2.getText();
    EXPECT_EQ(text.size(), 407u) << c.name;
    CCDAnet2Msg parsed;
    parsed.parse(text);
    EXPECT_EQ(recordsOf(parsed), c.errors) << c.name << ": got" << recordsText(recordsOf(parsed));
    // Through version 4 and back, the version 2 text is stable. (A version 4
    // claim carries a secondary carrier only when E20 counts one, which no
    // version 2 claim does: that block stays behind.)
    if (v2.getFieldValue("E01") != "000000") continue;
    CCDAnet4Msg again;
    again.translateFrom(&parsed);
    CCDAnet2Msg twice;
    twice.translateFrom(&again);
    EXPECT_EQ(twice.getText(), text) << c.name;
  }
}

TEST_F(V2Layouts, RealVersion4AnswersAsVersion2) {
  const struct {
    const char* name;
    std::size_t length;
  } cases[] = {{"v4_11_patindex_1.txt", 186}, {"v4_12_axxbill_1.txt", 159}, {"v4_13_patindex_1.txt", 149}};
  for (const auto& c : cases) {
    CCDAnet4Msg v4;
    v4.parse(loadSample(c.name));
    ASSERT_GT(v4.errorCount(), 0) << c.name;  // the carrier's errors
    CCDAnet2Msg v2;
    v2.translateFrom(&v4);
    // Same transaction: the errors are carried over as sent, not as a rejection of the answer.
    EXPECT_EQ(v2.getFieldValue("G06"), v4.getFieldValue("G06")) << c.name;
    Records sent = recordsOf(v4);
    // Record {44,0} is dropped from both lists and both are sorted, so only the set of carried
    // errors must match, not their order.
    sent.erase(std::remove(sent.begin(), sent.end(), std::make_pair(44, 0)), sent.end());  // v4's length error
    Records carried = recordsOf(v2);
    carried.erase(std::remove(carried.begin(), carried.end(), std::make_pair(44, 0)), carried.end());
    std::sort(sent.begin(), sent.end());
    std::sort(carried.begin(), carried.end());
    EXPECT_EQ(carried, sent) << c.name;
    // The "12" layout has no G02 field, so only the other answers are checked for N.
    if (v2.getTransactionCode() != 12) {
      EXPECT_EQ(v2.getFieldValue("G02"), "N") << c.name;  // form 02 or 06
    }
    const std::string text = v2.getText();
    EXPECT_EQ(text.size(), c.length) << c.name;
    CCDAnet2Msg parsed;
    parsed.parse(text);
    // The built text reparses to the same records, including those carried over from version 4.
    EXPECT_EQ(recordsOf(parsed), recordsOf(v2)) << c.name;
    EXPECT_EQ(parsed.getText(), text) << c.name;
  }
}

}  // namespace
