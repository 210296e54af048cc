// A CDAnet version 4 message: the version 4 dictionary and the version 4 transaction layouts.
//
// Requests: claim (01), claim reversal (02), predetermination (03), request for outstanding
// responses (04), summary and payment reconciliation (05, 06), claim with an embedded earlier
// transaction (07), eligibility (08) and attachment (09). Responses: 11 to 16, 18, 19, 21 and
// 23; the e-mail response (24) has no fields beyond the header.
//
// Each layout reads its fields in wire order through the engine's reading primitives, so the same
// code parses a text and builds the message from a source message of any version (translateFrom).
// After a read a layout may adapt a value that an older source spells differently. A response
// built from a request that has recorded errors and another transaction code becomes a rejection
// that carries those errors.
//
// Counts read from the message (procedure lines, extracted teeth, messages, notes, attachments,
// embedded lengths) drive their repetitions as read, but never beyond what the count field's width
// can express, and no width ever reaches past the text: hostile counts end as recorded errors.
#pragma once

#include <string>

#include "cdanet/cdanet_msg.h"

class CCDAnet4Msg : public CCDAnetMsg {
 public:
  CCDAnet4Msg();
  // Stores text (see setText); it is read by parse or process.
  explicit CCDAnet4Msg(const std::string& text);

 protected:
  int layout01() override;  // claim
  int layout02() override;  // claim reversal
  int layout03() override;  // predetermination
  int layout04() override;  // request for outstanding responses
  int layout05() override;  // summary reconciliation request
  int layout06() override;  // payment reconciliation request
  int layout07() override;  // claim with an embedded transaction (coordination of benefits)
  int layout08() override;  // eligibility
  int layout09() override;  // attachment
  int layout11() override;  // claim acknowledgement
  int layout12() override;  // claim reversal response
  int layout13() override;  // predetermination acknowledgement
  int layout14() override;  // outstanding-responses reply
  int layout15() override;  // summary reconciliation response
  int layout16() override;  // payment reconciliation response
  int layout18() override;  // eligibility response
  int layout19() override;  // attachment response
  int layout21() override;  // explanation of benefits
  int layout23() override;  // predetermination explanation of benefits

 private:
  // --- Shared parts of the layouts (cdanet4_requests.cpp, cdanet4_responses.cpp) ---

  // Claims 01 and 07 and predetermination 03 share one layout with a few differences.
  int readClaimLayout(int code);  // returns errorCount()
  // The secondary coverage group; hands back E11, E13 and E14 as read, for the payee rule.
  void readSecondaryCoverage(std::string* e11, std::string* e13, std::string* e14);
  void readProcedureLines(int count, bool withDateOfService);
  void readPlanRecords(const std::string& c12, const std::string& c02);
  // A05, A06, A10 and A07 (A07 in [minimum, maximum], read width wide; 0 for the dictionary width).
  void readRequestOpening(int minimum, int maximum, int width = 0);
  // B03 (and B04 when wanted), copied from B01 and B02 of a version 2 source.
  void readBillingProvider(bool withOffice);
  // A05, A07, A11 (N when empty), B01 and B02: how most responses open.
  void readResponseOpening();
  // Response layouts 11 and 13.
  int readAcknowledgement(int code);  // returns errorCount()
  // Response layouts 21 and 23.
  int readExplanationOfBenefits(int code);  // returns errorCount()
  // Response layouts 15 and 16.
  int readReconciliation(int code);  // returns errorCount()
  // The carrier's error group: G06 pairs of F07 and G08, or G08 alone; a rejection instead when
  // the source is a request with recorded errors.
  void readErrorGroup(const std::string& g06, bool withLines);
  void readDisplayMessages(const std::string& g31);
  // G40, as wide as the embedded transaction length g39 says (nothing when it is not above 0).
  void readEmbeddedTransaction(const std::string& g39);

  // --- Rules and translation helpers (cdanet4_msg.cpp) ---

  // How often a group repeats: the count as read (0 when it is no number or negative), never more
  // than the count field's width can express.
  int repeatCount(const std::string& raw, const std::string& countId);
  // True when a further repetition can neither read a field nor record an error: the text is used
  // up and the error list is full.
  bool nothingMoreToRead() const;
  // The width a layout gives a field: in translation never more than the source's own field of
  // that occurrence (0 when the source lacks it), so that no count builds a field out of nothing.
  int boundedWidth(const std::string& id, int width, int occurrence) const;

  bool olderSource() const;    // the source is of version 2 or 3
  bool sourceBelow3() const;   // the source is of version 2
  // In translation from a version 2 source: id takes the source's sourceId of that occurrence.
  void copyFromVersion2(const std::string& id, const std::string& sourceId, int occurrence = 0);
  // In translation from an older source: when the value read equals from, store to.
  void mapOlderValue(const std::string& id, const std::string& raw, const std::string& from, const std::string& to);

  // The value, trimmed on both sides, holds no space.
  void checkNoEmbeddedSpace(const std::string& id, const std::string& raw);
  // An age from a birth date below 0 or above 150.
  void checkAge(const std::string& id, const std::string& raw);
  // A date that lies in the future or cannot be read.
  void checkNotFuture(const std::string& id, const std::string& raw, int line);
  // The date of an initial placement against its answer.
  void checkPlacement(const std::string& answer, const std::string& dateId, const std::string& date);
  // The date of service of procedure line `line`.
  void checkDateOfService(const std::string& raw, int line);
};
