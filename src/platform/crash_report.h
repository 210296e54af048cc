// Crash report: on a fatal signal, a report file beside the program, then the default action.
//
// The report is named after the program path followed by "_YYYYMMDD_hhmmss.dmp" (UTC; the year
// space-padded to four places) and holds the signal, the faulting address, a backtrace and the memory
// map. The handler uses only async-signal-safe calls; it writes nothing when the file cannot be
// created.
#pragma once

#include <string>

namespace platform {

// Installs the handler for SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT. `programPath` is the path
// the report name is built from; empty means the running program's own path (/proc/self/exe).
void installCrashReport(const std::string& programPath = std::string());

// The report file name for `programPath` at `unixTime` (seconds, UTC).
std::string crashReportPath(const std::string& programPath, long long unixTime);

}  // namespace platform
