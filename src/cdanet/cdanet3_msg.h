// A CDAnet version 3 message: the version 3 dictionary and the version 3 transaction layouts.
#pragma once

#include <string>

#include "cdanet/cdanet_msg.h"

class CCDAnet3Msg : public CCDAnetMsg {
 public:
  CCDAnet3Msg();
  // Stores text (see setText); it is read by parse or process.
  explicit CCDAnet3Msg(const std::string& text);
};
