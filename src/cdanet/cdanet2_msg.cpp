// Version 2 messages: construction and transaction layouts. Each layout reads
// its fields in wire order; the same code builds the message from a message
// of another version, where the fields come from that source by identifier.
#include "cdanet/cdanet2_msg.h"

#include "cdanet/cdanet2_rules.h"
#include "cdanet/cdanet_text.h"
#include "cdanet/field_dictionary.h"

using cdanet2_rules::emailFlagFromMailbox;
using cdanet2_rules::emailFlagFromNewer;
using cdanet2_rules::hasEmbeddedSpace;
using cdanet2_rules::implausibleAge;
using cdanet2_rules::isNumber;
using cdanet2_rules::repeatCount;
using cdanet2_rules::truncateRight;

// The version number and dictionary set here decide which field definitions every layout of this
// class reads against.
CCDAnet2Msg::CCDAnet2Msg() {
  version = 2;
  dictionary = cdanet2::Dictionary;
}

CCDAnet2Msg::CCDAnet2Msg(const std::string& message) : CCDAnet23Msg(message) {
  version = 2;
  dictionary = cdanet2::Dictionary;
}

// Only a value that passes the space rule is rewritten: a value with an embedded space keeps its
// text and records Invalid. For example, from a version 3 or 4 source with a version 2 width of 8,
// "ABCDEFGHIJ" is stored as "CDEFGHIJ".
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

// Shared by layout01 (claim true) and layout03 (claim false).
int CCDAnet2Msg::readClaim(bool claim) {
  const int from = sourceVersion();
  const bool newer = from > 2;
  const bool fromV4 = from == 4;

  readField("A05", true);
  readField("A06", true);
  readField("A07", true);
  const std::string a08 = readField("A08", false);
  // A version 3 or 4 A08 is respelled: blank gives 0, E gives 1, anything else gives 2.
  if (newer) setFieldValue("A08", emailFlagFromNewer(a08));
  readField("B01", true);
  readField("B02", true);

  readIdentifier("C01", true, true);
  readField("C11", false);
  readIdentifier("C02", true, false);
  // Only a claim checks C03 against 1 to 5; a predetermination requires it with no range.
  if (claim) {
    readFieldInRange("C03", true, 1, 5);
  } else {
    readField("C03", true);
  }
  const std::string birthday = readPatient();
  // The version 4 value 4 is rewritten to 0 before readSchool, because the school rule decides on
  // this value.
  std::string c09 = readFieldInRange("C09", false, 0, 3);
  // Version 4 says "not applicable" with 4, version 2 with 0.
  if (fromV4 && isNumber(c09, 4)) {
    c09 = "0";
    setFieldValue("C09", c09);
  }
  readSchool(c09, birthday);

  const SubscriberAddress address = readSubscriber();

  // A secondary carrier is named by a non-zero E01; then its policy,
  // subscriber and birthday are required.
  const std::string e01 = readField("E01", false);
  // E01 "000" strips to nothing, so there is no secondary carrier; "0012" names one, and E02, E03
  // and E04 become required.
  const bool secondary = !cdanet_text::stripLeadingZeros(e01).empty();
  // E02 takes the one-word rule, while E03 instead keeps its last characters from a newer source.
  readIdentifier("E02", secondary, true);
  readField("E05", false);
  readIdentifier("E03", secondary, false);
  const std::string e04 = readField("E04", secondary);
  if (implausibleAge(e04)) addError("E04", "Invalid", false, 0);

  readPayeeAndPlacement(claim, address);
  // A predetermination reads F05 as plain optional text, without the orthodontic answer rules.
  if (claim) {
    readOrthodonticAnswer();
  } else {
    readField("F05", false);
  }
  // Both the fee and the time are optional, and this version adds nothing at the end of a line.
  readProcedureLines(claim, ProcedureLineRules{});  // fee and time optional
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

int CCDAnet2Msg::layout11() { return readAcknowledgement(true, true); }

int CCDAnet2Msg::layout13() { return readAcknowledgement(true, false); }

// G06 is read before G07 and G04 but drives the error group that follows them.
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
  // Only a version 4 source sets G09, from that source's A11: N gives 0 and any other value gives
  // 1.
  if (sourceVersion() == 4) setFieldValue("G09", emailFlagFromMailbox(source->getFieldValue("A11")));
  const std::string f06 = readField("F06", false);
  const std::string g10 = readField("G10", false);
  const std::string g11 = readField("G11", false);
  readField("G28", false);
  readField("G29", false);
  readField("G30", false);

  // Each count is capped by its own field width, so a width of 1 repeats at most 9 times.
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
