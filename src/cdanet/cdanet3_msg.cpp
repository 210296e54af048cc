// Version 3 messages: construction and transaction layouts.
#include "cdanet/cdanet3_msg.h"

#include "cdanet/field_dictionary.h"

CCDAnet3Msg::CCDAnet3Msg() {
  version = 3;
  dictionary = cdanet3::Dictionary;
}

CCDAnet3Msg::CCDAnet3Msg(const std::string& message) : CCDAnetMsg(message) {
  version = 3;
  dictionary = cdanet3::Dictionary;
}
