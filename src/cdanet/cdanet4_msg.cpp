// Version 4 messages: construction and transaction layouts.
#include "cdanet/cdanet4_msg.h"

#include "cdanet/field_dictionary.h"

CCDAnet4Msg::CCDAnet4Msg() {
  version = 4;
  dictionary = cdanet4::Dictionary;
}

CCDAnet4Msg::CCDAnet4Msg(const std::string& message) : CCDAnetMsg(message) {
  version = 4;
  dictionary = cdanet4::Dictionary;
}
