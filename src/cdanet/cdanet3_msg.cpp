// Version 3 messages: construction and transaction layouts. Each layout reads
// its fields in wire order; the same code builds the message from a message
// of another version, where the fields come from that source by identifier.
#include "cdanet/cdanet3_msg.h"

#include "cdanet/cdanet2_rules.h"
#include "cdanet/cdanet_text.h"
#include "cdanet/field_dictionary.h"

using cdanet2_rules::certifiedFlagFromForm;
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
using cdanet_text::equalsNoCase;

CCDAnet3Msg::CCDAnet3Msg() {
  version = 3;
  dictionary = cdanet3::Dictionary;
}

CCDAnet3Msg::CCDAnet3Msg(const std::string& message) : CCDAnetMsg(message) {
  version = 3;
  dictionary = cdanet3::Dictionary;
}

// --- Requests -------------------------------------------------------------------

int CCDAnet3Msg::layout01() { return readClaim(true); }

int CCDAnet3Msg::layout03() { return readClaim(false); }

int CCDAnet3Msg::readClaim(bool claim) {
  const int from = sourceVersion();
  const bool fromV2 = from == 2;
  const bool fromV4 = from == 4;

  readField("A05", true);
  readField("A06", true);
  readField("A07", true);
  readField("A08", false);
  readField("B01", true);
  readField("B02", true);
  readField("B03", true);
  readField("B04", true);
  // Version 2 knows no billing provider: the treating provider bills.
  if (fromV2) {
    setFieldValue("B03", source->getFieldValue("B01"));
    setFieldValue("B04", source->getFieldValue("B02"));
  }
  readField("B05", false);
  readField("B06", false);

  const std::string c01 = readField("C01", true);
  if (hasEmbeddedSpace(c01)) addError("C01", "Invalid", false, 0);
  readField("C11", false);
  readField("C02", true);
  readFieldInRange("C03", true, 1, 5);
  readFieldInList("C04", true, cdanet3::SexCodes);
  const std::string birthday = readField("C05", true);
  if (implausibleAge(birthday)) addError("C05", "Invalid", false, 0);
  readField("C06", true);
  readField("C07", true);
  readField("C08", false);
  std::string c09 = readFieldInRange("C09", true, 1, 4);
  // Version 2 says "not applicable" with 0, version 3 with 4.
  if (fromV2 && isNumber(c09, 0)) {
    c09 = "4";
    setFieldValue("C09", c09);
  }
  readField("C10", isNumber(c09, 1) && ageInYears(birthday) > 18);
  readField("C12", false);

  const std::string d01 = readField("D01", true);
  if (implausibleAge(d01)) addError("D01", "Invalid", false, 0);
  readField("D02", true);
  readField("D03", true);
  readField("D04", false);
  const std::string d05 = readField("D05", false);
  readField("D06", false);
  const std::string d07 = readField("D07", false);
  const std::string d08 = readFieldInList("D08", false, cdanet3::ProvinceStateCodes);
  readPostalCode("D09", d08);
  const std::string d10 = readFieldInList("D10", true, cdanet3::LanguageCodes);
  if (equalsNoCase(trimBoth(d10), "A")) {
    if (fromV4) {
      setFieldValue("D10", "E");
    } else {
      addError("D10", "", false, 0);
    }
  }

  // The secondary carrier block is always complete in version 3.
  readField("E01", true);
  const std::string e02 = readField("E02", true);
  if (hasEmbeddedSpace(e02)) addError("E02", "Invalid", false, 0);
  readField("E05", false);
  readField("E03", true);
  readField("E06", true);
  const std::string e04 = readField("E04", true);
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

  std::string f15 = readFieldInList("F15", true, cdanet3::PlacementAnswers);
  if (fromV4) {
    f15 = placementAnswerFromV4(f15, source->getFieldValue("F18"));
    setFieldValue("F15", f15);
  } else if (isUnusablePlacementAnswer(f15)) {
    addError("F15", "Invalid", false, 0);
  }
  const std::string f04 = readField("F04", false);
  if (placementDateFails(f15, f04)) addError("F04", "", false, 0);

  const std::string f05 = readFieldInList("F05", true, cdanet3::YesNoOther);
  if (equalsNoCase(trimBoth(f05), "O")) {
    if (fromV4) {
      setFieldValue("F05", "Y");
    } else {
      addError("F05", "", false, 0);
    }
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
    readFieldInList("F11", false, cdanet3::ToothSurfaceLetters, i);
    readField("F12", !claim, i);
    readField("F13", false, i);
    // Version 4 splits the lab fee in two; version 3 carries one.
    if (fromV4) setFieldValue("F13", labFeeSum(source->getFieldValue("F13", i), source->getFieldValue("F36", i)), i);
    readField("F14", true, i);
    readFieldInList("F16", true, cdanet3::ProcedureTypeLetters, i);
    readField("F17", false, i);
  }

  readField("C13", false);
  readField("C14", false);
  readField("C15", false);
  return errorCount();
}

// --- Responses ------------------------------------------------------------------
// The answers of version 3 follow those of version 2, less the benefit detail
// (G09 to G30) that the version 3 dictionary does not carry.

void CCDAnet3Msg::readErrorGroup(const std::string& count) {
  if (isRejectionOfSource()) {
    // Answering a request that failed its checks: reject it with its errors.
    rejectWithSourceErrors(true);
    return;
  }
  const int errorsSent = repeatCount(count, fieldDefLength("G06"));
  for (int i = 0; i < errorsSent; ++i) {
    readField("F07", false, i);
    readField("G08", false, i);
  }
}

int CCDAnet3Msg::readAcknowledgement() {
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
  readErrorGroup(g06);
  return errorCount();
}

int CCDAnet3Msg::layout11() { return readAcknowledgement(); }

int CCDAnet3Msg::layout13() { return readAcknowledgement(); }

int CCDAnet3Msg::layout21() {
  readField("A05", false);
  readField("A07", true);
  readField("B01", false);
  readField("B02", false);
  readField("G01", false);
  readField("G03", false);
  readField("G04", false);
  const std::string f06 = readField("F06", false);
  const int procedures = repeatCount(f06, fieldDefLength("F06"));
  for (int i = 0; i < procedures; ++i) readField("F07", false, i);
  return errorCount();
}

int CCDAnet3Msg::layout23() {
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
