/*
 * Takes the last path component and matches it, ignoring case, against the name patterns of the
 * driver's own files, built with "*" as the extension. The first match is returned, quoted in the
 * message. For example, "output.123" matches "output.*".
 */
#include "driver/own_outputs.h"

#include <fnmatch.h>

namespace driver {

std::string ownOutputProblem(const HandoffNames& names, const std::string& path) {
  const std::string::size_type slash = path.rfind('/');
  // A path without "/" is its own name.
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::string patterns[] = {
      names.response("*"),           names.temporary("*"),          names.processed("*"),
      HandoffNames::sendDump("*"),   HandoffNames::receiveDump("*"),
      ".*.tmp",            // replaced files' staging names
      ".tavrin-check.*",   // the probe of tavrin -t
  };
  for (const std::string& pattern : patterns) {
    if (::fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD) == 0) {
      return "is named like a file the driver writes (" + pattern + ")";
    }
  }
  return std::string();
}

}  // namespace driver
