// Trace output for the service host: lines meant for someone debugging a start-up, kept out of the
// log (which is not open yet when a service starts). They go to the system log at debug priority,
// where journalctl shows them and an ordinary run never sees them.
#pragma once

#include <string>

namespace platform {

void debugTrace(const std::string& line);

}  // namespace platform
