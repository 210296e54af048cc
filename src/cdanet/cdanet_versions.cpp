// Version and dictionary of each CDAnet message class.
#include "cdanet/cdanet_versions.h"

#include "cdanet/field_dictionary.h"

// The base CCDAnetMsg is default-constructed before these assignments, so anything that
// constructor does sees its own version and dictionary, not these.
CCDAnet2Msg::CCDAnet2Msg() {
  version = 2;
  dictionary = cdanet2::Dictionary;
}

// The message goes to the base constructor first; version and dictionary are set only after it
// returns.
CCDAnet2Msg::CCDAnet2Msg(const std::string& message) : CCDAnetMsg(message) {
  version = 2;
  dictionary = cdanet2::Dictionary;
}

CCDAnet3Msg::CCDAnet3Msg() {
  version = 3;
  dictionary = cdanet3::Dictionary;
}

CCDAnet3Msg::CCDAnet3Msg(const std::string& message) : CCDAnetMsg(message) {
  version = 3;
  dictionary = cdanet3::Dictionary;
}

CCDAnet4Msg::CCDAnet4Msg() {
  version = 4;
  dictionary = cdanet4::Dictionary;
}

CCDAnet4Msg::CCDAnet4Msg(const std::string& message) : CCDAnetMsg(message) {
  version = 4;
  dictionary = cdanet4::Dictionary;
}
