// Version 4 transaction layouts: every layout read from a complete text built field by field,
// written back byte for byte and rebuilt by translation; the real samples; the cross-field rules;
// the adaptations for older sources; the rejection of failed requests; hostile counts and widths.
#include "cdanet/cdanet4_msg.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "cdanet/field_dictionary.h"
#include "layout_test_support.h"

namespace {

using Values = std::map<std::string, std::string>;  // "ID" or "ID#k" (occurrence k) -> value

// A version 4 message text assembled field by field at the dictionary widths (numbers padded
// with zeros on the left, text with spaces on the right). A test overrides any value by
// identifier ("F09") or identifier and occurrence ("F09#1"); A07 gets the total length unless
// overridden.
class CText {
 public:
  explicit CText(Values overrides = {}) : overrides_(std::move(overrides)) {}

  std::string value(const std::string& id, const std::string& fallback, int occurrence = 0) const {
    auto it = overrides_.find(id + "#" + std::to_string(occurrence));
    if (it == overrides_.end() && occurrence == 0) it = overrides_.find(id);
    return it != overrides_.end() ? it->second : fallback;
  }

  CText& f(const std::string& id, const std::string& fallback, int occurrence = 0, int width = -1) {
    const CDAnetFieldDef* d = definitionOf(4, id);
    if (d == nullptr) {
      ADD_FAILURE() << "no field " << id;
      return *this;
    }
    const std::size_t w = static_cast<std::size_t>(width >= 0 ? width : d->length);
    std::string v = value(id, fallback, occurrence);
    if (v.size() > w) {
      ADD_FAILURE() << id << " '" << v << "' is wider than " << w;
      v.resize(w);
    }
    const bool numeric = std::strcmp(d->format, "N") == 0 || std::strcmp(d->format, "D") == 0;
    const std::string pad(w - v.size(), numeric ? '0' : ' ');
    pieces_.push_back({id, numeric ? pad + v : v + pad});
    return *this;
  }

  CText& header(int code) {
    char a04[3];
    std::snprintf(a04, sizeof a04, "%02d", code);
    return f("A01", "HD*").f("A02", "000123").f("A03", "04").f("A04", a04);
  }

  std::string text() const {
    std::size_t total = 0;
    for (const auto& p : pieces_) total += p.wire.size();
    std::string out;
    for (const auto& p : pieces_) {
      if (p.id == "A07" && value("A07", "").empty()) {
        const std::string n = std::to_string(total);
        out += std::string(p.wire.size() - n.size(), '0') + n;
      } else {
        out += p.wire;
      }
    }
    return out;
  }

  std::vector<std::string> ids() const {
    std::vector<std::string> out;
    for (const auto& p : pieces_) out.push_back(p.id);
    return out;
  }

 private:
  struct Piece {
    std::string id;
    std::string wire;
  };
  Values overrides_;
  std::vector<Piece> pieces_;
};

// --- Requests, as the layout tables list their fields -----------------------------------

struct ClaimShape {
  int code = 1;               // 1 claim, 3 predetermination, 7 claim with an embedded transaction
  int lines = 1;              // procedure lines in the text
  int teeth = 0;              // extracted teeth in the text
  bool secondary = false;     // secondary coverage group in the text
  std::string plan = " ";     // C12
  bool planRecord = false;    // C18 1: the plan record group is in the text
  bool ortho = false;         // F25 1 (predetermination): the orthodontic group is in the text
  std::string embedded;       // G40 (code 7)
};

CText claim(const ClaimShape& s, const Values& v = {}) {
  const bool pred = s.code == 3;
  CText t(v);
  t.header(s.code);
  t.f("A05", "000016").f("A06", "FM2").f("A10", "1").f("A07", "").f("A08", " ").f("A09", "03425");
  t.f("B01", "052181000").f("B02", "5957").f("B03", "052181000").f("B04", "5957").f("B05", "").f("B06", "00");
  t.f("C01", "746190").f("C11", "").f("C02", "078Y511387").f("C17", "00").f("C03", "1").f("C04", "F");
  t.f("C05", "19780611").f("C06", "COTE").f("C07", "LEA").f("C08", "").f("C09", "4").f("C10", "");
  t.f("C12", s.plan).f("C18", s.planRecord ? "1" : "0");
  t.f("D01", "19780611").f("D02", "COTE").f("D03", "PIERRE").f("D04", "").f("D05", "7 RUE PRINCIPALE");
  t.f("D06", "").f("D07", "VILLE-A").f("D08", "QC").f("D09", "H0H0H0").f("D10", "F").f("D11", "00");
  t.f("E18", s.secondary ? "Y" : "N").f("E20", s.secondary ? "1" : "0");
  t.f("F06", std::to_string(s.lines)).f("F22", std::to_string(s.teeth));
  if (pred) t.f("F25", s.ortho ? "1" : "0");
  if (s.code == 7) t.f("G39", std::to_string(s.embedded.size()));
  if (t.value("E20", s.secondary ? "1" : "0") == "1") {
    t.f("E19", "000001").f("E01", "000079").f("E02", "B5159").f("E05", "").f("E03", "3536650").f("E17", "00");
    t.f("E06", "1").f("E04", "19680303").f("E08", "LAVOIE").f("E09", "CHLOE").f("E10", "");
    t.f("E11", "9 RUE DE LA GARE").f("E12", "").f("E13", "VILLE-C").f("E14", "QC").f("E15", "H0H0H0");
    t.f("E16", "F").f("E07", "00");
  }
  if (!pred) t.f("F01", "1");
  t.f("F02", "00000000");
  if (!pred) t.f("F03", "");
  t.f("F15", "X").f("F04", "00000000").f("F18", "X").f("F19", "00000000").f("F05", "N").f("F20", "0").f("F21", "0");
  for (int i = 0; i < s.teeth; ++i) t.f("F23", std::to_string(30 + i), i).f("F24", "20170910", i);
  if (pred) {
    t.f("G46", "1").f("G47", "1");
    if (s.ortho) {
      t.f("F37", "20180401").f("F26", "005000").f("F27", "001000").f("F28", "010000").f("F29", "1");
      t.f("F30", "24").f("F31", "12").f("F32", "010000");
    }
  }
  for (int i = 0; i < s.lines; ++i) {
    t.f("F07", std::to_string(i + 1), i).f("F08", "01202", i);
    if (!pred) t.f("F09", "20180215", i);
    t.f("F10", "00", i).f("F11", "", i).f("F12", "004400", i).f("F34", "", i).f("F13", "000000", i);
    t.f("F35", "", i).f("F36", "000000", i).f("F16", "X", i).f("F17", "00", i);
  }
  if (s.planRecord) {
    if (s.plan == "N") {
      t.f("C13", "001").f("C14", "00001").f("P22", "");
    } else if (s.plan == "A") {
      t.f("F39", "D12345").f("F40", "INST01").f("P18", "");
    } else {
      t.f("C19", "PLAN RECORD 30");
    }
  }
  if (s.code == 7) t.f("G40", s.embedded, 0, static_cast<int>(s.embedded.size()));
  return t;
}

CText reversal02(const Values& v = {}) {
  CText t(v);
  t.header(2).f("A05", "000016").f("A06", "FM2").f("A10", "1").f("A07", "").f("A09", "03425");
  t.f("B01", "052181000").f("B02", "5957").f("B03", "052181000").f("B04", "5957");
  t.f("C01", "746190").f("C11", "").f("C02", "078Y511387").f("C03", "3").f("D02", "COTE").f("D03", "PIERRE");
  t.f("D04", "").f("R01", "").f("G01", "REF0001");
  return t;
}

CText outstanding04(const Values& v = {}) {
  CText t(v);
  t.header(4).f("A05", "999999").f("A06", "FM2").f("A10", "1").f("A07", "").f("A09", "00001");
  t.f("B01", "052181000").f("B02", "5957").f("B03", "052181000");
  return t;
}

CText summary05(const Values& v = {}) {
  CText t(v);
  t.header(5).f("A05", "000016").f("A06", "FM2").f("A10", "1").f("A07", "").f("A09", "00002");
  t.f("B01", "052181000").f("B02", "5957").f("F33", "20180228");
  return t;
}

CText payment06(const Values& v = {}) {
  CText t(v);
  t.header(6).f("A05", "000016").f("A06", "FM2").f("A10", "1").f("A07", "").f("A09", "00003");
  t.f("B01", "052181000").f("B02", "5957").f("B03", "052181000").f("B04", "5957").f("F33", "20180228");
  t.f("F38", "1");
  return t;
}

CText eligibility08(bool planRecord, const Values& v = {}) {
  CText t(v);
  t.header(8).f("A05", "000016").f("A06", "FM2").f("A10", "1").f("A07", "").f("A09", "00004");
  t.f("B01", "052181000").f("B02", "5957").f("B03", "052181000");
  t.f("C01", "746190").f("C11", "").f("C02", "078Y511387").f("C17", "00").f("C03", "1").f("C04", "F");
  t.f("C05", "19780611").f("C06", "COTE").f("C07", "LEA").f("C08", "").f("C09", "4");
  t.f("C12", planRecord ? "A" : " ").f("C18", planRecord ? "1" : "0");
  t.f("D01", "19780611").f("D02", "COTE").f("D03", "PIERRE").f("D04", "").f("D10", "F").f("D11", "00");
  if (planRecord) t.f("C19", "PLAN RECORD 30");
  return t;
}

CText attachment09(const std::vector<std::string>& attachments, const Values& v = {}) {
  CText t(v);
  t.header(9).f("A05", "000016").f("A06", "FM2").f("A10", "1").f("A07", "", 0, 7).f("A09", "00005");
  t.f("B01", "052181000").f("B02", "5957").f("B07", "052181001").f("B08", "5958").f("C04", "F");
  t.f("C05", "19780611").f("C06", "COTE").f("C07", "LEA").f("C08", "").f("F41", "000122").f("F42", "REF0001");
  t.f("F43", "I").f("F44", std::to_string(attachments.size()));
  for (std::size_t k = 0; k < attachments.size(); ++k) {
    const int i = static_cast<int>(k);
    t.f("F49", std::to_string(i + 1), i).f("F45", "TXT", i).f("F46", std::to_string(attachments[k].size()), i);
    t.f("F48", "20180220", i).f("F47", attachments[k], i, static_cast<int>(attachments[k].size()));
  }
  return t;
}

// --- Responses ------------------------------------------------------------------------

// Claim (11) or predetermination (13) acknowledgement with two display messages, two reported
// errors (41 on line 1, 36 on line 2) and an embedded transaction.
CText acknowledgement(int code, const Values& v = {}, const std::string& embedded = "EMBEDDED TRANSACTION") {
  CText t(v);
  t.header(code).f("A05", "000016").f("A07", "").f("A11", "Y").f("B01", "052181000").f("B02", "5957");
  t.f("G01", "ABC123").f("G05", "M").f("G06", "2").f("G07", "CLAIM RECEIVED").f("G04", "0004400").f("G27", "E");
  t.f("G31", "2").f("G39", std::to_string(embedded.size()));
  t.f("G32", "FIRST MESSAGE", 0).f("G32", "SECOND MESSAGE", 1).f("G42", code == 11 ? "03" : "06");
  if (code == 13) t.f("G46", "1").f("G47", "2");
  t.f("F07", "1", 0).f("G08", "041", 0).f("F07", "2", 1).f("G08", "036", 1);
  if (!embedded.empty()) t.f("G40", embedded, 0, static_cast<int>(embedded.size()));
  return t;
}

CText reversalResponse12(const Values& v = {}) {
  CText t(v);
  t.header(12).f("A05", "000016").f("A07", "").f("A11", "N").f("B01", "052181000").f("B02", "5957");
  t.f("E19", "000001").f("G01", "ABC123").f("G05", "R").f("G06", "1").f("G07", "REVERSAL REFUSED");
  t.f("G04", "0004400").f("G31", "1").f("G32", "CALL US", 0).f("G08", "079", 0);
  return t;
}

CText outstandingReply14(const Values& v = {}) {
  CText t(v);
  t.header(14).f("A05", "999999").f("A07", "").f("A11", "N").f("B01", "052181000").f("B02", "5957");
  t.f("B03", "052181000").f("G05", "R").f("G06", "1").f("G07", "NOTHING OUTSTANDING").f("G08", "049", 0);
  return t;
}

CText reconciliation(int code, const Values& v = {}) {
  const bool payment = code == 16;
  CText t(v);
  t.header(code).f("A07", "").f("A11", "N");
  if (payment) {
    t.f("B04", "5957");
  } else {
    t.f("B02", "5957");
  }
  t.f("G01", "RECON01").f("G05", "A").f("G06", "0").f("G11", "2").f("G34", "PAY0001").f("G35", "20180228");
  t.f("G36", "0012345").f("G37", "2").f("G33", "0000100");
  if (payment) t.f("F38", "1").f("G62", "1");
  for (int i = 0; i < 2; ++i) {
    t.f("B01", "05218100" + std::to_string(i), i);
    if (payment) t.f("B02", "595" + std::to_string(i), i).f("B03", "05218200" + std::to_string(i), i);
    t.f("A05", "00001" + std::to_string(i), i);
    if (payment) t.f("A02", "00012" + std::to_string(i), i + 1);
    t.f("G01", "CLAIM" + std::to_string(i), i + 1).f("G38", "000500" + std::to_string(i), i);
  }
  t.f("G41", "1", 0).f("G26", "FIRST NOTE", 0).f("G41", "2", 1).f("G26", "SECOND NOTE", 1);
  return t;
}

CText eligibilityResponse18(const Values& v = {}) {
  CText t(v);
  t.header(18).f("A05", "000016").f("A07", "").f("A11", "N").f("B01", "052181000").f("B02", "5957");
  t.f("G01", "ELIG01").f("G05", "E").f("G06", "1").f("G07", "PATIENT ELIGIBLE").f("G31", "1").f("G42", "02");
  t.f("G08", "149", 0).f("G32", "COVERED UNTIL JUNE", 0);
  return t;
}

CText attachmentResponse19(const Values& v = {}) {
  CText t(v);
  t.header(19).f("A05", "000016").f("A07", "").f("A11", "N").f("B01", "052181000").f("B02", "5957");
  t.f("G01", "ATT01").f("G05", "A").f("G06", "1").f("G07", "ATTACHMENT RECEIVED").f("G31", "1");
  t.f("G08", "143", 0).f("G32", "SEND IT AGAIN", 0);
  return t;
}

// Explanation of benefits (21) or predetermination explanation (23): two procedure lines, one
// carrier-issued procedure, two notes and an embedded transaction.
CText explanation(int code, const Values& v = {}, const std::string& embedded = "EMBEDDED EOB") {
  const bool claim = code == 21;
  CText t(v);
  t.header(code).f("A05", "000016").f("A07", "").f("A11", "N").f("B01", "052181000").f("B02", "5957");
  t.f("G01", "EOB0001");
  if (claim) t.f("G03", "20180305");
  t.f("G04", "0008800").f("G27", "E").f("F06", "2").f("G10", "1").f("G11", "2").f("G28", "0007040");
  t.f("G29", "000000").f("G30", "VALID001");
  if (claim) t.f("F01", "1").f("G33", "0000050").f("G55", "0007090");
  t.f("G39", std::to_string(embedded.size())).f("G42", claim ? "01" : "07");
  if (!claim) t.f("G46", "1").f("G47", "1");
  for (int i = 0; i < 2; ++i) {
    t.f("F07", std::to_string(i + 1), i).f("G12", "004400", i).f("G13", "00000", i).f("G14", "080", i);
    t.f("G15", "003520", i).f("G43", "000000", i).f("G56", "00000", i).f("G57", "000", i).f("G58", "000000", i);
    t.f("G02", "000000", i).f("G59", "00000", i).f("G60", "000", i).f("G61", "000000", i).f("G16", "01", i);
    t.f("G17", "00", i);
  }
  t.f("G18", "0000001", 0).f("G19", "01201", 0).f("G20", "002000", 0).f("G44", "000000", 0);
  t.f("G21", "00000", 0).f("G22", "080", 0).f("G23", "001600", 0).f("G24", "00", 0).f("G25", "00", 0);
  t.f("G41", "1", 0).f("G45", "001", 0).f("G26", "NOTE ONE", 0);
  t.f("G41", "2", 1).f("G45", "002", 1).f("G26", "NOTE TWO", 1);
  if (!embedded.empty()) t.f("G40", embedded, 0, static_cast<int>(embedded.size()));
  return t;
}

// --- Fixture: a fixed today, so that dates of service and ages do not drift --------------

class CDAnet4Layouts : public CFixedTodayTest {
 protected:
  CDAnet4Layouts() : CFixedTodayTest({2018, 3, 1}) {}
};

// Parses text as version 4 and checks the errors, that the layout read exactly the fields of
// the text in order (when ids are given), that the text is written back byte for byte, and that
// a message translated from the parsed one writes the same text.
void expectRoundTrip(const std::string& text, const Records& errors, const std::vector<std::string>& ids,
                     const std::string& what) {
  CCDAnet4Msg m;
  EXPECT_EQ(m.parse(text), static_cast<int>(errors.size())) << what;
  EXPECT_EQ(recordsOf(m), errors) << what << ": " << recordsText(recordsOf(m));
  if (!ids.empty()) {
    EXPECT_EQ(fieldIds(m), ids) << what;
  }
  EXPECT_EQ(m.computedLength(), static_cast<int>(text.size())) << what;
  EXPECT_EQ(m.getText(), text) << what;

  CCDAnet4Msg copy;
  copy.translateFrom(&m);
  EXPECT_EQ(copy.getTransactionCode(), m.getTransactionCode()) << what;
  EXPECT_EQ(copy.getText(), text) << what << " (translated)";
}

// --- Every layout ----------------------------------------------------------------------

TEST_F(CDAnet4Layouts, EveryLayoutReadsItsCompleteTextAndWritesItBack) {
  const std::string earlierClaim = claim(ClaimShape{}).text();
  struct Case {
    const char* what;
    CText text;
    Records errors;
  } cases[] = {
      {"01 claim, one line", claim(ClaimShape{}), {}},
      {"01 claim, every group", claim([] {
         ClaimShape s;
         s.lines = 3;
         s.teeth = 2;
         s.secondary = true;
         s.plan = "N";
         s.planRecord = true;
         return s;
       }()),
       {}},
      {"01 claim, plan A", claim([] {
         ClaimShape s;
         s.plan = "A";
         s.planRecord = true;
         return s;
       }()),
       {}},
      {"01 claim, other plan", claim([] {
         ClaimShape s;
         s.plan = "X";
         s.planRecord = true;
         return s;
       }()),
       {}},
      {"02 claim reversal", reversal02(), {}},
      {"03 predetermination", claim([] {
         ClaimShape s;
         s.code = 3;
         return s;
       }()),
       {}},
      {"03 predetermination, orthodontic and every group", claim([] {
         ClaimShape s;
         s.code = 3;
         s.ortho = true;
         s.lines = 2;
         s.teeth = 1;
         s.secondary = true;
         return s;
       }()),
       {}},
      {"04 outstanding responses", outstanding04(), {}},
      {"05 summary reconciliation", summary05(), {}},
      {"06 payment reconciliation", payment06(), {}},
      {"07 embedded transaction", claim([&] {
         ClaimShape s;
         s.code = 7;
         s.embedded = earlierClaim;
         return s;
       }()),
       {}},
      // The listed fields make 206 characters, below the accepted 214: the range records 44.
      {"08 eligibility", eligibility08(false), {{44, 0}}},
      {"08 eligibility with plan record", eligibility08(true), {}},
      {"09 attachment", attachment09({"FIRST ATTACHMENT", std::string(150, 'x')}), {}},
      {"11 claim acknowledgement", acknowledgement(11), {{41, 1}, {36, 2}}},
      {"12 claim reversal response", reversalResponse12(), {{79, 0}}},
      {"13 predetermination acknowledgement", acknowledgement(13), {{41, 1}, {36, 2}}},
      {"14 outstanding-responses reply", outstandingReply14(), {{49, 0}}},
      {"15 summary reconciliation response", reconciliation(15), {}},
      {"16 payment reconciliation response", reconciliation(16), {}},
      {"18 eligibility response", eligibilityResponse18(), {{149, 0}}},
      {"19 attachment response", attachmentResponse19(), {{143, 0}}},
      {"21 explanation of benefits", explanation(21), {}},
      {"23 predetermination explanation", explanation(23), {}},
  };
  for (const Case& c : cases) expectRoundTrip(c.text.text(), c.errors, c.text.ids(), c.what);
}

TEST_F(CDAnet4Layouts, FixedLengthRequestsHaveTheLengthsTheirA07Accepts) {
  // The layouts and the accepted message lengths agree (the texts are built from the field
  // lists alone).
  EXPECT_EQ(reversal02().text().size(), 164u);
  EXPECT_EQ(outstanding04().text().size(), 64u);
  EXPECT_EQ(summary05().text().size(), 63u);
  EXPECT_EQ(payment06().text().size(), 77u);
  EXPECT_EQ(claim(ClaimShape{}).text().size(), 444u);
  ClaimShape pred;
  pred.code = 3;
  EXPECT_EQ(claim(pred).text().size(), 424u);
  EXPECT_EQ(eligibility08(false).text().size(), 206u);
  EXPECT_EQ(eligibility08(true).text().size(), 236u);

  // One character fewer or more is out of range (and, for a declared length, not the text's).
  struct Case {
    const char* what;
    std::string text;
    std::string a07;
    int a07Width;
    Records errors;
  } cases[] = {
      {"02 declares 165", reversal02({{"A07", "00165"}}).text(), "", 5, {{44, 0}}},
      {"04 declares 63", outstanding04({{"A07", "00063"}}).text(), "", 5, {{44, 0}}},
      {"05 declares 64", summary05({{"A07", "00064"}}).text(), "", 5, {{44, 0}}},
      {"06 declares 76", payment06({{"A07", "00076"}}).text(), "", 5, {{44, 0}}},
      {"09 declares 163", attachment09({"X"}, {{"A07", "0000163"}}).text(), "", 7, {{44, 0}}},
  };
  for (const Case& c : cases) {
    CCDAnet4Msg m;
    m.parse(c.text);
    // The range check and the length check select the same entry: one record.
    EXPECT_EQ(recordsOf(m), c.errors) << c.what << ": " << recordsText(recordsOf(m));
  }
}

// --- The real samples --------------------------------------------------------------------

TEST_F(CDAnet4Layouts, RealSamplesParseWithTheirErrorsAndWriteBack) {
  struct Case {
    const char* name;
    Records errors;
  } cases[] = {
      {"v4_01_axxbill-red_1.txt", {}},
      // Not an initial placement, yet no date of the earlier one.
      {"v4_01_axxbill-red_2.txt", {{39, 0}, {91, 0}}},
      {"v4_01_axxbill-red_3.txt", {}},
      // An office sequence number of zeros is an empty mandatory field.
      {"v4_02_axxbill-red_1.txt", {{2, 0}}},
      // The carrier's ten reported errors.
      {"v4_11_patindex_1.txt",
       {{44, 0}, {103, 0}, {12, 0}, {13, 0}, {14, 0}, {15, 0}, {16, 0}, {17, 0}, {130, 0}, {25, 0}}},
      // A blank E19 is no number; the carrier reports 109 too, which is not recorded twice.
      {"v4_12_axxbill_1.txt", {{109, 0}, {44, 0}, {12, 0}, {19, 0}, {20, 0}}},
      {"v4_13_patindex_1.txt", {{61, 0}}},
  };
  for (const Case& c : cases) {
    const std::string text = loadSample(c.name);
    ASSERT_FALSE(text.empty()) << c.name;
    expectRoundTrip(text, c.errors, {}, c.name);
  }
}

TEST_F(CDAnet4Layouts, SampleClaimFieldsLandWhereTheLayoutPutsThem) {
  CCDAnet4Msg m;
  m.parse(loadSample("v4_01_axxbill-red_1.txt"));
  EXPECT_EQ(m.getFieldValue("E20"), "1");                 // the secondary group was read
  EXPECT_EQ(m.getFieldValue("E08"), "LAVOIE                   ");
  EXPECT_EQ(m.getFieldValue("E15"), "H0H0H0   ");
  EXPECT_EQ(m.getFieldValue("F01"), "4");
  EXPECT_EQ(m.getFieldValue("F06"), "1");
  EXPECT_EQ(m.getFieldValue("F08"), "21223");
  EXPECT_EQ(m.getFieldValue("F09"), "20180202");
  EXPECT_EQ(m.getFieldValue("F11"), "DMO  ");
  EXPECT_EQ(m.getFieldValue("F16"), "X    ");
  EXPECT_EQ(m.getFieldValue("F17"), "00");
  EXPECT_FALSE(m.hasField("F07", 1));
}

// --- Rules of the claim -------------------------------------------------------------------

struct RuleCase {
  const char* what;
  ClaimShape shape;
  Values values;
  Records errors;
};

ClaimShape shapeWith(int code, int lines = 1, bool secondary = false) {
  ClaimShape s;
  s.code = code;
  s.lines = lines;
  s.secondary = secondary;
  return s;
}

void runRuleCases(const std::vector<RuleCase>& cases) {
  for (const RuleCase& c : cases) {
    const CText t = claim(c.shape, c.values);
    CCDAnet4Msg m;
    m.parse(t.text());
    EXPECT_EQ(recordsOf(m), c.errors) << c.what << ": " << recordsText(recordsOf(m));
    EXPECT_EQ(fieldIds(m), t.ids()) << c.what;
    EXPECT_EQ(m.getText(), t.text()) << c.what;
  }
}

TEST_F(CDAnet4Layouts, ClaimRules) {
  ClaimShape planA;
  planA.plan = "A";
  planA.planRecord = true;
  ClaimShape planN = planA;
  planN.plan = "N";
  ClaimShape teeth;
  teeth.teeth = 2;
  ClaimShape manyTeeth;
  manyTeeth.teeth = 51;
  runRuleCases({
      // Secondary coverage: E18 decides what E20 must be; E20 decides whether the group is read.
      {"E18 Y without a secondary record", shapeWith(1), {{"E18", "Y"}}, {{132, 0}}},
      {"E18 O without a secondary record", shapeWith(1), {{"E18", "O"}}, {{132, 0}}},
      {"E18 N with a secondary record", shapeWith(1, 1, true), {{"E18", "N"}}, {{132, 0}}},
      {"E18 X with a secondary record", shapeWith(1, 1, true), {{"E18", "X"}}, {{132, 0}}},
      {"secondary plan number with a space", shapeWith(1, 1, true), {{"E02", "B51 59"}}, {{27, 0}}},
      {"secondary subscriber born in the future", shapeWith(1, 1, true), {{"E04", "20190101"}}, {{30, 0}}},
      {"secondary postal code of another province", shapeWith(1, 1, true), {{"E15", "K1A0B1"}}, {{89, 0}}},
      {"secondary language missing", shapeWith(1, 1, true), {{"E16", ""}}, {{106, 0}}},
      // Procedure lines as F06 says, even out of range.
      {"three procedure lines", shapeWith(1, 3), {}, {}},
      {"eight procedure lines", shapeWith(1, 8), {}, {{34, 0}, {50, 8}}},
      {"lab fee without lab code", shapeWith(1), {{"F13", "000000"}}, {}},
      {"lab code without lab fee", shapeWith(1, 2), {{"F34#1", "99111"}}, {{42, 2}}},
      {"second lab code without fee", shapeWith(1), {{"F35", "99222"}}, {{119, 1}}},
      {"tooth surfaces", shapeWith(1), {{"F11", "MODBL"}}, {}},
      {"unknown tooth surface", shapeWith(1, 2), {{"F11#1", "MX"}}, {{38, 2}}},
      {"procedure type letters", shapeWith(1), {{"F16", "ABX"}}, {}},
      {"unknown procedure type", shapeWith(1), {{"F16", "AZ"}}, {{72, 1}}},
      {"no procedure type", shapeWith(1), {{"F16", ""}}, {{72, 1}}},
      // Date of service, on its line.
      {"served tomorrow", shapeWith(1, 2), {{"F09#1", "20180302"}}, {{74, 2}}},
      {"served today", shapeWith(1, 2), {{"F09#1", "20180301"}}, {}},
      {"served 365 days ago", shapeWith(1, 2), {{"F09#1", "20170301"}}, {}},
      {"served 366 days ago", shapeWith(1, 2), {{"F09#1", "20170228"}}, {{75, 2}}},
      {"served 400 days ago", shapeWith(1, 2), {{"F09#1", "20170125"}}, {{75, 2}}},
      {"served on the 30th of February", shapeWith(1, 2), {{"F09#1", "20180230"}}, {{36, 2}}},
      {"no date of service", shapeWith(1, 3), {{"F09#2", "00000000"}}, {{36, 3}}},
      {"old service on two lines", shapeWith(1, 4), {{"F09#2", "20160101"}, {"F09#3", "20160101"}},
       {{75, 3}, {75, 4}}},
      // Extracted teeth: each extraction date on its occurrence's line.
      {"teeth extracted in the past", teeth, {}, {}},
      {"tooth extracted tomorrow", teeth, {{"F24#1", "20180302"}}, {{96, 2}}},
      {"extraction on an impossible day", teeth, {{"F24", "20170431"}}, {{96, 1}}},
      {"more than 50 teeth", manyTeeth, {}, {{94, 0}}},
      // Placement dates.
      {"not initial upper, dated", shapeWith(1), {{"F15", "N"}, {"F04", "20100101"}}, {}},
      {"not initial upper, undated", shapeWith(1), {{"F15", "N"}}, {{39, 0}}},
      {"not initial upper, dated in the future", shapeWith(1), {{"F15", "N"}, {"F04", "20190101"}}, {{39, 0}}},
      {"initial upper dated in the future", shapeWith(1), {{"F15", "Y"}, {"F04", "20190101"}}, {{39, 0}}},
      {"initial upper, impossible date", shapeWith(1), {{"F15", "Y"}, {"F04", "20180230"}}, {{39, 0}}},
      {"not initial lower, undated", shapeWith(1), {{"F18", "N"}}, {{91, 0}}},
      {"initial lower, no date", shapeWith(1), {{"F18", "Y"}}, {}},
      {"unknown placement answer", shapeWith(1), {{"F15", "Z"}}, {{57, 0}}},
      {"accident tomorrow", shapeWith(1), {{"F02", "20180302"}}, {{33, 0}}},
      {"accident yesterday", shapeWith(1), {{"F02", "20180228"}}, {}},
      // Identities and ages.
      {"policy number with a space", shapeWith(1), {{"C01", "7461 90"}}, {{9, 0}}},
      {"patient born in the future", shapeWith(1), {{"C05", "20190101"}}, {{14, 0}}},
      {"patient born 151 years ago", shapeWith(1), {{"C05", "18670101"}}, {{14, 0}}},
      {"patient 150 today: not yet", shapeWith(1), {{"C05", "18680301"}}, {}},
      {"subscriber born in the future", shapeWith(1), {{"D01", "20190101"}}, {{25, 0}}},
      {"student over 18 without school", shapeWith(1), {{"C09", "1"}, {"C05", "19990101"}}, {{18, 0}}},
      {"student of 18 without school", shapeWith(1), {{"C09", "1"}, {"C05", "19990301"}}, {}},
      {"student with school", shapeWith(1), {{"C09", "1"}, {"C05", "19990101"}, {"C10", "ECOLE"}}, {}},
      {"eligibility exception out of range", shapeWith(1), {{"C09", "5"}}, {{17, 0}}},
      {"referral reason 14", shapeWith(1), {{"B06", "14"}}, {{65, 0}}},
      {"unknown province", shapeWith(1), {{"D08", "XX"}}, {{53, 0}}},
      {"postal code of another province", shapeWith(1), {{"D09", "K1A0B1"}}, {{23, 0}}},
      // Plan records and the subscriber number.
      {"no subscriber number", shapeWith(1), {{"C02", ""}}, {{11, 0}}},
      {"no subscriber number, band plan", planN, {{"C02", ""}}, {}},
      {"plan A record", planA, {}, {}},
      {"plan A record with text in its blanks", planA, {{"P18", "NOT BLANK"}}, {{131, 0}}},
      {"plan A record without diagnostic code", planA, {{"F39", ""}}, {{126, 0}}},
      {"plan N record with text in its blanks", planN, {{"P22", "NOT BLANK"}}, {{131, 0}}},
      {"plan N without subscriber needs band and family", planN, {{"C02", ""}, {"C13", "000"}, {"C14", "00000"}},
       {{68, 0}, {69, 0}}},
      {"plan N with subscriber, no band", planN, {{"C13", "000"}}, {}},
      {"plan A without record count", shapeWith(1), {{"C12", "A"}}, {{130, 0}}},
      {"record count out of range", shapeWith(1), {{"C18", "2"}}, {{130, 0}}},
  });
}

TEST_F(CDAnet4Layouts, PredeterminationRules) {
  ClaimShape ortho = shapeWith(3);
  ortho.ortho = true;
  runRuleCases({
      {"pages 3 of 2", shapeWith(3), {{"G46", "3"}, {"G47", "2"}}, {{128, 0}}},
      {"page 2 of 2", shapeWith(3), {{"G46", "2"}, {"G47", "2"}}, {}},
      {"last page 0", shapeWith(3), {{"G46", "3"}, {"G47", "0"}}, {{129, 0}}},
      {"current page 0", shapeWith(3), {{"G46", "0"}}, {{128, 0}}},
      // No date of service on a predetermination, and no date rule on extractions.
      {"extraction tomorrow", [] {
         ClaimShape s = shapeWith(3);
         s.teeth = 1;
         return s;
       }(),
       {{"F24", "20180302"}}, {}},
      {"orthodontic payment mode 5", ortho, {{"F29", "5"}}, {{114, 0}}},
      {"orthodontic without start date", ortho, {{"F37", "00000000"}}, {{120, 0}}},
      {"orthodontic flag 2", shapeWith(3), {{"F25", "2"}}, {{110, 0}}},
      {"predetermination accident tomorrow", shapeWith(3), {{"F02", "20180302"}}, {{33, 0}}},
  });
}

TEST_F(CDAnet4Layouts, EmbeddedTransactionAndAttachments) {
  // The claim with an embedded transaction reads G40 exactly G39 wide.
  ClaimShape s = shapeWith(7);
  s.embedded = claim(ClaimShape{}).text();
  const CText embedded = claim(s);
  CCDAnet4Msg m;
  EXPECT_EQ(m.parse(embedded.text()), 0);
  EXPECT_EQ(m.getFieldValue("G40"), s.embedded);
  EXPECT_EQ(m.findField("G40")->length(), 444);

  // G39 beyond its range still gives the width.
  ClaimShape wide = s;
  wide.embedded = std::string(1600, 'e');
  CCDAnet4Msg w;
  w.parse(claim(wide).text());
  EXPECT_EQ(recordsOf(w), (Records{{133, 0}})) << recordsText(recordsOf(w));
  EXPECT_EQ(w.findField("G40")->length(), 1600);

  // Every attachment exactly as wide as its F46 says.
  const CText att = attachment09({"AB", "", "0123456789"});
  CCDAnet4Msg a;
  a.parse(att.text());
  EXPECT_EQ(recordsOf(a), (Records{{142, 0}})) << "an empty attachment has no length: " << recordsText(recordsOf(a));
  EXPECT_EQ(a.getFieldValue("F47", 0), "AB");
  EXPECT_EQ(a.getFieldValue("F47", 1), "");
  EXPECT_EQ(a.getFieldValue("F47", 2), "0123456789");
  EXPECT_EQ(a.getText(), att.text());

  struct Case {
    const char* what;
    Values values;
    Records errors;
  } cases[] = {
      {"unknown source", {{"F43", "X"}}, {{139, 0}}},
      {"unknown type", {{"F45#1", "PDF"}}, {{141, 0}}},
      // An attachment number has no entry of its own in the error table.
      {"attachment number missing", {{"F49", "00"}}, {}},
      {"undated attachment", {{"F48#1", "00000000"}}, {{144, 0}}},
      {"patient of another sex", {{"C04", "X"}}, {{13, 0}}},
  };
  for (const Case& c : cases) {
    CCDAnet4Msg m2;
    m2.parse(attachment09({"AB", "CD"}, c.values).text());
    EXPECT_EQ(recordsOf(m2), c.errors) << c.what << ": " << recordsText(recordsOf(m2));
  }
  // More than 30 attachments is out of range, but every one is read.
  std::vector<std::string> many(31, "Z");
  CCDAnet4Msg big;
  big.parse(attachment09(many).text());
  EXPECT_EQ(recordsOf(big), (Records{{140, 0}})) << recordsText(recordsOf(big));
  EXPECT_EQ(big.getFieldValue("F49", 30), "31");
}

// --- The payee rule ----------------------------------------------------------------------

// A version 4 message that keeps the errors its layout recorded, which translation would
// otherwise discard with the source's.
class CLayoutSpy : public CCDAnet4Msg {
 public:
  Records during;

 protected:
  int layout01() override {
    const int n = CCDAnet4Msg::layout01();
    during = recordsOf(*this);
    return n;
  }
};

// A message of version v holding the fields of m, in order, without those of skip and with
// the given values (by identifier and occurrence); fields version v lacks are left out.
std::unique_ptr<CProbeMsg> copyAs(int v, const CCDAnetMsg& m, const std::set<std::string>& skip = {},
                                  const Values& values = {}) {
  auto out = std::make_unique<CProbeMsg>(v);
  out->setTransactionCode(m.getTransactionCode());
  std::map<std::string, int> seen;
  for (int i = 0; i < m.fieldCount(); ++i) {
    const std::string id = m.fieldAt(i)->id();
    const int occurrence = seen[id]++;
    if (skip.count(id) != 0) continue;
    std::string value = m.fieldAt(i)->value();
    auto it = values.find(id + "#" + std::to_string(occurrence));
    if (it == values.end() && occurrence == 0) it = values.find(id);
    if (it != values.end()) value = it->second;
    out->appendField(id, value);
  }
  return out;
}

TEST_F(CDAnet4Layouts, PayeeRuleNamesTheAddressPartsASourceLacks) {
  CCDAnet4Msg parsed;
  ASSERT_EQ(parsed.parse(claim(shapeWith(1, 1, true)).text()), 0);
  struct Case {
    const char* what;
    std::set<std::string> skip;
    Values values;
    Records errors;
  } cases[] = {
      {"all there", {}, {}, {}},
      {"no subscriber address", {"D05", "D07", "D08"}, {}, {{21, 0}, {22, 0}, {53, 0}}},
      {"no secondary address", {"E11", "E13", "E14"}, {}, {{86, 0}, {87, 0}, {88, 0}}},
      {"no address, paying the dentist", {"D05", "D07", "D08"}, {{"F01", "4"}}, {}},
      {"no secondary address, no secondary record", {"E11", "E13", "E14"}, {{"E20", "0"}, {"E18", "N"}}, {}},
  };
  for (const Case& c : cases) {
    auto source = copyAs(4, parsed, c.skip, c.values);
    CLayoutSpy spy;
    spy.translateFrom(source.get());
    EXPECT_EQ(spy.during, c.errors) << c.what << ": " << recordsText(spy.during);
    EXPECT_EQ(spy.errorCount(), 0) << c.what;  // translation keeps none of them
  }
}

// --- Translation from older sources --------------------------------------------------------

TEST_F(CDAnet4Layouts, RequestsFromAVersion2Source) {
  CCDAnet4Msg parsed;
  ASSERT_EQ(parsed.parse(claim(shapeWith(1)).text()), 0);
  struct Case {
    Values values;
    const char* field;
    std::string expected;
  } cases[] = {
      {{{"A08", "0"}}, "A08", " "},
      {{{"A08", "1"}}, "A08", "E"},
      {{{"A08", "2"}}, "A08", "C"},
      {{{"A08", "3"}}, "A08", "3"},
      {{{"C09", "0"}}, "C09", "4"},
      {{{"C09", "2"}}, "C09", "2"},
      {{{"F01", "0"}}, "F01", "4"},
      {{{"F01", "1"}}, "F01", "1"},
      {{{"B01", "111111111"}}, "B03", "111111111"},
      {{{"B02", "2222"}}, "B04", "2222"},
      {{{"C01", "ABC12345"}}, "C01", "ABC12345    "},
  };
  for (const Case& c : cases) {
    auto source = copyAs(2, parsed, {}, c.values);
    CCDAnet4Msg m;
    m.translateFrom(source.get());
    EXPECT_EQ(m.getFieldValue(c.field), c.expected) << c.field << " from " << c.values.begin()->second;
    EXPECT_EQ(m.getFieldValue("A03"), "04");
    EXPECT_EQ(m.getText().size(), static_cast<std::size_t>(std::stoi(m.getFieldValue("A07"))));
  }
  // A version 3 source has its own billing provider, and B03 stays as the source has it.
  auto v3 = copyAs(3, parsed, {}, {{"B03", "333333333"}, {"A08", "1"}});
  CCDAnet4Msg m3;
  m3.translateFrom(v3.get());
  EXPECT_EQ(m3.getFieldValue("B03"), "333333333");
  EXPECT_EQ(m3.getFieldValue("A08"), "E");

  // The billing provider of the other requests.
  struct Other {
    const char* what;
    CText text;
    bool office;
  } others[] = {{"02", reversal02(), true},
                {"04", outstanding04(), false},
                {"06", payment06(), true},
                {"08", eligibility08(false), false}};
  for (const Other& o : others) {
    CCDAnet4Msg p;
    p.parse(o.text.text());
    auto source = copyAs(2, p, {}, {{"B01", "111111111"}, {"B02", "2222"}});
    CCDAnet4Msg m;
    m.translateFrom(source.get());
    EXPECT_EQ(m.getFieldValue("B03"), "111111111") << o.what;
    EXPECT_EQ(m.hasField("B04"), o.office) << o.what;
    if (o.office) {
      EXPECT_EQ(m.getFieldValue("B04"), "2222") << o.what;
    }
  }
  // An eligibility exception 0 of an older eligibility becomes 4.
  CCDAnet4Msg e;
  e.parse(eligibility08(false).text());
  auto source = copyAs(2, e, {}, {{"C09", "0"}});
  CCDAnet4Msg m;
  m.translateFrom(source.get());
  EXPECT_EQ(m.getFieldValue("C09"), "4");

  // An older predetermination has one page.
  CCDAnet4Msg pred;
  ASSERT_EQ(pred.parse(claim(shapeWith(3), {{"G46", "2"}, {"G47", "3"}}).text()), 0);
  for (int v : {2, 3}) {
    auto older = copyAs(v, pred);
    CCDAnet4Msg m2;
    m2.translateFrom(older.get());
    EXPECT_EQ(m2.getFieldValue("G46"), "1") << v;
    EXPECT_EQ(m2.getFieldValue("G47"), "1") << v;
  }
  CCDAnet4Msg same;
  same.translateFrom(&pred);
  EXPECT_EQ(same.getFieldValue("G46"), "2");
}

TEST_F(CDAnet4Layouts, ResponsesFromOlderSources) {
  // The form identifier of an older response follows its employer-certified flag.
  struct FormCase {
    int code;
    CText text;
    std::string certified;  // the older source's G02
    std::string form;
  } forms[] = {
      {11, acknowledgement(11), "Y", "04"}, {11, acknowledgement(11), "N", "03"},
      {13, acknowledgement(13), "Y", "04"}, {13, acknowledgement(13), "", "06"},
      {21, explanation(21), "Y", "04"},     {21, explanation(21), "N", "01"},
      {23, explanation(23), "Y", "04"},     {23, explanation(23), "N", "07"},
  };
  for (const FormCase& c : forms) {
    CCDAnet4Msg parsed;
    parsed.parse(c.text.text());
    auto source = copyAs(2, parsed, {"G02"});
    if (!c.certified.empty()) source->appendField("G02", c.certified);
    CCDAnet4Msg m;
    m.translateFrom(source.get());
    EXPECT_EQ(m.getFieldValue("G42"), c.form) << c.code << " certified '" << c.certified << "'";
    // The same response of version 4 keeps its form.
    CCDAnet4Msg same;
    same.translateFrom(&parsed);
    EXPECT_EQ(same.getFieldValue("G42"), parsed.getFieldValue("G42")) << c.code;
  }

  // Explanations: G02 of the first line is an amount now, and older notes get numbers.
  for (int code : {21, 23}) {
    CCDAnet4Msg parsed;
    parsed.parse(explanation(code).text());
    auto source = copyAs(2, parsed, {"G02", "G45"});
    source->appendField("G02", "Y");
    CCDAnet4Msg m;
    m.translateFrom(source.get());
    EXPECT_EQ(m.getFieldValue("G02", 0), "000000") << code;
    EXPECT_EQ(m.getFieldValue("G45", 0), code == 21 ? "001" : "000") << code;
    EXPECT_EQ(m.getFieldValue("G45", 1), code == 21 ? "002" : "000") << code;
  }

  // Outstanding-responses reply and payment reconciliation: the billing provider of version 2.
  CCDAnet4Msg reply;
  reply.parse(outstandingReply14().text());
  auto replySource = copyAs(2, reply, {}, {{"B01", "111111111"}});
  CCDAnet4Msg m14;
  m14.translateFrom(replySource.get());
  EXPECT_EQ(m14.getFieldValue("B03"), "111111111");

  CCDAnet4Msg payment;
  payment.parse(reconciliation(16).text());
  auto paymentSource = copyAs(2, payment, {}, {{"B02#0", "7777"}});
  CCDAnet4Msg m16;
  m16.translateFrom(paymentSource.get());
  EXPECT_EQ(m16.getFieldValue("B04"), "7777");
  // Version 2 has no payment detail count: no detail lines, so no billing provider per line.
  EXPECT_FALSE(m16.hasField("B03"));
}

TEST_F(CDAnet4Layouts, TotalPayableOfABuiltExplanation) {
  struct Case {
    std::string g55;
    std::string g28;
    std::string g33;
    std::string expected;
  } cases[] = {
      {"0000000", "0007040", "0000050", "0007090"},
      {"0000000", "0007040", "0000000", "0007040"},
      {"0001234", "0007040", "0000050", "0001234"},  // a stated total stays
  };
  for (const Case& c : cases) {
    const std::string text = explanation(21, {{"G55", c.g55}, {"G28", c.g28}, {"G33", c.g33}}).text();
    CCDAnet4Msg parsed;
    parsed.parse(text);
    EXPECT_EQ(parsed.getFieldValue("G55"), c.g55) << "a parsed explanation is kept as sent";
    EXPECT_EQ(parsed.getText(), text);
    CCDAnet4Msg m;
    m.translateFrom(&parsed);
    EXPECT_EQ(m.getFieldValue("G55"), c.expected) << c.g55 << " " << c.g28 << " " << c.g33;
  }
  // A version 2 explanation has no adjustment: the total is the benefit.
  CCDAnet4Msg parsed;
  parsed.parse(explanation(21, {{"G55", "0000000"}}).text());
  auto source = copyAs(2, parsed);
  CCDAnet4Msg m;
  m.translateFrom(source.get());
  EXPECT_EQ(m.getFieldValue("G55"), "0007040");
}

// --- Rejections ------------------------------------------------------------------------------

TEST_F(CDAnet4Layouts, ResponseBuiltFromAFailedRequestIsARejection) {
  // A claim without subscriber number, served tomorrow on its second line.
  CCDAnet4Msg request;
  request.parse(claim(shapeWith(1, 2), {{"C02", ""}, {"F09#1", "20180302"}}).text());
  const Records failed = {{74, 2}, {11, 0}};
  ASSERT_EQ(recordsOf(request), failed) << recordsText(recordsOf(request));

  for (int code : {11, 12, 13, 14, 15, 16, 18, 19}) {
    const bool withLines = code == 11 || code == 13;
    CCDAnet4Msg response;
    response.setTransactionCode(code);
    response.translateFrom(&request);
    EXPECT_EQ(response.getFieldValue("A04"), (code < 10 ? "0" : "") + std::to_string(code));
    EXPECT_EQ(response.getFieldValue("G05"), "R") << code;
    EXPECT_EQ(response.getFieldValue("G06"), "02") << code;
    EXPECT_EQ(response.getFieldValue("G08", 0), "074") << code;
    EXPECT_EQ(response.getFieldValue("G08", 1), "011") << code;
    EXPECT_EQ(response.hasField("F07"), withLines) << code;
    if (withLines) {
      EXPECT_EQ(response.getFieldValue("F07", 0), "2") << code;
      EXPECT_EQ(response.getFieldValue("F07", 1), "0") << code;
    }
    // Without F07 the errors lose their lines.
    const Records reported = withLines ? failed : Records{{74, 0}, {11, 0}};
    EXPECT_EQ(recordsOf(response), reported) << code << ": " << recordsText(recordsOf(response));

    // The rejection parses back as that response, with the same errors.
    const std::string text = response.getText();
    EXPECT_EQ(text.size(), static_cast<std::size_t>(std::stoi(response.getFieldValue("A07")))) << code;
    CCDAnet4Msg again;
    again.parse(text);
    EXPECT_EQ(recordsOf(again), reported) << code << ": " << recordsText(recordsOf(again));
    EXPECT_EQ(again.getText(), text) << code;
  }

  // The acknowledgement of a claim that passed carries no errors.
  CCDAnet4Msg good;
  ASSERT_EQ(good.parse(claim(shapeWith(1)).text()), 0);
  CCDAnet4Msg ack;
  ack.setTransactionCode(11);
  EXPECT_EQ(ack.translateFrom(&good), 0);
  EXPECT_EQ(ack.getFieldValue("G05"), " ");
  EXPECT_EQ(ack.getFieldValue("G06"), "00");
  EXPECT_EQ(ack.getFieldValue("A11"), "N");
  EXPECT_EQ(ack.getFieldValue("B01"), "052181000");
  EXPECT_FALSE(ack.hasField("G08"));
  CCDAnet4Msg ackAgain;
  EXPECT_EQ(ackAgain.parse(ack.getText()), 0);
}

// --- Hostile counts and widths ---------------------------------------------------------------

// A message that must end as errors whatever its counts say: at most ten errors, nothing read
// beyond the text, the text rebuilt from what was read.
void expectBounded(CCDAnet4Msg& m, const std::string& text, const std::string& what) {
  const int errors = m.parse(text);
  EXPECT_LE(errors, 10) << what;
  EXPECT_LE(m.computedLength(), static_cast<int>(text.size())) << what;
  EXPECT_EQ(m.getText(), text.substr(0, m.getText().size())) << what;
  // Rebuilding from the parsed message repeats groups as their counts say, but no count can ask
  // for more than its width allows (999 payment details of 55 characters at most).
  CCDAnet4Msg copy;
  copy.translateFrom(&m);
  EXPECT_LE(copy.computedLength(), static_cast<int>(text.size()) + 60000) << what;
}

TEST_F(CDAnet4Layouts, CountsBeyondTheTextEndAsMissingFields) {
  // Nine procedure lines announced, one sent: each further line is missing until the list is full.
  CCDAnet4Msg lines;
  const std::string oneLine = claim(shapeWith(1), {{"F06", "9"}}).text();
  expectBounded(lines, oneLine, "F06 9");
  EXPECT_EQ(recordsOf(lines), (Records{{34, 0}, {50, 2}, {35, 2}, {36, 2}, {72, 2}, {50, 3}, {35, 3}, {36, 3}, {72, 3},
                                     {50, 4}}))
      << recordsText(recordsOf(lines));

  struct Case {
    const char* what;
    std::string text;
    Records errors;
  } cases[] = {
            // The extracted teeth eat the procedure line that follows them, then the text ends.
      {"F22 99", claim(shapeWith(1), {{"F22", "99"}}).text(),
       {{94, 0}, {96, 1}, {96, 0}, {96, 2}, {95, 0}, {96, 3}, {96, 4}, {96, 6}, {96, 7}, {96, 8}}},
      {"F22 -1", claim(shapeWith(1), {{"F22", "-1"}}).text(), {{94, 0}}},
      // Without procedure lines the claim is also shorter than any claim may be.
      {"F06 x", claim(shapeWith(1, 0), {{"F06", "x"}}).text(), {{44, 0}, {34, 0}}},
      {"G06 99", acknowledgement(11, {{"G06", "99"}}, "").text(), {{41, 1}, {36, 2}}},
      {"G31 99", acknowledgement(11, {{"G31", "99"}}, "").text(), {}},
      {"G39 9999", acknowledgement(11, {{"G39", "9999"}}, "").text(), {{41, 1}, {36, 2}}},
      {"G39 -999", acknowledgement(11, {{"G39", "-999"}}, "").text(), {{133, 0}, {41, 1}, {36, 2}}},
      {"G10 9", explanation(21, {{"G10", "9"}}, "").text(), {}},
      {"G11 99", explanation(21, {{"G11", "99"}}, "").text(), {}},
      // The notes read as a third and fourth detail line: blanks in numbers, a leading blank.
      {"G37 999", reconciliation(16, {{"G37", "999"}}).text(), {{5, 0}, {2, 0}, {62, 0}}},
      {"G37 -01", reconciliation(15, {{"G37", "-01"}}).text(), {}},
      {"F44 99", attachment09({"A"}, {{"F44", "99"}}).text(), {{140, 0}, {141, 0}, {142, 0}, {144, 0}}},
      {"F46 9999999", attachment09({"ABC"}, {{"F46", "9999999"}}).text(), {{143, 0}}},
      // A negative or unreadable length reads no attachment; the text after it stays unread.
      {"F46 -000005", attachment09({"ABCDE"}, {{"F46", "-000005"}}).text(), {{142, 0}}},
      {"F46 x", attachment09({"ABC"}, {{"F46", "x"}}).text(), {{142, 0}}},
      {"G39 1600 in a claim", claim([] {
         ClaimShape s = shapeWith(7);
         s.embedded = "SHORT";
         return s;
       }(), {{"G39", "1600"}}).text(),
       {{44, 0}, {133, 0}}},
  };
  for (const Case& c : cases) {
    CCDAnet4Msg m;
    expectBounded(m, c.text, c.what);
    EXPECT_EQ(recordsOf(m), c.errors) << c.what << ": " << recordsText(recordsOf(m));
  }
}

TEST_F(CDAnet4Layouts, TranslationNeverBuildsFieldsOutOfCounts) {
  // An attachment whose text ends where its 9999999-character attachment should begin.
  const std::string cut = attachment09({}, {{"F44", "01"}}).text() + "01TXT999999920180220";
  CCDAnet4Msg source;
  source.parse(cut);
  EXPECT_FALSE(source.hasField("F47"));
  CCDAnet4Msg m;
  m.translateFrom(&source);
  EXPECT_LE(m.computedLength(), static_cast<int>(cut.size()) + 2);  // A07 is seven wide here
  EXPECT_EQ(m.getText().size(), static_cast<std::size_t>(m.computedLength()));

  // An acknowledgement announcing a 9999-character embedded transaction it does not carry.
  const std::string ack = acknowledgement(11, {{"G39", "9999"}}, "").text();
  CCDAnet4Msg ackSource;
  ackSource.parse(ack);
  CCDAnet4Msg built;
  built.translateFrom(&ackSource);
  EXPECT_EQ(built.getText(), ack);

  // Counts of a source of a narrower version drive no more repetitions than their width allows.
  CCDAnet4Msg eob;
  eob.parse(explanation(21).text());
  auto older = copyAs(2, eob, {}, {{"G11", "99"}, {"F06", "9"}});
  CCDAnet4Msg fromOlder;
  fromOlder.translateFrom(older.get());
  EXPECT_TRUE(fromOlder.hasField("G26", 98));
  EXPECT_FALSE(fromOlder.hasField("G26", 99));
  EXPECT_TRUE(fromOlder.hasField("F07", 8));
  EXPECT_FALSE(fromOlder.hasField("F07", 9));
}

TEST_F(CDAnet4Layouts, EveryCutOfEveryLayoutEndsAsErrors) {
  ClaimShape full;
  full.lines = 2;
  full.teeth = 1;
  full.secondary = true;
  full.plan = "A";
  full.planRecord = true;
  const std::vector<std::string> texts = {
      claim(full).text(), reversal02().text(), outstanding04().text(), summary05().text(), payment06().text(),
      eligibility08(true).text(), attachment09({"AB", "CDE"}).text(), acknowledgement(13).text(),
      reversalResponse12().text(), outstandingReply14().text(), reconciliation(16).text(),
      eligibilityResponse18().text(), attachmentResponse19().text(), explanation(21).text()};
  for (const std::string& text : texts) {
    for (std::size_t length = 22; length < text.size(); ++length) {
      CCDAnet4Msg m;
      const std::string what = text.substr(20, 2) + " cut at " + std::to_string(length);
      expectBounded(m, text.substr(0, length), what);
      EXPECT_GE(m.errorCount(), 1) << what;
    }
  }
}

}  // namespace
