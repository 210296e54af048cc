#include "platform/service_notify.h"

#include <systemd/sd-daemon.h>

#include <cstdlib>

namespace platform {

bool hasServiceManager() {
  const char* socket = std::getenv("NOTIFY_SOCKET");
  return socket != nullptr && socket[0] != '\0';
}

bool notifyServiceManager(const std::string& state) {
  // sd_notify returns 0 without a socket and a negative errno when sending failed.
  return sd_notify(0, state.c_str()) > 0;
}

unsigned long long watchdogIntervalUsec() {
  uint64_t usec = 0;
  if (sd_watchdog_enabled(0, &usec) <= 0) return 0;
  return usec;
}

bool systemdIsRunning() { return sd_booted() > 0; }

}  // namespace platform
