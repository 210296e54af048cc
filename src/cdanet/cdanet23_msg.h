// What the version 2 and version 3 messages share: the claim rules both
// layouts apply in the same wire order (the patient, the subscriber's
// address, payee and initial placement, the orthodontic answer, the procedure
// lines) and the error groups of their answers. Each version's layouts read
// the fields only it has and call these for the rest; code lists are the same
// in both versions.
#pragma once

#include <string>

#include "cdanet/cdanet_msg.h"

class CCDAnet23Msg : public CCDAnetMsg {
 public:
  CCDAnet23Msg() = default;
  // Stores text (see setText); it is read by parse or process.
  explicit CCDAnet23Msg(const std::string& text) : CCDAnetMsg(text) {}

 protected:
  int layout23() override;  // predetermination response, the same in both versions

  // C04 to C08: sex, birthday (a plausible age), names. Returns the birthday.
  std::string readPatient();
  // C10, the school, required for a full-time student (C09 1) older than 18.
  void readSchool(const std::string& c09, const std::string& birthday);

  // What the claim rules after the subscriber need of the subscriber's address.
  struct SubscriberAddress {
    std::string d05;  // first address line
    std::string d07;  // city
    std::string d08;  // province or state
  };
  // D01 to D10: birthday (a plausible age), identity, address with a postal
  // code checked against the province, language (English and French only;
  // "A" from version 4 becomes English).
  SubscriberAddress readSubscriber();
  // F01 to F04 and F15: payee (a paid subscriber needs the address),
  // accident date, predetermination number, initial placement. A
  // predetermination (claim false) has no payee or predetermination number.
  void readPayeeAndPlacement(bool claim, const SubscriberAddress& address);
  // F05 with the version 2 and 3 answers; "O" from version 4 becomes Y.
  void readOrthodonticAnswer();

  // How a version reads a procedure line: whether the fee (F12) and the time
  // (F14) are required; readProcedureLineEnd reads what the version adds.
  struct ProcedureLineRules {
    bool feeRequired = false;
    bool timeRequired = false;
  };
  // F06 and its procedure lines F07 to F14; a claim adds the date of service
  // (F09), a lab fee from version 4 is the sum of its two.
  void readProcedureLines(bool claim, const ProcedureLineRules& rules);
  // Fields a version adds at the end of procedure line `line`.
  virtual void readProcedureLineEnd(int line) { (void)line; }

  // The head of acknowledgements 11 and 13 and of the predetermination answer,
  // A05 to G04 with A07 required or not; returns the error count G06.
  std::string readAnswerHead(bool a07Required);
  // Acknowledgements 11 and 13: A07 required or not, the insured's language
  // (G27) when withLanguage.
  int readAcknowledgement(bool a07Required, bool withLanguage);
  // The errors of a response: count times F07 (when withLines) and G08, or,
  // built from a request that has errors, a rejection carrying them.
  void readErrorGroup(const std::string& count, bool withLines);

 private:
  // count times F07 (when withLines) and G08, as sent.
  void readErrorLines(const std::string& count, bool withLines);
};
