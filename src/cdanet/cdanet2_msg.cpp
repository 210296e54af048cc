// Version 2 messages: construction and transaction layouts. Each layout reads
// its fields in wire order; the same code builds the message from a message
// of another version, where the fields come from that source by identifier.
#include "cdanet/cdanet2_msg.h"

#include "cdanet/cdanet2_rules.h"
#include "cdanet/cdanet_text.h"
#include "cdanet/field_dictionary.h"

using cdanet2_rules::certifiedFlagFromForm;
using cdanet2_rules::emailFlagFromMailbox;
using cdanet2_rules::emailFlagFromNewer;
using cdanet2_rules::hasEmbeddedSpace;
using cdanet2_rules::implausibleAge;
using cdanet2_rules::isNumber;
using cdanet2_rules::isUnusablePlacementAnswer;
using cdanet2_rules::labFeeSum;
using cdanet2_rules::placementAnswerFromV4;
using cdanet2_rules::placementDateFails;
using cdanet2_rules::repeatCount;
using cdanet2_rules::serviceDateProblem;
using cdanet2_rules::trimBoth;
using cdanet2_rules::truncateRight;
using cdanet_text::equalsNoCase;

CCDAnet2Msg::CCDAnet2Msg() {
  version = 2;
  dictionary = cdanet2::Dictionary;
}

CCDAnet2Msg::CCDAnet2Msg(const std::string& message) : CCDAnetMsg(message) {
  version = 2;
  dictionary = cdanet2::Dictionary;
}

void CCDAnet2Msg::readIdentifier(const char* id, bool mandatory, bool spaceRule) {
  const std::string value = readField(id, mandatory);
  if (spaceRule && hasEmbeddedSpace(value)) {
    addError(id, "Invalid", false, 0);
  } else if (sourceVersion() > 2) {
    setFieldValue(id, truncateRight(value, fieldDefLength(id)));
  }
}

// --- Requests -------------------------------------------------------------------

int CCDAnet2Msg::layout01() { return readClaim(true); }

int CCDAnet2Msg::layout03() { return readClaim(false); }

int CCDAnet2Msg::readClaim(bool claim) {
  const int from = sourceVersion();
  const bool newer = from > 2;
  const bool fromV4 = from == 4;

  readField("A05", true);
  readField("A06", true);
  readField("A07", true);
  const std::string a08 = readField("A08", false);
  if (newer) setFieldValue("A08", emailFlagFromNewer(a08));
  readField("B01", true);
  readField("B02", true);

  readIdentifier("C01", true, true);
  readField("C11", false);
  readIdentifier("C02", true, false);
  if (claim) {
    readFieldInRange("C03", true, 1, 5);
  } else {
    readField("C03", true);
  }
  readFieldInList("C04", true, cdanet2::SexCodes);
  const std::string birthday = readField("C05", true);
  if (implausibleAge(birthday)) addError("C05", "Invalid", false, 0);
  readField("C06", true);
  readField("C07", true);
  readField("C08", false);
  std::string c09 = readFieldInRange("C09", false, 0, 3);
  // Version 4 says "not applicable" with 4, version 2 with 0.
  if (fromV4 && isNumber(c09, 4)) {
    c09 = "0";
    setFieldValue("C09", c09);
  }
  readField("C10", isNumber(c09, 1) && ageInYears(birthday) > 18);

  const std::string d01 = readField("D01", true);
  if (implausibleAge(d01)) addError("D01", "Invalid", false, 0);
  readField("D02", true);
  readField("D03", true);
  readField("D04", false);
  const std::string d05 = readField("D05", false);
  readField("D06", false);
  const std::string d07 = readField("D07", false);
  const std::string d08 = readFieldInList("D08", false, cdanet2::ProvinceStateCodes);
  readPostalCode("D09", d08);
  const std::string d10 = readFieldInList("D10", true, cdanet2::LanguageCodes);
  if (equalsNoCase(trimBoth(d10), "A")) {
    // English and French only in version 2.
    if (fromV4) {
      setFieldValue("D10", "E");
    } else {
      addError("D10", "", false, 0);
    }
  }

  // A secondary carrier is named by a non-zero E01; then its policy,
  // subscriber and birthday are required.
  const std::string e01 = readField("E01", false);
  const bool secondary = !cdanet_text::stripLeadingZeros(e01).empty();
  readIdentifier("E02", secondary, true);
  readField("E05", false);
  readIdentifier("E03", secondary, false);
  const std::string e04 = readField("E04", secondary);
  if (implausibleAge(e04)) addError("E04", "Invalid", false, 0);

  if (claim) {
    const std::string f01 = readField("F01", false);
    if (fromV4 && isNumber(f01, 4)) setFieldValue("F01", "0");
    // The subscriber is paid: the address must have been sent.
    if (isNumber(getFieldValue("F01"), 1)) {
      if (d05.empty()) addError("D05", "Missing", false, 0);
      if (d07.empty()) addError("D07", "Missing", false, 0);
      if (d08.empty()) addError("D08", "Missing", false, 0);
    }
  }
  const std::string f02 = readField("F02", false);
  if (daysBeforeToday(f02) < 0) addError("F02", "", false, 0);
  if (claim) readField("F03", false);

  std::string f15 = readFieldInList("F15", true, cdanet2::PlacementAnswers);
  if (fromV4) {
    f15 = placementAnswerFromV4(f15, source->getFieldValue("F18"));
    setFieldValue("F15", f15);
  } else if (isUnusablePlacementAnswer(f15)) {
    addError("F15", "Invalid", false, 0);
  }
  const std::string f04 = readField("F04", false);
  if (placementDateFails(f15, f04)) addError("F04", "", false, 0);

  if (claim) {
    const std::string f05 = readFieldInList("F05", true, cdanet2::YesNoOther);
    if (equalsNoCase(trimBoth(f05), "O")) {
      if (fromV4) {
        setFieldValue("F05", "Y");
      } else {
        addError("F05", "", false, 0);
      }
    }
  } else {
    readField("F05", false);
  }

  const std::string f06 = readFieldInRange("F06", true, 1, 7);
  const int lines = repeatCount(f06, fieldDefLength("F06"));
  for (int i = 0; i < lines; ++i) {
    readFieldInRange("F07", true, 1, 7, i);
    readField("F08", true, i);
    if (claim) {
      const std::string f09 = readField("F09", true, i);
      if (const char* problem = serviceDateProblem(f09)) addError("F09", problem, false, i + 1);
    }
    readField("F10", false, i);
    readFieldInList("F11", false, cdanet2::ToothSurfaceLetters, i);
    readField("F12", false, i);
    readField("F13", false, i);
    // Version 4 splits the lab fee in two; version 2 carries one.
    if (fromV4) setFieldValue("F13", labFeeSum(source->getFieldValue("F13", i), source->getFieldValue("F36", i)), i);
    readField("F14", false, i);
  }
  return errorCount();
}

int CCDAnet2Msg::layout02() {
  readField("A05", true);
  readField("A06", true);
  readField("A07", true);
  readField("B01", true);
  readField("B02", true);
  // A reversal names the claim as it was sent: no cutting to size.
  const std::string c01 = readField("C01", true);
  if (hasEmbeddedSpace(c01)) addError("C01", "Invalid", false, 0);
  readField("C11", false);
  readField("C02", true);
  readField("C03", true);
  readField("D02", true);
  readField("D03", true);
  readField("D04", false);
  readField("G01", false);
  return errorCount();
}

int CCDAnet2Msg::layout04() {
  readField("A06", true);
  readField("A07", true);
  readField("B01", true);
  readField("B02", true);
  return errorCount();
}

// --- Responses ------------------------------------------------------------------

void CCDAnet2Msg::readErrorGroup(const std::string& count, bool withLines) {
  if (isRejectionOfSource()) {
    // Answering a request that failed its checks: reject it with its errors.
    rejectWithSourceErrors(withLines);
    return;
  }
  const int errorsSent = repeatCount(count, fieldDefLength("G06"));
  for (int i = 0; i < errorsSent; ++i) {
    if (withLines) readField("F07", false, i);
    readField("G08", false, i);
  }
}

int CCDAnet2Msg::readAcknowledgement(bool withLanguage) {
  readField("A05", false);
  readField("A07", true);
  readField("B01", false);
  readField("B02", false);
  readField("G01", false);
  readField("G05", false);
  const std::string g06 = readField("G06", false);
  readField("G07", false);
  readFieldWithDefault("G02", "N");
  if (sourceVersion() == 4) setFieldValue("G02", certifiedFlagFromForm(source->getFieldValue("G42")));
  readField("G04", false);
  if (withLanguage) readField("G27", false);
  readErrorGroup(g06, true);
  return errorCount();
}

int CCDAnet2Msg::layout11() { return readAcknowledgement(true); }

int CCDAnet2Msg::layout13() { return readAcknowledgement(false); }

int CCDAnet2Msg::layout12() {
  readField("A05", false);
  readField("A07", true);
  readField("B01", false);
  readField("B02", false);
  readField("G01", false);
  readField("G05", false);
  const std::string g06 = readField("G06", false);
  readField("G07", false);
  readField("G04", false);
  readErrorGroup(g06, false);
  return errorCount();
}

int CCDAnet2Msg::layout21() {
  readField("A05", false);
  readField("A07", true);
  readField("B01", false);
  readField("B02", false);
  readField("G01", false);
  readField("G03", false);
  readField("G04", false);
  readField("G27", false);
  readField("G09", false);
  if (sourceVersion() == 4) setFieldValue("G09", emailFlagFromMailbox(source->getFieldValue("A11")));
  const std::string f06 = readField("F06", false);
  const std::string g10 = readField("G10", false);
  const std::string g11 = readField("G11", false);
  readField("G28", false);
  readField("G29", false);
  readField("G30", false);

  const int procedures = repeatCount(f06, fieldDefLength("F06"));
  for (int i = 0; i < procedures; ++i) {
    readField("F07", false, i);
    readField("G12", false, i);
    readField("G13", false, i);
    readField("G14", false, i);
    readField("G15", false, i);
    readField("G16", false, i);
    readField("G17", false, i);
  }
  const int additional = repeatCount(g10, fieldDefLength("G10"));
  for (int i = 0; i < additional; ++i) {
    readField("G18", false, i);
    readField("G19", false, i);
    readField("G20", false, i);
    readField("G21", false, i);
    readField("G22", false, i);
    readField("G23", false, i);
    readField("G24", false, i);
    readField("G25", false, i);
  }
  const int notes = repeatCount(g11, fieldDefLength("G11"));
  for (int i = 0; i < notes; ++i) readField("G26", false, i);
  return errorCount();
}

int CCDAnet2Msg::layout23() {
  readField("A05", false);
  readField("A07", false);
  readField("B01", false);
  readField("B02", false);
  readField("G01", false);
  readField("G05", false);
  const std::string g06 = readField("G06", false);
  readField("G07", false);
  readFieldWithDefault("G02", "N");
  if (sourceVersion() == 4) setFieldValue("G02", certifiedFlagFromForm(source->getFieldValue("G42")));
  readField("G04", false);
  // The predetermination answer lists its errors as sent, without rejecting.
  const int errorsSent = repeatCount(g06, fieldDefLength("G06"));
  for (int i = 0; i < errorsSent; ++i) {
    readField("F07", false, i);
    readField("G08", false, i);
  }
  return errorCount();
}
