// The service manager's side channel: state reports to systemd (sd_notify) and what systemd tells a
// service it started (the notification socket, the watchdog interval).
//
// Only a process that systemd started as a notify service has a notification socket; everything
// here is a no-op for any other process.
#pragma once

#include <string>

namespace platform {

// True when this process was started by a service manager that listens for its state reports
// (NOTIFY_SOCKET is set).
bool hasServiceManager();

// Sends one report: newline-separated assignments such as "READY=1\nSTATUS=Running". False when no
// manager listens or the report could not be sent. Callable from any thread.
bool notifyServiceManager(const std::string& state);

// The watchdog interval the manager expects of this process, in microseconds; 0 when it keeps no
// watchdog on it (no WatchdogSec=, or the interval belongs to another process).
unsigned long long watchdogIntervalUsec();

// True when systemd runs this machine (the system was booted with it); false in most containers.
bool systemdIsRunning();

}  // namespace platform
