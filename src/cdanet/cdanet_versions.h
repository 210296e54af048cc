// The message classes of CDAnet versions 2, 3 and 4. Each sets its version
// number and dictionary; the transaction layouts of each version override the
// layout operations of CCDAnetMsg.
#pragma once

#include <string>

#include "cdanet/cdanet_msg.h"

class CCDAnet2Msg : public CCDAnetMsg {
 public:
  CCDAnet2Msg();
  // Stores text (see setText); it is read by parse or process.
  explicit CCDAnet2Msg(const std::string& text);
};

class CCDAnet3Msg : public CCDAnetMsg {
 public:
  CCDAnet3Msg();
  explicit CCDAnet3Msg(const std::string& text);
};

class CCDAnet4Msg : public CCDAnetMsg {
 public:
  CCDAnet4Msg();
  explicit CCDAnet4Msg(const std::string& text);
};
