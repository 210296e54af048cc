/*
 * Sends each trace line to syslog at user-facility debug priority.
 */
#include "platform/debug_trace.h"

#include <syslog.h>

namespace platform {

void debugTrace(const std::string& line) { syslog(LOG_USER | LOG_DEBUG, "%s", line.c_str()); }

}  // namespace platform
