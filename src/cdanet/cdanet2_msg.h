// A CDAnet version 2 message: the version 2 dictionary and the version 2
// transaction layouts (claim, reversal, predetermination, outstanding
// responses and their answers). Built from a version 3 or 4 message, the
// layouts rewrite values into their version 2 spelling and width.
#pragma once

#include <string>

#include "cdanet/cdanet23_msg.h"

class CCDAnet2Msg : public CCDAnet23Msg {
 public:
  CCDAnet2Msg();
  // Stores text (see setText); it is read by parse or process.
  explicit CCDAnet2Msg(const std::string& text);

 protected:
  int layout01() override;  // claim
  int layout02() override;  // claim reversal
  int layout03() override;  // predetermination
  int layout04() override;  // request for outstanding responses
  int layout11() override;  // claim acknowledgement
  int layout12() override;  // claim reversal response
  int layout13() override;  // predetermination acknowledgement
  int layout21() override;  // explanation of benefits

 private:
  // Claim and predetermination share one layout; a predetermination has no
  // payee, predetermination number or dates of service.
  int readClaim(bool claim);
  // A policy, plan or subscriber identifier: the one-word rule when
  // spaceRule is set, else, from a newer message, its last characters.
  void readIdentifier(const char* id, bool mandatory, bool spaceRule);
};
