// A CDAnet version 3 message: the version 3 dictionary and the version 3
// transaction layouts (claim, predetermination and their answers). Version 3
// sits between 2 and 4: it adds billing and referring providers, plan fields,
// procedure types and tooth ranges to the version 2 claim, and its answers
// carry only the fields its dictionary knows.
#pragma once

#include <string>

#include "cdanet/cdanet_msg.h"

class CCDAnet3Msg : public CCDAnetMsg {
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
  int layout23() override;  // predetermination response

 private:
  // Claim and predetermination share one layout; a predetermination has no
  // payee, predetermination number or dates of service, and requires fees.
  int readClaim(bool claim);
  // Acknowledgements 11 and 13.
  int readAcknowledgement();
  // The errors of a response: count times F07 and G08, or, built from a
  // request that has errors, a rejection carrying them.
  void readErrorGroup(const std::string& count);
};
