#include "util/uuid.h"

#include <uuid/uuid.h>

namespace util {

std::string newUuidText() {
  uuid_t uuid;
  uuid_generate(uuid);
  char text[37];  // 36 characters and the terminator, as uuid_unparse writes them
  uuid_unparse_lower(uuid, text);
  return std::string(text);
}

}  // namespace util
