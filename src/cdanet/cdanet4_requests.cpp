// Version 4 request layouts (transaction codes 01 to 09): field order, mandatory fields, ranges,
// code lists, repeating groups, cross-field rules and the adaptations for older sources.
#include <string>

#include "cdanet/cdanet4_msg.h"
#include "cdanet/cdanet4_rules.h"
#include "cdanet/cdanet_text.h"
#include "cdanet/field_dictionary.h"

using cdanet4_rules::isNumber;
using cdanet4_rules::numberOr;
using cdanet4_rules::trimmedUpper;
using cdanet_text::isBlankText;

namespace {
// Passed as the mandatory flag of readField and its variants; several calls pass a computed
// condition in its place, so a field becomes mandatory only when another field's value calls for
// it.
constexpr bool M = true;   // mandatory
constexpr bool O = false;  // optional
}  // namespace

// Reads the header fields every request shares and bounds the message length A07 between minimum
// and maximum; A10 may only be 1, since its range is 1 to 1.
void CCDAnet4Msg::readRequestOpening(int minimum, int maximum, int width) {
  readField("A05", M);
  readField("A06", M);
  readFieldInRange("A10", M, 1, 1);
  // A negative index reads occurrence 0 with that width instead of the dictionary's.
  readFieldInRange("A07", M, minimum, maximum, width > 0 ? -width : 0);
}

// Reads B03 and gives copyFromVersion2 B01 as its counterpart; with withOffice it does the same
// for B04 and B02. Layouts 04 and 08 pass false and read no B04.
void CCDAnet4Msg::readBillingProvider(bool withOffice) {
  readField("B03", M);
  copyFromVersion2("B03", "B01");
  if (!withOffice) return;
  readField("B04", M);
  copyFromVersion2("B04", "B02");
}

// --- Claims and predeterminations ------------------------------------------------

void CCDAnet4Msg::readSecondaryCoverage(std::string* e11, std::string* e13, std::string* e14) {
  // Hands E11, E13 and E14 back through the pointers so readClaimLayout can require them when the
  // subscriber is paid; the only caller passes locals, so the pointers are never null.
  readField("E19", M);
  readField("E01", M);
  checkNoEmbeddedSpace("E02", readField("E02", M));
  readField("E05", O);
  readField("E03", M);
  readField("E17", O);
  readFieldInRange("E06", M, 1, 5);
  checkAge("E04", readField("E04", M));
  readField("E08", M);
  readField("E09", M);
  readField("E10", O);
  *e11 = readField("E11", O);
  readField("E12", O);
  *e13 = readField("E13", O);
  *e14 = readFieldInList("E14", O, cdanet4::ProvinceStateCodes);
  // The postal code is checked against the province or state just read into E14, so E14 has to be
  // read first.
  readPostalCode("E15", *e14);
  readFieldInList("E16", M, cdanet4::LanguageCodes);
  readField("E07", O);
}

// Reads up to count procedure lines and stops early once nothing more is left to read; fields take
// the 0-based occurrence i, while the date check gets the 1-based line number.
void CCDAnet4Msg::readProcedureLines(int count, bool withDateOfService) {
  for (int i = 0; i < count && !nothingMoreToRead(); ++i) {
    const int line = i + 1;
    readFieldInRange("F07", M, 1, 7, i);
    readField("F08", M, i);
    // Predeterminations pass false and read no F09 on any line.
    if (withDateOfService) checkDateOfService(readField("F09", M, i), line);
    readField("F10", O, i);
    readFieldInList("F11", O, cdanet4::ToothSurfaceLetters, i);
    readField("F12", O, i);
    // A lab fee belongs to a lab procedure code.
    const std::string f34 = readField("F34", O, i);
    // F13 becomes mandatory when F34 holds anything but blanks; F36 follows F35 the same way.
    readField("F13", !isBlankText(f34), i);
    const std::string f35 = readField("F35", O, i);
    readField("F36", !isBlankText(f35), i);
    readFieldInList("F16", M, cdanet4::ProcedureTypeLetters, i);
    readField("F17", O, i);
  }
}

// Called only when C18 is 1; c12 arrives trimmed and upper-cased, so a lower-case n or a padded A
// still picks its branch.
void CCDAnet4Msg::readPlanRecords(const std::string& c12, const std::string& c02) {
  std::string blanks;
  if (c12 == "N") {
    // Band and family identify the patient when there is no subscriber number.
    const bool noSubscriber = isBlankText(c02);
    readField("C13", noSubscriber);
    readField("C14", noSubscriber);
    // P22 here and P18 below are filler whose content is checked once, after the branches.
    blanks = readField("P22", O);
  } else if (c12 == "A") {
    readField("F39", M);
    readField("F40", M);
    blanks = readField("P18", O);
  } else {
    // Any other plan flag reads a single C19 and leaves blanks empty, so the filler test raises
    // nothing.
    readField("C19", M);
  }
  // trimmedUpper turns a value of only white space into an empty string; any other filler content
  // is reported against C19.
  if (!trimmedUpper(blanks).empty()) addError("C19", "Invalid", false, 0);
}

// Reads a claim (1), a predetermination (3) or a claim with an embedded transaction (7) in field
// order and returns the error count; the code picks the A07 range and the groups that appear.
int CCDAnet4Msg::readClaimLayout(int code) {
  const bool predetermination = code == 3;
  const bool embedded = code == 7;
  if (predetermination) {
    readRequestOpening(424, 1471);
  } else if (embedded) {
    readRequestOpening(843, 4866);
  } else {
    readRequestOpening(444, 1502);
  }
  // Older versions flag materials forwarded with digits.
  const std::string a08 = readField("A08", O);
  mapOlderValue("A08", a08, "0", " ");
  mapOlderValue("A08", a08, "1", "E");
  mapOlderValue("A08", a08, "2", "C");
  readField("A09", M);
  readField("B01", M);
  readField("B02", M);
  readBillingProvider(true);
  readField("B05", O);
  readFieldInRange("B06", O, 1, 13);

  checkNoEmbeddedSpace("C01", readField("C01", M));
  readField("C11", O);
  const std::string c02 = readField("C02", O);
  readField("C17", O);
  readFieldInRange("C03", M, 1, 5);
  readFieldInList("C04", M, cdanet4::SexCodes);
  const std::string c05 = readField("C05", M);
  checkAge("C05", c05);
  readField("C06", M);
  readField("C07", M);
  readField("C08", O);
  // C09 is mapped from an older 0 to 4 before C10 reads it back through getFieldValue, so the
  // student test sees the mapped value.
  mapOlderValue("C09", readFieldInRange("C09", M, 1, 4), "0", "4");
  // A full-time student past 18 names the school.
  readField("C10", isNumber(getFieldValue("C09"), 1) && ageInYears(c05) > 18);
  const std::string c12 = trimmedUpper(readField("C12", O));
  // C18 is mandatory only for plan flags A and N and must be 0 or 1; a 1 later calls
  // readPlanRecords.
  const std::string c18 = readFieldInRange("C18", c12 == "A" || c12 == "N", 0, 1);

  checkAge("D01", readField("D01", M));
  readField("D02", M);
  readField("D03", M);
  readField("D04", O);
  const std::string d05 = readField("D05", O);
  readField("D06", O);
  const std::string d07 = readField("D07", O);
  const std::string d08 = readFieldInList("D08", O, cdanet4::ProvinceStateCodes);
  readPostalCode("D09", d08);
  readFieldInList("D10", M, cdanet4::LanguageCodes);
  readField("D11", O);

  const std::string e18 = trimmedUpper(readFieldInList("E18", M, cdanet4::PlacementAnswers));
  const std::string e20 = readFieldInRange("E20", O, 0, 1);
  // secondary follows E20 alone: an E18 of N with an E20 of 1 records the error below and still
  // reads the secondary group.
  const bool secondary = isNumber(e20, 1);
  // A secondary coverage comes with exactly one secondary record.
  if (!isNumber(e20, (e18 == "Y" || e18 == "O") ? 1 : 0)) addError("E20", "Invalid", false, 0);

  const std::string f06 = readFieldInRange("F06", M, 1, 7);
  const std::string f22 = readFieldInRange("F22", O, 0, 50);
  std::string f25;
  std::string g39;
  // F25 exists only on predeterminations and G39 only on embedded claims; elsewhere both stay
  // empty, so the orthodontic block and the embedded read are skipped.
  if (predetermination) f25 = readFieldInRange("F25", O, 0, 1);
  if (embedded) g39 = readFieldInRange("G39", O, 0, 1502);

  std::string e11, e13, e14;
  if (secondary) readSecondaryCoverage(&e11, &e13, &e14);

  if (!predetermination) {
    // The mapped F01 is read back through getFieldValue, so an older 0 is tested as 4, not as 1.
    mapOlderValue("F01", readFieldInRange("F01", M, 1, 4), "0", "4");
    // Paying the subscriber needs the subscriber's address; a value as read is empty only when
    // the field lies beyond the text or the source lacks it.
    if (isNumber(getFieldValue("F01"), 1)) {
      if (d05.empty()) addError("D05", "Missing", false, 0);
      if (d07.empty()) addError("D07", "Missing", false, 0);
      if (d08.empty()) addError("D08", "Missing", false, 0);
      if (secondary) {
        if (e11.empty()) addError("E11", "Missing", false, 0);
        if (e13.empty()) addError("E13", "Missing", false, 0);
        if (e14.empty()) addError("E14", "Missing", false, 0);
      }
    }
  }
  checkNotFuture("F02", readField("F02", O), 0);
  if (!predetermination) readField("F03", O);
  const std::string f15 = readFieldInList("F15", M, cdanet4::PlacementAnswers);
  checkPlacement(f15, "F04", readField("F04", O));
  const std::string f18 = readFieldInList("F18", M, cdanet4::PlacementAnswers);
  checkPlacement(f18, "F19", readField("F19", O));
  readFieldInList("F05", M, cdanet4::YesNoOther);
  readField("F20", O);
  readField("F21", O);

  // repeatCount turns F22, bounded 0 to 50 when read, into the number of extracted teeth to read.
  const int teeth = repeatCount(f22, "F22");
  for (int i = 0; i < teeth && !nothingMoreToRead(); ++i) {
    readField("F23", M, i);
    const std::string f24 = readField("F24", M, i);
    if (!predetermination) checkNotFuture("F24", f24, i + 1);
  }

  if (predetermination) {
    std::string g46 = readFieldInRange("G46", M, 1, 9);
    std::string g47 = readFieldInRange("G47", M, 1, 9);
    if (olderSource()) {
      // Older predeterminations have a single page.
      setFieldInt("G46", 1);
      setFieldInt("G47", 1);
      // The local copies are reset too, so the page check below compares 1 with 1 and raises
      // nothing.
      g46 = g47 = "1";
    }
    int current = 0;
    int last = 0;
    // Example: a G46 of 3 with a G47 of 2 is an error; a G47 of 0 or a page that is no number
    // skips the check.
    if (cdanet_text::parseLeadingInt(g46, &current) && cdanet_text::parseLeadingInt(g47, &last) && last != 0 &&
        current > last) {
      addError("G46", "Invalid", false, 0);
    }
    // An F25 of 1 adds the orthodontic treatment fields; any other value, or no F25, skips them.
    if (isNumber(f25, 1)) {
      readField("F37", M);
      readField("F26", O);
      readField("F27", O);
      readField("F28", M);
      readFieldInRange("F29", M, 1, 4);
      readField("F30", M);
      readField("F31", M);
      readField("F32", M);
    }
  }

  // The procedure lines follow every fixed field and group above; their count comes from F06,
  // bounded 1 to 7 when read.
  readProcedureLines(repeatCount(f06, "F06"), !predetermination);
  // Plan records follow the procedure lines, and only when C18 is 1.
  if (isNumber(c18, 1)) readPlanRecords(c12, c02);
  // Only a plan that identifies patients by band and family does without a subscriber number.
  if (c12 != "N" && isBlankText(c02)) addError("C02", "Missing", false, 0);
  // The embedded transaction is the last group, sized by G39; an empty or non-positive G39 reads
  // nothing.
  if (embedded) readEmbeddedTransaction(g39);
  // The count covers the errors recorded so far for the message, including those from
  // readRequestOpening.
  return errorCount();
}

// Layouts 01, 03 and 07 share readClaimLayout and differ only in the code they pass.
int CCDAnet4Msg::layout01() { return readClaimLayout(1); }

int CCDAnet4Msg::layout03() { return readClaimLayout(3); }

int CCDAnet4Msg::layout07() { return readClaimLayout(7); }

// --- Other requests ------------------------------------------------------------------

int CCDAnet4Msg::layout02() {
  // Minimum and maximum are equal, so this layout accepts one message length only, 164.
  readRequestOpening(164, 164);
  readField("A09", M);
  readField("B01", M);
  readField("B02", M);
  readBillingProvider(true);
  checkNoEmbeddedSpace("C01", readField("C01", M));
  readField("C11", O);
  readField("C02", O);
  readFieldInRange("C03", M, 1, 5);
  readField("D02", M);
  readField("D03", M);
  readField("D04", O);
  readField("R01", O);
  readField("G01", O);
  return errorCount();
}

int CCDAnet4Msg::layout04() {
  readRequestOpening(64, 64);
  readField("A09", M);
  readField("B01", M);
  readField("B02", M);
  // No B04 here: readBillingProvider(false) stops after B03.
  readBillingProvider(false);
  return errorCount();
}

int CCDAnet4Msg::layout05() {
  readRequestOpening(63, 63);
  readField("A09", M);
  readField("B01", M);
  readField("B02", M);
  // Unlike layout04, this layout has no billing provider group; F33 follows B02 directly.
  readField("F33", M);
  return errorCount();
}

int CCDAnet4Msg::layout06() {
  readRequestOpening(77, 77);
  readField("A09", M);
  readField("B01", M);
  readField("B02", M);
  readBillingProvider(true);
  readField("F33", M);
  // F38 must lie between 1 and 9.
  readFieldInRange("F38", M, 1, 9);
  return errorCount();
}

int CCDAnet4Msg::layout08() {
  readRequestOpening(214, 244);
  readField("A09", M);
  readField("B01", M);
  readField("B02", M);
  readBillingProvider(false);
  checkNoEmbeddedSpace("C01", readField("C01", M));
  readField("C11", O);
  readField("C02", O);
  readField("C17", O);
  readFieldInRange("C03", M, 1, 5);
  readFieldInList("C04", M, cdanet4::SexCodes);
  checkAge("C05", readField("C05", M));
  readField("C06", M);
  readField("C07", M);
  readField("C08", O);
  mapOlderValue("C09", readFieldInRange("C09", M, 1, 4), "0", "4");
  const std::string c12 = trimmedUpper(readField("C12", O));
  const std::string c18 = readFieldInRange("C18", c12 == "A" || c12 == "N", 0, 1);
  checkAge("D01", readField("D01", M));
  readField("D02", M);
  readField("D03", M);
  readField("D04", O);
  readFieldInList("D10", M, cdanet4::LanguageCodes);
  readField("D11", O);
  // With a C18 of 1 this layout reads one C19 whatever the plan flag is, unlike readPlanRecords in
  // claims.
  if (isNumber(c18, 1)) readField("C19", M);
  return errorCount();
}

int CCDAnet4Msg::layout09() {
  // A width of 7 reads A07 seven characters wide, which is what lets lengths up to 9999999 be
  // stated.
  readRequestOpening(164, 9999999, 7);
  readField("A09", M);
  readField("B01", M);
  readField("B02", M);
  readField("B07", O);
  readField("B08", O);
  readFieldInList("C04", M, cdanet4::SexCodes);
  checkAge("C05", readField("C05", M));
  readField("C06", M);
  readField("C07", M);
  readField("C08", O);
  readField("F41", O);
  readField("F42", O);
  readFieldInList("F43", M, cdanet4::AttachmentSources);
  // F44 is bounded 1 to 30 when read, then turned into the number of attachments to read.
  const int attachments = repeatCount(readFieldInRange("F44", M, 1, 30), "F44");
  for (int i = 0; i < attachments && !nothingMoreToRead(); ++i) {
    readField("F49", M, i);
    readFieldInList("F45", M, cdanet4::AttachmentTypes, i);
    const std::string f46 = readField("F46", M, i);
    readField("F48", M, i);
    // The attachment is exactly as long as F46 says; a length that is no number reads nothing.
    readFieldOfLength("F47", boundedWidth("F47", numberOr(f46, 0), i), M, i);
  }
  return errorCount();
}
