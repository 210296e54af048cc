// systemctl, run as a child process for the install and uninstall commands.
#pragma once

#include <string>
#include <vector>

namespace platform {

// Runs systemctl with `args` (exec, no shell) and waits for it. Its exit status, or -1 when it could
// not be run or was ended by a signal. Its output goes where this process's goes.
int runSystemctl(const std::vector<std::string>& args);

}  // namespace platform
