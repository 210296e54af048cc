// Version 2 messages: construction and transaction layouts.
#include "cdanet/cdanet2_msg.h"

#include "cdanet/field_dictionary.h"

CCDAnet2Msg::CCDAnet2Msg() {
  version = 2;
  dictionary = cdanet2::Dictionary;
}

CCDAnet2Msg::CCDAnet2Msg(const std::string& message) : CCDAnetMsg(message) {
  version = 2;
  dictionary = cdanet2::Dictionary;
}
