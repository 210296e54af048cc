// Claim rules and answer error groups of the version 2 and version 3 layouts.
#include "cdanet/cdanet23_msg.h"

#include "cdanet/cdanet2_rules.h"
#include "cdanet/cdanet_text.h"
#include "cdanet/field_dictionary.h"

using cdanet2_rules::certifiedFlagFromForm;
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

// The rules below read the code lists both versions name.
static_assert(cdanet2::SexCodes == cdanet_codes::SexCodes && cdanet3::SexCodes == cdanet_codes::SexCodes &&
                  cdanet2::ProvinceStateCodes == cdanet_codes::ProvinceStateCodes &&
                  cdanet3::ProvinceStateCodes == cdanet_codes::ProvinceStateCodes &&
                  cdanet2::LanguageCodes == cdanet_codes::LanguageCodes &&
                  cdanet3::LanguageCodes == cdanet_codes::LanguageCodes &&
                  cdanet2::PlacementAnswers == cdanet_codes::PlacementAnswers &&
                  cdanet3::PlacementAnswers == cdanet_codes::PlacementAnswers &&
                  cdanet2::YesNoOther == cdanet_codes::YesNoOther && cdanet3::YesNoOther == cdanet_codes::YesNoOther &&
                  cdanet2::ToothSurfaceLetters == cdanet_codes::ToothSurfaceLetters &&
                  cdanet3::ToothSurfaceLetters == cdanet_codes::ToothSurfaceLetters,
              "versions 2 and 3 read the same code lists");

// --- Requests -------------------------------------------------------------------

std::string CCDAnet23Msg::readPatient() {
  // C04 must be one of the sex codes. The birth date is kept and returned so that readSchool can
  // work out the age.
  readFieldInList("C04", true, cdanet_codes::SexCodes);
  const std::string birthday = readField("C05", true);
  // The value is kept even when implausibleAge flags it; only the error is added.
  if (implausibleAge(birthday)) addError("C05", "Invalid", false, 0);
  readField("C06", true);
  readField("C07", true);
  readField("C08", false);
  return birthday;
}

void CCDAnet23Msg::readSchool(const std::string& c09, const std::string& birthday) {
  // C10 is required only when C09 is 1 and the patient is older than 18. A patient of 19 must send
  // it; one of exactly 18 need not.
  readField("C10", isNumber(c09, 1) && ageInYears(birthday) > 18);
}

// D05, D07 and D08 are returned so that readPayeeAndPlacement can require them when the subscriber
// is paid.
CCDAnet23Msg::SubscriberAddress CCDAnet23Msg::readSubscriber() {
  SubscriberAddress address;
  const std::string d01 = readField("D01", true);
  if (implausibleAge(d01)) addError("D01", "Invalid", false, 0);
  readField("D02", true);
  readField("D03", true);
  readField("D04", false);
  address.d05 = readField("D05", false);
  readField("D06", false);
  address.d07 = readField("D07", false);
  address.d08 = readFieldInList("D08", false, cdanet_codes::ProvinceStateCodes);
  // D09 is read together with the D08 just read.
  readPostalCode("D09", address.d08);
  const std::string d10 = readFieldInList("D10", true, cdanet_codes::LanguageCodes);
  // "A" passes the list check, but versions 2 and 3 have no such value. From version 4 it is
  // turned into "E"; otherwise it is an error on D10.
  if (equalsNoCase(trimBoth(d10), "A")) {
    // English and French only before version 4.
    if (sourceVersion() == 4) {
      setFieldValue("D10", "E");
    } else {
      addError("D10", "", false, 0);
    }
  }
  return address;
}

void CCDAnet23Msg::readPayeeAndPlacement(bool claim, const SubscriberAddress& address) {
  const bool fromV4 = sourceVersion() == 4;
  if (claim) {
    const std::string f01 = readField("F01", false);
    // The value is rewritten before the payee test reads F01 back, so a version 4 code of 4
    // becomes 0 and no longer asks for the address.
    if (fromV4 && isNumber(f01, 4)) setFieldValue("F01", "0");
    // The subscriber is paid: the address must have been sent.
    if (isNumber(getFieldValue("F01"), 1)) {
      if (address.d05.empty()) addError("D05", "Missing", false, 0);
      if (address.d07.empty()) addError("D07", "Missing", false, 0);
      if (address.d08.empty()) addError("D08", "Missing", false, 0);
    }
  }
  const std::string f02 = readField("F02", false);
  // A negative count puts F02 after today, which is an error.
  if (daysBeforeToday(f02) < 0) addError("F02", "", false, 0);
  if (claim) readField("F03", false);

  std::string f15 = readFieldInList("F15", true, cdanet_codes::PlacementAnswers);
  if (fromV4) {
    // Version 4 answers are translated with the source's F18, and the translated value replaces
    // F15. Because of that, the F04 check below judges the translated answer.
    f15 = placementAnswerFromV4(f15, source->getFieldValue("F18"));
    setFieldValue("F15", f15);
  } else if (isUnusablePlacementAnswer(f15)) {
    addError("F15", "Invalid", false, 0);
  }
  const std::string f04 = readField("F04", false);
  // F04 is read whatever F15 holds; placementDateFails decides from both.
  if (placementDateFails(f15, f04)) addError("F04", "", false, 0);
}

void CCDAnet23Msg::readOrthodonticAnswer() {
  const std::string f05 = readFieldInList("F05", true, cdanet_codes::YesNoOther);
  // "O" is allowed by the list but not by these versions; a version 4 "O" is sent on as "Y".
  if (equalsNoCase(trimBoth(f05), "O")) {
    if (sourceVersion() == 4) {
      setFieldValue("F05", "Y");
    } else {
      addError("F05", "", false, 0);
    }
  }
}

void CCDAnet23Msg::readProcedureLines(bool claim, const ProcedureLineRules& rules) {
  const bool fromV4 = sourceVersion() == 4;
  // F06 must lie between 1 and 7; repeatCount then turns it into the number of procedure lines,
  // given the field's defined length.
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
    readFieldInList("F11", false, cdanet_codes::ToothSurfaceLetters, i);
    readField("F12", rules.feeRequired, i);
    readField("F13", false, i);
    // Version 4 splits the lab fee in two; versions 2 and 3 carry one.
    if (fromV4) setFieldValue("F13", labFeeSum(source->getFieldValue("F13", i), source->getFieldValue("F36", i)), i);
    readField("F14", rules.timeRequired, i);
    // Called once for each line, after its fields.
    readProcedureLineEnd(i);
  }
}

// --- Responses ------------------------------------------------------------------

void CCDAnet23Msg::readErrorLines(const std::string& count, bool withLines) {
  // The number of error lines comes from the G06 value, measured against G06's defined length.
  const int errorsSent = repeatCount(count, fieldDefLength("G06"));
  for (int i = 0; i < errorsSent; ++i) {
    if (withLines) readField("F07", false, i);
    readField("G08", false, i);
  }
}

void CCDAnet23Msg::readErrorGroup(const std::string& count, bool withLines) {
  // On the rejection path the count sent is not read; the source's own errors are sent back
  // instead.
  if (isRejectionOfSource()) {
    // Answering a request that failed its checks: reject it with its errors.
    rejectWithSourceErrors(withLines);
    return;
  }
  readErrorLines(count, withLines);
}

std::string CCDAnet23Msg::readAnswerHead(bool a07Required) {
  readField("A05", false);
  readField("A07", a07Required);
  readField("B01", false);
  readField("B02", false);
  readField("G01", false);
  readField("G05", false);
  const std::string g06 = readField("G06", false);
  readField("G07", false);
  // G02 defaults to "N". From version 4 it is recomputed from the source's G42, overriding
  // whatever was read.
  readFieldWithDefault("G02", "N");
  if (sourceVersion() == 4) setFieldValue("G02", certifiedFlagFromForm(source->getFieldValue("G42")));
  readField("G04", false);
  // G06 is returned so that the error group can size its lines.
  return g06;
}

int CCDAnet23Msg::readAcknowledgement(bool a07Required, bool withLanguage) {
  const std::string g06 = readAnswerHead(a07Required);
  // G27 is read only for the layouts that carry a language.
  if (withLanguage) readField("G27", false);
  readErrorGroup(g06, true);
  // The count is taken after the error group, so it includes any errors that group added.
  return errorCount();
}

int CCDAnet23Msg::layout23() {
  const std::string g06 = readAnswerHead(false);
  // The predetermination answer lists its errors as sent, without rejecting.
  readErrorLines(g06, true);
  return errorCount();
}
