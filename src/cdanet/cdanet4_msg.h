// A CDAnet version 4 message: the version 4 dictionary and the version 4 transaction layouts.
#pragma once

#include <string>

#include "cdanet/cdanet_msg.h"

class CCDAnet4Msg : public CCDAnetMsg {
 public:
  CCDAnet4Msg();
  // Stores text (see setText); it is read by parse or process.
  explicit CCDAnet4Msg(const std::string& text);
};
