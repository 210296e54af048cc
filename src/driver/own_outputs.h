// Names of the files the driver writes itself: response records, processed requests, claims, dumps
// and staging files. Such a file holds what a peer or the practice software chose, so it never
// decides trust, whatever its owner and mode say.
#pragma once

#include <string>

#include "driver/handoff_names.h"

namespace driver {

// Empty when the last component of path is not named like a file the driver writes; otherwise why
// it is ("is named like a file the driver writes (output.*)"). Letter case is ignored, as on the
// shares practice software writes through.
std::string ownOutputProblem(const HandoffNames& names, const std::string& path);

}  // namespace driver
