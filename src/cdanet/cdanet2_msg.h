// A CDAnet version 2 message: the version 2 dictionary and the version 2 transaction layouts.
#pragma once

#include <string>

#include "cdanet/cdanet_msg.h"

class CCDAnet2Msg : public CCDAnetMsg {
 public:
  CCDAnet2Msg();
  // Stores text (see setText); it is read by parse or process.
  explicit CCDAnet2Msg(const std::string& text);
};
