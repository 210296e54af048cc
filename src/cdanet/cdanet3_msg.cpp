// Version 3 messages: construction and transaction layouts. Each layout reads
// its fields in wire order; the same code builds the message from a message
// of another version, where the fields come from that source by identifier.
#include "cdanet/cdanet3_msg.h"

#include "cdanet/cdanet2_rules.h"
#include "cdanet/cdanet_text.h"
#include "cdanet/field_dictionary.h"

using cdanet2_rules::hasEmbeddedSpace;
using cdanet2_rules::implausibleAge;
using cdanet2_rules::isNumber;
using cdanet2_rules::repeatCount;

CCDAnet3Msg::CCDAnet3Msg() {
  version = 3;
  dictionary = cdanet3::Dictionary;
}

CCDAnet3Msg::CCDAnet3Msg(const std::string& message) : CCDAnet23Msg(message) {
  version = 3;
  dictionary = cdanet3::Dictionary;
}

// --- Requests -------------------------------------------------------------------

int CCDAnet3Msg::layout01() { return readClaim(true); }

int CCDAnet3Msg::layout03() { return readClaim(false); }

int CCDAnet3Msg::readClaim(bool claim) {
  const int from = sourceVersion();
  const bool fromV2 = from == 2;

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
  const std::string birthday = readPatient();
  std::string c09 = readFieldInRange("C09", true, 1, 4);
  // Version 2 says "not applicable" with 0, version 3 with 4.
  if (fromV2 && isNumber(c09, 0)) {
    c09 = "4";
    setFieldValue("C09", c09);
  }
  readSchool(c09, birthday);
  readField("C12", false);

  const SubscriberAddress address = readSubscriber();

  // The secondary carrier block is always complete in version 3.
  readField("E01", true);
  const std::string e02 = readField("E02", true);
  if (hasEmbeddedSpace(e02)) addError("E02", "Invalid", false, 0);
  readField("E05", false);
  readField("E03", true);
  readField("E06", true);
  const std::string e04 = readField("E04", true);
  if (implausibleAge(e04)) addError("E04", "Invalid", false, 0);

  readPayeeAndPlacement(claim, address);
  readOrthodonticAnswer();
  // A predetermination asks for the fees.
  readProcedureLines(claim, ProcedureLineRules{!claim, true});

  readField("C13", false);
  readField("C14", false);
  readField("C15", false);
  return errorCount();
}

void CCDAnet3Msg::readProcedureLineEnd(int line) {
  readFieldInList("F16", true, cdanet3::ProcedureTypeLetters, line);
  readField("F17", false, line);
}

// --- Responses ------------------------------------------------------------------
// The answers of version 3 follow those of version 2, less the benefit detail
// (G09 to G30) that the version 3 dictionary does not carry.

int CCDAnet3Msg::layout11() { return readAcknowledgement(false, false); }

int CCDAnet3Msg::layout13() { return readAcknowledgement(false, false); }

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
