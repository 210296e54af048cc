// Version 4 response layouts (transaction codes 11 to 23). Responses are read as the carrier sent
// them: nothing is mandatory and only the character classes are checked, except on the
// explanation of benefits. A response built from a request with recorded errors is a rejection.
#include <string>

#include "cdanet/cdanet4_msg.h"
#include "cdanet/cdanet4_rules.h"
#include "cdanet/cdanet_text.h"

using cdanet4_rules::numberOr;
using cdanet4_rules::trimmedUpper;

namespace {
constexpr bool O = false;  // optional
}  // namespace

// --- Shared groups -----------------------------------------------------------------

void CCDAnet4Msg::readResponseOpening() {
  readField("A05", O);
  readField("A07", O);
  readFieldWithDefault("A11", "N");
  readField("B01", O);
  readField("B02", O);
}

void CCDAnet4Msg::readErrorGroup(const std::string& g06, bool withLines) {
  if (isRejectionOfSource()) {
    // The request failed here: answer with its errors instead of the source's error fields.
    rejectWithSourceErrors(withLines);
    return;
  }
  const int count = repeatCount(g06, "G06");
  for (int i = 0; i < count && !nothingMoreToRead(); ++i) {
    if (withLines) readField("F07", O, i);
    readField("G08", O, i);
  }
}

void CCDAnet4Msg::readDisplayMessages(const std::string& g31) {
  const int count = repeatCount(g31, "G31");
  for (int i = 0; i < count && !nothingMoreToRead(); ++i) readField("G32", O, i);
}

void CCDAnet4Msg::readEmbeddedTransaction(const std::string& g39) {
  const int length = numberOr(g39, 0);
  if (length <= 0) return;
  // Occurrence 0 read with the embedded length instead of the dictionary width.
  const int width = boundedWidth("G40", length, 0);
  readField("G40", O, width > 0 ? -width : 0);
}

// --- Acknowledgements --------------------------------------------------------------

int CCDAnet4Msg::readAcknowledgement(int code) {
  readResponseOpening();
  readField("G01", O);
  readField("G05", O);
  const std::string g06 = readField("G06", O);
  readField("G07", O);
  readField("G04", O);
  readField("G27", O);
  const std::string g31 = readField("G31", O);
  const std::string g39 = readField("G39", O);
  readDisplayMessages(g31);
  readField("G42", O);
  if (olderSource()) {
    // Older versions carry no form identifier: derive it from the employer-certified flag.
    const bool certified = trimmedUpper(source->getFieldValue("G02")) == "Y";
    setFieldInt("G42", certified ? 4 : (code == 11 ? 3 : 6));
  }
  if (code == 13) {
    readField("G46", O);
    readField("G47", O);
  }
  readErrorGroup(g06, true);
  readEmbeddedTransaction(g39);
  return errorCount();
}

int CCDAnet4Msg::layout11() { return readAcknowledgement(11); }

int CCDAnet4Msg::layout13() { return readAcknowledgement(13); }

// --- Other responses ----------------------------------------------------------------

int CCDAnet4Msg::layout12() {
  readResponseOpening();
  readField("E19", O);
  readField("G01", O);
  readField("G05", O);
  const std::string g06 = readField("G06", O);
  readField("G07", O);
  readField("G04", O);
  readDisplayMessages(readField("G31", O));
  readErrorGroup(g06, false);
  return errorCount();
}

int CCDAnet4Msg::layout14() {
  readResponseOpening();
  readField("B03", O);
  copyFromVersion2("B03", "B01");
  readField("G05", O);
  const std::string g06 = readField("G06", O);
  readField("G07", O);
  readErrorGroup(g06, false);
  return errorCount();
}

int CCDAnet4Msg::readReconciliation(int code) {
  const bool payment = code == 16;
  readField("A07", O);
  readFieldWithDefault("A11", "N");
  if (payment) {
    readField("B04", O);
    copyFromVersion2("B04", "B02");
  } else {
    readField("B02", O);
  }
  readField("G01", O);
  readField("G05", O);
  const std::string g06 = readField("G06", O);
  const std::string g11 = readField("G11", O);
  readField("G34", O);
  readField("G35", O);
  readField("G36", O);
  const std::string g37 = readField("G37", O);
  readField("G33", O);
  if (payment) {
    readField("F38", O);
    readField("G62", O);
  }
  // Detail lines repeat fields that the message also carries once before them (A02 in the
  // header, G01 above): a detail line's own occurrence of those is one further on.
  const int details = repeatCount(g37, "G37");
  for (int i = 0; i < details && !nothingMoreToRead(); ++i) {
    readField("B01", O, i);
    if (payment) {
      readField("B02", O, i);
      readField("B03", O, i);
      copyFromVersion2("B03", "B01", i);
    }
    readField("A05", O, i);
    if (payment) readField("A02", O, i + 1);
    readField("G01", O, i + 1);
    readField("G38", O, i);
  }
  const int notes = repeatCount(g11, "G11");
  for (int i = 0; i < notes && !nothingMoreToRead(); ++i) {
    readField("G41", O, i);
    readField("G26", O, i);
  }
  readErrorGroup(g06, false);
  return errorCount();
}

int CCDAnet4Msg::layout15() { return readReconciliation(15); }

int CCDAnet4Msg::layout16() { return readReconciliation(16); }

int CCDAnet4Msg::layout18() {
  readResponseOpening();
  readField("G01", O);
  readField("G05", O);
  const std::string g06 = readField("G06", O);
  readField("G07", O);
  const std::string g31 = readField("G31", O);
  readField("G42", O);
  readErrorGroup(g06, false);
  readDisplayMessages(g31);
  return errorCount();
}

int CCDAnet4Msg::layout19() {
  readResponseOpening();
  readField("G01", O);
  readField("G05", O);
  const std::string g06 = readField("G06", O);
  readField("G07", O);
  const std::string g31 = readField("G31", O);
  readErrorGroup(g06, false);
  readDisplayMessages(g31);
  return errorCount();
}

// --- Explanations of benefits -------------------------------------------------------

int CCDAnet4Msg::readExplanationOfBenefits(int code) {
  const bool claim = code == 21;
  readResponseOpening();
  readField("G01", O);
  if (claim) readField("G03", O);
  readField("G04", O);
  readField("G27", O);
  const std::string f06 = readFieldInRange("F06", O, 1, 7);
  const std::string g10 = readField("G10", O);
  const std::string g11 = readField("G11", O);
  const std::string g28 = readField("G28", O);
  readField("G29", O);
  readField("G30", O);
  if (claim) {
    readFieldInRange("F01", true, 1, 4);
    const std::string g33 = readField("G33", O);
    if (source != nullptr) {
      // A built explanation states its total payable: the benefit plus the adjustment.
      const long long total = static_cast<long long>(numberOr(g28, 0)) + numberOr(g33, 0);
      readFieldWithDefault("G55", std::to_string(total));
    } else {
      readField("G55", O);
    }
  }
  const std::string g39 = readField("G39", O);
  readField("G42", O);
  if (olderSource()) {
    const bool certified = trimmedUpper(source->getFieldValue("G02")) == "Y";
    setFieldInt("G42", certified ? 4 : (claim ? 1 : 7));
  }
  if (!claim) {
    readField("G46", O);
    readField("G47", O);
  }

  const int lines = repeatCount(f06, "F06");
  for (int i = 0; i < lines && !nothingMoreToRead(); ++i) {
    readField("F07", O, i);
    readField("G12", O, i);
    readField("G13", O, i);
    readField("G14", O, i);
    readField("G15", O, i);
    readField("G43", O, i);
    readField("G56", O, i);
    readField("G57", O, i);
    readField("G58", O, i);
    readField("G02", O, i);
    readField("G59", O, i);
    readField("G60", O, i);
    readField("G61", O, i);
    readField("G16", O, i);
    readField("G17", O, i);
  }
  // An older G02 is the employer-certified flag, not an amount.
  if (olderSource() && hasField("G02", 0)) setFieldValue("G02", "0", 0);

  const int additional = repeatCount(g10, "G10");
  for (int i = 0; i < additional && !nothingMoreToRead(); ++i) {
    readField("G18", O, i);
    readField("G19", O, i);
    readField("G20", O, i);
    readField("G44", O, i);
    readField("G21", O, i);
    readField("G22", O, i);
    readField("G23", O, i);
    readField("G24", O, i);
    readField("G25", O, i);
  }

  const int notes = repeatCount(g11, "G11");
  for (int i = 0; i < notes && !nothingMoreToRead(); ++i) {
    readField("G41", O, i);
    readField("G45", O, i);
    // Older notes are not numbered: number them in order.
    if (claim && olderSource()) setFieldInt("G45", i + 1, i);
    readField("G26", O, i);
  }
  readEmbeddedTransaction(g39);
  return errorCount();
}

int CCDAnet4Msg::layout21() { return readExplanationOfBenefits(21); }

int CCDAnet4Msg::layout23() { return readExplanationOfBenefits(23); }
