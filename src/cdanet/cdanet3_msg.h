// A CDAnet version 3 message: the version 3 dictionary and the version 3
// transaction layouts (claim, predetermination and their answers). Version 3
// sits between 2 and 4: it adds billing and referring providers, plan fields,
// procedure types and tooth ranges to the version 2 claim, and its answers
// carry only the fields its dictionary knows.
#pragma once

#include <string>

#include "cdanet/cdanet23_msg.h"

class CCDAnet3Msg : public CCDAnet23Msg {
 public:
  CCDAnet3Msg();
  // Stores text (see setText); it is read by parse or process.
  explicit CCDAnet3Msg(const std::string& text);

 protected:
  int layout01() override;  // claim
  int layout03() override;  // predetermination
  int layout11() override;  // claim acknowledgement
  int layout13() override;  // predetermination acknowledgement
  int layout21() override;  // explanation of benefits

 private:
  // Claim and predetermination share one layout; a predetermination has no
  // payee, predetermination number or dates of service, and requires fees.
  int readClaim(bool claim);
  // F16 (procedure type codes) and F17 (remarks code) after each procedure line.
  void readProcedureLineEnd(int line) override;
};
